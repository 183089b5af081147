#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The toast on a plain page whose main area starts 40 points down, over a real store; its times
// pass on a clock the test moves.
class EditorPageToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.resize(800, 600);
        page.show();
        QCoreApplication::processEvents();
    }

    SteppedClock clock;
    EditorStore store;
    QWidget page;
    int placements = 0;
    EditorPageToast toast{page, store, [] { return QRect(0, 40, 800, 560); }, [this] { ++placements; }};
};

// The bubble itself on the page, without the room its shadow takes round it.
QRect bubbleOnPage(const ToastView *view) { return view->bubbleRect().toRect().translated(view->pos()); }

TEST_F(EditorPageToastTest, TheNewestWinsItsWholeTimeAndSitsCentredBelowTheMainAreasTop)
{
    toast.present(QStringLiteral("First"), 2.5);
    clock.advance(std::chrono::milliseconds(1000));
    toast.present(QStringLiteral("Second"), 2.5);
    ASSERT_TRUE(toast.view());
    EXPECT_EQ(toast.view()->message(), QStringLiteral("Second"));
    const QRect shown = bubbleOnPage(toast.view());
    EXPECT_EQ(shown.top(), 56) << "16 below the main area's top";
    EXPECT_LE(std::abs(shown.center().x() - 400), 1);
    EXPECT_GT(placements, 0);
    clock.advance(std::chrono::milliseconds(2000)); // past the first one's time, not the second's
    EXPECT_TRUE(toast.isShown());
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(toast.isShown());
    EXPECT_FALSE(toast.view());

    // No time keeps it until it is cleared; a spinner leads it while the project's YAML applies.
    store.setApplyingYAML(true);
    toast.present(QStringLiteral("Synchronizing timeline..."), 0);
    clock.advance(std::chrono::milliseconds(60000));
    ASSERT_TRUE(toast.view());
    QWidget *spinner = toast.view()->findChild<QWidget *>(QStringLiteral("EditorToastProgress"));
    ASSERT_TRUE(spinner);
    {
        // Its spokes are the platform's neutral grey on the dark bubble, not a tinted ink.
        toast.view()->setPresence(1);
        const QImage shown = toast.view()->grab().toImage();
        int inked = 0, tinted = 0;
        for (int y = spinner->y(); y < spinner->y() + spinner->height(); ++y)
            for (int x = spinner->x(); x < spinner->x() + spinner->width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.lightness() < 60)
                    continue;
                ++inked;
                tinted += c.blue() - c.red() > 8;
            }
        EXPECT_GT(inked, 5);
        EXPECT_EQ(tinted, 0);
    }
    toast.clear();
    EXPECT_FALSE(toast.view());
    EXPECT_TRUE(toast.message().isEmpty());
}

// The toast comes down from above the main area's top while it fades in and goes back up
// fading out; a replacement stands at its place at once.
TEST_F(EditorPageToastTest, ItComesDownFadingInAndLeavesTheSameWay)
{
    const ScopedEffects effects(true);
    toast.present(QStringLiteral("Clip Mode"), 2.5);
    ToastView *entering = toast.view();
    ASSERT_TRUE(entering);
    EXPECT_EQ(entering->presence(), 0);
    const int height = bubbleOnPage(entering).height();
    EXPECT_EQ(bubbleOnPage(entering).top(), 56 - 16 - height) << "just above the main area at first";
    clock.advance(std::chrono::milliseconds(175));
    EXPECT_NEAR(entering->presence(), 0.5, 0.01);
    ASSERT_TRUE(processEventsUntil([&] { return bubbleOnPage(entering).top() == 56 - int(std::lround((16 + height) / 2.0)); },
                                   std::chrono::seconds(2)));
    clock.advance(std::chrono::milliseconds(175));
    ASSERT_TRUE(processEventsUntil([&] { return bubbleOnPage(entering).top() == 56; }, std::chrono::seconds(2)));
    EXPECT_EQ(entering->presence(), 1);

    toast.present(QStringLiteral("Retime Mode"), 1);
    ASSERT_TRUE(toast.view());
    EXPECT_EQ(toast.view()->presence(), 1) << "replaced without a transition";
    EXPECT_EQ(bubbleOnPage(toast.view()).top(), 56);

    const QPointer<ToastView> leaving = toast.view();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(toast.isShown());
    EXPECT_FALSE(toast.view());
    ASSERT_EQ(toast.leavingView(), leaving.data()) << "still on its way out";
    clock.advance(std::chrono::milliseconds(175));
    ASSERT_TRUE(processEventsUntil([&] { return bubbleOnPage(leaving).top() < 56; }, std::chrono::seconds(2)));
    EXPECT_GT(leaving->presence(), 0);
    EXPECT_LT(leaving->presence(), 1);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return leaving.isNull(); }, std::chrono::seconds(2)));
}

TEST_F(EditorPageToastTest, TheStoresRequestIsShownAndTakenOnTheNextTurn)
{
    store.toasts().show(QStringLiteral("Refused"), 2.5);
    toast.showStoreRequest();
    EXPECT_EQ(toast.message(), QStringLiteral("Refused"));
    ASSERT_TRUE(store.toasts().request());
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.toasts().request());
    // Without a request nothing changes.
    toast.present(QStringLiteral("Other"), 0);
    toast.showStoreRequest();
    EXPECT_EQ(toast.message(), QStringLiteral("Other"));
}

} // namespace
} // namespace quorvel::testing
