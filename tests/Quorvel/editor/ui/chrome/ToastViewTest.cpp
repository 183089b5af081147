#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

TEST(ToastViewTest, AnEmptySymbolNameShowsNoSymbolAndNoGap)
{
    ToastView plain(QStringLiteral("Saved"));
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
    toast.resize(220, toast.sizeHint().height());
    EXPECT_EQ(toast.sizeHint().height(), height) << "the height stays ideal";
    EXPECT_TRUE(toast.shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(message.startsWith(toast.shownText().chopped(1)));
}

TEST(ToastViewTest, DrawsADarkBubbleWithALeadingView)
{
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

TEST(ToastViewTest, FadesOutAndReportsItOnTheClock)
{
    SteppedClock steps;
    ToastView toast(QStringLiteral("Bye"));
    bool gone = false;
    toast.animatePresence(false, {KitCurve::easeInOut, 0.2}, [&] { gone = true; });
    steps.advance(100ms);
    EXPECT_GT(toast.presence(), 0);
    EXPECT_FALSE(gone);
    steps.advance(150ms);
    EXPECT_EQ(toast.presence(), 0);
    EXPECT_TRUE(gone);
}

} // namespace
