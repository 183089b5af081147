/*
 * Exercises a canvas view over a real editor store: its size, aspect picker, playback life cycle,
 * layers, text, stickers, captions and debug log. The pixel tests fill the store, build the view
 * on a quiet controller, resize and show it, then compare a grab with the colours expected at
 * known points. Pictures load through the event loop, so a test waits for them before it grabs.
 * Layer frames are relative to the canvas and a grab to the view, so the canvas's offset is added
 * before a pixel is read. The store is declared before the view and so outlives it.
 */
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/CanvasTextLayer.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackTextPainting.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/UserSettings.h"
#include "tests/shared/timeline-model/ColorTextCases.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Chooses an entry as a user would: Qt emits activated for a user's choice and not for
// setCurrentIndex. The emission leaves the picker's current index alone, so what the picker shows
// afterwards is the view's doing. A failed ASSERT ends this helper but not the test that called
// it.
void chooseAspect(CanvasView &view, const QString &label)
{
    QComboBox *picker = view.aspectRatioPicker();
    const int index = picker->findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    emit picker->activated(index);
}

// A ten-second still from 0. A key that the store's asset list doesn't hold is allowed, and makes
// the canvas show the missing-asset marker in its place.
SegmentModel stillOn(const QString &track, std::optional<QUuid> assetKey, SegmentTransformModel transform)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::image;
    fields.trackName = track;
    fields.targetStart = 0;
    fields.duration = 10;
    fields.sourceEnd = 10;
    fields.assetKey = assetKey;
    fields.transform = transform;
    return SegmentModel::make(fields);
}

// 16:9, so that at scale 1 the picture fills the canvas of a 16:9 draft edge to edge.
AssetModel stillAsset(const ScratchDir &dir, const QString &name, QRgb colour)
{
    return solidPictureAsset(dir, name, colour, {160, 90});
}

// The offsets run from the canvas centre in units of half its side: on a 400-point canvas an x of
// 0.1 puts the centre at 200 + 0.1 × 200 = 220.
SegmentTransformModel placed(double x, double y, double scale)
{
    SegmentTransformModel transform;
    transform.transformX = x;
    transform.transformY = y;
    transform.scaleX = transform.scaleY = scale;
    return transform;
}

// Takes a point relative to the canvas and adds the canvas's place in the view, since the shot
// covers the whole view. Negative points are fine as long as they stay inside the shot, and serve
// to read the ground beside the canvas. Fractions are cut off, and a point is taken as a pixel, so
// the grab must have a device pixel ratio of 1.
QRgb pixelAt(const QImage &shot, const CanvasView &view, QPointF canvasPoint)
{
    const QPointF at = view.canvasRect().topLeft() + canvasPoint;
    return shot.pixel(int(at.x()), int(at.y()));
}

// Null when no placement has this identifier. The pointer leads into the view's list, so use it
// before anything lays the canvas out again.
const CanvasLayerPlacement *placementOf(const CanvasView &view, const QUuid &id)
{
    for (const CanvasLayerPlacement &placement : view.placements()) {
        if (placement.segment.id == id)
            return &placement;
    }
    return nullptr;
}

// A 120-point "HELLO" 0–5 s on a square 1080 draft, the playhead at 1 s; `style` adds to it.
SegmentModel placeTitle(EditorStore &store, const std::function<void(SegmentModel &)> &style)
{
    store.setDraftSize(1080, 1080, 30);
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::text;
    fields.trackName = QStringLiteral("Text 1");
    fields.duration = 5;
    fields.sourceEnd = 5;
    fields.text = QStringLiteral("HELLO");
    fields.fontSize = 120;
    // The additions go in before make, so the finished segment and the store both have them. An
    // empty function is allowed and leaves the plain title.
    if (style)
        style(fields);
    const SegmentModel title = SegmentModel::make(fields);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "Text 1", std::nullopt,
                                         std::nullopt, {title})});
    store.setPlayhead(1);
    return title;
}

// A 3 s caption of the words WORD0, WORD1 and WORD2, 0.5 s apart, white.
SegmentModel threeWordCaption(double targetStart)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::caption;
    fields.trackName = QStringLiteral("Caption 1");
    fields.targetStart = targetStart;
    fields.duration = 3;
    fields.sourceEnd = 3;
    fields.fontColorHex = QStringLiteral("#FFFFFF");
    CaptionTranscriptModel transcript;
    transcript.provider = CaptionTranscriptionModelProvider::manual;
    // The words run 0–0.4, 0.5–0.9 and 1.0–1.4 s, with a gap of 0.1 s after each of the first two.
    // A test picks the word it wants by the playhead: 0.6 s into the caption lies in WORD1.
    for (int i = 0; i < 3; ++i)
        transcript.words.append({QStringLiteral("WORD%1").arg(i), i * 0.5, i * 0.5 + 0.4, std::nullopt, 0.9});
    fields.caption = CaptionTranscriptModel::make(transcript, false);
    return SegmentModel::make(fields);
}

} // namespace

// The canvas is 40 points narrower than the view in the first case, and the draft's shape gives
// the other side: 1040 − 40 = 1000, and 1000 × 1080 / 1920 = 562.5. For a draft of no size the
// ratio falls back to 9 / 16, where the height is the limit: 800 × 0.5625 = 450.
TEST(CanvasViewSize, FitsTheDraftShapeAndFallsBackToNineBySixteen)
{
    EditorStore store;
    store.setDraftSize(1920, 1080, 30);
    CanvasView view(store, {}, quietCanvasController());
    view.resize(1040, 1000);
    EXPECT_EQ(view.canvasSize(), QSizeF(1000, 562.5));
    // Narrower than the 40-point margin, and further down a view of no height: both give an empty
    // canvas, not a negative size.
    view.resize(30, 500);
    view.show();
    EXPECT_EQ(view.canvasSize(), QSizeF(0, 0));
    EXPECT_EQ(view.playbackTransportBar()->width(), 0) << "the bar under the canvas takes its width";
    view.resize(1040, 0);
    EXPECT_EQ(view.canvasSize(), QSizeF(0, 0));

    store.setDraftSize(0, 0, 30);
    view.resize(1040, 1000);
    EXPECT_DOUBLE_EQ(view.draftAspectRatio(), 0.5625);
    EXPECT_EQ(view.canvasSize(), QSizeF(450, 800));
}

// One choice in the picker must change both draft sides, add one history entry and be taken back
// by one undo. While the store is applying YAML the choice is turned away with a toast, and the
// picker goes back to showing what the draft really has.
TEST(CanvasViewAspectPicker, ChangesTheDraftAsOneUndoStepAndRefusesWhileSyncing)
{
    EditorStore store;
    store.setDraftSize(1000, 1000, 30);
    store.history().resetYAMLHistory();
    const qsizetype historyBefore = store.history().yamlHistory().size();
    CanvasView view(store, {}, quietCanvasController());
    view.resize(600, 600);
    view.show();
    // 1000 × 1000 is square, yet it is not the Square preset of 1080 × 1080: presets match by
    // size, not by shape.
    EXPECT_EQ(view.aspectRatioPicker()->currentIndex(), -1);
    EXPECT_EQ(view.aspectRatioPicker()->toolTip(), QStringLiteral("Canvas aspect ratio"));
    const auto labels = [&] {
        QStringList all;
        for (int i = 0; i < view.aspectRatioPicker()->count(); ++i)
            all << view.aspectRatioPicker()->itemText(i);
        return all;
    };
    // A size no preset has selects nothing and adds no entry of its own.
    EXPECT_EQ(labels(), (QStringList{"Vertical", "Portrait", "Square", "Standard", "Widescreen"}));

    chooseAspect(view, QStringLiteral("Square"));
    EXPECT_EQ(store.draftWidth(), 1080);
    EXPECT_EQ(store.draftHeight(), 1080);
    EXPECT_EQ(view.aspectRatioPicker()->currentText(), QStringLiteral("Square"));
    EXPECT_EQ(labels(), (QStringList{"Vertical", "Portrait", "Square", "Standard", "Widescreen"}));
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore + 1);
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Change Canvas Aspect Ratio"));
    ASSERT_TRUE(store.history().canUndo());

    // The current size again records nothing: one undo goes all the way back.
    chooseAspect(view, QStringLiteral("Square"));
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore + 1);
    store.history().undo();
    // The restore may still be under way when undo returns, so the sizes are read once the
    // restoring flag has dropped.
    ASSERT_TRUE(canvasSpinUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_EQ(store.draftWidth(), 1000);
    EXPECT_EQ(store.draftHeight(), 1000);
    EXPECT_FALSE(store.history().canUndo());
    EXPECT_EQ(view.aspectRatioPicker()->currentIndex(), -1);
    EXPECT_EQ(labels(), (QStringList{"Vertical", "Portrait", "Square", "Standard", "Widescreen"}));

    store.setApplyingYAML(true);
    chooseAspect(view, QStringLiteral("Widescreen"));
    EXPECT_EQ(store.draftWidth(), 1000);
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Timeline is syncing - try again in a moment."));
    EXPECT_EQ(view.aspectRatioPicker()->currentIndex(), -1);
}

TEST(CanvasViewLifecycle, HandsTheControllerOverAndLeavesPlaybackWhenHidden)
{
    EditorStore store;
    CanvasView view(store, {1080, 1920}, quietCanvasController());
    view.resize(600, 800);
    view.show();
    // Held weakly so that the test doesn't keep the controller alive itself: that it hasn't
    // expired at the end shows that hiding the view did not destroy it.
    const std::weak_ptr<MultisourcePlaybackController> controller = view.playbackController();
    EXPECT_FALSE(view.playbackController()->playbackModeActive());

    view.dragStateChanged(QUuid::createUuid(), true);
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    EXPECT_TRUE(view.draggingSegmentIDs().isEmpty());
    EXPECT_TRUE(view.playbackController()->playbackModeActive());

    view.hide();
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_FALSE(view.playbackController()->playbackModeActive());
    EXPECT_FALSE(controller.expired());
}

// Stopping playback empties the canvas's frame cache and forgets every face the beauty filter
// followed, so the next play starts from fresh pictures and fresh faces.
TEST(CanvasViewLifecycle, StoppingPlaybackEmptiesTheFrameCacheAndTheFaceHistory)
{
    EditorStore store;
    CanvasView view(store, {1080, 1920}, quietCanvasController());
    view.resize(600, 800);
    view.show();

    ScratchDir dir;
    const QString clip = quorvel::testing::makeClip(dir.filePath(QStringLiteral("frames.mp4")), 64, 48, 1.0);
    // The canvas's own cache, which it handed to the store.
    const auto loader = std::dynamic_pointer_cast<PreviewFrameLoader>(store.playback().frameLoader());
    ASSERT_TRUE(loader);
    loader->loadFrame(QStringLiteral("stop-hash"), clip, 0.5);
    ASSERT_TRUE(processEventsUntil([&] { return loader->cachedFrameCount() > 0; }, std::chrono::seconds(30)));
    // The pipeline is shared by the whole process, so a fresh identifier keeps this face apart
    // from those of other tests. Smoothing an empty geometry is enough to start a history for it.
    const LandmarkHistoryKey face{QUuid::createUuid(), false};
    FaceBeautyPipeline::shared()->smoothLandmarks(face, FaceGeometry{});
    ASSERT_TRUE(FaceBeautyPipeline::shared()->landmarkHistory(face));

    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.playback().stopPlayback();
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_EQ(loader->cachedFrameCount(), 0);
    EXPECT_FALSE(FaceBeautyPipeline::shared()->landmarkHistory(face));
}

// The store's play flag is the input and the controller's wish to play the output. In edit mode
// the flag must not get through; in playback and in audio recording it must. Pausing is checked in
// all three modes.
TEST(CanvasViewLifecycle, PlayAndPauseReachThePlayerOnlyOutsideEditMode)
{
    const struct {
        const char *name;
        EditorStore::CanvasMode mode;
        bool reachesPlayer;
    } cases[] = {{"edit", EditorStore::CanvasMode::edit, false},
                 {"playback", EditorStore::CanvasMode::playback, true},
                 {"audio recording", EditorStore::CanvasMode::audioRecording, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStore store;
        CanvasView view(store, {1080, 1920}, quietCanvasController());
        view.resize(600, 800);
        view.show();
        store.setCanvasMode(c.mode);
        MultisourcePlaybackController &controller = *view.playbackController();
        // Entering a mode may have activated the controller already. In edit mode the play flag
        // must leave this as it was; in the other two the controller has to be active afterwards.
        const bool activeBefore = controller.playbackModeActive();
        store.playback().setIsPlaying(true);
        // Without an item the player waits: the request to play is what reaches it.
        EXPECT_EQ(controller.shouldPlayWhenReady(), c.reachesPlayer);
        EXPECT_EQ(controller.playbackModeActive(), c.reachesPlayer || activeBefore);
        store.playback().setIsPlaying(false);
        EXPECT_FALSE(controller.shouldPlayWhenReady());
        EXPECT_EQ(controller.player()->rate(), 0.0f);
    }
}

// The cases build on one another, as one store and one view serve all four: the second is the same
// project because the first delivered it, and the last goes to none from the second project. Their
// order matters.
TEST(CanvasViewLifecycle, AnotherProjectStopsPlaybackTheSameOneDoesNot)
{
    EditorStore store;
    CanvasView view(store, {1080, 1920}, quietCanvasController());
    view.resize(600, 800);
    view.show();
    Project first;
    first.id = QUuid::createUuid();
    Project second;
    second.id = QUuid::createUuid();
    struct Case {
        const char *name;
        std::optional<Project> project;
        bool stops;
    };
    const Case cases[] = {
        {"from none to a project", first, true},
        {"the same project again", first, false},
        {"another project", second, true},
        {"to none", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.setCanvasMode(EditorStore::CanvasMode::playback);
        store.playback().setIsPlaying(true);
        store.project().deliverCurrentProject(c.project);
        const std::optional<QUuid> id = c.project ? std::optional(c.project->id) : std::nullopt;
        // Delivery may need the event loop to reach the store. For the same project the condition
        // holds from the start and the wait ends at once, so the extra round of events below gives
        // a wrongly triggered stop time to show.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const std::optional<Project> &now = store.project().currentProject();
                return (now ? std::optional(now->id) : std::nullopt) == id;
            },
            std::chrono::seconds(5)));
        QCoreApplication::processEvents();
        EXPECT_EQ(store.playback().isPlaying(), !c.stops);
        EXPECT_EQ(store.canvasMode() == EditorStore::CanvasMode::edit, c.stops);
    }
}

// Three stills on a square draft, one to a track: red, blue and one whose asset is missing. On the
// 400-point canvas red is centred at x = 200 − 0.4 × 200 = 120 and blue at 220, near enough to
// overlap, while the missing one sits at 300 and 100 points off their row. The tests build their
// own views, so they can change the store first.
class CanvasViewLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.setDraftSize(1000, 1000, 30);
        red = stillAsset(dir, QStringLiteral("red.png"), qRgb(255, 0, 0));
        blue = stillAsset(dir, QStringLiteral("blue.png"), qRgb(0, 0, 255));
        left = stillOn(QStringLiteral("Image 1"), red.assetKey, placed(-0.4, 0, 0.5));
        centre = stillOn(QStringLiteral("Image 2"), blue.assetKey, placed(0.1, 0, 0.5));
        missing = stillOn(QStringLiteral("Image 3"), QUuid::createUuid(), placed(0.5, -0.5, 0.5));
        store.assetList().setAssets({red, blue});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                             std::nullopt, {left}),
                         TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 2", std::nullopt,
                                             std::nullopt, {centre}),
                         TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 3", std::nullopt,
                                             std::nullopt, {missing})});
        store.setPlayhead(1);
    }

    // Shows the view at the size that gives a 400-point canvas and grabs it once both pictures are
    // in. The marker has no picture to wait for. On a timeout the failure is recorded and the grab
    // is returned regardless, since a function with a result can't use ASSERT.
    QImage shownCanvas(CanvasView &view)
    {
        view.resize(440, 560);
        view.show();
        EXPECT_TRUE(canvasSpinUntil([&] {
            auto *a = qobject_cast<ImageLayerWithBorder *>(view.layerWidget(left.id));
            auto *b = qobject_cast<ImageLayerWithBorder *>(view.layerWidget(centre.id));
            return a && b && a->imageView().image() && b->imageView().image();
        }));
        return view.grab().toImage();
    }

    QPointF centreOf(const CanvasView &view, const SegmentModel &segment)
    {
        const CanvasLayerPlacement *placement = placementOf(view, segment.id);
        EXPECT_TRUE(placement);
        return placement ? placement->handshake.frame.center() : QPointF();
    }

    ScratchDir dir;
    EditorStore store;
    AssetModel red, blue;
    SegmentModel left, centre, missing;
};

TEST_F(CanvasViewLayers, GrabbedCanvasShowsEachLayerInZOrderOnEitherBackground)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    CanvasView view(store, {}, quietCanvasController());
    const QImage shot = shownCanvas(view);
    ASSERT_EQ(view.canvasSize(), QSizeF(400, 400));
    ASSERT_EQ(view.placements().size(), 3);

    // 40 points left of red's centre, at x = 80, lies clear of the blue picture.
    const QRgb leftPixel = pixelAt(shot, view, centreOf(view, left) - QPointF(40, 0));
    EXPECT_GT(qRed(leftPixel), 200);
    EXPECT_LT(qBlue(leftPixel), 40);
    // Where the two pictures overlap the later track's picture lies on top.
    const QRgb overlap = pixelAt(shot, view, (centreOf(view, left) + centreOf(view, centre)) / 2);
    EXPECT_GT(qBlue(overlap), 200);
    EXPECT_LT(qRed(overlap), 40);

    // The missing picture is a pale pink rectangle a quarter of its frame, over the dark canvas.
    const CanvasLayerPlacement *gone = placementOf(view, missing.id);
    ASSERT_TRUE(gone);
    const QRgb marker = pixelAt(shot, view, gone->handshake.frame.center());
    // The marker reaches an eighth of the frame's width to either side of the centre, so a fifth
    // of the width away the bare canvas shows: there red and green are nearly equal.
    const QRgb beside = pixelAt(shot, view, gone->handshake.frame.center() + QPointF(gone->handshake.frame.width() * 0.2, 0));
    EXPECT_GT(qRed(marker), qGreen(marker) + 20);
    EXPECT_LT(std::abs(qRed(beside) - qGreen(beside)), 6);
    EXPECT_TRUE(qobject_cast<CanvasMissingAssetMarker *>(view.layerWidget(missing.id)));

    // Plain: black at 0.9 outside the canvas; glass: the heads-up-display material's dark tint
    // over the window's own background instead.
    const QRgb plainOutside = shot.pixel(4, shot.height() - 4);
    EXPECT_LT(qRed(plainOutside), 40);
    FeatureFlags::UserSettings::setGlassCanvasBackground(true);
    view.update();
    const QRgb glassOutside = view.grab().toImage().pixel(4, shot.height() - 4);
    EXPECT_EQ(glassOutside, qRgb(0x4a, 0x4a, 0x4c));
}

TEST_F(CanvasViewLayers, TheFaintRimIsCentredOnTheCanvasEdge)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    CanvasView view(store, {}, quietCanvasController());
    const QImage shot = shownCanvas(view);
    // Half-way along the top edge, away from the rounded corners. The 2-point rim covers the pixel
    // rows −1 and 0; rows −3 and 2 must already match the ground 8 points away on their side.
    const double x = view.canvasSize().width() / 2;
    const auto lightness = [&](double y) { return qGray(pixelAt(shot, view, QPointF(x, y))); };
    // Half of the 2-point white rim lies outside the edge, half inside over the canvas fill.
    EXPECT_GT(lightness(-1), lightness(-8) + 8);
    EXPECT_GT(lightness(0), lightness(8) + 8);
    EXPECT_EQ(lightness(-3), lightness(-8));
    EXPECT_EQ(lightness(2), lightness(8));
}

// A picture that fills the canvas meets the rim all round the rounded corners: no pixel of the
// dark outside shows between the two.
TEST_F(CanvasViewLayers, ThePictureMeetsTheRimAllRoundTheCorners)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    // The draft takes the picture's 16:9, so at scale 1 no part of the canvas is left uncovered.
    store.setDraftSize(1600, 900, 30);
    const SegmentModel whole = stillOn(QStringLiteral("Image 1"), red.assetKey, placed(0, 0, 1));
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {whole})});
    CanvasView view(store, {}, quietCanvasController());
    view.resize(760, 560);
    view.show();
    ASSERT_TRUE(canvasSpinUntil([&] {
        auto *layer = qobject_cast<ImageLayerWithBorder *>(view.layerWidget(whole.id));
        return layer && layer->imageView().image();
    }));
    ASSERT_EQ(view.canvasSize(), QSizeF(720, 405));
    const QImage shot = view.grab().toImage();
    const int outside = qGray(pixelAt(shot, view, QPointF(-8, -8)));
    // Along each row of the top-left corner the first red pixel follows a rim-lit one.
    for (int y = 1; y <= int(CanvasView::canvasCornerRadius); ++y) {
        // The walk starts at −4, outside the rim, and stops at the first pixel red enough to be
        // the picture. The pixel before it must be lighter than the far outside; if a dark gap lay
        // between rim and picture, it would be that pixel. Reaching 40 means that no picture was
        // found in the row.
        int x = -4;
        while (x < 40 && qRed(pixelAt(shot, view, QPointF(x, y))) < 200)
            ++x;
        ASSERT_LT(x, 40) << y;
        EXPECT_GT(qGray(pixelAt(shot, view, QPointF(x - 1, y))), outside + 8) << x << "," << y;
    }
}

TEST_F(CanvasViewLayers, LivePreviewTransformMovesALayerUntilItsDragEnds)
{
    CanvasView view(store, {}, quietCanvasController());
    shownCanvas(view);
    const QPointF modelCentre = centreOf(view, centre);

    view.dragStateChanged(centre.id, true);
    // From x = 0.1 to 0.6 is half of a half-canvas: 0.5 × 200 = 100 points.
    view.setPreviewTransform(centre.id, placed(0.6, 0, 0.5));
    // The store still holds the model transform; the layer is drawn at the live one, 100 points
    // further right on the 400-point canvas.
    QImage shot = view.grab().toImage();
    EXPECT_GT(qBlue(pixelAt(shot, view, modelCentre + QPointF(100, 0))), 200);
    EXPECT_GT(qRed(pixelAt(shot, view, modelCentre - QPointF(60, 0))), 200);

    // Ending the drag drops the live transform. The test saves nothing to the store, so the layer
    // goes back to where it began.
    view.dragStateChanged(centre.id, false);
    EXPECT_TRUE(view.previewTransforms().isEmpty());
    EXPECT_TRUE(view.draggingSegmentIDs().isEmpty());
    shot = view.grab().toImage();
    EXPECT_GT(qBlue(pixelAt(shot, view, modelCentre)), 200);
}

// A video moves only when its fit mode is native: one that fills the canvas, or has no mode set,
// stays put. The question is static and takes nothing beyond the segment, so no store or view is
// needed.
TEST(CanvasViewDraggable, TypesAndNativeVideoMove)
{
    const struct {
        const char *name;
        AssetModelType type;
        std::optional<VideoFitMode> fit;
        bool draggable;
    } cases[] = {
        {"text", AssetModelType::text, std::nullopt, true},
        {"image", AssetModelType::image, std::nullopt, true},
        {"sticker", AssetModelType::sticker, std::nullopt, true},
        {"caption", AssetModelType::caption, std::nullopt, true},
        {"video fill", AssetModelType::video, VideoFitMode::fill, false},
        {"video unset", AssetModelType::video, std::nullopt, false},
        {"video native", AssetModelType::video, VideoFitMode::native, true},
        {"audio", AssetModelType::audio, std::nullopt, false},
        {"subtitle", AssetModelType::subtitle, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.type = c.type;
        segment.fitMode = c.fit;
        EXPECT_EQ(CanvasView::isDraggableLayer(segment), c.draggable);
    }
}

// A size with a side of zero isn't just ignored: it takes away the entry recorded before, which is
// how a layer reports that it has no picture left. The view keeps a size for an identifier even
// when no layer has it.
TEST(CanvasViewSizes, RecordsOnlyPositiveImageContentSizes)
{
    EditorStore store;
    CanvasView view(store, {}, quietCanvasController());
    const QUuid id = QUuid::createUuid();
    view.recordRenderedImageContentSize(id, QSizeF(320, 180));
    EXPECT_EQ(view.renderedImageContentSizes().value(id), QSizeF(320, 180));
    view.recordRenderedImageContentSize(id, QSizeF(0, 120));
    EXPECT_FALSE(view.renderedImageContentSizes().contains(id));
}

// A label is trimmed, and a blank one falls back to the name of its type, "Text" or "Caption".
// Without a colour of its own the text is white.
TEST(CanvasTextLayer, LabelsColoursAndBackgrounds)
{
    SegmentModel text;
    text.type = AssetModelType::text;
    text.text = QStringLiteral("   ");
    EXPECT_EQ(CanvasTextLayer::textLabel(text), QStringLiteral("Text"));
    text.text = QStringLiteral("  Hello  ");
    EXPECT_EQ(CanvasTextLayer::textLabel(text), QStringLiteral("Hello"));
    SegmentModel caption;
    caption.type = AssetModelType::caption;
    EXPECT_EQ(CanvasTextLayer::textLabel(caption), QStringLiteral("Caption"));
    EXPECT_EQ(CanvasTextLayer::fontColour(text), QColor(Qt::white));

    // Opacity decides first: unset or zero, there is no background even for a good colour.
    // Otherwise a text that can't be read as a colour gives black at the opacity asked for.
    // Surrounding blanks and one leading # are accepted, a second # is not.
    const struct {
        const char *name;
        std::optional<QString> hex;
        std::optional<double> alpha;
        std::optional<QColor> expected;
    } backgrounds[] = {
        {"three digits", QStringLiteral("#FFF"), 0.5, QColor(255, 255, 255, 128)},
        {"five digits", QStringLiteral("FFFFF"), 0.5, QColor(0, 0, 0, 128)},
        {"not hex", QStringLiteral("zzzzzz"), 1.0, QColor(0, 0, 0)},
        {"six digits", QStringLiteral(" #ff8800 "), 1.0, QColor(255, 136, 0)},
        {"two hashes", QStringLiteral("##ff8800"), 1.0, QColor(0, 0, 0)},
        {"no opacity", QStringLiteral("#FFF"), std::nullopt, std::nullopt},
        {"zero opacity", QStringLiteral("#FFF"), 0.0, std::nullopt},
    };
    for (const auto &c : backgrounds) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.backgroundColorHex = c.hex;
        segment.backgroundAlpha = c.alpha;
        const std::optional<QColor> got = CanvasTextLayer::textBackgroundColor(segment);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // rgb() leaves the alpha out, so it is compared apart; the margin covers 0.5 becoming
            // 128 / 255, or 0.502.
            EXPECT_EQ(got->rgb(), c.expected->rgb());
            EXPECT_NEAR(got->alphaF(), c.expected->alphaF(), 0.01);
        }
    }
}

// The box pads its lines by 24 × 16 points of the draft, scaled to the canvas height; without a
// draft height the paddings are 24 and 16 whatever the canvas. Left-aligned and right-aligned
// lines start and end that far inside the box, read from the grabbed layer's glyph pixels.
TEST(CanvasTextLayer, PaddingsScaleWithTheCanvasAgainstTheDraftHeight)
{
    const QRectF box(40, 40, 320, 120);
    // Draws "HH" in a layer of its own, without a view, and returns how far the lit columns stay
    // from the box's left and right edges. The canvas remains 200 points high; the draft's height
    // alone changes the scale, so 400 gives 24 × 200 / 400 = 12.
    const auto glyphColumns = [&box](double draftHeight, Qt::Alignment alignment) {
        CanvasTextLayer layer;
        layer.resize(400, 200);
        CanvasTextLayer::Inputs inputs;
        inputs.segment.type = AssetModelType::text;
        inputs.runs = {ColouredTextRun{QStringLiteral("HH"), QColor(Qt::white)}};
        inputs.displayFrame = box;
        inputs.fontSize = 40;
        inputs.draftSize = QSizeF(400, draftHeight);
        inputs.canvasSize = QSizeF(400, 200);
        inputs.alignment = alignment;
        layer.setInputs(inputs);
        QImage shot(layer.size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        layer.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags()); // no window ground
        int first = -1, last = -1;
        // Rows at the top and bottom edges are skipped, and asking for red as well as green passes
        // over a blue border at the sides. If nothing is lit, first and last stay −1 and the gaps
        // come out as −41 and 360, both outside the limits below.
        for (int x = 0; x < shot.width(); ++x)
            for (int y = int(box.top()) + 4; y < int(box.bottom()) - 4; ++y)
                if (qRed(shot.pixel(x, y)) > 160 && qGreen(shot.pixel(x, y)) > 160) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::pair{first - box.left(), box.right() - 1 - last};
    };
    const struct {
        const char *name;
        double draftHeight;
        double padding;
    } cases[] = {{"no draft height", 0, 24}, {"canvas as tall as the draft", 200, 24}, {"canvas half the draft", 400, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The letters' own side bearings add a few pixels.
        const double leading = glyphColumns(c.draftHeight, Qt::AlignLeft).first;
        EXPECT_GE(leading, c.padding - 1);
        EXPECT_LE(leading, c.padding + 6);
        const double trailing = glyphColumns(c.draftHeight, Qt::AlignRight).second;
        EXPECT_GE(trailing, c.padding - 1);
        EXPECT_LE(trailing, c.padding + 6);
    }
}

// Two counts on one grab: bright pixels well inside the frame for the letters, and bluish columns
// along its top edge for the border. Thresholds are used rather than exact pixels, as glyph shapes
// depend on the font.
TEST(CanvasViewText, GrabbedCanvasShowsTheTextsGlyphs)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    EditorStore store;
    const SegmentModel title = placeTitle(store, {});
    CanvasView view(store, {1080, 1080}, quietCanvasController());
    view.resize(440, 560);
    view.show();
    ASSERT_EQ(view.placements().size(), 1);
    ASSERT_TRUE(view.placements().front().handshake.textSizing.has_value())
        << view.placements().front().handshake.frame.width();
    ASSERT_TRUE(qobject_cast<CanvasTextLayer *>(view.layerWidget(title.id)));
    const QImage shot = view.grab().toImage();
    const QRectF frame = placementOf(view, title.id)->handshake.frame.translated(view.canvasRect().topLeft());
    int white = 0;
    int blueish = 0;
    for (int y = int(frame.top()) + 4; y < int(frame.bottom()) - 4; ++y) {
        for (int x = int(frame.left()) + 4; x < int(frame.right()) - 4; ++x) {
            const QRgb p = shot.pixel(x, y);
            white += qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220;
        }
    }
    // A column counts once if one of four rows around the top edge is bluish. The frame's top may
    // fall between pixels, so the border's row isn't fixed.
    for (int x = int(frame.left()) + 8; x < int(frame.right()) - 8; ++x) {
        bool edge = false;
        for (int y = int(frame.top()) - 1; y <= int(frame.top()) + 2; ++y)
            edge = edge || qBlue(shot.pixel(x, y)) > qRed(shot.pixel(x, y)) + 40;
        blueish += edge;
    }
    EXPECT_GT(white, 50);
    // The unselected box still shows its thin blue border.
    EXPECT_GT(blueish, int(frame.width()) / 2);
}

// The box and the letters take the colour the table names, laid over the canvas with its opacity;
// a text that is no colour ("0xFF0000", "grey") draws a black box and white letters.
TEST(CanvasViewText, TheTableOfColourTextsPaintsTheColoursItNames)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        for (const bool letters : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (letters ? " letters" : " box"));
            EditorStore store;
            const SegmentModel title = placeTitle(store, [&c, letters](SegmentModel &fields) {
                if (letters) {
                    fields.fontColorHex = c.text;
                    return;
                }
                fields.backgroundColorHex = c.text;
                // Full opacity for the ground, so that what shows through comes from the colour's
                // own alpha.
                fields.backgroundAlpha = 1;
            });
            CanvasView view(store, {1080, 1080}, quietCanvasController());
            view.resize(440, 560);
            view.show();
            ASSERT_EQ(view.placements().size(), 1);
            const QImage shot = view.grab().toImage();
            const QRectF frame = placementOf(view, title.id)->handshake.frame.translated(view.canvasRect().topLeft());
            // What the colour lies over: the canvas just above the title.
            const QColor under = shot.pixelColor(int(frame.center().x()), int(frame.top()) - 6);
            const QColor named = c.colour.value_or(QColor(letters ? Qt::white : Qt::black));
            const double a = named.alphaF();
            // Plain source-over: white at half opacity over a 31 gives 255 × 0.5 + 31 × 0.5 = 143.
            const QColor wanted = QColor::fromRgbF(float(named.redF() * a + under.redF() * (1 - a)),
                                                   float(named.greenF() * a + under.greenF() * (1 - a)),
                                                   float(named.blueF() * a + under.blueF() * (1 - a)));
            const auto near = [&wanted](QRgb p, int tolerance) {
                return std::abs(qRed(p) - wanted.red()) < tolerance && std::abs(qGreen(p) - wanted.green()) < tolerance
                       && std::abs(qBlue(p) - wanted.blue()) < tolerance;
            };
            // The text starts 24 draft points in, 24 × 400 / 1080 = 8.9 on this canvas, so 5
            // points from the left is still ground.
            if (!letters) {
                // Inside the box, clear of the glyphs and of the border.
                const QRgb box = shot.pixel(int(frame.left()) + 5, int(frame.center().y()));
                EXPECT_TRUE(near(box, 12)) << std::hex << box;
                continue;
            }
            int lettered = 0;
            for (int y = int(frame.top()) + 4; y < int(frame.bottom()) - 4; ++y)
                for (int x = int(frame.left()) + 4; x < int(frame.right()) - 4; ++x)
                    lettered += near(shot.pixel(x, y), 16);
            EXPECT_GT(lettered, 50);
        }
    }
}

// The time is the source start plus the elapsed time, multiplied by the speed and wrapped to the
// loop length. In the first case (9.5 − 2) × 1 = 7.5 wraps at 3 to 1.5, giving 2.0. The asset's
// duration is the loop length; without one the source range serves, so 5 wraps at 3 − 1 = 2 to 1,
// and 1 + 1 = 2. With neither there is no wrap, and before the start the elapsed time counts as
// zero.
TEST(CanvasStickerLayer, LoopingFrameTimes)
{
    const struct {
        const char *name;
        double targetStart, speed, sourceStart;
        std::optional<double> sourceEnd;
        double assetDuration, playhead, expected;
    } cases[] = {
        {"loops over the asset", 2, 1, 0.5, std::nullopt, 3, 9.5, 0.5 + 1.5},
        {"faster", 0, 2, 0, std::nullopt, 3, 2, 1},
        {"before its start", 5, 1, 0.25, std::nullopt, 3, 4, 0.25},
        {"source range without duration", 0, 1, 1, 3.0, 0, 5, 2},
        {"no range at all", 0, 1, 1, std::nullopt, 0, 5, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel sticker;
        sticker.targetStart = c.targetStart;
        sticker.speed = c.speed;
        sticker.sourceStart = c.sourceStart;
        sticker.sourceEnd = c.sourceEnd;
        EXPECT_DOUBLE_EQ(CanvasView::stickerFrameTime(sticker, c.assetDuration, c.playhead), c.expected);
    }
    EXPECT_TRUE(CanvasView::isAnimatedStickerFile(QStringLiteral("/s/wave.MOV")));
    EXPECT_FALSE(CanvasView::isAnimatedStickerFile(QStringLiteral("/s/wave.png")));
}

// A picture's size lasts as long as the picture layer that measured it: the layer's own report of
// none as it leaves drops it, and nothing else does.
TEST_F(CanvasViewLayers, ARecordedSizeLastsUntilItsLayerReportsNone)
{
    CanvasView view(store, {}, quietCanvasController());
    shownCanvas(view);
    ASSERT_TRUE(canvasSpinUntil([&] {
        return view.renderedImageContentSizes().contains(left.id) && view.renderedImageContentSizes().contains(centre.id);
    }));
    // The missing picture's marker measures nothing, so it never reports none either.
    view.recordRenderedImageContentSize(missing.id, QSizeF(320, 180));

    // Past the end of the 10 s stills, so their layers leave. The checks follow without a turn of
    // the event loop: the reports must arrive while setPlayhead runs.
    store.setPlayhead(12);
    EXPECT_EQ(view.layerWidget(left.id), nullptr);
    EXPECT_EQ(view.layerWidget(missing.id), nullptr);
    EXPECT_FALSE(view.renderedImageContentSizes().contains(left.id));
    EXPECT_FALSE(view.renderedImageContentSizes().contains(centre.id));
    EXPECT_EQ(view.renderedImageContentSizes().value(missing.id), QSizeF(320, 180));
}

TEST_F(CanvasViewLayers, StickersShowTheirPictureOrTheOrangeMarker)
{
    AssetModel stickerFields = stillAsset(dir, QStringLiteral("green.png"), qRgb(0, 255, 0));
    stickerFields.type = AssetModelType::sticker;
    SegmentModel still = stillOn(QStringLiteral("Sticker 1"), stickerFields.assetKey, placed(0, 0.5, 0.4));
    still.type = AssetModelType::sticker;
    SegmentModel lost = stillOn(QStringLiteral("Sticker 2"), QUuid::createUuid(), placed(0, -0.5, 0.4));
    lost.type = AssetModelType::sticker;
    store.assetList().setAssets({red, blue, stickerFields});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, "Sticker 1", std::nullopt,
                                         std::nullopt, {still}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, "Sticker 2", std::nullopt,
                                         std::nullopt, {lost})});
    CanvasView view(store, {}, quietCanvasController());
    view.resize(440, 560);
    view.show();
    auto *picture = qobject_cast<ImageLayerWithBorder *>(view.layerWidget(still.id));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(canvasSpinUntil([&] { return picture->imageView().image().has_value(); }));
    const QImage shot = view.grab().toImage();
    EXPECT_GT(qGreen(pixelAt(shot, view, centreOf(view, still))), 200);
    const QRgb marker = pixelAt(shot, view, centreOf(view, lost));
    // Orange at a low opacity over the dark canvas keeps its order of channels, with red and green
    // both above blue.
    EXPECT_GT(qRed(marker), qBlue(marker) + 20);
    EXPECT_GT(qGreen(marker), qBlue(marker) + 5);
    // The still sticker uses the same widget class as an image, but must not leave a content size
    // behind as an image segment does.
    EXPECT_TRUE(view.renderedImageContentSizes().isEmpty());
}

// 0.6 s lies inside WORD1, which runs from 0.5 to 0.9 s, so that word has to be among those shown.
// The layer's text comes in coloured runs, which are joined before the check because a stray space
// would sit at the end of the last run.
TEST(CanvasViewCaption, ShowsTheLiveWordsWithoutATrailingSpace)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    EditorStore store;
    store.setDraftSize(1080, 1080, 30);
    const SegmentModel caption = threeWordCaption(0);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "Caption 1", std::nullopt,
                                         std::nullopt, {caption})});
    store.setPlayhead(0.6);
    CanvasView view(store, {1080, 1080}, quietCanvasController());
    view.resize(440, 560);
    view.show();
    auto *layer = qobject_cast<CanvasTextLayer *>(view.layerWidget(caption.id));
    ASSERT_TRUE(layer);
    QString shown;
    for (const ColouredTextRun &run : layer->inputs().runs)
        shown += run.text;
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(shown.contains(QStringLiteral("WORD1")));

    const QImage shot = view.grab().toImage();
    const QRectF frame = placementOf(view, caption.id)->handshake.frame.translated(view.canvasRect().topLeft());
    int lit = 0;
    for (int y = int(frame.top()) + 4; y < int(frame.bottom()) - 4; ++y)
        for (int x = int(frame.left()) + 4; x < int(frame.right()) - 4; ++x)
            lit += qGray(shot.pixel(x, y)) > 200;
    EXPECT_GT(lit, 30);
}

// Shows the same two captions twice, without and with the debug switch, and compares the log lines
// and the outline colours. One caption has words and is logged as video; the other has an empty
// transcript and plain text, and is logged as static text.
TEST(CanvasViewCaption, ThePlaybackDebugSwitchWritesTheCaptionLinesAndOutlinesTheText)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    EditorStore store;
    store.setDraftSize(1080, 1080, 30);
    const SegmentModel caption = threeWordCaption(0.25);
    SegmentModel empty = caption;
    empty.id = QUuid::createUuid();
    empty.caption = CaptionTranscriptModel{};
    empty.text = QStringLiteral("Hi");
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "Caption 1", std::nullopt,
                                         std::nullopt, {caption}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "Caption 2", std::nullopt,
                                         std::nullopt, {empty})});
    store.setPlayhead(0.85);

    struct Shot {
        QStringList lines;
        int orange = 0;
        int red = 0;
    };
    // The log is emptied and the launch arguments are set before the view is built, so that the
    // lines belong to this view and it sees the switch from the start. Lines are read before the
    // grab, which leaves out what the grab itself may add. The override ends with the lambda,
    // after the view has gone.
    auto shoot = [&](bool debug) {
        resetApplicationLog();
        QStringList arguments{QStringLiteral("quorvel")};
        if (debug)
            arguments.append(QStringLiteral("--log-debug-playback"));
        LaunchEnvironment::ScopedOverride launch(arguments, std::nullopt);
        CanvasView view(store, {1080, 1080}, quietCanvasController());
        view.resize(440, 560);
        view.show();
        Shot shot;
        shot.lines = applicationLogMessages(QStringLiteral("CanvasView"));
        const QImage image = view.grab().toImage();
        const QRectF frame = placementOf(view, caption.id)->handshake.frame.translated(view.canvasRect().topLeft());
        for (int y = int(frame.top()); y < int(frame.bottom()); ++y) {
            for (int x = int(frame.left()); x < int(frame.right()); ++x) {
                const QColor p = image.pixelColor(x, y);
                // A pixel of (200, 116, 10) counts as orange: 116 lies between 80 and 150, and 10
                // is under 60. The wider test for red takes it too, so orange pixels are part of
                // both counts.
                shot.orange += p.red() > 120 && p.green() > p.red() * 0.4 && p.green() < p.red() * 0.75
                               && p.blue() < p.red() * 0.3;
                // The box's edge, half covered inside its clip, over the blue border and the green.
                shot.red += p.red() > 60 && p.red() > p.green() + 15 && p.red() > p.blue() + 25;
            }
        }
        return shot;
    };

    // The run without the switch is the control: text, border and canvas alone must yield no pixel
    // of either colour, so that the later counts can be put down to the outlines.
    const Shot quiet = shoot(false);
    EXPECT_TRUE(quiet.lines.filter(QStringLiteral("captionLayer")).isEmpty());
    EXPECT_TRUE(quiet.lines.filter(QStringLiteral("[CaptionDebug]")).isEmpty());
    EXPECT_EQ(quiet.orange, 0);
    EXPECT_EQ(quiet.red, 0);

    const Shot loud = shoot(true);
    const QString id = caption.id.toString(QUuid::WithoutBraces).toUpper();
    // contains wants a line equal to the whole text, unlike filter, which looks for a part. The
    // range ends at 0.25 + 3 = 3.25 s, and 17 is the length of "WORD0 WORD1 WORD2", three times
    // five characters and two spaces.
    EXPECT_TRUE(loud.lines.contains(QStringLiteral(
        "[CanvasView] captionLayer rendering video for segment %1\\n  playhead: 0.850s\\n  targetRange: [0.250s, 3.250s]\\n"
        "  duration: 3.000s\\n  transform: (x: 0.0000, y: 0.0000, scale: 1.000x1.000, rotation: 0.00°, alpha: 1.000)\\n"
        "  captionMetadata: textLength=17 words=3 effects=0").arg(id)))
        << loud.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(loud.lines.contains(QStringLiteral(
        "[CanvasView] captionLayer rendering static text for segment %1\\n  playhead: 0.850s within [0.250s, 3.250s]\\n"
        "  words=0 effects=0").arg(empty.id.toString(QUuid::WithoutBraces).toUpper())));
    EXPECT_TRUE(loud.lines.contains(
        QStringLiteral("[CaptionDebug] fontColor RGB: (1.0, 1.0, 1.0), fontAlpha: 1.0, transform.alpha: 1.0")));
    // The lines' own bounds in orange, the whole box in red over its green.
    EXPECT_GT(loud.orange, 20);
    EXPECT_GT(loud.red, 200);
}

TEST(CanvasViewCaption, TheCaptionLineCountsTheTextsCharactersAsAReaderDoes)
{
    EditorStore store;
    store.setDraftSize(1080, 1080, 30);
    SegmentModel caption = threeWordCaption(0);
    // A toned thumb (two code points, four UTF-16 units), "café" with a combining accent, a flag.
    const QStringList words = {QString::fromUtf8("\U0001F44D\U0001F3FD"), QString::fromUtf8("cafe\u0301"),
                               QString::fromUtf8("\U0001F1EB\U0001F1F7")};
    // The expected length is 8: one for the thumb, four for "café", one for the flag and two
    // spaces between. Counted in UTF-16 units the same text would be 4 + 5 + 4 + 2 = 15.
    for (int i = 0; i < 3; ++i)
        caption.caption->words[i].text = words[i];
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "Caption 1", std::nullopt,
                                         std::nullopt, {caption})});
    store.setPlayhead(0.2);
    resetApplicationLog();
    // The lines are collected as soon as the view is shown, so the switch has to be on before the
    // view is built.
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                             std::nullopt);
    CanvasView view(store, {1080, 1080}, quietCanvasController());
    view.resize(440, 560);
    view.show();
    const QStringList lines = applicationLogMessages(QStringLiteral("CanvasView")).filter(QStringLiteral("captionMetadata"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.constFirst().endsWith(QStringLiteral("captionMetadata: textLength=8 words=3 effects=0")))
        << lines.constFirst().toStdString();
}
