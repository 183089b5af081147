// The playback contents of the canvas: the playhead's prewarm and diagnostics, the pictures
// read from the project's snapshots, and the buffering indicator and prerender card.
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/captions/CaptionOverlayCacheService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/MinimalPlayerView.h"
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"
#include "Quorvel/editor/ui/canvas/PlaybackStartGate.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "platform/composition/MutableComposition.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using namespace quorvel;
using namespace quorvel::canvas;
using namespace quorvel::testing;

namespace {

using Mode = EditorStore::CanvasMode;

// The playback contents of a playing canvas with a picture starting half a second ahead.
struct PlayingContents {
    // The picture covers 1.5 to 3.5 s and the playhead stands at 1.0, so nothing under the
    // playhead needs it: a picture that turns up in the cache was loaded ahead of time.
    explicit PlayingContents(const ScratchDir &dir)
    {
        QImage blue(32, 32, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        const QString path = dir.filePath(QStringLiteral("ahead.png"));
        EXPECT_TRUE(blue.save(path));
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::image;
        fields.duration = 10;
        fields.fileURL = QUrl::fromLocalFile(path);
        // This content key is the name the tests use for the picture in the cache, both to remove
        // it and to look it up.
        fields.workspaceContentMD5 = QStringLiteral("ahead");
        SegmentModel ahead;
        ahead.id = QUuid::createUuid();
        ahead.type = AssetModelType::image;
        ahead.targetStart = 1.5;
        ahead.duration = 2;
        ahead.assetKey = fields.assetKey;
        store.assetList().setAssets({AssetModel::make(fields)});
        store.setDraftSize(320, 180, 30);
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("Image 1"),
                                             std::nullopt, std::nullopt, {SegmentModel::make(ahead)})});
        store.setPlayhead(1.0);
        // Mode and playing flag are set before make(), so the contents meet a store that is
        // already playing in their first refresh.
        store.setCanvasMode(Mode::playback);
        store.playback().setIsPlaying(true);
    }
    // Hands the contents this struct's store and cache, so a test can watch the cache from
    // outside. The contents must go before the struct does, which holds when a test declares them
    // after it.
    std::unique_ptr<PlaybackCanvasContents> make()
    {
        auto contents = std::make_unique<PlaybackCanvasContents>(store, quietCanvasController()(), NativeSizeFunction{},
                                                                 nullptr, &cache);
        contents->resize(320, 180);
        contents->refresh();
        return contents;
    }
    // One picture can be counted twice, raw and processed, so the tests compare the sum with zero
    // and not with an exact number of pictures.
    int picturesHeld() const { return cache.rawImageCount() + cache.processedImageCount(); }

    EditorStore store;
    canvas::PlaybackImageCache cache;
};

} // namespace

// The first half keeps the contents alive and waits for the picture; the second destroys them
// before the event loop has run. Without the first half, an empty cache in the second would not
// show that the prewarm was stopped.
TEST(PlaybackCanvasContents, PlayheadPrewarmRunsAfterTheEvaluationAndNeverAfterTheContentsGo)
{
    ScratchDir dir;
    {
        // The inner scope ends this canvas and its cache, so the second half counts from an empty
        // cache of its own.
        PlayingContents playing(dir);
        const std::unique_ptr<PlaybackCanvasContents> contents = playing.make();
        EXPECT_EQ(playing.picturesHeld(), 0); // the task waits for its turn
        EXPECT_TRUE(canvasSpinUntil([&] { return playing.picturesHeld() > 0; }));
    }
    PlayingContents playing(dir);
    // make() has already refreshed the contents, so the prewarm is waiting in the loop when they
    // are destroyed here.
    playing.make().reset(); // gone before its prewarm's turn
    // No picture may be made: the prewarm's turn of the loop, and any decoding it started, come
    // first.
    ASSERT_TRUE(backgroundWorkSettled());
    // Zero has meaning only after the work has settled; straight after the reset it would also
    // hold for a prewarm still waiting its turn.
    EXPECT_EQ(playing.picturesHeld(), 0);
}

// The prewarm is observed through the cache and the diagnostics through the log. The playhead
// stays at 1.0 throughout, so a task that ran again only on a changed playhead would fail the
// second wait.
TEST(PlaybackCanvasContents, BothPlayheadTasksRunAgainWhenPlaybackIsEnteredAgainAtTheSamePlayhead)
{
    ScratchDir dir;
    // The line counts below are taken over the whole log, so lines left by an earlier test would
    // spoil them.
    resetApplicationLog();
    // The override has to be in place before make() and last until the end, since a diagnostics
    // line is expected from both entries into playback.
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                             std::nullopt);
    PlayingContents playing(dir);
    const std::unique_ptr<PlaybackCanvasContents> contents = playing.make();
    // Reads the log afresh at each call. The count is cumulative: 1 after the first entry into
    // playback, 2 after the second.
    const auto diagnosticsLines = [] {
        return applicationLogMessages(QStringLiteral("CanvasView"))
            .filter(QStringLiteral("[PlaybackBoundaryDiag] playhead="))
            .size();
    };
    ASSERT_TRUE(canvasSpinUntil([&] { return playing.picturesHeld() > 0 && diagnosticsLines() == 1; }));

    // Paused back to editing, the cache emptied meanwhile, then played again from the same place.
    playing.store.playback().setIsPlaying(false);
    playing.store.setCanvasMode(Mode::edit);
    // Loading from the first pass must have ended before the cache is emptied; a late picture
    // would refill it and let the last check pass without a second prewarm.
    ASSERT_TRUE(backgroundWorkSettled());
    // Both kinds of picture are removed because picturesHeld() adds them; a processed one left
    // behind would satisfy the last wait at once.
    playing.cache.removeRawImage(QStringLiteral("ahead"));
    playing.cache.removeAllProcessedImages();
    ASSERT_EQ(playing.picturesHeld(), 0);
    playing.store.setCanvasMode(Mode::playback);
    playing.store.playback().setIsPlaying(true);
    EXPECT_TRUE(canvasSpinUntil([&] { return playing.picturesHeld() > 0 && diagnosticsLines() == 2; }))
        << playing.picturesHeld() << " pictures, " << diagnosticsLines() << " diagnostics lines";
}

namespace {

// The project view model as far as playback reads it: a project whose snapshot manager keeps the
// pictures' files.
class SnapshotKeepingHost final : public EditorProjectHost {
public:
    // The manager is the one real thing this host offers. It reports no current project, its
    // mutating calls do nothing, and the two calls that move an asset's file hand the asset back
    // unchanged.
    explicit SnapshotKeepingHost(std::shared_ptr<AssetSnapshotManager> manager) : m_manager(std::move(manager)) {}
    std::optional<Project> currentProject() const override { return std::nullopt; }
    void scheduleAutosave() override {}
    void syncEditorStoreToDraft() override {}
    void writeCurrentYAMLWorkspaceSnapshot(const YAMLText &) override {}
    void consumePendingEditorAssetSync() override {}
    void mutateCurrentProject(const std::function<void(Project &)> &) override {}
    void mutateInternalAssets(const QUuid &, const std::function<void(QList<AssetModel> &)> &) override {}
    AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const Project &) override { return asset; }
    AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const Project &) override { return asset; }
    QCoro::Task<> addAsset(AssetModel) override { co_return; }
    std::shared_ptr<AssetSnapshotManager> assetSnapshotManager() const override { return m_manager; }

private:
    std::shared_ptr<AssetSnapshotManager> m_manager;
};

} // namespace

// With the original file deleted, the snapshot is the one place left to read the blue picture
// from, so a cached picture proves that the manager was asked.
TEST(PlaybackCanvasContents, PicturesAreReadFromTheProjectsSnapshotsWhenItKeepsThem)
{
    ScratchDir dir;
    PlayingContents playing(dir);
    // The picture's own file is gone; the project's snapshot of it is still there.
    const AssetModel asset = playing.store.assetList().assets().constFirst();
    const QString snapshot = dir.filePath(QStringLiteral("snapshot.png"));
    // The copy has to come before the removal, as it is made from the file that is then deleted.
    ASSERT_TRUE(QFile::copy(asset.filePath(), snapshot));
    ASSERT_TRUE(QFile::remove(asset.filePath()));
    const auto manager = std::make_shared<AssetSnapshotManager>(QUuid::createUuid());
    // The manager finds the snapshot by the asset's key, while the cache below is asked by content
    // key and original path.
    manager->retainSnapshot(asset.assetKey, snapshot);
    const auto host = std::make_shared<SnapshotKeepingHost>(manager);
    playing.store.project().setProjectHost(host);

    const std::unique_ptr<PlaybackCanvasContents> contents = playing.make();
    // Runs the prewarm to its end here, so the lookup that follows need not wait for the queued
    // one.
    runTask(contents->prewarmPlaybackBoundaryImages());
    const auto [image, source] = playing.cache.image(QStringLiteral("ahead"), asset.filePath(), std::nullopt, false,
                                                     false, false);
    ASSERT_TRUE(image);
    // A cache hit shows that the prewarm stored the picture, and not that this lookup loaded it.
    EXPECT_EQ(source, PlaybackImageLoadSource::cacheHit);
    // Setting the alpha bits leaves only the colour to compare, as qRgb gives an opaque value.
    EXPECT_EQ(image->pixel(16, 16) | 0xFF000000u, qRgb(0, 0, 255));
    manager->purgeAllSnapshots();
}

// Each fade is sampled at 0, 175 and 375 ms: its start, the half of 350 ms, and a moment safely
// past its end. The manual clock holds the fade still while a picture is grabbed, so slow grabs do
// not shift the samples.
TEST(PlaybackCanvasContents, TheBufferingIndicatorAndThePrerenderCardFadeInAndOut)
{
    const ScopedEffects effects(true);
    auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock scoped(clock);
    ScratchDir dir;
    PlayingContents playing(dir);
    QWidget page;
    fillWith(page, Qt::white);
    page.resize(320, 180);
    const std::unique_ptr<PlaybackCanvasContents> contents = playing.make();
    // As a child of the white page the contents are painted over it, so grabbing the page shows
    // how much light each layer lets through.
    contents->setParent(&page);
    contents->setGeometry(page.rect());
    page.show();
    // The red of a point of the canvas: white under clear glass, darker the more of a layer shows.
    const auto redAt = [&](QPoint point) { return qRed(page.grab().toImage().pixel(point)); };
    // The corner lies outside both the circle and the card, so it shows the dimming alone.
    const QPoint corner(4, 4);
    const QPoint centre(160, 90);
    const int clearRed = redAt(corner);

    // Playing without output: the buffering circle fades in over 0.35 s, ease-in-out.
    ASSERT_TRUE(contents->isBufferingIndicatorVisible());
    // 22 points above the centre is inside the circle, whose radius is 28, but clear of the
    // 20-point spinner, which would change the reading as it turns.
    const int circleClear = redAt(centre + QPoint(0, -22));
    clock->advance(std::chrono::milliseconds(175));
    const int circleHalf = redAt(centre + QPoint(0, -22));
    clock->advance(std::chrono::milliseconds(200));
    const int circleWhole = redAt(centre + QPoint(0, -22));
    EXPECT_GT(circleClear, circleHalf + 40);
    EXPECT_GT(circleHalf, circleWhole + 40);

    // Output arrives: it fades out and only then goes.
    playing.store.playback().setIsPlaybackOutputReady(true);
    // The indicator still counts as visible while it fades out; hiding it at once would cut the
    // fade short.
    EXPECT_TRUE(contents->isBufferingIndicatorVisible());
    clock->advance(std::chrono::milliseconds(175));
    // Ease-in-out is symmetric, so halfway out shows the same strength as halfway in, within 12
    // levels.
    EXPECT_NEAR(redAt(centre + QPoint(0, -22)), circleHalf, 12);
    clock->advance(std::chrono::milliseconds(200));
    // The clock is past the end of the fade, but the removal may need a turn of the event loop,
    // hence the wait.
    EXPECT_TRUE(canvasSpinUntil([&] { return !contents->isBufferingIndicatorVisible(); }));

    // The prerender card and its dimming come and go the same way.
    playing.store.setIsPrerending(true);
    ASSERT_TRUE(contents->isPrerenderOverlayVisible());
    // No time has passed since the card was asked for, so the corner must still be as bright as
    // before.
    EXPECT_NEAR(redAt(corner), clearRed, 3);
    clock->advance(std::chrono::milliseconds(175));
    const int dimHalf = redAt(corner);
    clock->advance(std::chrono::milliseconds(200));
    const int dimWhole = redAt(corner);
    EXPECT_GT(clearRed, dimHalf + 20);
    EXPECT_GT(dimHalf, dimWhole + 20);
    playing.store.setIsPrerending(false);
    clock->advance(std::chrono::milliseconds(175));
    EXPECT_NEAR(redAt(corner), dimHalf, 8);
    EXPECT_TRUE(contents->isPrerenderOverlayVisible());
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(canvasSpinUntil([&] { return !contents->isPrerenderOverlayVisible(); }));
    // The dimming must leave nothing behind: the corner returns to its first reading within 3
    // levels.
    EXPECT_NEAR(redAt(corner), clearRed, 3);
}
