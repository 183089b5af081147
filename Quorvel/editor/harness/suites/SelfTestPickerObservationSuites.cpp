/*
 * Checks what an asset picker shows and when it renders, by recording its renders and reading
 * pixels back from grabbed images. The builders make assets, segments and tracks with fresh ids; a
 * case puts them in an EditorStore, hosts a picker on that store together with a recorder, and
 * waits for the first render. From then on each step has to go through settlePicker before the
 * recorder is read, because a render shows up there only a turn after the paint. Row checks take
 * the picker's own row rectangles, move them into picker coordinates and count the pixels that
 * differ from the background.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetPickerObservationSupport.h"
#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/RenderPixels.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"
#include "platform/foundation/EventLoopTurn.h"

#include <QTemporaryDir>

#include <cstdlib>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace PickerObservation = AssetPickerModalObservationDiagnosticsTests;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// Each call draws a new key, so two assets with the same name are still different; a case has to
// keep the returned value to refer to the asset later.
AssetModel observedPickerAsset(const QString &name, AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/picker/") + name);
    fields.type = type;
    fields.duration = 5;
    AssetModel asset = AssetModel::make(fields);
    asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
    return asset;
}

// The track name is stored in the segment as well, so callers pass the same name here and to
// observedPickerTrack.
SegmentModel observedPickerSegment(const QString &track, AssetModelType type, std::optional<QUuid> assetKey)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.duration = 5;
    fields.sourceEnd = 5;
    fields.assetKey = assetKey;
    // A segment without an asset, as on the Titles track, carries text instead.
    if (!assetKey)
        fields.text = QStringLiteral("Title");
    return SegmentModel::make(fields);
}

// The track id is new on every call, so a track that should stay the same across two setTracks
// calls must be built once and passed again.
TrackRowModel observedPickerTrack(const QString &name, AssetModelType type, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, std::nullopt, std::nullopt, std::move(segments));
}

// The pixels of a row of the grabbed picker that stand out from the row's own background.
int rowInk(const QImage &shot, const QRect &row)
{
    // The sample is taken near the right edge at mid-height, so that spot must be free of content,
    // or the count is made against the wrong colour. The row has to lie inside the image, since
    // pixelColor gives an invalid colour outside it.
    const QColor background = shot.pixelColor(row.right() - 2, row.center().y());
    // Ink is the row's area less the pixels close to the background: a 200 by 50 row with 9900
    // such pixels gives 10000 - 9900 = 100.
    return row.width() * row.height() - RenderPixels::countNear(shot, row, background, 40);
}

// rowRect answers in the list's coordinates while the grab covers the whole picker. With the list
// at (0, 48), a row at (0, 0) becomes (0, 48) with its size unchanged.
QRect rowInPicker(const AssetPickerModalView &picker, const QRect &row)
{
    return QRect(picker.assetList()->mapTo(&picker, row.topLeft()), row.size());
}

// Paints the picker now; the render that paint asks for is recorded on the next turn.
QCoro::Task<> settlePicker(AssetPickerModalView &picker)
{
    // repaint paints before it returns, unlike update, so the turn awaited next comes after the
    // paint.
    picker.repaint();
    QCoro::Task<> turn = nextEventLoopTurn();
    co_await turn;
}

} // namespace

// The asset picker inside its render harness over a store of clips, music and an unused
// picture: what the picker saw at each render, which store writes render it again, and the
// grabbed rows.
std::vector<TestCase> AssetPickerModalObservationDiagnosticsTests()
{
    // The case lambdas capture nothing; their state lives in locals of the coroutine, which stay
    // valid across each co_await.
    return {
        {QStringLiteral("testWithoutATypeFilterEveryTrackWithAnAssetAndEveryAssetIsSeen"),
         []() -> QCoro::Task<> {
             const AssetModel intro = observedPickerAsset(QStringLiteral("intro.mp4"), AssetModelType::video);
             const AssetModel outro = observedPickerAsset(QStringLiteral("outro.mp4"), AssetModelType::video);
             const AssetModel music = observedPickerAsset(QStringLiteral("music.wav"), AssetModelType::audio);
             const AssetModel unused = observedPickerAsset(QStringLiteral("still.png"), AssetModelType::image);
             EditorStore store;
             store.assetList().setAssets({intro, outro, music, unused});
             // Intro sits on two tracks, Video 1 holds two assets, Titles holds none, and the
             // tracks are not in alphabetical order; the expectations below rely on all four.
             store.setTracks({observedPickerTrack(QStringLiteral("Video 1"), AssetModelType::video,
                                                  {observedPickerSegment(QStringLiteral("Video 1"), AssetModelType::video, intro.assetKey),
                                                   observedPickerSegment(QStringLiteral("Video 1"), AssetModelType::video, outro.assetKey)}),
                              observedPickerTrack(QStringLiteral("B-roll"), AssetModelType::video,
                                                  {observedPickerSegment(QStringLiteral("B-roll"), AssetModelType::video, intro.assetKey)}),
                              observedPickerTrack(QStringLiteral("Music"), AssetModelType::audio,
                                                  {observedPickerSegment(QStringLiteral("Music"), AssetModelType::audio, music.assetKey)}),
                              observedPickerTrack(QStringLiteral("Titles"), AssetModelType::text,
                                                  {observedPickerSegment(QStringLiteral("Titles"), AssetModelType::text, std::nullopt)})});
             PickerObservation::AssetPickerRenderRecorder recorder;
             // No type is passed, so assets of every type should be listed. Declared after the
             // store and the recorder, the harness is destroyed before them.
             PickerObservation::HostedAssetPickerHarness hosted(AssetPickerModalView::fixedSize, store, recorder, std::nullopt);
             AssetPickerModalView &picker = hosted.harness->picker();
             // The still is last in the store, so the wait ends only once a render was recorded
             // and the last row has a rectangle.
             QCoro::Task<bool> listing = HostedAssetsViewHarness::waitUntil(
                 [&] { return recorder.renderCount > 0 && !picker.rowRect(unused.assetKey).isEmpty(); });
             Expect::that(co_await listing, QStringLiteral("the picker never listed the assets"));
             // One more paint and turn gives a surplus render the chance to appear before the
             // count is checked.
             QCoro::Task<> settled = settlePicker(picker);
             co_await settled;

             Expect::equal(recorder.renderCount, 1, QStringLiteral("renders"));
             // One render adds one element to each list, which the [0] lookups below depend on.
             for (const qsizetype size : {recorder.availableTrackNameBatches.size(), recorder.filteredAssetKeyBatches.size(),
                                          recorder.trackNamesByAssetBatches.size()})
                 Expect::equal(size, 1, QStringLiteral("elements of a recorded list"));
             // Names come sorted and without repeats: Video 1 appears once despite its two
             // segments, and Titles is left out because its segment has no asset.
             Expect::equal(recorder.availableTrackNameBatches[0], (QStringList{"B-roll", "Music", "Video 1"}),
                           QStringLiteral("available tracks"));
             // Assets keep the store's order, and the still is listed although no track uses it.
             Expect::equal(recorder.filteredAssetKeyBatches[0],
                           (QList<QUuid>{intro.assetKey, outro.assetKey, music.assetKey, unused.assetKey}),
                           QStringLiteral("filtered assets"));
             // The still must be absent from the map, not present with an empty list, or the
             // comparison fails. Intro's names are sorted too, although Video 1 comes first in the
             // store.
             const QHash<QUuid, QStringList> expectedTracks{{intro.assetKey, {"B-roll", "Video 1"}},
                                                            {outro.assetKey, {"Video 1"}},
                                                            {music.assetKey, {"Music"}}};
             Expect::that(recorder.trackNamesByAssetBatches[0] == expectedTracks, QStringLiteral("track names by asset"));

             // Every filtered asset has a drawn row; the space under the last row is empty.
             QTemporaryDir shots;
             const QImage drawn = RenderPixels::throughPNG(hosted.harness->grabView(), shots.filePath(QStringLiteral("picker.png")));
             Expect::that(!drawn.isNull(), QStringLiteral("the picker could not be written as a PNG"));
             for (const AssetModel &asset : {intro, outro, music, unused})
                 Expect::that(rowInk(drawn, rowInPicker(picker, picker.rowRect(asset.assetKey))) > 40,
                              QStringLiteral("no row drawn for %1").arg(asset.fileURL.fileName()));
             // One row height below the still, the last asset listed, is the first place where a
             // fifth row would be drawn.
             const QRect below = rowInPicker(picker, picker.rowRect(unused.assetKey).translated(0, AssetPickerModalView::rowHeight));
             Expect::that(rowInk(drawn, below) < 5, QStringLiteral("ink under the last row"));
         }},
        {QStringLiteral("testOnlyTracksAndAssetsRenderTheFilteredPickerAgain"),
         []() -> QCoro::Task<> {
             const AssetModel intro = observedPickerAsset(QStringLiteral("intro.mp4"), AssetModelType::video);
             const AssetModel music = observedPickerAsset(QStringLiteral("music.wav"), AssetModelType::audio);
             // Stays out of the store until the last write below.
             const AssetModel later = observedPickerAsset(QStringLiteral("later.mp4"), AssetModelType::video);
             EditorStore store;
             store.assetList().setAssets({intro, music});
             const TrackRowModel videos = observedPickerTrack(
                 QStringLiteral("Video 1"), AssetModelType::video,
                 {observedPickerSegment(QStringLiteral("Video 1"), AssetModelType::video, intro.assetKey)});
             store.setTracks({videos});
             PickerObservation::AssetPickerRenderRecorder recorder;
             // With the video filter, music is in the store but must not show up in the filtered
             // assets.
             PickerObservation::HostedAssetPickerHarness hosted(AssetPickerModalView::fixedSize, store, recorder, AssetModelType::video);
             AssetPickerModalView &picker = hosted.harness->picker();
             QCoro::Task<bool> listing = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > 0; });
             Expect::that(co_await listing, QStringLiteral("the picker never rendered"));
             // The opening render has to be over before the loop, or it would be counted against
             // the first write.
             QCoro::Task<> settled = settlePicker(picker);
             co_await settled;

             // One store write with what must hold after it: renders counts only the renders this
             // write adds, while available and filtered describe the latest recorded render.
             struct Write {
                 const char *name;
                 std::function<void()> apply;
                 qint64 renders;
                 QStringList available;
                 QList<QUuid> filtered;
             };
             // Reuses intro, so adding this track changes the available names but not the filtered
             // assets.
             const TrackRowModel cutaways = observedPickerTrack(
                 QStringLiteral("Cutaways"), AssetModelType::video,
                 {observedPickerSegment(QStringLiteral("Cutaways"), AssetModelType::video, intro.assetKey)});
             // The writes build on each other, so their order matters: the assets step still
             // expects Cutaways from the tracks step. The new video is on no track and leaves the
             // names as they were.
             const std::vector<Write> writes{
                 {"playhead", [&] { store.setPlayhead(3); }, 0, {"Video 1"}, {intro.assetKey}},
                 {"zoom", [&] { store.viewport().setZoomLevel(2); }, 0, {"Video 1"}, {intro.assetKey}},
                 {"tracks", [&] { store.setTracks({videos, cutaways}); }, 1, {"Cutaways", "Video 1"}, {intro.assetKey}},
                 {"assets", [&] { store.assetList().setAssets({intro, music, later}); }, 1, {"Cutaways", "Video 1"},
                  {intro.assetKey, later.assetKey}},
             };
             for (const Write &write : writes) {
                 const qint64 before = recorder.renderCount;
                 write.apply();
                 QCoro::Task<> after = settlePicker(picker);
                 co_await after;
                 Expect::equal(recorder.renderCount - before, write.renders, QStringLiteral("renders after %1").arg(write.name));
                 // After a write that renders nothing, last() is still the batch of an earlier
                 // render, so the playhead and zoom rows repeat the opening values.
                 Expect::equal(recorder.availableTrackNameBatches.last(), write.available,
                               QStringLiteral("available tracks after %1").arg(write.name));
                 Expect::equal(recorder.filteredAssetKeyBatches.last(), write.filtered,
                               QStringLiteral("filtered assets after %1").arg(write.name));
                 // Compares totals, not this write's share: a render that recorded no track map
                 // would leave the two numbers apart.
                 Expect::equal(recorder.trackNamesByAssetBatches.size(), recorder.renderCount,
                               QStringLiteral("track maps per render"));
             }
             // Grabbed after the last write has settled, so the added video should have its row by
             // now.
             const QImage drawn = hosted.harness->grabView();
             Expect::that(rowInk(drawn, rowInPicker(picker, picker.rowRect(later.assetKey))) > 40,
                          QStringLiteral("the added video has no drawn row"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
