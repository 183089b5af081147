/*
 * Builds toasts from a message and an optional symbol name or leading widget, then checks their
 * size, text, painting and fade. Apart from the size and fade tests, each toast is first resized
 * to its own sizeHint, so text and bubble are read at the ideal size. The outline and shadow tests
 * render into an image of one plain colour and sample pixels at places derived from bubbleRect, so
 * what differs from the ground comes from the toast. The fade test moves time by hand with a
 * stepped clock.
 */
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QImage>
#include <QLabel>

#include <cmath>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

TEST(ToastViewTest, AnEmptySymbolNameShowsNoSymbolAndNoGap)
{
    ToastView plain(QStringLiteral("Saved"));
    // The symbol argument is given but empty here, while plain leaves it out; equal size hints
    // show that both are laid out alike.
    ToastView emptySymbol(QStringLiteral("Saved"), QString());
    ToastView withSymbol(QStringLiteral("Saved"), QStringLiteral("checkmark.icloud.fill"));
    EXPECT_FALSE(emptySymbol.showsSymbol());
    EXPECT_EQ(emptySymbol.sizeHint(), plain.sizeHint());
    EXPECT_TRUE(withSymbol.showsSymbol());
    EXPECT_GT(withSymbol.sizeHint().width(), plain.sizeHint().width() + 8);
    EXPECT_TRUE(plain.testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks pass through";
}

TEST(ToastViewTest, ALongMessageIsCutToOneLine)
{
    const QString message = QStringLiteral("Could not sync a project whose name is far too long for the bubble");
    ToastView toast(message, QStringLiteral("exclamationmark.triangle.fill"));
    toast.resize(toast.sizeHint());
    EXPECT_EQ(toast.shownText(), message);
    const int height = toast.height();
    // Only the width is forced below the ideal; a height that followed the text onto a second line
    // would show up in the next check.
    toast.resize(220, toast.sizeHint().height());
    EXPECT_EQ(toast.sizeHint().height(), height) << "the height stays ideal";
    EXPECT_TRUE(toast.shownText().endsWith(QChar(0x2026)));
    // Dropping the ellipsis must leave an unaltered beginning of the message.
    EXPECT_TRUE(message.startsWith(toast.shownText().chopped(1)));
}

TEST(ToastViewTest, DrawsADarkBubbleWithALeadingView)
{
    // Created without a parent: the toast becomes its parent, as checked below, and so deletes it.
    auto *leading = new QLabel(QStringLiteral("\u25CF"));
    ToastView toast(QStringLiteral("Rendering"), std::nullopt, leading);
    toast.resize(toast.sizeHint());
    toast.show();
    EXPECT_EQ(leading->parentWidget(), &toast);
    EXPECT_TRUE(toast.bubbleRect().contains(QRectF(leading->geometry())));
    const QImage drawn = toast.grab().toImage();
    const QColor corner = drawn.pixelColor(toast.bubbleRect().toRect().bottomRight() - QPoint(20, 4));
    EXPECT_LT(corner.lightness(), 60) << "the bubble is dark";
}

// The outline (white 0.16, 1 point) is the bubble's shape stroked along its edge: half of it
// lies just outside the fill, half just inside.
TEST(ToastViewTest, TheOutlineStraddlesTheBubblesEdge)
{
    ToastView toast(QStringLiteral("Outlined"));
    toast.resize(toast.sizeHint());
    QImage image(toast.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black); // the black shadow vanishes on it; only the outline lightens
    toast.render(&image, {}, {}, QWidget::DrawChildren);
    const QRectF bubble = toast.bubbleRect();
    // With the edge at a whole row N, the stroke spans N - 0.5 to N + 0.5 and covers half of rows
    // N - 1 and N, which gives 0.16 * 0.5 * 255 = 20.4 in each. A fractional edge would split it
    // differently.
    ASSERT_EQ(bubble.top(), std::floor(bubble.top())) << "the edge lies between two pixel rows";
    const int midX = int(bubble.center().x());
    const int outside = int(bubble.top()) - 1;
    const int inside = int(bubble.top());
    EXPECT_NEAR(image.pixelColor(midX, outside).red(), 0.16 * 0.5 * 255, 4) << "half the outline outside";
    EXPECT_NEAR(image.pixelColor(midX, inside).red(), 0.16 * 0.5 * 255, 4) << "half inside";
    EXPECT_LT(image.pixelColor(midX, outside - 1).red(), 2);
}

// The bubble's shadow (black 0.35, radius 14, 6 down) is its shape blurred and moved: part of
// its opacity just past the bubble's edges, less above than below, fading step by step, and the
// widget keeps room for all of it, so nothing is cut at the widget's edges.
TEST(ToastViewTest, CastsASoftShadowThatEndsInsideItsRoom)
{
    ToastView toast(QStringLiteral("Synced Trip"), QStringLiteral("checkmark.icloud.fill"));
    toast.resize(toast.sizeHint());
    QImage image(toast.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    toast.render(&image, {}, {}, QWidget::DrawChildren);
    const auto darkening = [&](int x, int y) { return 1.0 - image.pixelColor(x, y).lightnessF(); };
    const QRectF bubble = toast.bubbleRect();
    const int midX = int(bubble.center().x());
    const int midY = int(bubble.center().y());
    const int below = int(std::ceil(bubble.bottom()));
    // The shadow's own edge lies 6 rows below the bubble's, so the sample just past it should show
    // part of the full 0.35.
    const int movedEdge = below + 6;
    const double beside = darkening(int(bubble.left()) - 2, midY);
    const double under = darkening(midX, movedEdge + 1);
    for (double seen : {beside, under}) {
        // The accepted darkening runs from 0.028 to about 0.23, well short of the full 0.35.
        EXPECT_GT(seen, 0.08 * 0.35);
        EXPECT_LT(seen, 0.65 * 0.35) << "a hard copy of the shape would be at its full opacity";
    }
    EXPECT_LT(darkening(midX, int(bubble.top()) - 2), beside) << "moved down, away from the top";
    double previous = darkening(midX, below);
    for (int y = below + 1; y < image.height(); ++y) {
        const double now = darkening(midX, y);
        // Each row may be at most 0.01 darker than the one above, to allow for rounding, and must
        // fall by less than 0.105.
        EXPECT_LE(now, previous + 0.01) << "row " << y;
        EXPECT_LT(previous - now, 0.3 * 0.35) << "no hard edge at row " << y;
        previous = now;
    }
    // The fall-off has ended by the widget's edges: no shadow is cut off there.
    for (const QPoint edge : {QPoint(midX, image.height() - 1), QPoint(midX, 0), QPoint(0, midY),
                              QPoint(image.width() - 1, midY)})
        EXPECT_LT(darkening(edge.x(), edge.y()), 0.01) << edge.x() << "," << edge.y();
}

TEST(ToastViewTest, FadesOutAndReportsItOnTheClock)
{
    SteppedClock steps;
    ToastView toast(QStringLiteral("Bye"));
    bool gone = false;
    toast.animatePresence(false, {KitCurve::easeInOut, 0.2}, [&] { gone = true; });
    // At 100ms the 0.2 second fade is half way; the next step brings the total to 250ms, past its
    // end, so presence must be exactly 0 and the callback must have run.
    steps.advance(100ms);
    EXPECT_GT(toast.presence(), 0);
    EXPECT_FALSE(gone);
    steps.advance(150ms);
    EXPECT_EQ(toast.presence(), 0);
    EXPECT_TRUE(gone);
}

} // namespace
