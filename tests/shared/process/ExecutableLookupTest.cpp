/*
 * Checks how command text is split into arguments and in which order the places for an external
 * tool are tried. A descriptor names the tool, its environment variable and its fixed paths;
 * resolveExecutable combines that with the environment, and the resolution then lists candidate
 * paths for given launch arguments. Most lookup tests compare these lists and run no tool. The
 * environment and launch arguments belong to the whole process, so they are changed through scoped
 * objects that put the old state back when a test ends.
 */
#include "shared/process/TerminalService.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/MagickImageService.h"

#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QStringList split(const char *text)
{
    return TerminalService::splitArguments(QString::fromUtf8(text));
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value and the set flag are read in the initializer list, before the body overwrites
    // the variable. The name is kept as a pointer, so it must outlive the object; the tests pass
    // literals.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // qgetenv returns an empty array both for an unset variable and for one set to nothing, so
        // the flag decides whether to write the old value back or remove the variable.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// Has managed paths but no development paths, so its candidate list does not depend on the
// development flag.
TerminalService::ExecutableDescriptor ffmpegDescriptor()
{
    return {QStringLiteral("ffmpeg"), QStringLiteral("FFMPEG_PATH"), QStringLiteral("FFmpeg"),
            TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg")),
            {}};
}

// The reverse of the ffmpeg descriptor: no managed paths and three development paths, which makes
// the effect of the launch flags visible.
TerminalService::ExecutableDescriptor magickDescriptor()
{
    return {QStringLiteral("magick"), QStringLiteral("MAGICK_PATH"), QStringLiteral("Tools"), {},
            {QStringLiteral("/opt/homebrew/bin/magick"), QStringLiteral("/usr/local/bin/magick"),
             QStringLiteral("/usr/bin/magick")}};
}

} // namespace

TEST(SplitArguments, Table)
{
    const struct {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"a  b", {"a", "b"}},
        {"'a b' 'c d'", {"a b", "c d"}},
        {"\"a b\" \"c d\"", {"a b", "c d"}},
        {"x'y z'w", {"xy zw"}},
        {"a\\ b", {"a b"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"'a\\b'", {"a\\b"}},
        {"\"it's\"", {"it's"}},
        {"'say \"hi\"'", {"say \"hi\""}},
        {"a '' b", {"a", "b"}},
        {"''", {}},
        {"'abc def", {"abc def"}},
        {"abc\\", {"abc"}},
        {"\t one\ntwo\r\n", {"one", "two"}},
        {"", {}},
    };
    // Quotes group text without ending a word, so x'y z'w is the one word "xy zw". A backslash
    // escapes outside quotes and before a double quote inside double quotes, but is plain text
    // inside single quotes. Empty quoted words vanish, an unclosed quote runs to the end of the
    // text, and a lone backslash at the end is dropped.
    for (const auto &c : cases)
        EXPECT_EQ(split(c.text), c.expected) << c.text;
    EXPECT_EQ(TerminalService::splitCommandLine(QStringLiteral("-i in.mov")), QStringList({"-i", "in.mov"}));
}

TEST(ExecutableLookup, ManagedRuntimePathsLiveInTheSupportFolder)
{
    const QString support = PlatformPaths::quorvelSupportDirectory();
    EXPECT_EQ(TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg")),
              QStringList({support + "/runtimes/ffmpeg/ffmpeg", support + "/FFmpeg/ffmpeg"}));
}

TEST(ExecutableLookup, CandidateOrder)
{
    ScopedEnv env("FFMPEG_PATH", "/env/ffmpeg");
    // The newline at the end must be trimmed, or the expected /res/FFmpeg/ffmpeg would not match.
    ScopedEnv resources("QUORVEL_APP_RESOURCES_DIR", "/res\n");
    const auto resolution = TerminalService::resolveExecutable(ffmpegDescriptor(), QStringLiteral("/custom/ffmpeg"));
    const QStringList managed = ffmpegDescriptor().managedCandidatePaths;
    // The custom path comes first, then the environment, the resources folder and the managed
    // runtimes. None of these files has to exist to be listed.
    EXPECT_EQ(resolution.candidatePaths({}),
              QStringList({"/custom/ffmpeg", "/env/ffmpeg", "/res/FFmpeg/ffmpeg"}) + managed);
    // The application's own list leaves out the two places a user can set: the custom path and the
    // environment variable.
    EXPECT_EQ(resolution.applicationCandidatePaths(), QStringList({"/res/FFmpeg/ffmpeg"}) + managed);
}

TEST(ExecutableLookup, EmptySourcesCountAsAbsent)
{
    ScopedEnv env("FFMPEG_PATH", "");
    ScopedEnv resources("QUORVEL_APP_RESOURCES_DIR", " \n\t");
    // An empty variable, one with only whitespace and an empty custom path each count as not
    // given, so no blank candidate gets in and only the managed paths remain.
    const auto resolution = TerminalService::resolveExecutable(ffmpegDescriptor(), QString());
    EXPECT_EQ(resolution.customPath, std::nullopt);
    EXPECT_EQ(resolution.environmentPath, std::nullopt);
    EXPECT_EQ(resolution.appResourcesPath, std::nullopt);
    EXPECT_EQ(resolution.candidatePaths({}), ffmpegDescriptor().managedCandidatePaths);
}

TEST(ExecutableLookup, DevelopmentPathsOnlyInDevelopmentMode)
{
    ScopedEnv env("MAGICK_PATH", "");
    const auto resolution = TerminalService::resolveExecutable(magickDescriptor());
    const QStringList dev = magickDescriptor().developmentCandidatePaths;
    // Cutting off as many entries as the list without the flag has leaves just what the flag
    // added, which shows that the development paths come last.
    EXPECT_EQ(resolution.candidatePaths({"app", "--development"}).mid(resolution.candidatePaths({}).size()), dev);
    // With both flags present, --production wins and the development paths stay out.
    EXPECT_EQ(resolution.candidatePaths({"app", "--development", "--production"}), resolution.candidatePaths({}));
    EXPECT_FALSE(resolution.candidatePaths({"app"}).contains("/usr/bin/magick"));
    EXPECT_FALSE(resolution.applicationCandidatePaths().contains("/usr/bin/magick"));
}

TEST(ExecutableLookup, DevelopmentFlagReadFromLaunchArguments)
{
    ScopedEnv env("MAGICK_PATH", "");
    const auto resolution = TerminalService::resolveExecutable(magickDescriptor());
    // Set after the resolution was made: the launch arguments are read when candidatePaths() is
    // called without any, not when the tool is resolved.
    LaunchEnvironment::ScopedOverride launch({"Quorvel", "--development"}, std::nullopt);
    EXPECT_EQ(resolution.candidatePaths().last(), QStringLiteral("/usr/bin/magick"));
}

TEST(ExecutableLookup, BundleResourcesOfferOnlyExecutableFiles)
{
    quorvel::testing::ScratchDir bundle;
    const QString resources = bundle.filePath("Contents/Resources");
    QDir().mkpath(resources + "/FFmpeg");
    const auto place = [](const QString &path, bool executable) {
        QFile file(path);
        // A failed ASSERT returns from this lambda only; the test itself goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    const auto descriptor = ffmpegDescriptor();
    const QString contents = bundle.filePath("Contents");

    // The file in the FFmpeg subfolder is not executable yet, so it is passed over: first nothing
    // is found, then the copy directly in Resources. Once it gets the execute bit, the subfolder
    // copy is preferred although the other is still there.
    place(resources + "/FFmpeg/ffmpeg", false);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), std::nullopt);
    place(resources + "/ffmpeg", true);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), resources + "/ffmpeg");
    QFile::setPermissions(resources + "/FFmpeg/ffmpeg", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(TerminalService::bundleExecutablePath(descriptor, contents), resources + "/FFmpeg/ffmpeg");
}

// On Linux the distribution's package is the copy of a tool that the application brings: it stands
// where the bundled copy stands, offered only when it is an executable file, and nowhere else.
TEST(ExecutableLookup, TheSystemPackageStandsWhereTheBundledCopyStands)
{
    quorvel::testing::ScratchDir system;
    quorvel::testing::ScopedSystemToolDirectory tools(system.path());
    quorvel::testing::writeExecutable(system.filePath("ffmpeg"));
    // No magick is written here, only convert, which is then expected as the ImageMagick
    // candidate.
    quorvel::testing::writeExecutable(system.filePath("convert"));
    QFile(system.filePath("ffprobe")).open(QIODevice::WriteOnly); // there, but not executable
    // Unset, so that a value from the machine running the tests adds no candidate.
    quorvel::testing::ScopedEnvironment resources("QUORVEL_APP_RESOURCES_DIR", std::nullopt);
    quorvel::testing::ScopedEnvironment ffmpegPath("FFMPEG_PATH", QByteArray("/env/ffmpeg"));
    quorvel::testing::ScopedEnvironment ffprobePath("FFPROBE_PATH", std::nullopt);
    quorvel::testing::ScopedEnvironment magickPath("MAGICK_PATH", std::nullopt);
    const QStringList ffmpegManaged = FFmpegService::descriptor().managedCandidatePaths;
    const QStringList ffprobeManaged = FFprobeService::descriptor().managedCandidatePaths;
    const QStringList development = MagickImageService::descriptor().developmentCandidatePaths;
    const QString convert = system.filePath("convert");

    const struct {
        const char *name;
        TerminalService::ExecutableDescriptor descriptor;
        QStringList launchArguments;
        QStringList candidates;
        QStringList application;
    } cases[] = {
        {"ffmpeg after its environment override, before the managed runtimes", FFmpegService::descriptor(),
         {"Quorvel"}, QStringList{"/env/ffmpeg", system.filePath("ffmpeg")} + ffmpegManaged,
         QStringList{system.filePath("ffmpeg")} + ffmpegManaged},
        {"an ffprobe that is not executable is not offered", FFprobeService::descriptor(), {"Quorvel"}, ffprobeManaged,
         ffprobeManaged},
        {"magick with neither flag", MagickImageService::descriptor(), {"Quorvel"}, {convert}, {convert}},
        {"magick in development, before the development paths", MagickImageService::descriptor(),
         {"Quorvel", "--development"}, QStringList{convert} + development, {convert}},
    };
    // The path /env/ffmpeg is listed without being checked, while a system tool is listed only if
    // it is executable. The override shows up in the full list but never in the application's own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolution = TerminalService::resolveExecutable(c.descriptor);
        EXPECT_EQ(resolution.candidatePaths(c.launchArguments), c.candidates);
        EXPECT_EQ(resolution.applicationCandidatePaths(), c.application);
    }

    // With convert gone and no development flag, no source is left for magick. It is resolved
    // anew, since the earlier resolutions were made while the file was there.
    QFile::remove(convert);
    EXPECT_EQ(TerminalService::resolveExecutable(MagickImageService::descriptor()).candidatePaths({"Quorvel"}),
              QStringList());
}
