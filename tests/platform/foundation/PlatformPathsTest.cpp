/*
 * Checks how folders are derived from environment variables, from home defaults, from the
 * user-dirs file and from the location of the executable. Tests set variables through
 * ScopedEnvironment and then ask for the folder, so a lookup that remembered an earlier answer
 * would fail. Variables that a result could fall back on are set as well, which keeps the outcome
 * independent of the machine. Expectations about missing bundle folders apply when the test
 * executable itself lies outside a bundle.
 */
#include "platform/foundation/PlatformPaths.h"

#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using quorvel::testing::ScopedEnvironment;

TEST(PlatformPaths, RootsFollowTheEnvironmentAtCallTime)
{
    struct Case {
        const char *variable;
        std::function<QString()> folder;
        QString expectedBelowRoot;
    };
    // Two rows share XDG_DATA_HOME to tell the plain data folder from the one with the
    // application's name below it. The settings folder also gets that name, while the state,
    // runtime and temporary folders are the variable's value itself.
    const Case cases[] = {
        {"XDG_DATA_HOME", &PlatformPaths::quorvelSupportDirectory, QStringLiteral("/Quorvel")},
        {"XDG_DATA_HOME", &PlatformPaths::applicationSupportDirectory, QString()},
        {"XDG_CACHE_HOME", &PlatformPaths::quorvelCachesDirectory, QStringLiteral("/Quorvel")},
        {"XDG_CONFIG_HOME", &PlatformPaths::defaultsDirectory, QStringLiteral("/Quorvel")},
        {"XDG_STATE_HOME", &PlatformPaths::stateHome, QString()},
        {"XDG_RUNTIME_DIR", &PlatformPaths::runtimeDirectory, QString()},
        {"XDG_VIDEOS_DIR", &PlatformPaths::moviesDirectory, QString()},
        {"TMPDIR", &PlatformPaths::temporaryDirectory, QString()},
        {"HOME", &PlatformPaths::homeDirectory, QString()},
        {"QUORVEL_APP_RESOURCES_DIR", &PlatformPaths::bundleResourcesDirectory, QString()},
    };
    for (const Case &c : cases) {
        // The value ends in a slash and the expected folder does not: without trimming, the
        // appended part would give "/moved/root//Quorvel".
        ScopedEnvironment moved(c.variable, QByteArray("/moved/root/"));
        EXPECT_EQ(c.folder(), QStringLiteral("/moved/root") + c.expectedBelowRoot) << c.variable;
    }
}

TEST(PlatformPaths, UnsetOrRelativeVariablesFallBackToHomeDefaults)
{
    // The defaults hang below HOME, so it is fixed for the whole table.
    ScopedEnvironment home("HOME", QByteArray("/home/someone"));
    struct Case {
        const char *variable;
        std::optional<QByteArray> value;
        std::function<QString()> folder;
        QString expected;
    };
    // A relative or empty value counts as unset: "relative/data" gives
    // "/home/someone/.local/share" and is not resolved against the current directory. The runtime
    // folder has no default and comes back empty, so its callers must handle an empty path.
    const Case cases[] = {
        {"XDG_DATA_HOME", std::nullopt, &PlatformPaths::quorvelSupportDirectory,
         QStringLiteral("/home/someone/.local/share/Quorvel")},
        {"XDG_DATA_HOME", QByteArray("relative/data"), &PlatformPaths::dataHome,
         QStringLiteral("/home/someone/.local/share")},
        {"XDG_CACHE_HOME", QByteArray(""), &PlatformPaths::quorvelCachesDirectory,
         QStringLiteral("/home/someone/.cache/Quorvel")},
        {"XDG_CONFIG_HOME", std::nullopt, &PlatformPaths::defaultsDirectory,
         QStringLiteral("/home/someone/.config/Quorvel")},
        {"TMPDIR", std::nullopt, &PlatformPaths::temporaryDirectory, QStringLiteral("/tmp")},
        {"XDG_RUNTIME_DIR", std::nullopt, &PlatformPaths::runtimeDirectory, QString()},
    };
    for (const Case &c : cases) {
        ScopedEnvironment moved(c.variable, c.value);
        EXPECT_EQ(c.folder(), c.expected) << c.variable;
    }
}

// Every reader of the resources folder variable trims it the same way: the tool lookup, the
// prompt files and the bundled runtimes all find the same folder.
TEST(PlatformPaths, AppResourcesFolderIsTrimmedForEveryReader)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> value;
        QString folder;
    };
    // Blanks and line breaks are cut from both ends, then the closing slash: "  /res/ \t" becomes
    // "/res". A value of blanks alone ends up the same as an unset one, an empty path.
    const Case cases[] = {
        {"plain", QByteArray("/res"), QStringLiteral("/res")},
        {"followed by a line break", QByteArray("/res\n"), QStringLiteral("/res")},
        {"surrounded by blanks, trailing slash", QByteArray("  /res/ \t"), QStringLiteral("/res")},
        {"blanks only", QByteArray(" \n\t"), QString()},
        {"unset", std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment resources("QUORVEL_APP_RESOURCES_DIR", c.value);
        EXPECT_EQ(PlatformPaths::appResourcesDirectoryOverride(), c.folder);
        // Test executables live outside the bundle tree: without the variable there is no folder.
        if (PlatformPaths::bundleContentsDirectory().isEmpty()) {
            // Compared with the override on purpose: both lookups have to agree on the trimmed
            // value, including the empty one.
            EXPECT_EQ(PlatformPaths::bundleResourcesDirectory(), c.folder);
        }
    }
}

TEST(PlatformPaths, MoviesFromUserDirsFileThenVideosDefault)
{
    const quorvel::testing::ScratchDir scratch;
    ScopedEnvironment home("HOME", scratch.path().toLocal8Bit());
    ScopedEnvironment config("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    // The variable would win over the user-dirs file, so it is unset to let the file and the
    // default be seen.
    ScopedEnvironment videos("XDG_VIDEOS_DIR", std::nullopt);
    // The config folder does not exist yet, which leads to the default "Videos" below HOME.
    EXPECT_EQ(PlatformPaths::moviesDirectory(), scratch.filePath(QStringLiteral("Videos")));

    QDir().mkpath(scratch.filePath(QStringLiteral("config")));
    QFile dirs(scratch.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    // Closing writes out the buffered text. The lookup opens the file by itself and could
    // otherwise find it empty.
    dirs.close();
    // The comment line is passed over, the quotes are removed and $HOME is replaced by the scratch
    // folder. The answer differs from the one a few lines up, so the file is read again on a later
    // call.
    EXPECT_EQ(PlatformPaths::moviesDirectory(), scratch.filePath(QStringLiteral("Filme")));
}

TEST(PlatformPaths, MacHomeRelativePathsMapToXdgFolders)
{
    ScopedEnvironment home("HOME", QByteArray("/h"));
    ScopedEnvironment data("XDG_DATA_HOME", QByteArray("/d"));
    ScopedEnvironment cache("XDG_CACHE_HOME", QByteArray("/c"));
    ScopedEnvironment config("XDG_CONFIG_HOME", QByteArray("/cfg"));
    ScopedEnvironment videos("XDG_VIDEOS_DIR", QByteArray("/v"));
    // Known prefixes are swapped for their XDG folder and the rest of the path is kept:
    // "Movies/clip.mov" becomes "/v/clip.mov". A prefix has to end at a component boundary, so
    // "Library/Application Supportive" is left below HOME like any unknown path.
    // "Library/Preferences" maps to the application's own settings folder, not to the bare config
    // folder.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Library/Application Support/Quorvel/runtimes/ffmpeg"), QStringLiteral("/d/Quorvel/runtimes/ffmpeg")},
        {QStringLiteral("Library/Application Support"), QStringLiteral("/d")},
        {QStringLiteral("Library/Caches/Quorvel/FinalCutOpenCode"), QStringLiteral("/c/Quorvel/FinalCutOpenCode")},
        {QStringLiteral("Library/Preferences"), QStringLiteral("/cfg/Quorvel")},
        {QStringLiteral("Library/Group Containers/G.com.x"), QStringLiteral("/d/Group Containers/G.com.x")},
        {QStringLiteral("Movies/clip.mov"), QStringLiteral("/v/clip.mov")},
        {QStringLiteral("Library/Application Supportive"), QStringLiteral("/h/Library/Application Supportive")},
        {QStringLiteral("Documents/x"), QStringLiteral("/h/Documents/x")},
    };
    for (const auto &[mac, here] : cases)
        EXPECT_EQ(PlatformPaths::fromMacHomeRelativePath(mac), here) << mac.toStdString();
    // Has to give the same folder as the Group Containers row above, so that both ways of naming a
    // container reach the same data.
    EXPECT_EQ(PlatformPaths::appGroupContainerDirectory(QStringLiteral("G.com.x")),
              QStringLiteral("/d/Group Containers/G.com.x"));
}

TEST(PlatformPaths, BundleContentsIsFoundFromTheExecutable)
{
    // The search goes upwards from the executable and stops at the nearest folder named exactly
    // "Contents". A plug-in inside the application therefore gets its own folder and not the outer
    // one, and "MyContents" is no match. Without a match the result is empty. These paths need not
    // exist, as the answer comes from the text.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/opt/Quorvel.app/Contents/MacOS/Quorvel"), QStringLiteral("/opt/Quorvel.app/Contents")},
        {QStringLiteral("/opt/Quorvel.app/Contents/Library/LaunchServices/QuorvelFinalCutAgent"),
         QStringLiteral("/opt/Quorvel.app/Contents")},
        {QStringLiteral("/opt/Quorvel.app/Contents/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/MacOS/X"),
         QStringLiteral("/opt/Quorvel.app/Contents/PlugIns/QuorvelDazovUreZezazadi.appex/Contents")},
        {QStringLiteral("/usr/bin/quorvel"), QString()},
        {QStringLiteral("/opt/MyContents/bin/tool"), QString()},
    };
    for (const auto &[executable, contents] : cases)
        EXPECT_EQ(PlatformPaths::bundleContentsDirectory(executable), contents) << executable.toStdString();
}

TEST(PlatformPaths, RunningExecutableIsKnown)
{
    EXPECT_TRUE(QFile::exists(PlatformPaths::executablePath()));
    // An override inherited from the surrounding environment would supply a resources folder and
    // hide the empty result expected below.
    ScopedEnvironment resources("QUORVEL_APP_RESOURCES_DIR", std::nullopt);
    // Test executables live outside the bundle tree, so there is no resources folder to find.
    if (PlatformPaths::bundleContentsDirectory().isEmpty()) {
        EXPECT_TRUE(PlatformPaths::bundleResourcesDirectory().isEmpty());
        EXPECT_TRUE(PlatformPaths::bundlePlugInsDirectory().isEmpty());
    }
}
