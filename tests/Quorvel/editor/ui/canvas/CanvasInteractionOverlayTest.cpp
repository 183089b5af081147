/*
 * Checks the overlay that draws snap guides and turns pointer input into drags and resizes. The
 * guide test measures painted pixels. The other two put an element or a resize frame on the
 * overlay, optionally press and move, then take it away with the button still down and compare the
 * states its handlers heard. No release is sent, so an expected final `false` comes from the
 * removal itself, and a commit would be an error.
 */
#include "Quorvel/editor/ui/canvas/CanvasInteractionOverlay.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QImage>
#include <QPixmap>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST(CanvasInteractionOverlay, SnapGuidesAreOneAndAHalfPointsOfTheAccentWhereverTheyFall)
{
    QWidget page;
    fillWith(page, Qt::white);
    page.resize(200, 120);
    auto *overlay = new CanvasInteractionOverlay(&page);
    overlay->setGeometry(page.rect());
    page.show();
    const QColor accent = SystemColors::accent();
    // The guide's ink across one line of pixels, in whole pixels of the accent.
    const auto ink = [&](const QImage &shot, bool across, int line) {
        double sum = 0;
        const int length = across ? shot.width() : shot.height();
        for (int i = 0; i < length; ++i) {
            const QColor pixel = shot.pixelColor(across ? i : line, across ? line : i);
            sum += (255.0 - pixel.red()) / (255.0 - accent.red());
        }
        return sum;
    };
    // Quarter steps make the line cover its pixels differently, yet the summed width must stay
    // 1.5.
    for (const double at : {60.0, 60.25, 60.5, 60.75}) {
        SCOPED_TRACE(at);
        overlay->setSnapGuide(CanvasSnapGuide{at, at});
        const QImage shot = page.grab().toImage();
        // Row 10 and column 150 keep clear of the other guide near 60, which would otherwise add
        // its ink along the whole line.
        EXPECT_NEAR(ink(shot, true, 10), 1.5, 0.15);  // the vertical line, crossed by a row
        EXPECT_NEAR(ink(shot, false, 150), 1.5, 0.15); // the horizontal line, crossed by a column
    }
}

// An element taken off the canvas tells its drag state handler that no drag goes on, whatever
// its press had come to, and commits nothing.
TEST(CanvasInteractionOverlay, AnElementLeavingTheCanvasEndsItsDragState)
{
    const struct {
        const char *name;
        bool press;
        QPointF moveBy;
        // The exact sequence counts. A press alone does not start a drag, so the second case hears
        // a single `false`; a move of 30 points brings a `true` first.
        QList<bool> states;
    } cases[] = {
        {"untouched", false, {}, {false}},
        {"pressed without moving", true, {}, {false}},
        {"dragged", true, {30, 0}, {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.resize(200, 200);
        auto *overlay = new CanvasInteractionOverlay(&page);
        overlay->setGeometry(page.rect());
        page.show();
        QList<bool> states;
        int commits = 0;
        CanvasInteractionOverlay::Element element;
        // The hit rectangle runs from 50 to 150 on both axes, so the press at (100, 100) lands in
        // its middle.
        element.fields.segment.id = QUuid::createUuid();
        element.fields.canvasSize = {200, 200};
        element.fields.draftSize = {200, 200};
        element.fields.hitRect = {50, 50, 100, 100};
        element.fields.referenceFrameSize = {100, 100};
        element.callbacks.onDragStateChange = [&states](bool started) { states.append(started); };
        element.callbacks.onCommit = [&commits](const SegmentTransformModel &, const SegmentTransformModel &) { ++commits; };
        overlay->setElements({element});
        Pointer pointer(overlay);
        if (c.press) {
            pointer.press({100, 100});
            pointer.move(QPointF(100, 100) + c.moveBy);
        }
        // An empty list removes the element while the pointer still holds it.
        overlay->setElements({});
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(commits, 0);
    }
}

// A resize frame that leaves the screen (taken away, handed over to another segment, or hidden
// with the overlay) tells its resize state handler that no resize goes on, whatever its handle's
// press had come to, and commits nothing.
TEST(CanvasInteractionOverlay, AResizeFrameLeavingTheScreenEndsItsResizeState)
{
    enum class Leave { removed, replaced, hidden };
    const struct {
        const char *name;
        Leave leave;
        bool press;
        QPointF moveBy;
        // Unlike a drag, a resize starts with the press: the pressed case hears `true` without any
        // movement.
        QList<bool> states;
    } cases[] = {
        {"untouched, removed", Leave::removed, false, {}, {false}},
        {"untouched, replaced", Leave::replaced, false, {}, {false}},
        {"untouched, hidden", Leave::hidden, false, {}, {false}},
        {"pressed, removed", Leave::removed, true, {}, {true, false}},
        {"dragged, replaced", Leave::replaced, true, {30, 30}, {true, false}},
        {"dragged, hidden", Leave::hidden, true, {30, 30}, {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.resize(400, 400);
        auto *overlay = new CanvasInteractionOverlay(&page);
        overlay->setGeometry(page.rect());
        page.show();
        QList<bool> states;
        int commits = 0;
        CanvasInteractionOverlay::ResizeFrame frame;
        // The frame spans 100 to 200 on both axes, so the press at (200, 200) hits its
        // bottom-right handle.
        frame.fields = {QUuid::createUuid(), QRectF(100, 100, 100, 100), interactionTransform(0, 0, 0.5),
                        QSizeF(400, 400), Qt::green, true};
        frame.callbacks.onResizeStateChange = [&states](bool resizing) { states.append(resizing); };
        frame.callbacks.onCommit = [&commits](const SegmentTransformModel &, const SegmentTransformModel &) { ++commits; };
        overlay->setResizeFrame(frame);
        Pointer pointer(overlay);
        if (c.press) {
            pointer.press({200, 200});
            pointer.move(QPointF(200, 200) + c.moveBy);
        }
        if (c.leave == Leave::removed) {
            overlay->setResizeFrame(std::nullopt);
        } else if (c.leave == Leave::replaced) {
            CanvasInteractionOverlay::ResizeFrame other;
            // Differs from the first frame in the segment's id alone, which must be enough to end
            // the old resize. It has no callbacks, so every recorded state comes from the first
            // frame.
            other.fields = frame.fields;
            other.fields.segmentID = QUuid::createUuid();
            overlay->setResizeFrame(other);
        } else {
            // The frame stays set here; hiding its parent has to end the resize as well.
            overlay->hide();
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(commits, 0);
    }
}
