/*
 * The tests put pictures, links and clips on disk and check what a ProjectViewModel makes of them,
 * and they load, copy, clear and delete saved projects. The first fixture starts the workspace
 * watcher and lets its scans bring files into the project, while recording fakes note what the
 * preview caches are told to drop. The second fixture saves projects through the project manager
 * and then loads them by id. Admission ends some time after a scan, so tests that expect it wait
 * on a condition instead of checking straight after the scan.
 */
#include "AssetLifecycleTestKit.h"

#include "Quorvel/editor/project-view-model/PlaybackImageCache.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/store/EditorStore.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/FeatureFlags.h"
#include "tests/testkit/LoggedText.h"

#include <QBuffer>
#include <QCryptographicHash>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

namespace {

// The preview caches the refresh evicts, recording what they were told to forget.
struct RecordingSkimProxies : SkimProxyStore {
    // Hashes are kept in call order with repeats, so comparing with a one-element list also fails
    // when the same content is evicted twice.
    QStringList removed;
    void removeProxies(const QString &contentHash) override { removed.append(contentHash); }
};
// Frame requests and age-based eviction do nothing here, so the lists hold just explicit
// evictions. The proxy store is a member and is handed out by address, so that pointer is valid as
// long as the loader lives.
struct RecordingFrameLoader : VideoFrameLoader {
    QStringList invalidated;
    RecordingSkimProxies proxies;
    void loadFrame(const QString &, const QString &, double) override {}
    void evictOldestFrames(double) override {}
    void invalidate(const QString &contentHash) override { invalidated.append(contentHash); }
    SkimProxyStore *skimProxies() override { return &proxies; }
};
struct RecordingImageCache : PlaybackImageCache {
    QStringList rawRemoved;
    // A count instead of a flag, so that a second clearing for the same change shows up as 2.
    int processedCleared = 0;
    void removeRawImage(const QString &contentHash) override { rawRemoved.append(contentHash); }
    void removeAllProcessedImages() override { ++processedCleared; }
};

// The project's workspace watched for real: files changed in its kind folders reach the project
// through the watcher's scans and the real asset pipeline.
class WorkspaceReconciliationTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    // The override puts the recording cache among the model's services; the fixture keeps its own
    // reference so that a test can read the records afterwards.
    void configure(ProjectViewModel::Services &services) override { services.playbackImageCache = imageCache; }
    std::shared_ptr<RecordingImageCache> imageCache = std::make_shared<RecordingImageCache>();
    QString kindFolder(const QString &kind) const { return QDir(assetsFolder()).filePath(kind); }
    // An existing file at the path is overwritten, which is how a test changes content without
    // changing the name. A failed save ends this helper and marks the test failed, but the calling
    // test runs on.
    static void writePicture(const QString &path, QColor color)
    {
        QImage picture(QSize(32, 24), QImage::Format_RGB32);
        picture.fill(color);
        ASSERT_TRUE(picture.save(path));
    }
    // The picture is encoded in memory so that a test can write the PNG in pieces and still know
    // the full length.
    static QByteArray pictureBytes(QColor color)
    {
        QImage picture(QSize(48, 48), QImage::Format_RGB32);
        picture.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }
    // The digest is written as lower-case hex, the form compared with workspaceContentMD5 and with
    // the uploaded keys.
    static QString md5Of(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    // Both paths are cleaned before comparing, so doubled slashes or dot segments do not matter,
    // but links are not resolved. The result is a copy: a later refresh of the asset does not show
    // in it, so call again for the current state.
    std::optional<AssetModel> assetAt(const QString &path) const
    {
        for (const AssetModel &asset : projectAssets())
            if (QDir::cleanPath(asset.filePath()) == QDir::cleanPath(path))
                return asset;
        return std::nullopt;
    }
    // An empty project counts as finalized, since all_of is true for no elements. Callers
    // therefore pair this with a size or with the presence of a certain asset.
    bool allFinalized() const
    {
        // Both iterators must come from one list, so the assets are taken once and held.
        const QList<AssetModel> assets = projectAssets();
        return std::all_of(assets.cbegin(), assets.cend(), [](const AssetModel &asset) {
            return asset.runtimeCheckpointState.finalized && asset.runtimeCheckpointState.uploaded;
        });
    }
    // The watcher must have its project before a scan is asked for. The explicit scan covers files
    // written before the watch began; on return that scan has ended, but files it found too fresh
    // may still be waiting.
    void watch()
    {
        model->opening().startWorkspaceAssetWatcher(project);
        runTask(model->opening().workspaceAssetWatcher().scanNow());
    }
};

TEST_F(WorkspaceReconciliationTest, DeletedOverwrittenAndAddedFilesReachTheProjectOnceEach)
{
    const QString a = kindFolder(QStringLiteral("image")) + QStringLiteral("/a.png");
    const QString b = kindFolder(QStringLiteral("image")) + QStringLiteral("/b.png");
    writePicture(a, Qt::red);
    writePicture(b, Qt::green);
    watch();
    ASSERT_TRUE(processEventsUntil([&] { return projectAssets().size() == 2 && allFinalized(); }, 60s))
        << "both files settle and are admitted";
    // The key and the old hash are read before the overwrite, because they are what the refreshed
    // record and the evictions are measured against.
    const QUuid bKey = assetAt(b)->assetKey;
    const QString oldB = assetAt(b)->workspaceContentMD5.value_or(QString());
    EditorStore store;
    const auto loader = std::make_shared<RecordingFrameLoader>();
    // The loader is attached after the first two admissions, so its lists cover the second round
    // of changes alone. The image cache has recorded from the start, so its checks below also show
    // that admitting new files evicts nothing.
    store.playback().setFrameLoader(loader);
    model->attachEditorStore(&store);

    QFile::remove(a);
    writePicture(b, Qt::blue);
    const QString c = kindFolder(QStringLiteral("image")) + QStringLiteral("/c.png");
    writePicture(c, Qt::yellow);
    // The hash is taken from the finished file, so the wait below ends on the new content and not
    // on some earlier state.
    const QString newB = md5Of(b);
    // Waiting for a count would not do: the project holds two assets before the changes (a and b)
    // and two after them (b and c). The condition names each outcome instead: a gone, c present, b
    // carrying the new hash.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const std::optional<AssetModel> refreshed = assetAt(b);
            return !assetAt(a) && assetAt(c) && refreshed && refreshed->workspaceContentMD5 == newB && allFinalized();
        },
        60s));
    const QList<AssetModel> assets = projectAssets();
    // The two are b and c; had the overwrite been taken for a new file, there would be three.
    ASSERT_EQ(assets.size(), 2) << "no second record for the overwritten file";
    EXPECT_EQ(assetAt(b)->assetKey, bKey) << "refreshed in place";
    EXPECT_TRUE(model->project()->deletedAssets.size() == 1) << "the vanished file's record is tombstoned";
    EXPECT_TRUE(uploadedKeys.contains(newB));
    // The removed and the added file must not log this line, and neither may a repeated scan of b
    // once its new hash is stored.
    EXPECT_EQ(quorvel::testing::loggedText().count(QStringLiteral("scanner.content_changed")), 1) << "one refresh";
    // What the editor showed of the old content is gone from its caches.
    EXPECT_EQ(loader->invalidated, QStringList{oldB});
    EXPECT_EQ(loader->proxies.removed, QStringList{oldB});
    EXPECT_EQ(imageCache->rawRemoved, QStringList{oldB});
    // Clearing processed images takes no hash, so the whole set goes, once for the one refreshed
    // file.
    EXPECT_EQ(imageCache->processedCleared, 1);
    // The store is a local of this test while the model belongs to the fixture, so it is detached
    // before it goes out of scope.
    model->attachEditorStore(nullptr);
}

TEST_F(WorkspaceReconciliationTest, AFileStillBeingWrittenIsAdmittedOnTheFollowUpScan)
{
    const QByteArray bytes = pictureBytes(Qt::magenta);
    const QString path = kindFolder(QStringLiteral("image")) + QStringLiteral("/growing.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Half a PNG is written and flushed, so the scan meets a file that has the right name and some
    // bytes but is not yet a whole picture.
    file.write(bytes.left(bytes.size() / 2));
    file.flush();
    watch();
    EXPECT_TRUE(projectAssets().isEmpty()) << "a file written less than 0.5 s ago waits";
    // The same split point serves both writes, so no byte is lost or doubled: 301 bytes would go
    // out as 150 and then 151.
    file.write(bytes.mid(bytes.size() / 2));
    file.close();
    ASSERT_TRUE(processEventsUntil([&] { return projectAssets().size() == 1 && allFinalized(); }, 60s));
    // A record made from the first write would hold about half this size.
    EXPECT_EQ(projectAssets()[0].fileSize, quint64(bytes.size())) << "the whole file, once settled";
}

TEST_F(WorkspaceReconciliationTest, ALinkDroppedIntoAKindFolderIsNeverAdmitted)
{
    const QString outside = image(QStringLiteral("outside.png"));
    ASSERT_TRUE(QFile::link(outside, kindFolder(QStringLiteral("image")) + QStringLiteral("/linked.png")));
    // The second link sits in another kind folder under a video name, so the refusal is checked
    // for more than the image folder.
    ASSERT_TRUE(QFile::link(outside, kindFolder(QStringLiteral("video")) + QStringLiteral("/linked.mp4")));
    // The real picture shows that scanning works: once it is admitted, the absence of the links
    // means something, which it would not in a project that is still empty.
    writePicture(kindFolder(QStringLiteral("image")) + QStringLiteral("/real.png"), Qt::cyan);
    watch();
    ASSERT_TRUE(processEventsUntil([&] { return projectAssets().size() == 1 && allFinalized(); }, 60s));
    // A follow-up scan would admit more: one runs now, and what it starts ends.
    runTask(model->opening().workspaceAssetWatcher().scanNow());
    // Work begun by the extra scan must end before the count, or a late admission of a link would
    // slip past the check.
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled());
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_EQ(QFileInfo(projectAssets()[0].filePath()).fileName(), QStringLiteral("real.png"));
    // Upload keys are content hashes, so the target's own hash would give away an upload made
    // through either link.
    EXPECT_FALSE(uploadedKeys.contains(md5Of(outside))) << "the link's target is never uploaded";
}

// Two projects written to disk with their workspace truth; the second shows one title.
class ProjectLoadingTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    // Returns the project as the manager gave it back from saving. The title acts as a marker: a
    // timeline that shows it can have come from the project written with it and from no other.
    Project written(const QString &name, bool withTitle)
    {
        Project project = Project::newEmpty(name);
        if (withTitle) {
            SegmentModel title;
            title.id = QUuid::createUuid();
            title.type = AssetModelType::text;
            title.trackName = QStringLiteral("Titles");
            title.duration = 2;
            title.text = QStringLiteral("Second");
            // The assignment replaces whatever tracks the new project had, so exactly one track is
            // expected after loading.
            project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text,
                                                                 QStringLiteral("Titles"), 1, std::nullopt,
                                                                 {SegmentModel::make(title)})};
        }
        return runTask(projectManager->saveWorkspaceTruth(project));
    }
};

TEST_F(ProjectLoadingTest, OverlappingLoadsEndOnTheNewerProjectAndAFailedLoadKeepsIt)
{
    const Project first = written(QStringLiteral("First"), false);
    const Project second = written(QStringLiteral("Second"), true);
    EditorStore store;
    model->attachEditorStore(&store);
    // QCoro tasks start running when called, so the older load is already under way when the newer
    // one begins.
    QCoro::Task<> older = model->loading().loadProject(first.id);
    QCoro::Task<> newer = model->loading().loadProject(second.id);
    runTask(std::move(newer));
    // The older load is awaited too, and last, so that anything it might still write over the
    // newer project has happened before the checks.
    runTask(std::move(older));

    ASSERT_TRUE(model->project());
    EXPECT_EQ(model->project()->id, second.id);
    // The watcher and the snapshot manager each keep their own link to a project, so a load that
    // was overtaken could leave one of them on the first project even though the model shows the
    // second.
    EXPECT_EQ(model->opening().workspaceAssetWatcher().watchedProjectId(), second.id);
    ASSERT_TRUE(model->assetSnapshotManager());
    EXPECT_TRUE(model->assetSnapshotManager()->snapshotDirectory().endsWith(uuidText(second.id)));
    ASSERT_EQ(store.tracks().size(), 1);
    EXPECT_EQ(store.tracks()[0].segments.at(0).text, QStringLiteral("Second"));
    // The load that was overtaken must not leave the model marked as loading, autosave off or the
    // editor sync skipped.
    EXPECT_FALSE(model->loading().isLoading());
    EXPECT_TRUE(model->autosave().autosaveEnabled());
    EXPECT_FALSE(model->saving().skipEditorSync());
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("open_project")));

    // A fresh id has no workspace on disk, so this load fails and must put back what it changed
    // while the second project stays open.
    runTask(model->loading().loadProject(QUuid::createUuid()));
    EXPECT_EQ(model->project()->id, second.id) << "the open project stays";
    ASSERT_TRUE(model->errors().errorDescription());
    EXPECT_TRUE(model->errors().errorDescription()->startsWith(QStringLiteral("Workspace truth is incomplete")));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("loadProject failed: ")));
    EXPECT_FALSE(model->loading().isLoading());
    EXPECT_TRUE(model->autosave().autosaveEnabled());

    runTask(model->loading().clearCurrentProject());
    EXPECT_FALSE(model->project());
    EXPECT_FALSE(model->opening().workspaceAssetWatcher().watchedProjectId());
    EXPECT_TRUE(store.tracks().isEmpty());
    EXPECT_FALSE(model->autosave().autosaveEnabled());
    model->attachEditorStore(nullptr);
}

TEST_F(ProjectLoadingTest, AHeadlessLoadKeepsTheProjectAsLoadedAndCopiesAndDeletionsWorkOnDisk)
{
    const Project source = written(QStringLiteral("Source"), true);
    // The override covers the load alone. The sync is still skipped after it is lifted, so the
    // choice is made during the load and kept.
    FeatureFlags::setHeadlessOverride(true);
    runTask(model->loading().loadProject(source.id));
    FeatureFlags::setHeadlessOverride(std::nullopt);
    EXPECT_TRUE(model->saving().skipEditorSync()) << "a headless run never folds the editor into the project";
    // No editor store is attached in this test, and the line then gives -1 for its assets; the 0
    // is the project's own count, as it holds a title but no media.
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("AFTER skipEditorSync=false: currentProject.assets=0 editorStore.assets=-1")));

    const std::optional<Project> copy = runTask(model->projectActions().copyProject(*model->project(), QStringLiteral("Copy")));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, source.id);
    EXPECT_EQ(copy->draft.name, QStringLiteral("Copy"));
    EXPECT_EQ(model->project()->id, source.id) << "a copy is not opened";
    // The copy was never opened, so its files on disk are the evidence that copying saved it.
    EXPECT_TRUE(ProjectManagerService::hasWorkspaceTruth(AppDataPaths::workspaceDirectory(copy->id)));

    runTask(model->projectActions().deleteCurrentProject());
    EXPECT_FALSE(model->project());
    EXPECT_FALSE(QFileInfo::exists(AppDataPaths::workspaceDirectory(source.id, PlatformPaths::quorvelSupportDirectory())));
    EXPECT_FALSE(model->opening().workspaceAssetWatcher().watchedProjectId());
    EXPECT_FALSE(model->autosave().autosaveEnabled());
    EXPECT_FALSE(model->loading().isLoading());
}

TEST_F(ProjectLoadingTest, AProjectHoldingMediaOpensAgainInADefaultViewModel)
{
    const Project saved = written(QStringLiteral("With media"), false);
    // The clip is put into the workspace after the project was saved without media, so the saved
    // timeline does not list it and the load has to find it in the folder.
    const QString clip = quorvel::testing::makeClip(
        AppDataPaths::assetsDirectory(saved.id) + QStringLiteral("/video/take.mp4"), 64, 48, 1, 10);

    // This view model is built with default services and without the fixture's configure step,
    // unlike the fixture's own model.
    const auto owner = std::make_shared<ProjectViewModel>(ProjectViewModel::Services{});
    ProjectViewModel &reopened = *owner;
    FeatureFlags::setHeadlessOverride(true);
    runTask(reopened.loading().loadProject(saved.id));
    FeatureFlags::setHeadlessOverride(std::nullopt);

    // The message reads the optional, which is sound because gtest evaluates it just when the
    // expectation fails, that is, when an error is present.
    EXPECT_FALSE(reopened.errors().errorDescription()) << reopened.errors().errorDescription()->toStdString();
    ASSERT_TRUE(reopened.project());
    EXPECT_EQ(reopened.project()->id, saved.id);
    ASSERT_EQ(reopened.project()->draft.timeline.assets.size(), 1);
    EXPECT_EQ(reopened.project()->draft.timeline.assets[0].filePath(), clip);
    EXPECT_EQ(reopened.project()->draft.timeline.assets[0].intrinsicWidth, 64);
    // The fixture's model is a different object, so the test closes the project on its own view
    // model itself.
    runTask(reopened.loading().clearCurrentProject());
}

} // namespace
