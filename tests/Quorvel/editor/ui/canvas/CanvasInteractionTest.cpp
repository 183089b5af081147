/*
 * Plays pointer gestures on a canvas view over a real editor store and checks what reaches the
 * store, the selection and the painted canvas. A gesture runs from the interaction overlay to a
 * preview transform in the view, and a release turns that preview into one stored edit; a gesture
 * cut short leaves the store as it was. Most tests share a fixture with one red picture on a
 * canvas of 1000 points, where a position of 1 is 500 points from the centre and y points up.
 * Frames depend on the size a picture was rendered at, so pictures must have loaded before a test
 * aims at them.
 */
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasHelperImageLayer.h"
#include "Quorvel/editor/ui/canvas/CanvasInteractionOverlay.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
#include "Quorvel/editor/ui/canvas/NativeCanvasSelectionDiagnostics.h"
#include "Quorvel/editor/ui/canvas/ResizableCanvasOverlay.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QThread>
#include <QTransform>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST(ResizableCanvasOverlay, ScalesAboutTheOppositeCorner)
{
    using Corner = ResizableCanvasOverlay::Corner;
    ResizableCanvasOverlay overlay;
    // The frame and transform among the fields stay empty: resizedTransform takes both as
    // arguments and needs just the canvas size from here.
    overlay.setFields({QUuid::createUuid(), {}, {}, QSizeF(1000, 1000), Qt::green, true});
    const QRectF frame(400, 450, 200, 100); // centred on the canvas
    const SegmentTransformModel origin = interactionTransform(0, 0, 1);

    // The fixed corner is (400, 450). The pointer at (800, 650) is 400 × 200 away from it, twice
    // the frame's 200 × 100, so the scale doubles.
    SegmentTransformModel doubled = overlay.resizedTransform(Corner::bottomRight, origin, frame, {800, 650});
    EXPECT_DOUBLE_EQ(doubled.scaleX, 2);
    EXPECT_DOUBLE_EQ(doubled.scaleY, 2);
    // The centre moved 100 right and 50 down: the top-left corner stays at (400, 450).
    EXPECT_DOUBLE_EQ(doubled.transformX, 0.2);
    // Positions count in half canvases from the centre with y upwards: 100 / 500 = 0.2, and 50
    // down is -50 / 500 = -0.1.
    EXPECT_DOUBLE_EQ(doubled.transformY, -0.1);

    // Turned a quarter: the fixed corner is where the top-left corner lies on screen.
    const SegmentTransformModel turned = interactionTransform(0, 0, 1, 90);
    // The top-left corner lies (-100, -50) from the centre (500, 500). A quarter turn clockwise
    // makes that (50, -100), which is the point (550, 400) on screen.
    const QPointF anchor = ResizableCanvasOverlay::cornerPoint(Corner::topLeft, frame, 90);
    const QPointF dragged = ResizableCanvasOverlay::cornerPoint(Corner::bottomRight, frame, 90);
    EXPECT_NEAR(anchor.x(), 550, 1e-9);
    EXPECT_NEAR(anchor.y(), 400, 1e-9);
    // The dragged corner goes from (450, 600) to (350, 800), twice as far from the anchor. The new
    // centre is halfway between anchor and pointer, (450, 600), which is 50 left and 100 down:
    // -0.1 and -0.2.
    const SegmentTransformModel turnedDoubled =
        overlay.resizedTransform(Corner::bottomRight, turned, frame, anchor + (dragged - anchor) * 2);
    EXPECT_NEAR(turnedDoubled.scaleX, 2, 1e-9);
    EXPECT_NEAR(turnedDoubled.transformX, -0.1, 1e-9);
    EXPECT_NEAR(turnedDoubled.transformY, -0.2, 1e-9);
    EXPECT_DOUBLE_EQ(turnedDoubled.rotation, 90);

    // Onto the opposite corner: a small layer, not a vanished one. Past the edge: held at 1.
    EXPECT_DOUBLE_EQ(overlay.resizedTransform(Corner::bottomRight, origin, frame, frame.topLeft()).scaleX, 0.05);
    // The limit holds the position and not the size: the centre would land far to the right of the
    // canvas, so transformX stops at 1 while the scale passes 10.
    const SegmentTransformModel far = overlay.resizedTransform(Corner::bottomRight, origin, frame, {4000, 2050});
    EXPECT_DOUBLE_EQ(far.transformX, 1);
    EXPECT_GT(far.scaleX, 10);
    // A frame without size keeps the transform.
    EXPECT_EQ(overlay.resizedTransform(Corner::topLeft, origin, QRectF(500, 500, 0, 0), {900, 900}), origin);
}

TEST(ResizableCanvasOverlay, AHandleTakesThePointerInsideItsSquareTurnedWithTheFrame)
{
    using Corner = ResizableCanvasOverlay::Corner;
    ResizableCanvasOverlay overlay;
    const QRectF frame(400, 450, 200, 100);
    overlay.setFields({QUuid::createUuid(), frame, interactionTransform(0, 0, 1, 45), QSizeF(1000, 1000), Qt::green, true});
    const QPointF corner = ResizableCanvasOverlay::cornerPoint(Corner::bottomRight, frame, 45);
    // Offsets from the turned corner, on screen: the square's corner points lie 14.1 points out
    // along the screen's axes, its sides only 10 points out along the screen's diagonals.
    const struct {
        // The square is 20 points wide and turned by 45 degrees. An offset of (0, 13.4) is 13.4 /
        // 1.414 = 9.5 along each of its own axes and hits; (9, 9) is 12.7 along one of them and
        // misses, as does (0, 14.5) with 10.3.
        QPointF offset;
        bool hit;
    } cases[] = {{{0, 0}, true}, {{0, 13.4}, true}, {{13.4, 0}, true}, {{9, 9}, false}, {{-9, -9}, false}, {{0, 14.5}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset.x() << "," << c.offset.y());
        EXPECT_EQ(overlay.cornerAt(corner + c.offset), c.hit ? std::optional(Corner::bottomRight) : std::nullopt);
    }
}

// One red picture on a square 1000-point canvas, over a real store.
class CanvasInteraction : public ::testing::Test {
protected:
    // Builds the shared scene without a view. Each test creates its own view, so it can first
    // change tracks or selection.
    void SetUp() override
    {
        store.setDraftSize(1000, 1000, 30);
        picture = pictureAsset(QStringLiteral("red.png"), qRgb(230, 20, 20), {200, 100});
        // Sits at the centre with a scale of 0.2, which leaves room around it for drags and
        // resizes.
        layer = pictureOn(QStringLiteral("Image 1"), picture, interactionTransform(0, 0, 0.2));
        store.assetList().setAssets({picture});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                             std::nullopt, {layer})});
        // One second lies inside the ten-second clip, so the picture is placed on the canvas.
        store.setPlayhead(1);
        // The scene's own changes are not edits of a gesture, so the history starts after them.
        store.history().resetYAMLHistory();
    }

    AssetModel pictureAsset(const QString &name, QRgb colour, QSize size)
    {
        return solidPictureAsset(dir, name, colour, size);
    }

    // Gives a ten-second picture clip with a fresh id. Some tests use the result as a template and
    // change its type, start or asset afterwards.
    static SegmentModel pictureOn(const QString &track, const AssetModel &asset, SegmentTransformModel transform)
    {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = AssetModelType::image;
        fields.trackName = track;
        fields.duration = 10;
        fields.sourceEnd = 10;
        fields.assetKey = asset.assetKey;
        fields.transform = transform;
        return SegmentModel::make(fields);
    }

    // Waits until the red picture has been rendered, because its frame follows the rendered size.
    // It looks for `layer`, so a test that uses another picture must assign that member first or
    // wait on its own.
    void show(CanvasView &view)
    {
        // This window gives a canvas of exactly 1000 × 1000: 1040 less 40 in width, 80 percent of
        // 1250 in height. One canvas point is then one pixel of the draft.
        view.resize(1040, 1250);
        view.show();
        ASSERT_EQ(view.canvasSize(), QSizeF(1000, 1000));
        ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(layer.id); }));
    }

    // Reads the store and not the view, so a preview during a gesture does not show here. An
    // unknown id is reported with ADD_FAILURE, since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    SegmentTransformModel storedTransform(const QUuid &id) const
    {
        for (const TrackRowModel &track : store.tracks()) {
            for (const SegmentModel &segment : track.segments) {
                if (segment.id == id)
                    return segment.transform;
            }
        }
        ADD_FAILURE() << "no segment";
        return {};
    }

    // The frame is in canvas coordinates; a point in a grabbed image also needs the offset of
    // canvasRect. A segment that is not placed, or has no frame, gives an empty rectangle.
    QRectF frameOf(CanvasView &view, const QUuid &id)
    {
        for (const CanvasLayerPlacement &placement : view.placements()) {
            if (placement.segment.id == id)
                return view.interactionFrame(placement).value_or(QRectF());
        }
        return {};
    }

    // Tests compare this with the count from before the gesture, so one commit shows as a
    // difference of exactly 1.
    qsizetype edits() const { return store.history().yamlHistory().size(); }

    // Declared ahead of the store and so destroyed after it.
    ScratchDir dir;
    EditorStore store;
    AssetModel picture;
    SegmentModel layer;
};

TEST_F(CanvasInteraction, DragMovesTheLayerAndCommitsOneEditAtRelease)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    ASSERT_GT(frame.width(), 0);
    const qsizetype before = edits();

    // A press without movement selects and records nothing.
    pointer.press(frame.center());
    // Press and release at the same point make a click: it changes the selection but must not
    // reach the history.
    pointer.release(frame.center());
    ASSERT_TRUE(store.selection().selectedTimelineElement());
    EXPECT_EQ(store.selection().selectedTimelineElement()->id, layer.id);
    EXPECT_EQ(edits(), before);

    // 100 points right and 50 down on the 1000-point canvas: the store holds still during the drag.
    pointer.drag(frame.center(), frame.center() + QPointF(100, 50), false);
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
    // The moved position exists as a preview in the view until the release.
    ASSERT_TRUE(view.previewTransforms().contains(layer.id));
    // 100 points on a half canvas of 500 is 0.2.
    EXPECT_DOUBLE_EQ(view.previewTransforms().value(layer.id).transformX, 0.2);
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::ClosedHandCursor);
    pointer.release(frame.center() + QPointF(100, 50));
    // Released, the pointer is the arrow again, also while it rests over the layer.
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformX, 0.2);
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformY, -0.1);
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).scaleX, 0.2);
    EXPECT_EQ(edits(), before + 1);
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Update Transform"));
    // The preview must go with the commit, or it would go on covering the stored transform.
    EXPECT_TRUE(view.previewTransforms().isEmpty());

    // The grabbed canvas shows the picture at its committed place and no longer at the old one.
    const QImage shot = view.grab().toImage();
    // The grab shows the whole view, so canvas points have to be shifted by the canvas's own
    // corner.
    const QPointF origin = view.canvasRect().topLeft();
    const QRgb moved = shot.pixel((origin + frame.center() + QPointF(100, 50)).toPoint());
    // Five points inside the old left edge: the picture covered this place before and leaves it
    // free after moving 100 points right.
    const QRgb left = shot.pixel((origin + frame.center() - QPointF(frame.width() / 2 - 5, 0)).toPoint());
    EXPECT_GT(qRed(moved), 200);
    EXPECT_LT(qRed(left), 120);

    // Past the edge the position stops at 1.
    const QRectF now = frameOf(view, layer.id);
    // A move of 2000 points would add 4 to the position, which is cut to 1 and still counts as one
    // edit.
    pointer.drag(now.center(), now.center() + QPointF(2000, 0));
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformX, 1);
    EXPECT_EQ(edits(), before + 2);
}

// Its resize frame goes as the layer is deselected from elsewhere mid-drag; the drag keeps the
// layer where the pointer holds it.
TEST_F(CanvasInteraction, ALayerDeselectedMidDragStaysUnderThePointer)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    // Selected up front so that a resize frame exists and can vanish during the drag.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    pointer.drag(frame.center(), frame.center() + QPointF(100, 50), false);
    ASSERT_TRUE(view.interactionOverlay()->resizeFrame());
    // Goes straight to the store, as a change from elsewhere would; the pointer still holds the
    // button.
    store.selection().setSelectedTimelineElement(std::nullopt);
    EXPECT_FALSE(view.interactionOverlay()->resizeFrame());
    // The preview belongs to the drag and not to the resize frame, so it survives the frame.
    EXPECT_DOUBLE_EQ(view.previewTransforms().value(layer.id).transformX, 0.2);
    pointer.release(frame.center() + QPointF(100, 50));
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformX, 0.2);
}

TEST_F(CanvasInteraction, CommitHoldsThePositionToTheCanvasAndSelects)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    // Starts with a track selected, so the commit has to replace a selection and not just fill an
    // empty one.
    store.selection().setSelectedTimelineElement(TimelineSelection::track(QUuid::createUuid()));
    SegmentTransformModel wild = interactionTransform(1.4, -2, 1.8);
    view.commitTransform(layer.id, wild);
    // x goes from 1.4 to 1 and y from -2 to -1; the scale of 1.8 is outside this limit and stays.
    EXPECT_EQ(storedTransform(layer.id), interactionTransform(1, -1, 1.8));
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(layer.id));
    EXPECT_TRUE(view.previewTransforms().isEmpty());
}

// A gesture's commit cannot fail: flagged as syncing the agent's YAML, the store still takes a
// drag's end without the syncing toast, and a commit leaves the canvas mode as it is.
TEST_F(CanvasInteraction, ACommitIsStoredWhileTheAgentsYAMLAppliesAndKeepsTheCanvasMode)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    const qsizetype before = edits();
    // Set before the press, so the whole gesture runs under the flag.
    store.setApplyingYAML(true);
    pointer.drag(frame.center(), frame.center() + QPointF(100, 50));
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformX, 0.2);
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformY, -0.1);
    EXPECT_EQ(edits(), before + 1);
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Update Transform"));
    // The commit neither waits nor complains: the edit is stored and no toast is asked for.
    EXPECT_FALSE(store.toasts().request());
    EXPECT_TRUE(view.previewTransforms().isEmpty());
    // Cleared so that the rest looks at the canvas mode alone.
    store.setApplyingYAML(false);

    store.setCanvasMode(EditorStore::CanvasMode::playback);
    // Called directly, without a gesture. The commit must store its transform without switching
    // the canvas back to editing.
    view.commitTransform(layer.id, interactionTransform(0.5, 0.5, 0.2));
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::playback);
    EXPECT_DOUBLE_EQ(storedTransform(layer.id).transformX, 0.5);
}

TEST_F(CanvasInteraction, ResizeHandleScalesAboutTheOppositeCornerAndTheFrameFollows)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    // The resize frame belongs to the selection, so without this there would be no handles to
    // grab.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
    const QRectF frame = frameOf(view, layer.id);
    const ResizableCanvasOverlay *resize = view.interactionOverlay()->resizeFrame();
    ASSERT_TRUE(resize);
    EXPECT_TRUE(resize->fields().showsResizeHandles);
    EXPECT_EQ(resize->fields().frameRect, frame);
    const qsizetype before = edits();

    Pointer pointer(view.interactionOverlay());
    // Moving the corner by the frame's own width and height doubles its distance from the opposite
    // corner, so the scale goes from 0.2 to 0.4.
    pointer.drag(frame.bottomRight(), frame.bottomRight() + QPointF(frame.width(), frame.height()), false);
    // While resizing the store holds still and the frame is drawn around the growing layer.
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
    // The frame is asked for again during the gesture, as its fields change with the preview while
    // the store still has the old transform.
    EXPECT_NEAR(view.interactionOverlay()->resizeFrame()->fields().frameRect.width(), 2 * frame.width(), 1);
    pointer.release(frame.bottomRight() + QPointF(frame.width(), frame.height()));
    // Released on its handle, the pointer is the arrow until it leaves the handle and comes back.
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::ArrowCursor);
    // Three points sideways is still within the handle's square, so this move must not bring the
    // crosshair back.
    pointer.hover(frame.bottomRight() + QPointF(frame.width() + 3, frame.height()));
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::ArrowCursor);

    const SegmentTransformModel stored = storedTransform(layer.id);
    EXPECT_NEAR(stored.scaleX, 0.4, 1e-9);
    EXPECT_EQ(edits(), before + 1);
    const QRectF grown = frameOf(view, layer.id);
    // The top-left corner was the fixed one and must stay, to within a point of rounding.
    EXPECT_NEAR(grown.left(), frame.left(), 1);
    EXPECT_NEAR(grown.top(), frame.top(), 1);
    EXPECT_NEAR(grown.width(), 2 * frame.width(), 1);

    // A press on a handle without movement starts and ends a resize and commits nothing.
    pointer.press(grown.bottomRight());
    // A resize counts as begun at the press, before any movement, and the release clears it again.
    EXPECT_EQ(view.resizingSegmentID(), layer.id);
    pointer.release(grown.bottomRight());
    EXPECT_FALSE(view.resizingSegmentID());
    EXPECT_EQ(edits(), before + 1);
    // Every handle shows the crosshair under the pointer, the top-left one as the others.
    pointer.hover(grown.topLeft());
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::CrossCursor);
    // Deselected from elsewhere, the handle goes and its crosshair with it.
    store.selection().setSelectedTimelineElement(std::nullopt);
    // No pointer event comes between the deselection and this check, so the overlay must update
    // its cursor as the frame goes.
    EXPECT_EQ(view.interactionOverlay()->cursor().shape(), Qt::ArrowCursor);
}

// A text is framed without handles: no white dots at its corners, and a press there resizes nothing.
TEST_F(CanvasInteraction, ATextIsFramedWithoutHandles)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::text;
    fields.trackName = QStringLiteral("Text 1");
    fields.duration = 10;
    fields.sourceEnd = 10;
    fields.text = QStringLiteral("HELLO");
    fields.fontSize = 120;
    const SegmentModel title = SegmentModel::make(fields);
    // Replaces the scene's tracks, so the red picture is no longer on the canvas.
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "Text 1", std::nullopt,
                                         std::nullopt, {title})});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(title.id));
    CanvasView view(store, {}, quietCanvasController());
    // The fixture's show() would wait for the red picture, which is gone here, so the view is
    // sized and shown by hand.
    view.resize(1040, 1250);
    view.show();
    const ResizableCanvasOverlay *resize = view.interactionOverlay()->resizeFrame();
    ASSERT_TRUE(resize);
    EXPECT_FALSE(resize->fields().showsResizeHandles);
    const QRectF frame = frameOf(view, title.id);
    ASSERT_GT(frame.width(), 0);
    const QImage shot = view.grab().toImage();
    // Three points beyond the corner lies outside the text's frame but within reach of a handle,
    // if one were drawn.
    const QRgb corner = shot.pixel((view.canvasRect().topLeft() + frame.bottomRight() + QPointF(3, 3)).toPoint());
    EXPECT_LT(qGray(corner), 100) << std::hex << corner; // a handle would be a white dot there

    Pointer pointer(view.interactionOverlay());
    pointer.drag(frame.bottomRight(), frame.bottomRight() + QPointF(60, 60), false);
    // Asked while the button is still down, when a resize would be under way.
    EXPECT_FALSE(view.resizingSegmentID());
    pointer.release(frame.bottomRight() + QPointF(60, 60));
    EXPECT_DOUBLE_EQ(storedTransform(title.id).scaleX, title.transform.scaleX);
}

TEST_F(CanvasInteraction, ALostGrabEndsTheDragWithoutACommit)
{
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    const qsizetype before = edits();
    pointer.drag(frame.center(), frame.center() + QPointF(120, 0), false);
    ASSERT_TRUE(view.previewTransforms().contains(layer.id));
    // The button came up outside the window: the next move carries no button.
    QMouseEvent lost(QEvent::MouseMove, frame.center(), view.mapToGlobal(frame.center().toPoint()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent past the Pointer helper, because the point of the test is a move whose button state
    // contradicts the press before it.
    QCoreApplication::sendEvent(view.interactionOverlay(), &lost);
    // Such a move ends the gesture entirely: preview and dragging id go, and the last position
    // under the pointer is dropped, not stored.
    EXPECT_FALSE(view.interactionOverlay()->hasGesture());
    EXPECT_TRUE(view.previewTransforms().isEmpty());
    EXPECT_TRUE(view.draggingSegmentIDs().isEmpty());
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
    EXPECT_EQ(edits(), before);
}

TEST_F(CanvasInteraction, ClicksPickTheTopLayerKeepTheSelectionAndClearOnEmptyCanvas)
{
    const AssetModel blue = pictureAsset(QStringLiteral("blue.png"), qRgb(20, 20, 230), {200, 100});
    // Both pictures share a layer; the one that starts later lies on top for the pointer.
    SegmentModel later = pictureOn(QStringLiteral("Image 2"), blue, interactionTransform(0.1, 0, 0.2));
    // Half a second is still before the playhead at 1, so both pictures are placed together.
    later.targetStart = 0.5;
    const SegmentModel upper = SegmentModel::make(later);
    store.assetList().setAssets({picture, blue});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 2", std::nullopt,
                                         std::nullopt, {upper})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    // show() waits for the red picture alone; the blue one needs its rendered size as well before
    // its frame can be used.
    ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(upper.id); }));
    Pointer pointer(view.interactionOverlay());
    const QRectF lowerFrame = frameOf(view, layer.id);
    const QRectF upperFrame = frameOf(view, upper.id);
    // The centres are at 500 and 550, so the lower picture's right part lies under the upper one's
    // left part. The midpoint between those two edges is inside both.
    const QPointF overlap((lowerFrame.right() + upperFrame.left()) / 2, lowerFrame.center().y());
    // Five points from the lower picture's left edge, where the upper picture does not reach.
    const QPointF lowerOnly(lowerFrame.left() + 5, lowerFrame.center().y());
    ASSERT_TRUE(lowerFrame.contains(overlap) && upperFrame.contains(overlap));

    const auto click = [&](QPointF at) {
        pointer.press(at);
        pointer.release(at);
    };
    click(overlap);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(upper.id));
    click(lowerOnly);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(layer.id));
    // The selected lower layer keeps the click where the upper one covers it, and drags from there.
    click(overlap);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(layer.id));
    // 100 points down is -100 / 500 = -0.2. The drag starts where the upper picture covers the
    // lower one, yet the selected lower one moves.
    pointer.drag(overlap, overlap + QPointF(0, 100));
    EXPECT_NEAR(storedTransform(layer.id).transformY, -0.2, 1e-9);
    EXPECT_EQ(storedTransform(upper.id), upper.transform);
    // Empty canvas clears the selection.
    click({5, 990});
    EXPECT_FALSE(store.selection().selectedTimelineElement());
}

TEST(CanvasInteractionFrames, FittedPicturesAndLayoutSlots)
{
    EditorStore store;
    // This draft is 9:16, unlike the square one of the fixture, so width and height scale from
    // different lengths.
    store.setDraftSize(1080, 1920, 30);
    SegmentModel quad;
    quad.id = QUuid::createUuid();
    quad.type = AssetModelType::video;
    quad.trackName = QStringLiteral("Video 1");
    quad.duration = 10;
    quad.sourceEnd = 10;
    quad.fitMode = VideoFitMode::fill;
    quad.layoutPreset = VideoLayoutPreset::topLeftQuad;
    quad.assetKey = QUuid::createUuid();
    quad = SegmentModel::make(quad);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {quad})});
    store.setPlayhead(1);
    CanvasView view(store, {}, quietCanvasController());
    // 400 less 40 gives a width of 360 and 80 percent of 800 gives a height of 640, which is 9:16
    // exactly, so both limits meet.
    view.resize(400, 800);
    view.show();
    ASSERT_EQ(view.canvasSize(), QSizeF(360, 640));
    ASSERT_EQ(view.placements().size(), 1);
    // The top-left quarter of 360 × 640 starts at the origin and takes half of each side.
    EXPECT_EQ(view.interactionFrame(view.placements().front()), QRectF(0, 0, 180, 320));
    // A fill video has no drag element, yet a click selects it.
    EXPECT_FALSE(view.interactionOverlay()->element(quad.id));
    Pointer pointer(view.interactionOverlay());
    // The middle of the quarter. With no drag element there, the click has to reach the video
    // through the canvas itself.
    pointer.press({90, 160});
    pointer.release({90, 160});
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(quad.id));

    // A 1000 × 500 picture fitted into a 400 × 400 frame centred at (300, 300) paints (100, 200, 400, 200).
    SegmentModel image;
    image.id = QUuid::createUuid();
    image.type = AssetModelType::image;
    // Recorded by hand in place of a loaded picture; the rectangle is centred in the frame, so x
    // is 300 - 200 = 100 and y is 300 - 100 = 200.
    view.recordRenderedImageContentSize(image.id, QSizeF(400, 200));
    EXPECT_EQ(view.renderedImageRect(image, QRectF(100, 100, 400, 400)), QRectF(100, 200, 400, 200));
    // A rendered size with one empty side gives no rectangle at all, not a flat one.
    view.recordRenderedImageContentSize(image.id, QSizeF(0, 200));
    EXPECT_FALSE(view.renderedImageRect(image, QRectF(100, 100, 400, 400)));
}

TEST(NativeCanvasSelectionDiagnostics, LinesSayWhetherThePaintedSelectedAndFreshFramesAgree)
{
    // The lines show the first eight digits of an id in capitals: 0f3a2b1c becomes 0F3A2B1C.
    const QUuid segmentID(QStringLiteral("{0f3a2b1c-1111-2222-3333-444444444444}"));
    const QUuid assetKey(QStringLiteral("{abcdef12-1111-2222-3333-444444444444}"));
    const QRectF painted(10, 20, 300, 168.75);
    // A shift of 0.005 still counts as agreement, while the 0.02 used in the table below does not,
    // so the tolerance lies between the two.
    const QRectF near = painted.adjusted(0.005, 0.005, 0.005, 0.005);
    const SegmentTransformModel transform = interactionTransform(0.25, -0.5, 1);
    // When painted and selected frames differ, the line says runtime-mismatch even if the
    // recomputed frame differs too, as in the last row. The recompute prefix appears when the
    // selection agrees and the fresh frame alone does not.
    const struct {
        const char *name;
        QRectF selection;
        QRectF recomputed;
        const char *prefix;
    } cases[] = {
        {"aligned", near, near, "[NativeCanvasSelectionDiag] aligned segment=0F3A2B1C asset=ABCDEF12 "},
        {"recompute diverged", near, painted.adjusted(0, 0, 0.02, 0),
         "[NativeCanvasSelectionDiag] fixed-runtime-recompute-diverged segment=0F3A2B1C "},
        {"selection higher", painted.translated(0, -0.02), painted.adjusted(0, 0, 0.02, 0),
         "[NativeCanvasSelectionDiag] runtime-mismatch segment=0F3A2B1C "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = nativeSelectionDiagnosticLine(segmentID, assetKey, QSizeF(1920, 1080), {300, 168.75}, painted,
                                                           c.selection, c.recomputed, transform);
        EXPECT_TRUE(line.startsWith(QString::fromLatin1(c.prefix))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" frameLoaderSize=1920.0x1080.0 nativeContent=300.00x168.75 "
                                                 "painted=(10.00, 20.00, 300.00, 168.75) ")))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(" transform=(x:0.250, y:-0.500, sx:1.000, sy:1.000, r:0.000)")))
            << line.toStdString();
    }
    EXPECT_TRUE(nativeSelectionDiagnosticLine(segmentID, assetKey, std::nullopt, {1, 1}, painted, painted, painted, transform)
                    .contains(QStringLiteral(" frameLoaderSize=nil ")));
    // Midway values go to the even side, as printf rounds: 0.125 is 0.12 at two decimals, 0.0625 is 0.062 at three.
    const QRectF midway(10.125, 20.375, 300.625, 168.875);
    // All these values are sums of eighths or sixteenths, which binary holds exactly, so the ties
    // are true ties: 300.625 goes down to 300.62 and 168.875 up to 168.88, each to an even digit.
    EXPECT_EQ(nativeSelectionDiagnosticLine(segmentID, assetKey, QSizeF(1920, 1080), {300.625, 168.875}, midway, midway,
                                            midway, interactionTransform(0.0625, -0.3125, 1)),
              QStringLiteral("[NativeCanvasSelectionDiag] aligned segment=0F3A2B1C asset=ABCDEF12 "
                             "frameLoaderSize=1920.0x1080.0 nativeContent=300.62x168.88 "
                             "painted=(10.12, 20.38, 300.62, 168.88) selection=(10.12, 20.38, 300.62, 168.88) "
                             "recomputed=(10.12, 20.38, 300.62, 168.88) "
                             "transform=(x:0.062, y:-0.312, sx:1.000, sy:1.000, r:0.000)"));

    // Only the selected native video, in edit mode, with the playback switch on, logs at all.
    NativeSelectionDiagnosticInputs inputs;
    inputs.debugLoggingEnabled = true;
    inputs.inEditMode = true;
    inputs.segment.id = segmentID;
    inputs.segment.type = AssetModelType::video;
    inputs.segment.fitMode = VideoFitMode::native;
    inputs.segment.duration = 5;
    inputs.transform = SegmentTransformModel{};
    inputs.canvasSize = QSizeF(1000, 1000);
    inputs.draftSize = QSizeF(1000, 1000);
    inputs.selectedSegmentID = segmentID;
    AssetModel asset;
    asset.assetKey = assetKey;
    inputs.asset = asset;
    inputs.nativeSize = QSizeF(500, 250);
    // Computed from the same segment, transform and sizes as the inputs, so as the painted frame
    // it must come out as aligned.
    const QRectF fresh = nativeGeometryRect(inputs.segment, inputs.transform, inputs.draftSize, {500, 250}, inputs.canvasSize);
    inputs.paintedFrame = fresh;
    ASSERT_TRUE(nativeSelectionDiagnostic(inputs));
    EXPECT_TRUE(nativeSelectionDiagnostic(inputs)->startsWith(QStringLiteral("[NativeCanvasSelectionDiag] aligned ")));
    // Each change breaks one condition; any one of them is enough to silence the line.
    const struct {
        const char *name;
        std::function<void(NativeSelectionDiagnosticInputs &)> change;
    } silent[] = {
        {"switch off", [](auto &in) { in.debugLoggingEnabled = false; }},
        {"playback", [](auto &in) { in.inEditMode = false; }},
        {"fill video", [](auto &in) { in.segment.fitMode = VideoFitMode::fill; }},
        {"not selected", [](auto &in) { in.selectedSegmentID = QUuid::createUuid(); }},
        {"no asset", [](auto &in) { in.asset.reset(); }},
        {"size unknown", [](auto &in) { in.nativeSize.reset(); }},
    };
    for (const auto &c : silent) {
        SCOPED_TRACE(c.name);
        // A fresh copy for every case, so that the changes do not add up.
        NativeSelectionDiagnosticInputs changed = inputs;
        c.change(changed);
        EXPECT_FALSE(nativeSelectionDiagnostic(changed));
    }
}

TEST_F(CanvasInteraction, EffectsAndImageTransitionsAreDrawnAsPlaybackDrawsThem)
{
    // Red until 2 s with a dissolve into blue: at the cut the incoming picture carries the blend.
    const AssetModel blue = pictureAsset(QStringLiteral("blue.png"), qRgb(20, 20, 230), {200, 100});
    SegmentModel outgoing = layer;
    outgoing.duration = 2;
    outgoing.sourceEnd = 2;
    // The outgoing clip ends at 2 s, where the incoming one starts; the dissolve lasts one second
    // and the playhead is set right on the cut.
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    outgoing.transform = interactionTransform(0, 0, 1);
    outgoing = SegmentModel::make(outgoing);
    SegmentModel incoming = pictureOn(QStringLiteral("Image 1"), blue, interactionTransform(0, 0, 1));
    incoming.targetStart = 2;
    incoming.duration = 2;
    incoming.sourceEnd = 2;
    incoming = SegmentModel::make(incoming);
    store.assetList().setAssets({picture, blue});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(1040, 1250);
    view.show();
    // The layer's class tells the drawing path: CanvasHelperImageLayer draws transitions and
    // effects, ImageLayerWithBorder the plain picture.
    ASSERT_TRUE(qobject_cast<CanvasHelperImageLayer *>(view.layerWidget(incoming.id)));
    const QImage shot = view.grab().toImage();
    const QRgb mid = shot.pixel(view.canvasRect().center().toPoint());
    // Halfway through the blend red is (230 + 20) / 2 = 125, and so is blue. The tolerance of 40
    // still rules out either picture alone.
    EXPECT_NEAR(qRed(mid), 125, 40) << std::hex << mid;
    EXPECT_NEAR(qBlue(mid), 125, 40) << std::hex << mid;

    // Past the window the blue picture is a plain layer again; a clip effect at the playhead
    // draws it through the playback path while editing too.
    store.setPlayhead(3.0);
    EXPECT_TRUE(qobject_cast<ImageLayerWithBorder *>(view.layerWidget(incoming.id)));
    ClipEffectModel pulse;
    pulse.id = QUuid::createUuid();
    // Effect times count from the clip's start: the clip begins at 2 s, so the playhead at 3 s is
    // 1 s into it and within 0.5 to 1.5.
    pulse.startTime = 0.5;
    pulse.duration = 1;
    incoming.clipEffects = {pulse};
    // The store is given the clip again with its effect, and the view must swap the widget for it
    // without a move of the playhead.
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    EXPECT_TRUE(qobject_cast<CanvasHelperImageLayer *>(view.layerWidget(incoming.id)));
    const QRgb effected = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
    EXPECT_GT(qBlue(effected), 120) << std::hex << effected;
}

TEST_F(CanvasInteraction, GuidesAndTheResizeFrameShowOnTheGrabbedCanvas)
{
    const AssetModel blue = pictureAsset(QStringLiteral("blue.png"), qRgb(20, 20, 230), {200, 100});
    // Centred at (550, 250): 50 points right of the red picture and well above it, so a sideways
    // drag can line up with it without overlapping.
    const SegmentModel other = pictureOn(QStringLiteral("Image 2"), blue, interactionTransform(0.1, 0.5, 0.2));
    store.assetList().setAssets({picture, blue});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 2", std::nullopt,
                                         std::nullopt, {other})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(other.id); }));
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    const QRectF target = frameOf(view, other.id);
    const QPointF origin = view.canvasRect().topLeft();
    // Grabs the canvas anew at each call, so the same point can be compared during and after the
    // drag.
    const auto shotAt = [&](QPointF canvasPoint) { return view.grab().toImage().pixel((origin + canvasPoint).toPoint()); };
    // Taken before the drag, as the reference for a canvas without a guide.
    const QImage idle = view.grab().toImage();

    // Two points short of the other picture (of the same width): the drag snaps onto its lines
    // and shows the guide, drawn down the whole canvas.
    const double dx = target.center().x() - frame.center().x() - 2;
    pointer.drag(frame.center(), frame.center() + QPointF(dx, 0), false);
    ASSERT_TRUE(view.interactionOverlay()->snapGuide());
    ASSERT_TRUE(view.interactionOverlay()->snapGuide()->x);
    const double guideX = *view.interactionOverlay()->snapGuide()->x;
    // With equal widths the left, centre and right lines are all 2 points away at once, so the
    // guide may show any of the three.
    EXPECT_TRUE(std::abs(guideX - target.left()) < 0.5 || std::abs(guideX - target.center().x()) < 0.5 ||
                std::abs(guideX - target.right()) < 0.5)
        << guideX;
    const QPointF empty(guideX, 900); // on the guide's line, away from both pictures
    const QRgb before = idle.pixel((origin + empty).toPoint());
    EXPECT_NE(shotAt(empty), before);
    // The moving layer is selected and framed in pink.
    const QRectF live = frameOf(view, layer.id);
    // The middle of the live frame's top edge, where the border runs.
    const QRgb rim = shotAt(QPointF(live.center().x(), live.top()));
    EXPECT_GT(qRed(rim), 200);
    pointer.release(frame.center() + QPointF(dx, 0));

    EXPECT_FALSE(view.interactionOverlay()->snapGuide());
    // The guide's pixels are back to what they were before the drag.
    EXPECT_EQ(shotAt(empty), before);
    // The snapped position is stored, 0.1, and not the pointer's own 48 / 500 = 0.096.
    EXPECT_NEAR(storedTransform(layer.id).transformX, other.transform.transformX, 1e-6);
}

TEST_F(CanvasInteraction, APressOnAPictureUnderAFillVideoSelectsTheVideo)
{
    SegmentModel video;
    video.id = QUuid::createUuid();
    video.type = AssetModelType::video;
    video.trackName = QStringLiteral("Video 1");
    video.duration = 10;
    video.sourceEnd = 10;
    video.fitMode = VideoFitMode::fill;
    video.assetKey = QUuid::createUuid(); // gone: the green marker, yet still a layer
    video = SegmentModel::make(video);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", 5.0, std::nullopt,
                                         {video})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    // A fill video has no element to drag, which is why the press lands on the picture's element
    // underneath.
    EXPECT_FALSE(view.interactionOverlay()->element(video.id));
    ASSERT_TRUE(view.interactionOverlay()->element(layer.id));
    Pointer pointer(view.interactionOverlay());
    const QRectF frame = frameOf(view, layer.id);
    const qsizetype before = edits();

    // The picture's element takes the press, but the video lies above it: the video is selected
    // and the picture does not move.
    pointer.drag(frame.center(), frame.center() + QPointF(80, 0));
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(video.id));
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
    EXPECT_EQ(edits(), before);

    // Once the picture is selected it can be dragged from under the video.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
    // The same gesture as before; the selection alone makes the difference. 80 / 500 = 0.16.
    pointer.drag(frame.center(), frame.center() + QPointF(80, 0));
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(layer.id));
    EXPECT_NEAR(storedTransform(layer.id).transformX, 0.16, 1e-9);
    EXPECT_EQ(edits(), before + 1);
}

TEST_F(CanvasInteraction, ACanvasClosedMidDragCommitsNothing)
{
    const qsizetype before = edits();
    {
        CanvasView view(store, {}, quietCanvasController());
        show(view);
        Pointer pointer(view.interactionOverlay());
        const QRectF frame = frameOf(view, layer.id);
        pointer.drag(frame.center(), frame.center() + QPointF(60, 0), false);
        // Confirms that the view is destroyed in the middle of a gesture and not after it.
        ASSERT_TRUE(view.interactionOverlay()->hasGesture());
    }
    // Runs what the closing view may have left in the event queue before the store is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
    EXPECT_EQ(edits(), before);
}

TEST_F(CanvasInteraction, APlayheadLeavingAClipThatDrawsNoLayerKeepsTheCanvasWhole)
{
    // A video 0–8 s (its file unknown, so it shows the marker) with music 0–4 s: the music is
    // placed but draws no layer.
    SegmentModel video = pictureOn(QStringLiteral("main"), picture, interactionTransform(0, 0, 1));
    video.type = AssetModelType::video;
    video.duration = 8;
    video.sourceEnd = 8;
    video.assetKey = QUuid::createUuid();
    SegmentModel music = pictureOn(QStringLiteral("Music"), picture, interactionTransform(0, 0, 1));
    music.type = AssetModelType::audio;
    music.duration = 4;
    music.sourceEnd = 4;
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "main", 0, std::nullopt,
                                         {SegmentModel::make(video)}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, "Music", -1, std::nullopt,
                                         {SegmentModel::make(music)})});
    CanvasView view(store, {}, quietCanvasController());
    view.resize(1040, 1250);
    view.show();
    // Crosses both ends and comes back: from 3.9 to 4.0 the music ends, from 7.9 to 8.5 the video
    // does, and the last 1.0 places both again.
    for (const double seconds : {1.0, 6.0, 1.0, 3.9, 4.0, 7.9, 8.5, 1.0}) {
        SCOPED_TRACE(seconds);
        store.setPlayhead(seconds);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.layerWidget(video.id) != nullptr, seconds < 8) << "the video keeps its marker while placed";
        // An audio clip gets no widget at any of these times, even while it is placed.
        EXPECT_FALSE(view.layerWidget(music.id));
    }
    // Paints the canvas once more after clips have come and gone.
    const QImage grabbed = view.grab().toImage();
    EXPECT_FALSE(grabbed.isNull());
}

TEST_F(CanvasInteraction, ATurnedLayerIsPickedAndDraggedByItsUprightFrame)
{
    // A wide red picture filling the middle, and above it a blue one turned by 30 degrees.
    layer = pictureOn(QStringLiteral("Image 1"), picture, interactionTransform(0, 0, 0.8));
    const AssetModel blue = pictureAsset(QStringLiteral("blue.png"), qRgb(20, 20, 230), {200, 100});
    SegmentModel turnedFields = pictureOn(QStringLiteral("Image 2"), blue, interactionTransform(0, 0, 0.4, 30));
    turnedFields.targetStart = 0.5;
    const SegmentModel turned = SegmentModel::make(turnedFields);
    store.assetList().setAssets({picture, blue});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 2", std::nullopt,
                                         std::nullopt, {turned})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(turned.id); }));
    const QRectF upright = frameOf(view, turned.id);
    const QRectF beneath = frameOf(view, layer.id);
    const QPointF centre = upright.center();
    // QTransform applies the last call first: the point is moved so that the centre is the origin,
    // turned by 30 degrees and moved back.
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(30);
    turn.translate(-centre.x(), -centre.y());

    // Just inside each corner: where the turned corner shows, and where the upright one would be.
    QList<QPointF> shownCorners, uprightOnly;
    for (const QPointF corner : {upright.topLeft(), upright.topRight(), upright.bottomLeft(), upright.bottomRight()}) {
        // Eight percent in from the corner, so that rounding at the edge cannot decide the pick.
        const QPointF inside = centre + (corner - centre) * 0.92;
        const QPointF shown = turn.map(inside);
        // Keeps points where the turned picture shows outside its upright frame and the red
        // picture still lies beneath, so a click there has something else to hit.
        if (!upright.contains(shown) && beneath.contains(shown))
            shownCorners.append(shown);
        // Turning the point back tells whether the turned picture covers it. If the result is
        // outside the upright frame, the blue does not show at this point although the frame
        // contains it.
        if (!upright.contains(turn.inverted().map(inside)) && beneath.contains(inside))
            uprightOnly.append(inside);
    }
    // Without points the loops below would check nothing and still pass.
    ASSERT_FALSE(shownCorners.isEmpty());
    ASSERT_FALSE(uprightOnly.isEmpty());

    // Grabbed before any click, so that no selection border covers the pixels under test.
    const QImage grabbed = view.grab().toImage();
    Pointer pointer(view.interactionOverlay());
    const auto click = [&](QPointF at) {
        // A selected layer keeps clicks where others cover it, so every pick must start without a
        // selection.
        store.selection().setSelectedTimelineElement(std::nullopt);
        pointer.press(at);
        pointer.release(at);
        return store.selection().selectedTimelineElement();
    };
    // Picking goes by the upright frames: a turned corner showing outside its frame picks the picture
    // beneath, and the frame's corner picks the turned picture although the one beneath shows there.
    for (const QPointF at : std::as_const(shownCorners)) {
        SCOPED_TRACE(QStringLiteral("shown corner %1,%2").arg(at.x()).arg(at.y()).toStdString());
        // The points are in the overlay's coordinates and the grab is in the view's, so they are
        // mapped first.
        const QRgb pixel = grabbed.pixel(view.interactionOverlay()->mapTo(&view, at.toPoint()));
        EXPECT_GT(qBlue(pixel), qRed(pixel)) << "the turned picture shows there";
        EXPECT_EQ(click(at), TimelineSelection::segment(layer.id));
    }
    for (const QPointF at : std::as_const(uprightOnly)) {
        SCOPED_TRACE(QStringLiteral("upright corner %1,%2").arg(at.x()).arg(at.y()).toStdString());
        const QRgb pixel = grabbed.pixel(view.interactionOverlay()->mapTo(&view, at.toPoint()));
        EXPECT_GT(qRed(pixel), qBlue(pixel)) << "the picture beneath shows there";
        EXPECT_EQ(click(at), TimelineSelection::segment(turned.id));
    }
    // A drag from the frame's corner moves the turned picture.
    store.selection().setSelectedTimelineElement(std::nullopt);
    const QPointF from = uprightOnly.first();
    // 50 / 500 = 0.1 sideways. The press is at a place where the other picture is seen, yet the
    // turned one moves.
    pointer.drag(from, from + QPointF(50, 0));
    EXPECT_NEAR(storedTransform(turned.id).transformX, 0.1, 1e-9);
    EXPECT_EQ(storedTransform(layer.id), layer.transform);
}

// A picture reaching past the right edge is handled inside the canvas only, and while its corner
// is dragged every other element stands still.
TEST_F(CanvasInteraction, AnOverhangingPictureIsClippedToTheCanvasAndItsResizeHoldsEveryElement)
{
    const AssetModel blue = pictureAsset(QStringLiteral("blue.png"), qRgb(20, 20, 230), {200, 100});
    // Centred at 500 + 0.9 × 500 = 950, so about half of the picture hangs over the right edge at
    // 1000.
    layer = pictureOn(QStringLiteral("Image 1"), picture, interactionTransform(0.9, 0, 0.6));
    const SegmentModel other = pictureOn(QStringLiteral("Image 2"), blue, interactionTransform(-0.5, 0.5, 0.2));
    store.assetList().setAssets({picture, blue});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 2", std::nullopt,
                                         std::nullopt, {other})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(other.id); }));
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
    const QRectF frame = frameOf(view, layer.id);
    ASSERT_GT(frame.right(), 1000);
    ASSERT_LT(frame.left(), 1000);

    const DraggableCanvasElement *element = view.interactionOverlay()->element(layer.id);
    ASSERT_TRUE(element);
    // Cut at the canvas's right edge, so the width is 1000 less the left edge; the other sides are
    // untouched.
    EXPECT_EQ(element->fields().hitRect, QRectF(frame.left(), frame.top(), 1000 - frame.left(), frame.height()));
    // The reference size stays that of the whole frame: the cut limits where the pointer is taken
    // and not the size the layer is measured by.
    EXPECT_EQ(element->fields().referenceFrameSize, frame.size());
    const ResizableCanvasOverlay *resize = view.interactionOverlay()->resizeFrame();
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->fields().frameRect, element->fields().hitRect);
    EXPECT_EQ(resize->fields().selectionColor, CanvasMissingAssetMarker::pink());

    Pointer pointer(view.interactionOverlay());
    // The bottom-left corner is a true corner of the picture, as the cut affects the right side.
    const QPointF corner = resize->fields().frameRect.bottomLeft();
    pointer.drag(corner, corner + QPointF(-40, 20), false);
    ASSERT_EQ(view.resizingSegmentID(), layer.id);
    ASSERT_TRUE(view.interactionOverlay()->element(other.id));
    // The suppression lasts as long as the resize: it is set while the button is down and lifted
    // again by the release.
    EXPECT_TRUE(view.interactionOverlay()->element(other.id)->fields().isInteractionSuppressed);
    pointer.release(corner + QPointF(-40, 20));
    EXPECT_FALSE(view.resizingSegmentID());
    EXPECT_FALSE(view.interactionOverlay()->element(other.id)->fields().isInteractionSuppressed);
}

// A video in fill mode lies in its layout region with no element of its own: a click reaches it
// through the canvas, which frames it in green without handles; a click beside every layer clears
// whatever was selected, a track too.
TEST_F(CanvasInteraction, AFillVideoIsPickedByAClickAndFramedWithoutHandles)
{
    // Taken from the picture helper and turned into a fill video; the layout preset gives it the
    // top-left quarter of the canvas, 500 × 500 points.
    SegmentModel video = pictureOn(QStringLiteral("Video 1"), picture, interactionTransform(0, 0, 1));
    video.type = AssetModelType::video;
    video.fitMode = VideoFitMode::fill;
    video.layoutPreset = VideoLayoutPreset::topLeftQuad;
    video.assetKey = QUuid::createUuid(); // its file is unknown: the marker is drawn
    video = SegmentModel::make(video);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, "Image 1", std::nullopt,
                                         std::nullopt, {layer}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", 5.0, std::nullopt,
                                         {video})});
    CanvasView view(store, {}, quietCanvasController());
    show(view);
    EXPECT_FALSE(view.interactionOverlay()->element(video.id));
    Pointer pointer(view.interactionOverlay());
    const auto click = [&](QPointF at) {
        pointer.press(at);
        pointer.release(at);
        return store.selection().selectedTimelineElement();
    };
    // Well inside the video's quarter and away from the red picture in the middle of the canvas.
    EXPECT_EQ(click({100, 100}), TimelineSelection::segment(video.id));
    const ResizableCanvasOverlay *resize = view.interactionOverlay()->resizeFrame();
    ASSERT_TRUE(resize);
    EXPECT_FALSE(resize->fields().showsResizeHandles);
    EXPECT_EQ(resize->fields().selectionColor, CanvasMissingAssetMarker::green());
    EXPECT_EQ(resize->fields().frameRect, QRectF(0, 0, 500, 500));
    // A press on the frame's corner resizes nothing.
    pointer.drag({500, 500}, {560, 560});
    EXPECT_EQ(storedTransform(video.id), video.transform);

    // A selection that no layer on the canvas stands for; the click on empty canvas must clear it
    // all the same.
    store.selection().setSelectedTimelineElement(TimelineSelection::track(QUuid::createUuid()));
    EXPECT_FALSE(click({900, 900}));
}

// A canvas with no room draws nothing to pick: no elements, no candidates, no resize frame.
TEST_F(CanvasInteraction, ACanvasWithoutRoomOffersNothingToPick)
{
    CanvasView view(store, {}, quietCanvasController());
    // Selected on purpose: the missing resize frame below is then due to the lack of room and not
    // to a missing selection.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
    view.resize(0, 0);
    view.show();
    QCoreApplication::processEvents();
    // The checks below mean something only if the canvas really came out empty.
    ASSERT_TRUE(view.canvasSize().isEmpty());
    EXPECT_TRUE(view.hitCandidates().isEmpty());
    EXPECT_FALSE(view.interactionOverlay()->element(layer.id));
    EXPECT_FALSE(view.interactionOverlay()->resizeFrame());
}

// A native-size video whose file went missing keeps the size its asset records: its layer, its
// frame and its handles stay where the clip is, with the lost-file marker in its middle.
TEST_F(CanvasInteraction, ANativeVideoWhoseFileIsMissingKeepsItsRecordedSize)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 10;
    fields.fileURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4")));
    // With no file to read, this recorded size is what the frame has to come from.
    fields.intrinsicWidth = 400;
    fields.intrinsicHeight = 200;
    const AssetModel clipAsset = AssetModel::make(fields);
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("Video 1");
    clip.duration = 10;
    clip.sourceEnd = 10;
    clip.fitMode = VideoFitMode::native;
    clip.assetKey = clipAsset.assetKey;
    clip.transform = interactionTransform(0, 0, 1);
    clip = SegmentModel::make(clip);
    store.assetList().setAssets({clipAsset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {clip})});
    // Marks the asset as lost before the view is built, so the view has the missing state from its
    // first layout.
    store.assetList().setMissingAssetKeys({clipAsset.assetKey});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(clip.id));
    CanvasView view(store, {}, quietCanvasController());
    view.resize(1040, 1250);
    view.show();
    ASSERT_EQ(view.canvasSize(), QSizeF(1000, 1000));

    // At native size one pixel of the clip is one canvas point here, so 400 × 200 centred on (500,
    // 500) starts at (300, 400).
    EXPECT_EQ(frameOf(view, clip.id), QRectF(300, 400, 400, 200));
    const ResizableCanvasOverlay *resize = view.interactionOverlay()->resizeFrame();
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->fields().frameRect, QRectF(300, 400, 400, 200));
    // The green marker takes a third of the clip's frame, not of the whole canvas.
    const QImage shot = view.grab().toImage();
    const QPointF origin = view.canvasRect().topLeft();
    const QRgb inside = shot.pixel((origin + QPointF(500, 500)).toPoint());
    // 50 points below the centre is still inside the clip's frame, which ends at 600. A marker of
    // a third of 200 reaches about 33 points down and misses this point; a third of the canvas
    // would reach about 167 and cover it.
    const QRgb beyond = shot.pixel((origin + QPointF(500, 500 + 50)).toPoint());
    EXPECT_GT(qGreen(inside), qGreen(beyond)) << std::hex << inside << " " << beyond;
}
