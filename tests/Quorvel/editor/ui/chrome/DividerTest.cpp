/*
 * Drags and hovers the resizable divider and separator and checks the values they hand out, the
 * cursors they set and the pixels they draw. In both, the length belongs to the host: the control
 * passes a new one to a callback and the host stores it. The divider is then told the value again,
 * while the separator reads it through a getter. The divider adds each movement to the last
 * applied value; the separator subtracts the whole movement from the height at the press. The
 * divider's cursor goes on the application-wide override stack, so a test has to end with that
 * stack empty.
 */
#include "Quorvel/editor/ui/chrome/ResizableDivider.h"
#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Axis = ResizableDivider::Axis;

// A host that owns the value: the pane below (vertical axis) or to the left (horizontal) is
// `value` points long, and the divider sits at its edge; it moves the divider as the value
// changes, at once or only at its next layout.
class DividerHost : public QWidget {
public:
    DividerHost(Axis axis, double value, double minValue, double maxValue, bool laysOutLater = false)
        : m_axis(axis)
        , m_laysOutLater(laysOutLater)
        , value(value)
    {
        resize(600, 600);
        divider = new ResizableDivider(
            axis, value, minValue, maxValue,
            [this](double newValue) {
                changes.append(newValue);
                this->value = newValue;
                if (!m_laysOutLater)
                    layOut();
            },
            [this](double finalValue) { ends.append(finalValue); }, 8, this);
        layOut();
        show();
    }

    // On the vertical axis the pane is below, so 200 points in a 600-point host put the divider at
    // y = 600 − 200 − 8 = 392; on the horizontal one it sits at x = 200. setValues then hands the
    // value back with the divider's own bounds, which stay as they are.
    void layOut()
    {
        if (m_axis == Axis::vertical)
            divider->setGeometry(0, int(std::lround(height() - value - 8)), width(), 8);
        else
            divider->setGeometry(int(std::lround(value)), 0, 8, height());
        divider->setValues(value, divider->lower(), divider->upper());
    }

    // Presses at the divider's middle, moves the pointer by each step (screen points along the
    // axis), and lets go.
    void drag(const QList<int> &steps)
    {
        // The pointer is tracked on the screen because the divider may move under it between two
        // steps; a position kept in the divider's coordinates would shift with it and miscount the
        // movement.
        QPoint global = divider->mapToGlobal(QPoint(divider->width() / 2 + 1, divider->height() / 2 + 1));
        QTest::mousePress(divider, Qt::LeftButton, {}, divider->mapFromGlobal(global));
        for (const int step : steps) {
            global += m_axis == Axis::horizontal ? QPoint(step, 0) : QPoint(0, step);
            QTest::mouseMove(divider, divider->mapFromGlobal(global));
        }
        QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFromGlobal(global));
        if (m_laysOutLater)
            layOut();
    }

    Axis m_axis;
    bool m_laysOutLater;
    double value;
    ResizableDivider *divider;
    QList<double> changes;
    QList<double> ends;
};

TEST(ResizableDividerTest, DragsApplyEachMovementOnceWithinTheRange)
{
    struct Case {
        const char *name;
        Axis axis;
        double value, minValue, maxValue;
        bool laysOutLater;
        QList<int> steps;
        QList<double> changes;
    };
    // Each list begins with the starting value brought into the range, since a press and release
    // without a move already report it: 50 gives 100. Past the bound, 280 + 15 is 295, then 305 is
    // held to 300, and the next 5 report 300 again. On reversing, 280 + 40 is held to 300 and -3
    // gives 297: the pointer's overshoot is not walked back first.
    const Case cases[] = {
        {"right grows", Axis::horizontal, 200, 100, 300, false, {10, 5}, {200, 210, 215}},
        {"the host moves the divider only later", Axis::horizontal, 200, 100, 300, true, {10, 5}, {200, 210, 215}},
        {"past the upper bound it stays there", Axis::horizontal, 280, 100, 300, false, {15, 10, 5}, {280, 295, 300, 300}},
        {"reversing moves again at once", Axis::horizontal, 280, 100, 300, false, {40, -3}, {280, 300, 297}},
        {"swapped bounds behave as ordered", Axis::horizontal, 150, 300, 100, false, {-80}, {150, 100}},
        {"vertical: up grows", Axis::vertical, 200, 100, 400, false, {-10, -20}, {200, 210, 230}},
        {"vertical: down shrinks to the lower bound", Axis::vertical, 120, 100, 400, false, {15, 30}, {120, 105, 100}},
        {"a value at rest outside the range is clamped", Axis::vertical, 50, 100, 400, false, {}, {100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DividerHost host(c.axis, c.value, c.minValue, c.maxValue, c.laysOutLater);
        host.drag(c.steps);
        EXPECT_EQ(host.changes, c.changes);
        ASSERT_EQ(host.ends.size(), 1);
        EXPECT_EQ(host.ends[0], c.changes.last()) << "the end reports the last applied value";
        EXPECT_FALSE(host.divider->isDraggingDivider());
    }
}

TEST(ResizableDividerTest, ARangeOfHalfAPointOrLessTakesNoInput)
{
    struct Case {
        double range;
        bool interactive;
    };
    // The limit itself takes no input: 0.5 is off, 0.51 on. A NaN range compares false with any
    // number, and it has to end up on the closed side.
    for (const Case c : {Case{0, false}, Case{0.5, false}, Case{0.51, true}, Case{NAN, false}}) {
        SCOPED_TRACE(c.range);
        DividerHost host(Axis::vertical, 100, 100, 100 + c.range);
        EXPECT_EQ(host.divider->isInteractive(), c.interactive);
        EXPECT_EQ(host.divider->testAttribute(Qt::WA_TransparentForMouseEvents), !c.interactive);
        EXPECT_EQ(host.divider->testAttribute(Qt::WA_SetCursor), c.interactive) << "a cursor region only when it moves";
        pointerEnters(host.divider);
        EXPECT_EQ(host.divider->isHoveringDivider(), c.interactive);
        EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, c.interactive);
        pointerLeaves(host.divider);
        // The strip is sRGB (0.1, 0.11, 0.13), dimmed to opacity 0.6 when it cannot move.
        const QColor strip = host.grab().toImage().pixelColor(host.divider->geometry().topLeft() + QPoint(2, 2));
        // 0.1, 0.11 and 0.13 of 255 are 25.5, 28.05 and 33.15, hence 26, 28 and 33. At 0.6 the
        // ground behind shows through and the colour misses them.
        const bool drawnWhole = std::abs(strip.red() - 26) <= 1 && std::abs(strip.green() - 28) <= 1 &&
                                std::abs(strip.blue() - 33) <= 1;
        EXPECT_EQ(drawnWhole, c.interactive);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The grip is a 36 × 2 capsule of white at 0.45 centred across the strip, turned with the axis.
TEST(ResizableDividerTest, TheGripIsCentredOnTheStripAlongItsAxis)
{
    struct Case {
        const char *name;
        Axis axis;
        QSize grip;
    };
    for (const Case &c : {Case{"vertical", Axis::vertical, QSize(36, 2)}, Case{"horizontal", Axis::horizontal, QSize(2, 36)}}) {
        SCOPED_TRACE(c.name);
        DividerHost host(c.axis, 200, 100, 300);
        const QImage grab = host.divider->grab().toImage();
        // `lit` grows into the box around the pixels brighter than 60, which parts the strip, at
        // about 29, from the grip, at about 131. The size check thus covers the capsule's whole
        // extent, and `brightest` is taken from its body rather than from a soft edge.
        QRect lit;
        QColor brightest(Qt::black);
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x)
                if (const QColor p = grab.pixelColor(x, y); p.lightness() > 60) {
                    lit |= QRect(x, y, 1, 1);
                    if (p.lightness() > brightest.lightness())
                        brightest = p;
                }
        EXPECT_EQ(lit.size(), c.grip);
        // QRect's centre is rounded down to whole pixels, alike for both: a 36 × 2 box at (282, 3)
        // in a 600 × 8 strip and the strip itself both give (299, 3).
        EXPECT_EQ(lit.center(), QRect(QPoint(), grab.size()).center());
        // White at 0.45 over the strip's (0.1, 0.11, 0.13).
        EXPECT_NEAR(brightest.red(), std::lround(255 * (0.45 + 0.55 * 0.1)), 3);
        EXPECT_NEAR(brightest.blue(), std::lround(255 * (0.45 + 0.55 * 0.13)), 3);
    }
}

TEST(ResizableDividerTest, TheResizeCursorIsPushedOnceAndPoppedByItsOwner)
{
    DividerHost host(Axis::horizontal, 200, 100, 300);
    ResizableDivider *divider = host.divider;
    pointerEnters(divider);
    pointerEnters(divider);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    pointerLeaves(divider);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "repeated hovers pushed one entry";

    // The hover ends during a drag: the cursor stays until the drag ends.
    pointerEnters(divider);
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 40));
    pointerLeaves(divider);
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(3, 40));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Gone mid-drag: the cursor it pushed is popped, and only that one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The hover has ended by now, so it is the press itself that pushes the resize cursor, on top
    // of the wait cursor.
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 40));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    // Hiding ends the drag without a release. The divider pops its own entry, which brings the
    // wait cursor back to the top.
    divider->hide();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(3, 40));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Its range closing mid-drag ends the drag and its cursor too.
    divider->show();
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(3, 40));
    // A range of 0 makes the divider non-interactive, so there is no release to wait for: drag and
    // cursor end inside setValues.
    divider->setValues(200, 200, 200);
    EXPECT_FALSE(divider->isDraggingDivider());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ResizableDividerTest, DestroyedWhileHoveredItPopsItsCursor)
{
    auto host = std::make_unique<DividerHost>(Axis::vertical, 200, 100, 300);
    pointerEnters(host->divider);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    host.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A host of the separator's height, as the composer or the inspector keeps it.
struct SeparatorHost {
    double height;
    QList<double> written;
    QWidget window;
    ResizableSeparator *separator;

    // The getter supplies the height a drag starts from; the setter stores and records each write.
    // The strip keeps its place whatever is written, so positions in its coordinates are steady
    // during a drag.
    explicit SeparatorHost(double start) : height(start)
    {
        separator = new ResizableSeparator({[this] { return height; },
                                            [this](double value) {
                                                height = value;
                                                written.append(value);
                                            }},
                                           &window);
        separator->setGeometry(0, 100, 300, 8);
        window.resize(300, 300);
        window.show();
    }

    // Moves of the pointer from its press point, in the strip's coordinates.
    void drag(const QList<QPoint> &offsets)
    {
        const QPoint start(150, 4);
        QTest::mousePress(separator, Qt::LeftButton, {}, start);
        // Each offset counts from the press, not from the step before: -12 then -20 is 20 points
        // in all, unlike the steps of DividerHost::drag.
        for (const QPoint &offset : offsets)
            QTest::mouseMove(separator, start + offset);
        QTest::mouseRelease(separator, Qt::LeftButton, {}, start + offsets.value(offsets.size() - 1));
    }
};

// The height follows the pointer: each change writes the height the drag began with less the
// whole movement since the press, bounded to 40 … 200.
TEST(ResizableSeparatorTest, EachChangeSubtractsTheWholeTranslationFromTheHeightAtThePress)
{
    struct Case {
        const char *name;
        double start;
        QList<QPoint> offsets;
        QList<double> written;
    };
    // Upwards is negative: 100 + 12 = 112, then 100 + 20 = 120, not 132. Down 30 from 60 is held
    // to 40, and coming back to 10 gives 60 − 10 = 50, counted from the press. From 28, 11 down is
    // 17, raised to 40. The start threshold counts distance in both directions: 12 sideways passes
    // it and writes 90 − 0, while (3, -8) is about 8.5 points long and writes nothing.
    const Case cases[] = {
        {"upwards: -12 then -20", 100, {{0, -12}, {0, -20}}, {112, 120}},
        {"one change of -30", 100, {{0, -30}}, {130}},
        {"many small steps follow the pointer", 150, {{0, -20}, {0, -30}, {0, -40}}, {170, 180, 190}},
        {"up to the top bound", 150, {{0, -40}, {0, -60}}, {190, 200}},
        {"down to the bottom bound", 60, {{0, 15}, {0, 25}}, {45, 40}},
        {"back after passing a bound", 60, {{0, 30}, {0, 10}}, {40, 50}},
        {"below the range: raised at the first change", 28, {{0, 11}}, {40}},
        {"sideways writes the height again", 90, {{12, 0}}, {90}},
        {"under 10 points nothing is written", 100, {{0, -6}, {3, -8}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeparatorHost host(c.start);
        host.drag(c.offsets);
        EXPECT_EQ(host.written, c.written);
    }
    EXPECT_EQ(ResizableSeparator::draggedHeight(100, 75), 40);
    EXPECT_EQ(ResizableSeparator::draggedHeight(100, -160), 200);
}

TEST(ResizableSeparatorTest, TheWholeStripShowsTheResizeCursor)
{
    SeparatorHost host(100);
    EXPECT_EQ(host.separator->height(), 8);
    EXPECT_EQ(host.separator->cursor().shape(), Qt::SizeVerCursor);
    pointerEnters(host.separator);
    pointerLeaves(host.separator);
    EXPECT_TRUE(host.written.isEmpty()) << "hovering writes nothing";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "set on the strip, never pushed";
}

TEST(ResizableSeparatorTest, ItDrawsThePlatformsDividerLineAcrossItsMiddle)
{
    SeparatorHost host(100);
    const QImage grab = host.window.grab().toImage();
    const QColor ground = host.window.palette().color(QPalette::Window);
    const QColor line = SystemColors::separator();
    // The separator colour may be translucent, so the expected one is mixed over the ground by its
    // alpha: black at 0.5 over 240 gives 120.
    const auto mixed = [&](int top, int below) { return int(std::lround(top * line.alphaF() + below * (1 - line.alphaF()))); };
    const QColor wanted(mixed(line.red(), ground.red()), mixed(line.green(), ground.green()), mixed(line.blue(), ground.blue()));
    int lineRows = 0;
    // Rows 100 to 107 are the strip. A row exactly like the ground is clear; any other counts as
    // line and has to match the mix, within 6 over the three channels together.
    for (int y = 100; y < 108; ++y) {
        const QColor shown = grab.pixelColor(150, y);
        if (shown == ground)
            continue;
        ++lineRows;
        EXPECT_LE(std::abs(shown.red() - wanted.red()) + std::abs(shown.green() - wanted.green())
                      + std::abs(shown.blue() - wanted.blue()),
                  6)
            << y << " " << qPrintable(shown.name());
    }
    EXPECT_EQ(lineRows, 1) << "a one-point line; the rest of the strip is clear";
}

} // namespace
