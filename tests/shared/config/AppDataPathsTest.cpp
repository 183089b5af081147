/*
 * Checks where application data goes on disk, what happens when a place cannot be used, and how
 * the bundled Node and Remotion files are found. The fixture points environment variables at a
 * scratch folder, so the code under test works on the real file system. Failures are provoked by
 * putting a plain file where a folder is needed; the tests then look at paths, errors, log lines
 * and what is left on disk. The environment, the log sink and the process role belong to the whole
 * process, so they are put back after each test and the tests must not overlap within one process.
 */
#include "shared/config/AppDataPaths.h"
#include "shared/config/BundledRuntimePaths.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ProcessRole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {

// Points the data and video folders at a fresh scratch folder for one test, and captures the
// lines written through the log seam.
class AppDataPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old values must be read before the first change below, or TearDown would restore the
        // scratch paths.
        m_savedData = qgetenv("XDG_DATA_HOME");
        m_savedVideos = qgetenv("XDG_VIDEOS_DIR");
        m_savedResources = qgetenv("QUORVEL_APP_RESOURCES_DIR");
        setData(scratch.filePath("data"));
        qputenv("XDG_VIDEOS_DIR", QFile::encodeName(scratch.filePath("Videos")));
        // The handler holds a pointer to this fixture, so it has to be removed before the fixture
        // is destroyed.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            lines.append(category + QStringLiteral(": ") + message);
        });
    }

    void TearDown() override
    {
        LogSink::install({});
        qputenv("XDG_DATA_HOME", m_savedData);
        qputenv("XDG_VIDEOS_DIR", m_savedVideos);
        // qgetenv returns a null array for a variable that was not set, unlike one set to an empty
        // value. Such a variable is removed again.
        if (m_savedResources.isNull())
            qunsetenv("QUORVEL_APP_RESOURCES_DIR");
        else
            qputenv("QUORVEL_APP_RESOURCES_DIR", m_savedResources);
        // One test switches to the background agent. Resetting the role here, and not in that
        // test, also covers a test that stops early on a failed assertion.
        setProcessRole(ProcessRole::application);
    }

    void setData(const QString &path) { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }
    // Only composes the expected path and creates nothing, so tests can use it to check that the
    // folder is absent.
    QString root() const { return scratch.filePath("data/Quorvel"); }

    // Creates missing parent folders first. ASSERT_TRUE returns from this helper alone: after a
    // failure here the calling test is marked failed but carries on.
    static void writeFile(const QString &path, const QByteArray &bytes = "x")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Returns the link's text exactly as stored, so a relative target stays relative. readlink
    // does not add a terminating zero, hence the explicit length. The result is a null string when
    // the path is missing or is not a link.
    static QString readLink(const QString &path)
    {
        char buffer[4096];
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
        return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
    }

    quorvel::testing::ScratchDir scratch;
    QStringList lines;

private:
    QByteArray m_savedData;
    QByteArray m_savedVideos;
    QByteArray m_savedResources;
};

// The same project twice: as the id handed to the code, and as the folder name expected from it,
// in upper case and without braces.
const QUuid kProject = QUuid::fromString(QStringLiteral("{0f8e3a52-1c2d-4b6e-9a7f-5d4c3b2a1908}"));
const QString kProjectText = QStringLiteral("0F8E3A52-1C2D-4B6E-9A7F-5D4C3B2A1908");

} // namespace

TEST_F(AppDataPathsTest, DataRootPrefersApplicationSupport)
{
    EXPECT_EQ(AppDataPaths::applicationSupportDirectory(), root());
    // Asking for the folder also creates it, and the normal case logs nothing.
    EXPECT_TRUE(QFileInfo(root()).isDir());
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AppDataPathsTest, DataRootFallsBackToMoviesAndLogsWhy)
{
    // A plain file in the place of a parent folder makes creation fail even for root, whom missing
    // write permission would not stop.
    writeFile(scratch.filePath("blocker"));
    setData(scratch.filePath("blocker/data"));
    EXPECT_EQ(AppDataPaths::applicationSupportDirectory(), scratch.filePath("Videos/Quorvel"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(
        "AppDataPathsService: [AppDataPaths] Application Support directory unavailable: "));

    // Nothing is cached: once Application Support works again, it is the root again.
    setData(scratch.filePath("data"));
    EXPECT_EQ(AppDataPaths::applicationSupportDirectory(), root());
}

TEST_F(AppDataPathsTest, BothRootsFailingThrowsTheMoviesError)
{
    writeFile(scratch.filePath("blocker"));
    setData(scratch.filePath("blocker/data"));
    // Both folders now lie below the plain file, so neither can be created. A workspace needs one
    // of these roots and therefore fails with the same type of error.
    qputenv("XDG_VIDEOS_DIR", QFile::encodeName(scratch.filePath("blocker/Videos")));
    EXPECT_THROW(AppDataPaths::applicationSupportDirectory(), FileSystemError);
    EXPECT_THROW(AppDataPaths::workspaceDirectory(kProject), FileSystemError);
}

TEST_F(AppDataPathsTest, CandidatesCreateNothingAndAreUnique)
{
    const QStringList candidates = AppDataPaths::applicationSupportCandidates();
    EXPECT_EQ(candidates, QStringList({root(), scratch.filePath("Videos/Quorvel")}));
    // Unlike applicationSupportDirectory, listing the candidates leaves the disk as it was.
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("Videos")));

    // With the videos folder set to the data folder, both candidates become the same path, and the
    // list must hold it once.
    qputenv("XDG_VIDEOS_DIR", QFile::encodeName(scratch.filePath("data")));
    EXPECT_EQ(AppDataPaths::applicationSupportCandidates(), QStringList({root()}));
}

TEST_F(AppDataPathsTest, WorkspaceFolders)
{
    // An explicit root replaces the lookup of the default one, which is why the default root still
    // does not exist after the call.
    EXPECT_EQ(AppDataPaths::workspaceDirectory(kProject, "/r"), "/r/Workspaces/" + kProjectText);
    EXPECT_FALSE(QFileInfo::exists(root()));

    const QString workspace = root() + "/Workspaces/" + kProjectText;
    const QString assets = AppDataPaths::assetsDirectory(kProject);
    EXPECT_EQ(assets, workspace + "/assets");
    // The listing is sorted by name, so it says nothing about the order in which the folders are
    // made; the next test covers that order.
    EXPECT_EQ(QDir(assets).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"audio", "image", "other", "sticker", "video"}));
    // A second call finds the folders in place and must return the same path instead of failing.
    EXPECT_EQ(AppDataPaths::assetsDirectory(kProject), assets);
    EXPECT_EQ(AppDataPaths::deletedAssetsDirectory(kProject), workspace + "/.deletedAssets");
    EXPECT_TRUE(QFileInfo(workspace + "/.deletedAssets/other").isDir());
    EXPECT_EQ(AppDataPaths::assetStagingDirectory(kProject), workspace + "/.asset-staging");
    // The staging folder gets no folders per kind, unlike the two asset folders.
    EXPECT_EQ(QDir(workspace + "/.asset-staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(AppDataPaths::projectsDirectory(kProjectText), root() + "/Projects/" + kProjectText);
    EXPECT_EQ(AppDataPaths::sharedUserDirectory(), root() + "/User");
    EXPECT_TRUE(QFileInfo(root() + "/User").isDir());
}

TEST_F(AppDataPathsTest, KindFoldersAreMadeInOrderAndAFailureKeepsWhatWasMade)
{
    const QString assets = root() + "/Workspaces/" + kProjectText + "/assets";
    // A file takes the place of the "image" folder, and what exists afterwards reveals the order:
    // video and audio are made before image, while sticker and other would have come after it.
    writeFile(assets + "/image");
    EXPECT_THROW(AppDataPaths::assetsDirectory(kProject), FileSystemError);
    EXPECT_TRUE(QFileInfo(assets + "/video").isDir());
    EXPECT_TRUE(QFileInfo(assets + "/audio").isDir());
    EXPECT_TRUE(QFileInfo(assets + "/image").isFile());
    EXPECT_FALSE(QFileInfo::exists(assets + "/sticker"));
    EXPECT_FALSE(QFileInfo::exists(assets + "/other"));

    // The parents come first: a file in place of "Workspaces" stops before the workspace.
    writeFile(root() + "/Workspaces-blocked");
    // QFile::rename does not replace an existing target, so the old folder tree has to go before
    // the file can take its name.
    QDir(root() + "/Workspaces").removeRecursively();
    ASSERT_TRUE(QFile::rename(root() + "/Workspaces-blocked", root() + "/Workspaces"));
    EXPECT_THROW(AppDataPaths::assetStagingDirectory(kProject), FileSystemError);
}

TEST_F(AppDataPathsTest, UserLinkIsMadeKeptOrReplaced)
{
    const QString user = root() + "/User";
    const QString workspace = AppDataPaths::workspaceDirectory(kProject);
    const QString link = workspace + "/user";
    struct Case {
        const char *label;
        std::function<void()> arrange;
        QString expectedLinkText;
    };
    // A link is judged by where it leads, not by its text. From the workspace folder, "../../User"
    // climbs past the id and "Workspaces" to the root and so reaches the shared folder; it is kept
    // as written, as is the absolute form with "/./". A link that is made or replaced holds the
    // plain absolute path.
    const Case cases[] = {
        {"no link", [] {}, user},
        {"right relative link kept", [&] { QFile::link("../../User", link); }, "../../User"},
        {"right absolute link kept", [&] { QFile::link(user + "/./", link); }, user + "/./"},
        {"wrong link replaced", [&] { QFile::link(scratch.filePath("elsewhere"), link); }, user},
        {"dangling link replaced", [&] { QFile::link("missing/User", link); }, user},
    };
    for (const Case &c : cases) {
        // Removes the link itself and not the folder it leads to, so each case begins without a
        // link while the shared folder stays.
        QFile::remove(link);
        c.arrange();
        AppDataPaths::ensureWorkspaceUserLink(workspace);
        EXPECT_EQ(readLink(link), c.expectedLinkText) << c.label;
        // isDir follows the link, so this also proves that the shared folder exists and is not
        // merely named.
        EXPECT_TRUE(QFileInfo(link).isDir()) << c.label;
    }
}

TEST_F(AppDataPathsTest, UserLinkRefusesARealFolderOrFile)
{
    const QString workspace = AppDataPaths::workspaceDirectory(kProject);
    const QString user = workspace + "/user";
    // Makes "user" a real folder with a file of the user's own in it. Replacing it with a link
    // would lose that file, so the call has to refuse.
    writeFile(user + "/notes.txt", "mine");
    try {
        AppDataPaths::ensureWorkspaceUserLink(workspace);
        FAIL() << "expected AppDataPathsError";
    } catch (const AppDataPaths::AppDataPathsError &error) {
        EXPECT_EQ(AppDataPaths::AppDataPathsError::domain(), "AppDataPaths");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), "Workspace user path already exists and is not a symlink: " + user
                                           + ". Move it aside before Quorvel links the shared user directory.");
    }
    // Reads the file back to show that the refusal left its content alone.
    QFile notes(user + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "mine");

    QDir(user).removeRecursively();
    writeFile(user);
    EXPECT_THROW(AppDataPaths::ensureWorkspaceUserLink(workspace), AppDataPaths::AppDataPathsError);
    EXPECT_TRUE(QFileInfo(user).isFile());
}

TEST_F(AppDataPathsTest, ConcurrentLinkersAllSucceed)
{
    // Each round uses a new workspace, so the threads begin without a link every time. Several
    // rounds raise the chance that they really overlap.
    for (int round = 0; round < 5; ++round) {
        const QString workspace = AppDataPaths::workspaceDirectory(QUuid::createUuid());
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int index = 0; index < 6; ++index) {
            threads.emplace_back([&] {
                try {
                    AppDataPaths::ensureWorkspaceUserLink(workspace);
                } catch (...) {
                    // An exception that left the thread function would end the whole process, so
                    // it is counted here. The counter is atomic because six threads may add to it
                    // at once.
                    ++failures;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Just one thread can create the link first. The others have to accept the one they find
        // instead of reporting that it already exists.
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(readLink(workspace + "/user"), root() + "/User");
    }
}

TEST_F(AppDataPathsTest, BackgroundAgentUsesTheSameUserFolderWithoutFallback)
{
    setProcessRole(ProcessRole::backgroundAgent);
    EXPECT_EQ(AppDataPaths::sharedUserDirectory(), root() + "/User");
    writeFile(scratch.filePath("blocker"));
    setData(scratch.filePath("blocker/data"));
    // With the same blocked folder the application role moves on to the videos folder. The agent
    // has to throw instead, create nothing there and log nothing.
    EXPECT_THROW(AppDataPaths::sharedUserDirectory(), FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("Videos/Quorvel")));
    EXPECT_TRUE(lines.isEmpty());
}

// A relative destination starts from the folder that holds the link, not from the link itself. For
// example "x/../y" in "/w/user" becomes "/w/x/../y" and then "/w/y". The test creates none of
// these paths, so the result has to come from the text alone.
TEST(AppDataPathsResolve, Table)
{
    struct Case { QString destination; QString link; QString resolved; };
    const Case cases[] = {
        {"/a/b/../c", "/w/user", "/a/c"},
        {"x/../y", "/w/user", "/w/y"},
        {"../../User", "/r/Workspaces/ID/user", "/r/User"},
        {"./", "/w/user", "/w"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppDataPaths::resolve(c.destination, c.link), c.resolved) << c.destination.toStdString();
}

TEST_F(AppDataPathsTest, NodeExecutableLookup)
{
    const QString resources = scratch.filePath("Resources");
    qputenv("QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(resources));
    const QString managed = root() + "/runtimes/node/bin/node";
    const QString shipped = resources + "/Node/bin/node";
    // With neither file present the error must name both places, the managed copy before the
    // shipped one.
    try {
        BundledRuntimePaths::nodeExecutableURL();
        FAIL() << "expected PathError";
    } catch (const BundledRuntimePaths::PathError &error) {
        EXPECT_EQ(error.description(),
                  "BundledRuntimePaths: Node.js runtime not found. Expected at " + managed + " or " + shipped + ".");
    }
    writeFile(managed);
    writeFile(shipped);
    // Both files exist now, but just the shipped one may be executed. The managed copy is passed
    // over, so existing is not enough.
    QFile::setPermissions(shipped, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(BundledRuntimePaths::nodeExecutableURL(), shipped);
    // As soon as the managed copy is executable too, it wins over the shipped one.
    QFile::setPermissions(managed, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(BundledRuntimePaths::nodeExecutableURL(), managed);
}

TEST_F(AppDataPathsTest, RemotionTemplateNeedsPackageJson)
{
    const QString resources = scratch.filePath("Resources");
    qputenv("QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(resources));
    // The folder exists but is empty. It does not count as a template until package.json is in it.
    QDir().mkpath(resources + "/RemotionTemplate");
    try {
        BundledRuntimePaths::remotionTemplateDirectory();
        FAIL() << "expected PathError";
    } catch (const BundledRuntimePaths::PathError &error) {
        // message() is the bare text; description(), used in the Node test, puts
        // "BundledRuntimePaths: " in front.
        EXPECT_EQ(error.message(),
                  "Bundled Remotion template missing package.json at " + resources + "/RemotionTemplate/package.json");
    }
    writeFile(resources + "/RemotionTemplate/package.json", "{}");
    EXPECT_EQ(BundledRuntimePaths::remotionTemplateDirectory(), resources + "/RemotionTemplate");
}
