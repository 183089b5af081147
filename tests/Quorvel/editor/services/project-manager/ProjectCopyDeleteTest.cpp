/*
 * Checks copying and deleting whole projects against real files: what a copy takes along, which
 * paths it rewrites, and what a failed copy or a delete leaves on disk. A project's files are
 * spread over a workspace, an internal-assets folder and a project folder, all named by its id,
 * plus an envelope file beside the project folder. The larger tests save a project, add files by
 * hand, run the copy or delete and then list the folders. Saving and copying also draw a thumbnail
 * in the background, which has to land before the folders are inspected or removed. The last tests
 * call the folder-copy and path-rebasing helpers directly.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

using namespace quorvel;
using quorvel::testing::eventually;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::runTask;
using quorvel::testing::ScratchDir;
using quorvel::testing::taskError;

namespace {

// Adds folder listings and a save that waits for its thumbnail to the shared fixture, whose data
// root is new for each test.
class ProjectCopyDeleteTest : public ProjectManagerFixture {
protected:
    static QString projectFolderOf(const QUuid &id) { return dataRoot() + QStringLiteral("/Projects/") + uuidText(id); }
    // Lists hidden entries and broken links too, so a leftover of either kind cannot slip past an
    // exact comparison. A folder that does not exist also gives an empty list, so emptiness alone
    // does not prove that the folder is there.
    static QStringList namesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Saves wait for their background thumbnail so no test ends while one is being written.
    Project saved(const Project &project)
    {
        // Tests go on with the returned project rather than the one passed in, because saving
        // brings assets into the workspace and their paths change.
        const Project result = runTask(service().saveWorkspaceTruth(project));
        EXPECT_TRUE(eventually([&] { return QFileInfo::exists(internalAssetsOf(project.id) + "/project_thumbnail.png"); }));
        return result;
    }
};

} // namespace

TEST_F(ProjectCopyDeleteTest, ACopyTakesVisibleFilesKeepsLinksAsLinksAndPointsIntoItsOwnFolders)
{
    // Lies outside the data root and plays the user's own files: a clip is imported from it and a
    // workspace link points at it, yet neither the copy nor the delete may change it.
    ScratchDir outside;
    const QString precious = writeFile(outside.filePath(QStringLiteral("precious.txt")), "keep me");
    const QString clipSource = writeFile(outside.filePath(QStringLiteral("import/clip.mov")), "clip");

    Project source = projectWith(QStringLiteral("Original"), {asset(clipSource)});
    const QString sourceInternal = AppDataPaths::internalAssetsDirectory(source.id);
    // The converted sticker lives under internal assets, and the sticker's metadata holds its
    // absolute path. A copy that kept the text as it is would go on using the source project's
    // file.
    const QString converted = writeFile(sourceInternal + QStringLiteral("/stickers/s.mov"), "converted");
    AssetModel sticker = asset(writeFile(workspaceOf(source.id) + QStringLiteral("/assets/sticker/s.gif"), "gif"),
                               AssetModelType::sticker);
    sticker.metadata = QMap<QString, QString>{{AssetModel::MetadataKey::stickerConvertedPath(), converted}};
    source.draft.timeline.assets.append(sticker);
    ChatMessageModel message;
    message.id = QUuid::createUuid();
    message.text = QStringLiteral("hello");
    message.timestamp = QDateTime::currentDateTimeUtc();
    source.chatThread.messages = {message};
    // Set so that its absence in the copy means something: the messages carry over, but the
    // session stays with the source.
    source.chatThread.openCodeSessionId = QStringLiteral("session-1");
    source = saved(source);

    const QString sourceWorkspace = workspaceOf(source.id);
    // These files are added after the save, so whether they turn up in the copy is decided by the
    // copy alone.
    writeFile(sourceWorkspace + QStringLiteral("/opencode.json"), "{}");
    writeFile(sourceWorkspace + QStringLiteral("/.opencode_data/auth.json"), "{}");
    writeFile(sourceWorkspace + QStringLiteral("/docs/brief.md"), "brief");
    // Following this link while copying would duplicate the outside folder, and following it while
    // deleting would destroy precious.txt.
    makeLink(sourceWorkspace + QStringLiteral("/tracks"), outside.path());
    writeFile(sourceInternal + QStringLiteral("/CaptionOverlays/caption_tok.mov"), "overlay");
    writeFile(projectFolderOf(source.id) + QStringLiteral("/yaml-history/h.yaml"), "history");

    const Project copy = runTask(service().copyProject(source, QStringLiteral("Copy Name")));
    // The copy draws a thumbnail of its own. Waiting here keeps it from being written while the
    // copy is deleted further down.
    EXPECT_TRUE(eventually([&] { return QFileInfo::exists(internalAssetsOf(copy.id) + "/project_thumbnail.png"); }));

    EXPECT_NE(copy.id, source.id);
    EXPECT_NE(copy.draft.id, source.draft.id);
    // The slug comes from the new name, not from the source: Copy Name becomes copy-name.
    EXPECT_EQ(copy.slug, QStringLiteral("copy-name"));
    EXPECT_EQ(copy.chatThread.title, QStringLiteral("Copy Name"));
    EXPECT_EQ(copy.chatThread.messages, source.chatThread.messages);
    EXPECT_FALSE(copy.chatThread.openCodeSessionId);

    const QString workspace = workspaceOf(copy.id);
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/assets/video/clip.mov")), "clip");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/docs/brief.md")), "brief");
    // Both are present in the source workspace, so their absence shows that they were left out on
    // purpose.
    for (const char *gone : {"opencode.json", ".opencode_data"})
        EXPECT_FALSE(QFileInfo::exists(workspace + QLatin1Char('/') + QLatin1String(gone))) << gone;
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.project_metadata.json")));
    EXPECT_EQ(namesIn(workspace + QStringLiteral("/.spec_history")).size(), 1); // the copy's own save only
    EXPECT_TRUE(isLink(workspace + QStringLiteral("/user")));
    EXPECT_TRUE(isLink(workspace + QStringLiteral("/tracks")));
    // The link keeps its target as it was, since that lies outside the source's folders and needs
    // no rewriting.
    EXPECT_EQ(QFileInfo(workspace + QStringLiteral("/tracks")).symLinkTarget(), outside.path());
    // The exact listing shows that nothing was written through the link.
    EXPECT_EQ(namesIn(outside.path()), (QStringList{QStringLiteral("import"), QStringLiteral("precious.txt")}));
    EXPECT_EQ(quorvel::testing::fileBytes(internalAssetsOf(copy.id) + QStringLiteral("/CaptionOverlays/caption_tok.mov")), "overlay");
    EXPECT_EQ(quorvel::testing::fileBytes(projectFolderOf(copy.id) + QStringLiteral("/yaml-history/h.yaml")), "history");

    // Stops the test here if an asset is lost, because the next lines index the list.
    ASSERT_EQ(copy.draft.timeline.assets.size(), 2);
    // Asset paths are absolute, so each one has to move from the source's workspace to the copy's.
    // The sticker's converted path moves separately, between the two internal-assets folders.
    EXPECT_EQ(copy.draft.timeline.assets[0].filePath(), workspace + QStringLiteral("/assets/video/clip.mov"));
    EXPECT_EQ(copy.draft.timeline.assets[1].filePath(), workspace + QStringLiteral("/assets/sticker/s.gif"));
    EXPECT_EQ(copy.draft.timeline.assets[1].metadata->value(AssetModel::MetadataKey::stickerConvertedPath()),
              internalAssetsOf(copy.id) + QStringLiteral("/stickers/s.mov"));
    // The left-out files are skipped, not moved: the source still has them.
    EXPECT_TRUE(QFileInfo::exists(sourceWorkspace + QStringLiteral("/opencode.json")));

    // Deleting the copy removes the links themselves; what they point at stays.
    runTask(service().deleteProject(copy));
    for (const QString &folder : {workspace, internalAssetsOf(copy.id), projectFolderOf(copy.id)})
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_EQ(quorvel::testing::fileBytes(precious), "keep me");
    // The workspace's user entry was a link, and the shared user directory has to outlive any
    // single project.
    EXPECT_TRUE(QFileInfo(AppDataPaths::sharedUserDirectory()).isDir());
    EXPECT_TRUE(QFileInfo::exists(sourceWorkspace + QStringLiteral("/.project_metadata.json")));
}

TEST_F(ProjectCopyDeleteTest, AFailedCopyRemovesEverythingItMade)
{
    // The clip does not exist, so the copy fails on a timeline asset. The source is never saved,
    // which would otherwise need the same file.
    const Project source = projectWith(QStringLiteral("Broken"), {asset(QStringLiteral("/nowhere/clip.mov"))});
    writeFile(workspaceOf(source.id) + QStringLiteral("/docs/a.md"));

    // Yields the error only if the task failed with this type; the assertion after it guards the
    // dereference.
    const auto error = taskError<ProjectManagerService::PersistenceError>(service().copyProject(source, QStringLiteral("Copy")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ProjectManagerService::PersistenceError::Kind::missingTimelineAssetSource);

    const QString sourceID = uuidText(source.id);
    // Any folder under a second id would be a leftover of the failed copy. The test itself wrote
    // only a workspace, so the source's entries under the other two roots appear along the way and
    // are allowed to stay.
    EXPECT_EQ(namesIn(dataRoot() + QStringLiteral("/Workspaces")), QStringList{sourceID});
    EXPECT_EQ(namesIn(dataRoot() + QStringLiteral("/InternalAssets")), QStringList{sourceID});
    EXPECT_EQ(namesIn(dataRoot() + QStringLiteral("/Projects")), QStringList{sourceID});
}

TEST_F(ProjectCopyDeleteTest, DeleteTriesEveryPlaceAndReportsFailuresInOneLine)
{
    // Stays in force to the end of the test, so both deletes run with this flag before their INFO
    // lines are read.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-project-state")},
                                                  std::nullopt);
    // Never saved, so the workspace written next is its only trace on disk and every other place
    // is absent.
    const Project onlyWorkspace = Project::newEmpty(QStringLiteral("Loose"));
    writeFile(workspaceOf(onlyWorkspace.id) + QStringLiteral("/docs/a.md"));
    runTask(service().deleteProject(onlyWorkspace));

    EXPECT_FALSE(QFileInfo::exists(workspaceOf(onlyWorkspace.id)));
    // Read before the second delete, so the counts below belong to the first one only.
    const QStringList lines = progressLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("✓ Deleted local project path: ") + workspaceOf(onlyWorkspace.id)));
    // Envelope, project folder, workspace and internal assets under both data roots, the removed one excepted.
    EXPECT_EQ(lines.filter(QStringLiteral("• Local project path already absent (skip): ")).size(), 7);
    // Reported although no envelope file existed: an absent envelope counts as done.
    EXPECT_TRUE(lines.contains(QStringLiteral("✓ Deleted local project envelope: Loose")));
    EXPECT_TRUE(lines.filter(QStringLiteral("Best-effort cleanup")).isEmpty());

    // A folder where the envelope file belongs is not the project's to remove.
    const Project odd = Project::newEmpty(QString());
    const QString envelope = dataRoot() + QStringLiteral("/Projects/") + uuidText(odd.id) + QStringLiteral(".json");
    // Writing a file inside it turns the envelope's path into a folder, which makes that one step
    // of the delete fail.
    writeFile(envelope + QStringLiteral("/inside.txt"));
    writeFile(workspaceOf(odd.id) + QStringLiteral("/docs/a.md"));
    // Has to finish without throwing: a failure in one place is collected and the remaining places
    // are still tried, as the removed workspace shows.
    runTask(service().deleteProject(odd));

    EXPECT_TRUE(QFileInfo::exists(envelope + QStringLiteral("/inside.txt")));
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(odd.id)));
    const QStringList failures = progressLines().filter(QStringLiteral("[ProjectManagerService.delete]"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("[ProjectManagerService.delete] Best-effort cleanup completed with "
                                                      "failures: ") + envelope + QStringLiteral(": ")));
    // An empty name is shown as Untitled Draft, and the line is written even when the envelope
    // step failed.
    EXPECT_TRUE(progressLines().contains(QStringLiteral("✓ Deleted local project envelope: Untitled Draft")));
}

TEST_F(ProjectCopyDeleteTest, AThumbnailFinishedAfterTheDeleteLeavesNoFolderBehind)
{
    // A save's thumbnail is drawn in the background; one that ends after the project was deleted
    // must not make the deleted project's internal-assets folder again.
    const Project project = saved(projectWith(QStringLiteral("Gone"), {}));
    // Kept in memory because the delete takes the file with it; the same bytes are written again
    // below.
    const QByteArray thumbnail = quorvel::testing::fileBytes(internalAssetsOf(project.id) + QStringLiteral("/project_thumbnail.png"));
    ASSERT_FALSE(thumbnail.isEmpty());
    runTask(service().deleteProject(project));
    ASSERT_FALSE(QFileInfo::exists(workspaceOf(project.id)));
    // If the folder were still here, the checks at the end could not tell a leftover from one made
    // again.
    ASSERT_FALSE(QFileInfo::exists(internalAssetsOf(project.id)));

    // Plays the late finish by a direct call. The real background drawing has already ended in
    // saved(), so the outcome does not depend on timing.
    project.saveThumbnailToCache(thumbnail);
    EXPECT_FALSE(QFileInfo::exists(internalAssetsOf(project.id)));
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(project.id)));
}

TEST_F(ProjectCopyDeleteTest, AFolderCopyReplacesFilesButNeverAFolderItDidNotMake)
{
    ScratchDir scratch;
    const QString from = scratch.filePath(QStringLiteral("from"));
    const QString to = scratch.filePath(QStringLiteral("to"));
    writeFile(from + QStringLiteral("/same.txt"), "new");
    writeFile(from + QStringLiteral("/.hidden"), "secret");
    // The only entry of sub is hidden, so sub itself is copied but arrives empty.
    writeFile(from + QStringLiteral("/sub/.git/config"), "git");
    writeFile(to + QStringLiteral("/same.txt"), "old");
    ProjectManagerService::copyDirectoryContents(from, to);
    EXPECT_EQ(quorvel::testing::fileBytes(to + QStringLiteral("/same.txt")), "new");
    // The missing .hidden shows that dot files are skipped at the top level; the next check shows
    // the same one level down.
    EXPECT_EQ(namesIn(to), (QStringList{QStringLiteral("same.txt"), QStringLiteral("sub")}));
    EXPECT_TRUE(namesIn(to + QStringLiteral("/sub")).isEmpty());

    writeFile(from + QStringLiteral("/blocked"), "file");
    // Here a file in the source meets a folder of the same name in the destination. Replacing it
    // would delete mine.txt, so the copy has to throw instead.
    writeFile(to + QStringLiteral("/blocked/mine.txt"), "mine");
    EXPECT_THROW(ProjectManagerService::copyDirectoryContents(from, to), FileSystemError);
    EXPECT_EQ(quorvel::testing::fileBytes(to + QStringLiteral("/blocked/mine.txt")), "mine");
}

TEST_F(ProjectCopyDeleteTest, RebasingTable)
{
    // An expected value of nullopt means that the path is not under the old root and gets no new
    // location.
    struct Case {
        const char *path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/data/Workspaces/S", QStringLiteral("/data/Workspaces/N")},
        {"/data/Workspaces/S/assets/video/a.mov", QStringLiteral("/data/Workspaces/N/assets/video/a.mov")},
        {"/data/Workspaces/S/./assets/../docs/x", QStringLiteral("/data/Workspaces/N/docs/x")},
        {"/data/Workspaces/SS/a.mov", std::nullopt},
        {"/elsewhere/a.mov", std::nullopt},
    };
    for (const Case &c : cases) {
        // The old root is given with a trailing slash and the first case is that root without one,
        // so both spellings must match. The path is cleaned before comparing: S/./assets/../docs/x
        // becomes N/docs/x. A match has to end at a folder boundary, or SS/a.mov would count as
        // lying in S.
        const auto rebased = ProjectManagerService::rebasedURL(QUrl::fromLocalFile(QLatin1String(c.path)),
                                                               QStringLiteral("/data/Workspaces/S/"),
                                                               QStringLiteral("/data/Workspaces/N"));
        EXPECT_EQ(rebased ? std::optional<QString>(rebased->toLocalFile()) : std::nullopt, c.expected) << c.path;
    }

    const QString key = AssetModel::MetadataKey::stickerConvertedPath();
    const QMap<QString, QString> inside{{key, QStringLiteral("/int/S/stickers/a.mov")}, {QStringLiteral("k"), QStringLiteral("v")}};
    // Only the converted-path entry is rewritten; other keys such as k pass through unchanged.
    const auto rebased = ProjectManagerService::rebasedStickerConvertedPath(inside, QStringLiteral("/int/S"), QStringLiteral("/int/N"));
    EXPECT_EQ(rebased->value(key), QStringLiteral("/int/N/stickers/a.mov"));
    EXPECT_EQ(rebased->value(QStringLiteral("k")), QStringLiteral("v"));
    // A converted file outside the old root belongs to neither project, so the map comes back as
    // it was.
    const QMap<QString, QString> elsewhere{{key, QStringLiteral("/other/a.mov")}};
    EXPECT_EQ(ProjectManagerService::rebasedStickerConvertedPath(elsewhere, QStringLiteral("/int/S"), QStringLiteral("/int/N")),
              elsewhere);
    EXPECT_EQ(ProjectManagerService::rebasedStickerConvertedPath(std::nullopt, QStringLiteral("/int/S"), QStringLiteral("/int/N")),
              std::nullopt);
}
