/*
 * Builds a small data folder in a temporary directory, runs the cleanup over it and checks on disk
 * what went and what stayed. A project there is spread over three places that share its id, and
 * the cleanup's return value counts removed entries, so one test project gives 3. Whether a
 * project is a test project hangs on the draft name in its metadata, which the cases vary along
 * with folder names and links.
 */
#include "Quorvel/editor/harness/runner/TestProjectCleanup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each case gets its own fixture and so an empty data folder; the folders below it appear with the
// first write.
class TestProjectCleanupTest : public ::testing::Test {
protected:
    QString base() const { return m_scratch.path() + "/Quorvel"; }

    QString newId() const { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

    void write(const QString &relative, const QByteArray &contents) const
    {
        const QString path = base() + '/' + relative;
        // QFile does not create missing parent folders, so without this the open below would fail.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed assertion leaves this helper only; the calling case goes on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // A project as the application keeps it: its workspace with metadata, its project file and
    // an internal-assets folder.
    void makeProject(const QString &id, const QByteArray &metadata) const
    {
        write("Workspaces/" + id + "/.project_metadata.json", metadata);
        write("Workspaces/" + id + "/project.yaml", "tracks: []\n");
        write("Projects/" + id + ".json", "{}");
        write("InternalAssets/" + id + "/clip.mov", "bytes");
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(base() + '/' + relative); }

    static QByteArray draft(const QString &name)
    {
        // The name goes in without JSON escaping, so it must hold no quotes or backslashes.
        return "{\"draftName\": \"" + name.toUtf8() + "\", \"id\": 1}";
    }

    // Deletes the folder and its contents when the fixture ends.
    QTemporaryDir m_scratch;
};

} // namespace

TEST_F(TestProjectCleanupTest, RemovesATestProjectsArtifactsAndKeepsEverythingElse)
{
    const QString copy = newId();
    makeProject(copy, draft("CopyProject-1234"));
    const QString user = newId();
    makeProject(user, draft("My holiday film"));
    write("Workspaces/not-a-uuid/.project_metadata.json", draft("CopyProject-x"));

    // The 3 are the copy's workspace, project file and internal-assets folder. The last workspace
    // has a matching draft name too, but its folder name is not a UUID, so it is neither counted
    // nor removed.
    EXPECT_EQ(TestProjectCleanup::cleanOrphanedTestProjects(base()), 3);

    EXPECT_FALSE(exists("Workspaces/" + copy));
    EXPECT_FALSE(exists("Projects/" + copy + ".json"));
    EXPECT_FALSE(exists("InternalAssets/" + copy));
    EXPECT_TRUE(exists("Workspaces/" + user + "/project.yaml"));
    EXPECT_TRUE(exists("Projects/" + user + ".json"));
    EXPECT_TRUE(exists("InternalAssets/" + user + "/clip.mov"));
    EXPECT_TRUE(exists("Workspaces/not-a-uuid/.project_metadata.json"));
}

TEST_F(TestProjectCleanupTest, KeepsProjectsThatAreNotPlainlyTestProjects)
{
    struct Row {
        const char *name;
        QByteArray metadata;
    };
    // Metadata that is unreadable, or gives no matching draft name, must lead to keeping the
    // project. The first row holds an exact name that does not stand at the start.
    const std::vector<Row> rows{
        {"text in front of an exact name", draft("My MixedAssets")},
        {"no draft name", "{\"id\": 1}"},
        {"draft name not a text", "{\"draftName\": 7}"},
        {"invalid JSON", "{\"draftName\": \"CopyProject-"},
        {"JSON array", "[\"CopyProject-1\"]"},
    };
    // The rows share one data folder, so projects of earlier rows are still there and the 0 covers
    // them as well.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = newId();
        makeProject(id, row.metadata);
        EXPECT_EQ(TestProjectCleanup::cleanOrphanedTestProjects(base()), 0);
        EXPECT_TRUE(exists("Workspaces/" + id + "/project.yaml"));
        EXPECT_TRUE(exists("Projects/" + id + ".json"));
    }
}

TEST_F(TestProjectCleanupTest, ATestProjectWithLargeMetadataIsFoundAsTheApplicationReadsIt)
{
    // A project with a long chat history keeps megabytes of metadata; the application reads it.
    const QString id = newId();
    makeProject(id, "{\"draftName\": \"CopyProject-long\", \"pad\": \"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}");
    EXPECT_EQ(TestProjectCleanup::cleanOrphanedTestProjects(base()), 3);
    EXPECT_FALSE(exists("Workspaces/" + id));
}

TEST_F(TestProjectCleanupTest, ExactAndPrefixNamesMarkTestProjects)
{
    // Pins the length of the list: adding or removing a prefix means changing this number.
    EXPECT_EQ(TestProjectCleanup::testProjectPrefixes().size(), 30);
    EXPECT_TRUE(TestProjectCleanup::isTestDraftName("MixedAssets"));
    // A prefix match allows further text behind it, while the X in front of the name below defeats
    // the match.
    EXPECT_TRUE(TestProjectCleanup::isTestDraftName("InlineMockProject-CrashResilience-3"));
    EXPECT_FALSE(TestProjectCleanup::isTestDraftName("XMixedAssets"));
    const QString id = newId();
    makeProject(id, draft("MixedAssets"));
    EXPECT_EQ(TestProjectCleanup::cleanOrphanedTestProjects(base()), 3);
}

TEST_F(TestProjectCleanupTest, NeverFollowsALinkOutOfTheDataFolder)
{
    // Outside the data folder: a folder that looks like a test workspace.
    QTemporaryDir outside;
    QDir().mkpath(outside.path() + "/inner");
    QFile metadata(outside.path() + "/.project_metadata.json");
    ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
    metadata.write(draft("CopyProject-outside"));
    metadata.close();

    // This entry has a valid id, and read through the link its metadata names a test project.
    // Being a link is what keeps it from being removed.
    const QString linked = newId();
    QDir().mkpath(base() + "/Workspaces");
    ASSERT_TRUE(QFile::link(outside.path(), base() + "/Workspaces/" + linked));
    // A real test project whose internal-assets entry is a link to the outside folder: the link
    // goes, what it points to stays.
    const QString real = newId();
    makeProject(real, draft("CopyProject-real"));
    // The folder has to go first, because QFile::link does not replace an existing entry.
    QDir(base() + "/InternalAssets/" + real).removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), base() + "/InternalAssets/" + real));

    // Counts the real project's workspace, its project file and the link itself; the linked
    // workspace adds nothing.
    EXPECT_EQ(TestProjectCleanup::cleanOrphanedTestProjects(base()), 3);
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/.project_metadata.json"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/inner"));
    EXPECT_TRUE(QFileInfo(base() + "/Workspaces/" + linked).isSymLink());
    EXPECT_FALSE(QFileInfo(base() + "/InternalAssets/" + real).isSymLink());
}
