/*
 * Saves projects into their workspaces and checks what reaches the disk: finished media is copied
 * below assets, then the record is written, then the YAML document, while a thumbnail is refreshed
 * in the background. Several tests make one of these steps fail and compare the old record, and
 * where it matters the document, byte for byte. Others cover how copies are named and when a cloud
 * download may use a workspace. A test that saves should wait with awaitThumbnail before it ends.
 * The last test depends on the exact order in which a lock, two saves and a snapshot are started
 * and released.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/FileSizeLimit.h"

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::eventually;
using quorvel::testing::runTask;
using quorvel::testing::taskError;
using quorvel::testing::ScratchDir;
using Error = ProjectManagerService::PersistenceError;

namespace {

// Source media lies in a scratch folder of its own, outside every workspace, so a save really has
// to copy it.
class WorkspaceTruthSavingTest : public ProjectManagerFixture {
protected:
    QString media(const QString &relative, const QByteArray &bytes = QByteArrayLiteral("media"))
    {
        return writeFile(mediaPath(relative), bytes);
    }
    // Gives the path without making a file, for assets whose file is meant to be missing.
    QString mediaPath(const QString &relative) const { return m_media.filePath(relative); }
    static QString thumbnailOf(const QUuid &id) { return internalAssetsOf(id) + QStringLiteral("/project_thumbnail.png"); }
    // The thumbnail is refreshed in the background; a test that saved waits for it before it ends.
    static void awaitThumbnail(const QUuid &id)
    {
        // The check is for existence alone. After a second save of the same project it passes at
        // once on the first save's thumbnail, so it can't show that the picture was renewed.
        EXPECT_TRUE(eventually([&] { return QFileInfo::exists(thumbnailOf(id)); }));
    }

private:
    ScratchDir m_media;
};

} // namespace

TEST_F(WorkspaceTruthSavingTest, SavedTruthLoadsBackWithTheWorkspaceMedia)
{
    ProjectManagerService manager = service();
    const AssetModel clip = asset(media(QStringLiteral("camera/clip.mov"), "clip bytes"));
    const AssetModel still = asset(media(QStringLiteral("stills/photo.png"), "png bytes"), AssetModelType::image);
    Project project = projectWith(QStringLiteral("Trip Edit"), {clip, still});
    project.ownerID = QStringLiteral("user-1");
    project.starredAssetKeys = {clip.assetKey};

    const Project saved = runTask(manager.saveWorkspaceTruth(project));

    const QString workspace = workspaceOf(project.id);
    ASSERT_EQ(saved.draft.timeline.assets.size(), 2);
    const AssetModel &savedClip = saved.draft.timeline.assets[0];
    EXPECT_EQ(savedClip.filePath(), workspace + QStringLiteral("/assets/video/clip.mov"));
    // The copy remembers where it came from, while the file path now points into the workspace.
    EXPECT_EQ(savedClip.sourceURL, clip.fileURL);
    EXPECT_EQ(quorvel::testing::fileBytes(savedClip.filePath()), "clip bytes");
    EXPECT_EQ(saved.draft.timeline.assets[1].filePath(), workspace + QStringLiteral("/assets/image/photo.png"));
    for (const AssetModel &asset : saved.draft.timeline.assets)
        EXPECT_TRUE(asset.assetVarName && !asset.assetVarName->isEmpty());
    EXPECT_GE(saved.modifiedAt, project.modifiedAt);
    // The returned project and the record have to agree in full, its new modification time
    // included; a caller that kept the project it passed in would hold an older state than the
    // disk.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/.project_metadata.json")), ProjectWorkspaceMetadata::of(saved).encoded());
    // The last argument picks the canonical form, which is what a save writes when no launch flag
    // says otherwise.
    EXPECT_EQ(QString::fromUtf8(quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml"))),
              QString::fromUtf8(YAMLSerialization::serialize(saved.draft, false, true)));
    awaitThumbnail(project.id);

    // The same owner as saved, so the ownership log has to stay empty up to the check below.
    const Project loaded = runTask(manager.loadProject(project.id, false, QStringLiteral("user-1")));
    EXPECT_EQ(loaded.id, project.id);
    EXPECT_EQ(loaded.slug, QStringLiteral("trip-edit"));
    EXPECT_EQ(loaded.ownerID, QStringLiteral("user-1"));
    EXPECT_EQ(loaded.starredAssetKeys, project.starredAssetKeys);
    EXPECT_EQ(loaded.chatThread.id, project.chatThread.id);
    EXPECT_DOUBLE_EQ(loaded.draft.duration, 2);
    QStringList files;
    for (const AssetModel &asset : loaded.draft.timeline.assets) {
        // The extra 1 drops the slash after the workspace path.
        files.append(asset.filePath().mid(workspace.size() + 1));
        EXPECT_TRUE(asset.assetVarName && !asset.assetVarName->isEmpty());
    }
    EXPECT_EQ(files, (QStringList{QStringLiteral("assets/video/clip.mov"), QStringLiteral("assets/image/photo.png")}));
    const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(loaded.draft.timeline.tracks);
    ASSERT_EQ(segments.size(), 2);
    // The segment has to carry the key of the asset as it was loaded. With any other key it would
    // refer to media that isn't in the project.
    EXPECT_EQ(segments[0].assetKey, loaded.draft.timeline.assets[0].assetKey);
    // One request for each media file from the full load. It's checked before the picker load,
    // which is not part of this count.
    EXPECT_EQ(pipeline->requests.size(), 2);
    EXPECT_TRUE(logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectOwnership")).isEmpty());

    // Another owner doesn't stop the load: the project comes back with its counts and exactly one
    // warning is logged.
    const Project picked = runTask(manager.loadProject(project.id, true, QStringLiteral("user-2")));
    EXPECT_EQ(picked.draft.timeline.segmentCount(), 2);
    EXPECT_EQ(picked.draft.timeline.assets.size(), 2);
    EXPECT_DOUBLE_EQ(picked.draft.duration, 2);
    EXPECT_EQ(logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectOwnership")).size(), 1);
}

TEST_F(WorkspaceTruthSavingTest, FinishedMediaIsCopiedIntoItsKindFolderOnce)
{
    ProjectManagerService manager = service();
    const QUuid otherProject = QUuid::createUuid();
    // Two different files with the same name compete for video/take.mov. The one earlier in the
    // asset list gets it.
    const AssetModel first = asset(media(QStringLiteral("a/take.mov"), "first"));
    const AssetModel second = asset(media(QStringLiteral("b/take.mov"), "second"));
    // The false marks this asset as one that isn't finished, and such media stays where it is: its
    // URL is expected unchanged after the save.
    const AssetModel draftOnly = asset(media(QStringLiteral("c/voice.wav")), AssetModelType::audio, false);
    // A file of another project's workspace is no file of this one.
    const AssetModel borrowed = asset(writeFile(workspaceOf(otherProject) + QStringLiteral("/assets/video/shared.mov"), "theirs"));
    // The asset's own file doesn't exist, but its source does. The save takes the name from the
    // first, renamed.mov, and the bytes from the second, "original".
    AssetModel moved = asset(mediaPath(QStringLiteral("gone/renamed.mov")));
    moved.sourceURL = QUrl::fromLocalFile(media(QStringLiteral("d/original.mov"), "original"));
    const AssetModel clash = asset(media(QStringLiteral("e/intro.mov"), "user's intro"));
    const AssetModel retried = asset(media(QStringLiteral("f/outro.mov"), "outro"));
    Project project = projectWith(QStringLiteral("Copies"), {first, second, draftOnly, borrowed, moved, clash, retried});
    // What stands under a wished name is never replaced: a folder, or an agent's file of other
    // bytes. A file of the same bytes (an earlier, failed save's copy) serves as the copy.
    const QString workspace = workspaceOf(project.id);
    // Writing the inner file turns renamed.mov into a folder, so the wished name is taken by
    // something that isn't even a file.
    writeFile(workspace + QStringLiteral("/assets/video/renamed.mov/keep.txt"), "agent's");
    writeFile(workspace + QStringLiteral("/assets/video/intro.mov"), "agent's intro");
    writeFile(workspace + QStringLiteral("/assets/video/outro.mov"), "outro");

    const Project saved = runTask(manager.saveWorkspaceTruth(project));
    const QList<AssetModel> &assets = saved.draft.timeline.assets;
    // The first eight characters of the asset's key tell clashing names apart, so the second take
    // becomes something like take-1a2b3c4d.mov.
    const QString shortKey = uuidText(second.assetKey).left(8);

    EXPECT_EQ(assets[0].filePath(), workspace + QStringLiteral("/assets/video/take.mov"));
    EXPECT_EQ(assets[1].filePath(), workspace + QStringLiteral("/assets/video/take-") + shortKey + QStringLiteral(".mov"));
    EXPECT_EQ(quorvel::testing::fileBytes(assets[1].filePath()), "second");
    EXPECT_EQ(assets[2].fileURL, draftOnly.fileURL);
    EXPECT_EQ(assets[3].filePath(), workspace + QStringLiteral("/assets/video/shared.mov"));
    // Borrowed media is copied, not moved: the other project must keep its file.
    EXPECT_EQ(quorvel::testing::fileBytes(workspaceOf(otherProject) + QStringLiteral("/assets/video/shared.mov")), "theirs");
    EXPECT_EQ(assets[4].filePath(), workspace + QStringLiteral("/assets/video/renamed-") + uuidText(moved.assetKey).left(8)
                                        + QStringLiteral(".mov"));
    EXPECT_EQ(quorvel::testing::fileBytes(assets[4].filePath()), "original");
    EXPECT_EQ(assets[4].sourceURL, moved.sourceURL);
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/assets/video/renamed.mov/keep.txt")), "agent's");
    EXPECT_EQ(assets[5].filePath(), workspace + QStringLiteral("/assets/video/intro-") + uuidText(clash.assetKey).left(8)
                                        + QStringLiteral(".mov"));
    EXPECT_EQ(quorvel::testing::fileBytes(assets[5].filePath()), "user's intro");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/assets/video/intro.mov")), "agent's intro");
    // The file already there has the same bytes, so it serves as the copy. Without that
    // comparison, each retry of a failed save would add another suffixed duplicate.
    EXPECT_EQ(assets[6].filePath(), workspace + QStringLiteral("/assets/video/outro.mov"));
    awaitThumbnail(project.id);

    // A second save finds every file in place and copies nothing.
    const Project again = runTask(manager.saveWorkspaceTruth(saved));
    for (qsizetype index = 0; index < assets.size(); ++index)
        EXPECT_EQ(again.draft.timeline.assets[index].fileURL, assets[index].fileURL) << index;
}

TEST_F(WorkspaceTruthSavingTest, ACopiedFileKeepsItsNameAsWrittenAndLoadsBack)
{
    ProjectManagerService manager = service();
    // A colon and a question mark are valid in such a file name but have a meaning in URLs.
    // Parsing the path as URL text would cut it at the question mark, so the test follows the name
    // through saving and loading.
    Project project = projectWith(QStringLiteral("Names"), {asset(media(QStringLiteral("camera/Interview: take 1?.mov"), "take"))});

    const Project saved = runTask(manager.saveWorkspaceTruth(project));
    const QString copy = workspaceOf(project.id) + QStringLiteral("/assets/video/Interview: take 1?.mov");
    // value(0) gives a default asset when the list is empty, so a lost asset fails the comparison
    // and doesn't crash the test.
    EXPECT_EQ(saved.draft.timeline.assets.value(0).filePath(), copy);
    EXPECT_EQ(quorvel::testing::fileBytes(copy), "take");
    awaitThumbnail(project.id);

    const Project loaded = runTask(manager.loadProject(project.id, false, QStringLiteral("user-1")));
    EXPECT_EQ(loaded.draft.timeline.assets.value(0).filePath(), copy);
}

TEST_F(WorkspaceTruthSavingTest, AMissingSourceFailsTheSaveAndKeepsTheOldRecord)
{
    ProjectManagerService manager = service();
    Project project = projectWith(QStringLiteral("Before"), {asset(media(QStringLiteral("ok.mov")))});
    const Project saved = runTask(manager.saveWorkspaceTruth(project));
    awaitThumbnail(project.id);
    const QString recordPath = workspaceOf(project.id) + QStringLiteral("/.project_metadata.json");
    const QByteArray record = quorvel::testing::fileBytes(recordPath);

    // A second project is given the first one's id, so both saves aim at the same workspace and
    // there is an old record to lose.
    Project changed = projectWith(QStringLiteral("After"), {asset(QStringLiteral("/nowhere/lost.mov"))});
    changed.id = saved.id;
    const AssetModel lost = changed.draft.timeline.assets[0];
    const auto error = taskError<Error>(manager.saveWorkspaceTruth(changed));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::missingTimelineAssetSource);
    // The message names the asset by key and bare file name; the folder it was expected in is not
    // part of it.
    EXPECT_EQ(error->description(), QStringLiteral("Asset %1 is missing its source file while preparing workspace truth (lost.mov).")
                                        .arg(uuidText(lost.assetKey)));
    // The name "After" must not have reached the disk, although the project passed to the save
    // carried it.
    EXPECT_EQ(quorvel::testing::fileBytes(recordPath), record);
}

TEST_F(WorkspaceTruthSavingTest, AMediaCopyCutShortByAFullDiskFailsTheSaveAndLeavesNoFileUnderItsName)
{
    ProjectManagerService manager = service();
    // A project without media is saved first, so a record exists and assets/video holds no copies
    // yet.
    const Project saved = runTask(manager.saveWorkspaceTruth(projectWith(QStringLiteral("Before"), {})));
    awaitThumbnail(saved.id);
    const QString recordPath = workspaceOf(saved.id) + QStringLiteral("/.project_metadata.json");
    const QByteArray record = quorvel::testing::fileBytes(recordPath);

    // The 1 MiB source is written here, before the limit applies; under the limit this line itself
    // would fail.
    Project changed = projectWith(QStringLiteral("After"), {asset(media(QStringLiteral("big.mov"), QByteArray(1024 * 1024, 'v')))});
    changed.id = saved.id;
    std::optional<FileSystemError> error;
    {
        // Files can't grow beyond 256 KiB while this object lives, so the copy stops after a
        // quarter of its source. The block ends the limit before the checks run, and the error is
        // declared outside so that it outlives the block.
        const quorvel::testing::FileSizeLimit fillsAt(256 * 1024);
        error = taskError<FileSystemError>(manager.saveWorkspaceTruth(changed));
    }
    ASSERT_TRUE(error);
    // EFBIG is the system's error for exceeding the file size limit. It shows that the save failed
    // in the copy for this reason and not through something unrelated.
    EXPECT_EQ(error->errorNumber(), EFBIG);
    // Hidden files are listed too, so a partial copy left under a temporary name would also be
    // found.
    EXPECT_EQ(QDir(workspaceOf(saved.id) + QStringLiteral("/assets/video")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(quorvel::testing::fileBytes(recordPath), record);
}

TEST_F(WorkspaceTruthSavingTest, AFailedDocumentWritePutsTheOldRecordBack)
{
    ProjectManagerService manager = service();
    const Project saved = runTask(manager.saveWorkspaceTruth(projectWith(QStringLiteral("Full"), {asset(media(QStringLiteral("a.mov")))})));
    awaitThumbnail(saved.id);
    const QString workspace = workspaceOf(saved.id);
    const QByteArray record = quorvel::testing::fileBytes(workspace + QStringLiteral("/.project_metadata.json"));
    const QByteArray document = quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml"));

    // An empty timeline never replaces a document with steps: the save fails at its last write.
    Project emptied = saved;
    // The new name makes the new record differ from the old one. Without it, a record that was
    // never put back could pass unnoticed.
    emptied.draft.name = QStringLiteral("Emptied");
    emptied.draft.timeline = TimelineModel{};
    const auto error = taskError<CurrentYAMLStateSerializerService::SerializationError>(
        manager.saveWorkspaceTruth(emptied));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CurrentYAMLStateSerializerService::SerializationError::Kind::blockedEmptyTimelineOverwrite);
    // The record is written before the document, so by the time the document is refused the old
    // record has to be restored. Otherwise the two files would describe different states of the
    // project.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/.project_metadata.json")), record);
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/.current_spec.yaml")), document);
}

TEST_F(WorkspaceTruthSavingTest, AFailedRecordWriteStillRefreshesTheThumbnail)
{
    const Project project = projectWith(QStringLiteral("Blocked"), {asset(media(QStringLiteral("still.png")))});
    // A folder where the record belongs: the save fails at its record write.
    ASSERT_TRUE(QDir().mkpath(workspaceOf(project.id) + QStringLiteral("/.project_metadata.json")));

    // The folder can't be replaced by the record file, so the error is one of the file system and
    // not a PersistenceError.
    EXPECT_TRUE(taskError<FileSystemError>(service().saveWorkspaceTruth(project)));
    // The refresh must not hang on the outcome of the record write: the thumbnail appears although
    // the save reported an error.
    awaitThumbnail(project.id);
}

TEST_F(WorkspaceTruthSavingTest, TheLegacyDocumentFormIsChosenByTheLaunchFlag)
{
    // Both flags are given, and the disabling one has to win. The first entry takes the place of
    // the program name, as in a real argument list.
    const LaunchEnvironment::ScopedOverride legacy(
        {QStringLiteral("Quorvel"), QStringLiteral("--enable-canonical-yaml"), QStringLiteral("--disable-canonical-yaml")},
        std::nullopt);
    const Project saved = runTask(service().saveWorkspaceTruth(projectWith(QStringLiteral("Legacy"), {asset(media(QStringLiteral("l.mov")))})));
    awaitThumbnail(saved.id);
    const QByteArray written = quorvel::testing::fileBytes(workspaceOf(saved.id) + QStringLiteral("/.current_spec.yaml"));
    EXPECT_EQ(written, YAMLSerialization::serialize(saved.draft, false, false));
    // Guards the comparison before it: if both forms gave the same bytes for this project, that
    // one would pass whichever was chosen.
    EXPECT_NE(written, YAMLSerialization::serialize(saved.draft, false, true));
}

TEST_F(WorkspaceTruthSavingTest, TitlesWithPunctuationAreWrittenQuotedAndReadBackAsTyped)
{
    // Written bare, several of these would change their meaning in YAML: "a: b" reads as a
    // mapping, "#tag" as a comment and "- dash" as a list item. The plain words at the end are the
    // counterpart, a title that has to stay without quotes.
    const struct {
        const char *name;
        QString text;
    } titles[] = {
        {"percent", QStringLiteral("50%")},
        {"comma", QStringLiteral("Hello, world")},
        {"colon", QStringLiteral("a: b")},
        {"hash", QStringLiteral("#tag")},
        {"leading dash", QStringLiteral("- dash")},
        {"quotes", QStringLiteral("quote ' and \"")},
        {"backslash", QStringLiteral("back\\slash")},
        {"line break", QStringLiteral("line\nbreak")},
        {"emoji", QStringLiteral("emoji 🎬")},
        {"leading colon", QStringLiteral(": colon")},
        {"plain words", QStringLiteral("plain words 42")},
    };
    // Quoting is checked in both document forms, since the flag changes how the document is
    // written and a title has to survive either way.
    for (const bool canonical : {true, false}) {
        SCOPED_TRACE(canonical ? "canonical" : "legacy");
        const LaunchEnvironment::ScopedOverride form(
            {QStringLiteral("Quorvel"), canonical ? QStringLiteral("--enable-canonical-yaml") : QStringLiteral("--disable-canonical-yaml")},
            std::nullopt);
        for (const auto &title : titles) {
            SCOPED_TRACE(title.name);
            Project project = Project::newEmpty(QStringLiteral("Titles"));
            // The smallest project that can show a title: one text segment of one second on one
            // track, with no media to copy.
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = AssetModelType::text;
            fields.trackName = QStringLiteral("Titles");
            fields.duration = 1;
            fields.text = title.text;
            project.draft.timeline = TrackRowModel::groupSegmentsIntoTracks({SegmentModel::make(fields)}, {}, {}, {});
            project.draft.duration = 1;

            const Project saved = runTask(service().saveWorkspaceTruth(project));
            awaitThumbnail(saved.id);
            const QString written = QString::fromUtf8(quorvel::testing::fileBytes(workspaceOf(saved.id) + QStringLiteral("/.current_spec.yaml")));
            EXPECT_EQ(written, QString::fromUtf8(YAMLSerialization::serialize(saved.draft, false, canonical)));
            EXPECT_TRUE(checkYAMLScalarQuoting(written).isEmpty()) << written.toStdString();
            // The exact line is checked for this title alone. It catches a writer that simply
            // quotes everything, which the round trip below would not notice.
            if (title.text == QLatin1String("plain words 42")) {
                EXPECT_TRUE(written.contains(QStringLiteral("text: plain words 42\n"))) << written.toStdString();
            }

            const Project loaded = runTask(service().loadProject(saved.id, false, QStringLiteral("user-1")));
            const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(loaded.draft.timeline.tracks);
            // A failing ASSERT leaves the whole test function, so the remaining titles and the
            // other form are not tried after it.
            ASSERT_EQ(segments.size(), 1);
            EXPECT_EQ(segments[0].text.value_or(QString()), title.text);
        }
    }
}

TEST_F(WorkspaceTruthSavingTest, UniqueNamesCountUpBehindTheShortKey)
{
    // Nothing needs to exist at this path, because these functions work on names and keys and the
    // set of used paths.
    const AssetModel clip = asset(QStringLiteral("/x/clip.mp4"));
    const QString key = uuidText(clip.assetKey).left(8);
    // Both the plain name and the one with the short key are taken, so the next try adds a counter
    // starting at 2: clip-<key>-2.mp4.
    QSet<QString> used{QStringLiteral("video/clip.mp4"), QStringLiteral("video/clip-") + key + QStringLiteral(".mp4"),
                       QStringLiteral("README")};
    EXPECT_EQ(ProjectManagerService::uniqueWorkspaceRelativePath(QStringLiteral("video/clip.mp4"), clip, used),
              QStringLiteral("video/clip-") + key + QStringLiteral("-2.mp4"));
    // A name without an extension gets the key at its very end, and one without a folder stays
    // without one.
    EXPECT_EQ(ProjectManagerService::uniqueWorkspaceRelativePath(QStringLiteral("README"), clip, used),
              QStringLiteral("README-") + key);
    EXPECT_EQ(ProjectManagerService::uniqueWorkspaceRelativePath(QStringLiteral("video/new.mp4"), clip, used),
              QStringLiteral("video/new.mp4"));
    // A granted path is entered into the set by the call itself. That is how two assets of the
    // same name in one save are kept from getting the same path.
    EXPECT_TRUE(used.contains(QStringLiteral("video/new.mp4")));

    // A display name from the project gives its last path component, as it is written.
    const struct {
        const char *name;
        QString shown;
        QString wished;
    } names[] = {
        {"a path", QStringLiteral("../../escape.mov"), QStringLiteral("video/escape.mov")},
        {"punctuation", QStringLiteral("Interview: take 1?.mov"), QStringLiteral("video/Interview: take 1?.mov")},
        {"a leading point", QStringLiteral(".b|c\\d.mov"), QStringLiteral("video/.b|c\\d.mov")},
        {"the parent folder", QStringLiteral("a/.."), QStringLiteral("video/unnamed")},
        {"nothing", QString(), QStringLiteral("video/unnamed")},
        {"a NUL", QStringLiteral("x") + QChar(0) + QStringLiteral(".mov"), QStringLiteral("video/x.mov")},
    };
    // The last component counts, so "../../escape.mov" becomes video/escape.mov and can't lead out
    // of the kind folder. The backslash is no separator here and stays. "a/.." would leave "..",
    // which names a folder, so it becomes "unnamed" like an empty name, and a NUL is dropped.
    for (const auto &c : names) {
        SCOPED_TRACE(c.name);
        // The file lies outside the assets folder passed below, so its wished path is built from
        // the kind and the display name and not from where it is.
        AssetModel outside = asset(QStringLiteral("/x/y"));
        outside.humanReadableFileName = c.shown;
        EXPECT_EQ(ProjectManagerService::preferredWorkspaceRelativePath(outside, QStringLiteral("/ws/assets")), c.wished);
    }
}

TEST_F(WorkspaceTruthSavingTest, CloudDownloadsNeverReuseLocalWork)
{
    // Turns the outcome into text, so that acceptance and each kind of refusal compare alike. An
    // exception of any other type isn't caught and fails the test.
    const auto refusal = [](const QUuid &id) -> QString {
        try {
            ProjectManagerService::cloudDownloadWorkspaceDirectory(id);
        } catch (const Error &error) {
            return error.description();
        }
        return QStringLiteral("accepted");
    };
    const QString userFolder = AppDataPaths::sharedUserDirectory();

    const QUuid absent = QUuid::createUuid();
    EXPECT_EQ(refusal(absent), QStringLiteral("accepted"));
    // A second request for the same id: having been accepted once must not leave anything behind
    // that gets the next one refused.
    EXPECT_EQ(ProjectManagerService::cloudDownloadWorkspaceDirectory(absent), workspaceOf(absent));

    const QUuid enveloped = QUuid::createUuid();
    // The envelope alone is enough to make the id an existing local project; no workspace is
    // there.
    writeFile(dataRoot() + QStringLiteral("/Projects/") + uuidText(enveloped) + QStringLiteral(".json"), "{}");
    EXPECT_EQ(refusal(enveloped), QStringLiteral("Cloud download refused to overwrite an existing local project with ID ")
                                      + uuidText(enveloped) + QStringLiteral("."));

    const QUuid withTruth = QUuid::createUuid();
    // With both truth files present the workspace counts as a project, and the message says so.
    // Other leftovers get the second message, which names the folder.
    writeFile(workspaceOf(withTruth) + QStringLiteral("/.project_metadata.json"), "{}");
    writeFile(workspaceOf(withTruth) + QStringLiteral("/.current_spec.yaml"), "steps: []\n");
    EXPECT_EQ(refusal(withTruth), QStringLiteral("Cloud download refused to overwrite an existing local project with ID ")
                                      + uuidText(withTruth) + QStringLiteral("."));

    const QUuid onlyLink = QUuid::createUuid();
    // A link to the shared user folder is something that preparing a workspace creates by itself,
    // so it isn't local work and may be there.
    makeLink(workspaceOf(onlyLink) + QStringLiteral("/user"), userFolder);
    EXPECT_EQ(refusal(onlyLink), QStringLiteral("accepted"));

    const auto reuseRefusal = [](const QUuid &id) {
        return QStringLiteral("Cloud download refused to reuse project ID %1 because the workspace already contains local "
                              "files at %2.")
            .arg(uuidText(id), workspaceOf(id));
    };
    const QUuid linkAndHidden = QUuid::createUuid();
    makeLink(workspaceOf(linkAndHidden) + QStringLiteral("/user"), userFolder);
    // One hidden file beside the tolerated link is enough for a refusal, so the check can't rely
    // on a listing that leaves hidden entries out.
    writeFile(workspaceOf(linkAndHidden) + QStringLiteral("/.DS_Store"));
    EXPECT_EQ(refusal(linkAndHidden), reuseRefusal(linkAndHidden));

    const QUuid otherLink = QUuid::createUuid();
    // The name "user" doesn't excuse the link; its target has to be the shared folder as well.
    makeLink(workspaceOf(otherLink) + QStringLiteral("/user"), dataRoot());
    EXPECT_EQ(refusal(otherLink), reuseRefusal(otherLink));

    const QUuid aFile = QUuid::createUuid();
    // A file stands where the workspace folder would be. It's treated like a folder with content:
    // refused and left in place.
    writeFile(workspaceOf(aFile), "not a folder");
    EXPECT_EQ(refusal(aFile), reuseRefusal(aFile));
}

TEST_F(WorkspaceTruthSavingTest, ACloudProjectStartsAsASkeletonInItsNewWorkspace)
{
    Project cloud = Project::newEmpty(QStringLiteral("From Cloud"), QStringLiteral("owner-a"));
    cloud.slug = QStringLiteral("cloud-slug");
    const ProjectWorkspaceMetadata record = ProjectWorkspaceMetadata::of(cloud);

    // The owner passed in wins over the cloud project's "owner-a", while id, slug and name are
    // taken from the record.
    const Project made = service().makeProject(record, QStringLiteral("owner-b"));

    EXPECT_TRUE(QFileInfo(workspaceOf(cloud.id)).isDir());
    EXPECT_EQ(made.id, cloud.id);
    EXPECT_EQ(made.slug, QStringLiteral("cloud-slug"));
    EXPECT_EQ(made.ownerID, QStringLiteral("owner-b"));
    EXPECT_EQ(made.draft.name, QStringLiteral("From Cloud"));
    // No YAML has been read at this point, so size and frame rate are the skeleton's starting
    // values.
    EXPECT_EQ(made.draft.width, 1080);
    EXPECT_EQ(made.draft.height, 1920);
    EXPECT_EQ(made.draft.fps, 30);
    EXPECT_TRUE(made.draft.timeline.tracks.isEmpty());

    // The envelope now marks the id as a local project, so the very record that was accepted above
    // is refused.
    writeFile(dataRoot() + QStringLiteral("/Projects/") + uuidText(cloud.id) + QStringLiteral(".json"), "{}");
    EXPECT_THROW(service().makeProject(record, std::nullopt), Error);
}

// A save that read the editor's state before an edit, and whose write comes after that edit's
// snapshot has reached the file, leaves the snapshot there: the file never goes back to an older
// state of the editor's. The save still writes its record.
TEST_F(WorkspaceTruthSavingTest, ASaveReadBeforeAnEditLeavesTheEditsSnapshotInTheFile)
{
    ProjectManagerService manager = service();
    // Takes the project by value and returns the changed copy, so `opened` stays as saved and can
    // serve as the start for both "Saved" and "Edited". The tracks are replaced as a whole, which
    // leaves one title in each state.
    const auto titled = [](Project project, const QString &text) {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = AssetModelType::text;
        fields.trackName = QStringLiteral("Titles");
        fields.duration = 2;
        fields.text = text;
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, fields.trackName, 1,
                                                             std::nullopt, {SegmentModel::make(fields)})};
        return project;
    };
    const Project opened = runTask(manager.saveWorkspaceTruth(titled(Project::newEmpty(QStringLiteral("Open")), QStringLiteral("Before"))));
    const Project other = runTask(manager.saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Other"))));
    const QString workspace = workspaceOf(opened.id);
    const QString yaml = workspace + QStringLiteral("/.current_spec.yaml");
    const auto baseOf = [](const Project &project) {
        return std::make_shared<ProjectFileBase>(ProjectManagerService::lastKnownYAMLDigest(project.id));
    };
    // This one object goes to the save and to the snapshot alike, which ties both to the same
    // known state of the file. Calling baseOf a second time would give them separate objects.
    const std::shared_ptr<ProjectFileBase> base = baseOf(opened);

    // The save queue is held by a save of the other project waiting for its file's lock.
    std::optional<FileLock> held(std::in_place, workspaceOf(other.id) + QStringLiteral("/.current_spec.yaml"));
    // A QCoro task starts running when it's called, so this save is already under way and stuck at
    // the lock before the next line is reached.
    QCoro::Task<Project> holding = manager.saveWorkspaceTruth(other, nullptr, {}, baseOf(other));
    // The save reads the state with the title "Saved"; the edit after it makes it "Edited".
    Project read = titled(opened, QStringLiteral("Saved"));
    // The new name goes into the record, which makes it possible to see later that the save wrote
    // it although its YAML was held back.
    read.draft.name = QStringLiteral("Renamed");
    // Started while the queue is held, so it has its state with "Saved" in hand but can't write
    // yet.
    QCoro::Task<Project> saving = manager.saveWorkspaceTruth(read, nullptr, {}, base);
    const std::shared_ptr<CurrentYAMLStateSerializerService> snapshots = CurrentYAMLStateSerializerService::make();
    snapshots->enqueueSnapshot(QString::fromUtf8(YAMLSerialization::serialize(titled(opened, QStringLiteral("Edited")).draft)),
                               workspace, base);
    // The snapshot doesn't wait for the manager's queue and this file's lock is free, so it can
    // finish here, between the reading and the writing of the save.
    snapshots->waitUntilIdle();
    // The precondition of the test: unless "Edited" is in the file before the lock is released,
    // the save would have nothing newer to respect.
    ASSERT_TRUE(quorvel::testing::fileBytes(yaml).contains("Edited"));

    // Dropping the lock lets the other project's save finish, and with it the queue moves on to
    // the waiting one. Waiting for either task before this line would block.
    held.reset();
    (void)runTask(std::move(holding));
    (void)runTask(std::move(saving));
    awaitThumbnail(opened.id);
    const QByteArray onDisk = quorvel::testing::fileBytes(yaml);
    EXPECT_TRUE(onDisk.contains("Edited")) << onDisk.toStdString();
    EXPECT_FALSE(onDisk.contains("Saved"));
    // The outcome is split on purpose: the YAML keeps the newer edit, the record takes the save's
    // new name, and the save itself ends without an error.
    EXPECT_TRUE(quorvel::testing::fileBytes(workspace + QStringLiteral("/.project_metadata.json")).contains("Renamed"));
}
