#include "Quorvel/companion/screens/StatusView.h"

#include "Quorvel/companion/screens/StatusActions.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Toasts.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QGraphicsOpacityEffect>
#include <gtest/gtest.h>

#include <future>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

StatusInputs allReady()
{
    StatusInputs in;
    for (CheckState *state : {&in.finalCut.finalCutInstalled, &in.finalCut.extensionPackaged,
                              &in.finalCut.extensionElected, &in.finalCut.brokerRegistration,
                              &in.finalCut.brokerReachable, &in.finalCut.accessibilityTrusted, &in.quorvel})
        *state = CheckState::pass;
    in.signIn = QuorvelWorkflowAuthModel::State::Case::authenticated;
    return in;
}

QStringList buttonTitles(const QWidget &root)
{
    QStringList titles;
    for (auto *button : root.findChildren<AppButton *>())
        titles << button->text();
    return titles;
}

class StatusViewTest : public ::testing::Test {
protected:
    ToastCenter toasts;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int rechecks = 0;

    StatusServices services()
    {
        StatusServices s;
        s.repairPass = [this] {
            released.wait();
            return FinalCutRepairReport{};
        };
        return s;
    }
};

} // namespace

TEST_F(StatusViewTest, AllReadyShowsTheGreenHeroAndNoRemedy)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, [this] { ++rechecks; }, {});
    view.setInputs(allReady());
    const QImage image = grabScreen(view, "status-ready");
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(view.findChildren<QWidget *>("RemedyPanel").size(), 0);
    EXPECT_TRUE(buttonTitles(view).contains("Open Final Cut Pro"));
    EXPECT_EQ(view.findChildren<QWidget *>("ChainConnector").size(), 4);
    EXPECT_EQ(view.findChildren<QWidget *>("StatusHealthCard").size(), 5);

    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "Refresh")
            button->click();
    EXPECT_EQ(rechecks, 1);
}

// The readiness tip opens below the page's header, so it stays inside the window it explains.
TEST_F(StatusViewTest, TheReadyTipOpensBelowTheHeaderInsideTheWindow)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    view.setInputs(allReady());
    view.move(0, 0);
    grabScreen(view, "status-tip");
    QWidget *tip = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == "tip:StatusReadyTip" && window->isVisible())
            tip = window;
    ASSERT_NE(tip, nullptr) << "the tip shows on a first launch";
    const QRect page(view.mapToGlobal(QPoint(0, 0)), view.size());
    EXPECT_TRUE(page.contains(tip->geometry())) << "the tip lies inside the window";
    auto *header = view.findChild<PageHeader *>();
    ASSERT_NE(header, nullptr);
    EXPECT_GT(tip->geometry().top(), header->mapToGlobal(QPoint(0, header->height())).y()) << "below the header";
}

TEST_F(StatusViewTest, MissingFinalCutDimsTheChainAndOffersTheAppStore)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    StatusInputs in = allReady();
    in.finalCut.finalCutInstalled = CheckState::fail;
    view.setInputs(in);
    grabScreen(view, "status-final-cut-missing");

    int dimmed = 0;
    for (auto *card : view.findChildren<QWidget *>("StatusHealthCard"))
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()))
            dimmed += effect->opacity() == 0.5 ? 1 : 0;
    EXPECT_EQ(dimmed, 3);
    const QStringList titles = buttonTitles(view);
    EXPECT_TRUE(titles.contains("Get with Creator Studio"));
    EXPECT_TRUE(titles.contains("Buy a license"));
    EXPECT_FALSE(titles.contains("Open Final Cut Pro"));
}

TEST_F(StatusViewTest, RemedyButtonsWaitWhileARepairRuns)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    StatusInputs in = allReady();
    in.finalCut.brokerReachable = CheckState::fail;
    view.setInputs(in);
    grabScreen(view, "status-agent-attention");

    AppButton *autoFix = nullptr;
    AppButton *support = nullptr;
    for (auto *button : view.findChildren<AppButton *>()) {
        if (button->text() == "Auto-fix")
            autoFix = button;
        if (button->text() == "Contact support")
            support = button;
    }
    ASSERT_TRUE(autoFix && support);
    autoFix->click();
    EXPECT_FALSE(autoFix->isEnabled());
    EXPECT_FALSE(support->isEnabled());
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !actions.isRepairing(); }));
    EXPECT_TRUE(autoFix->isEnabled());
    EXPECT_TRUE(support->isEnabled());
}
