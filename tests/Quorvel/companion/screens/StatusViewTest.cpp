/*
 * Drives a real StatusView with chosen inputs and checks what it shows: by its child widgets, by
 * pixels of a grabbed image and, for the tip, by window geometry. The fixture supplies the toasts
 * and a repair pass that stays blocked until the test releases it, so the state during a repair
 * can be observed. In each test the inputs are set and the screen is grabbed before the widgets
 * are examined.
 */
#include "Quorvel/companion/screens/StatusView.h"

#include "Quorvel/companion/screens/StatusActions.h"
#include "platform/defaults/UserDefaults.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Toasts.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"
#include "tests/testkit/TestEnvironment.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <future>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Seven checks are set to pass through one list of pointers. The other two providers keep their
// default state, as one passing provider is enough for a ready screen.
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

// findChildren searches the whole tree, so buttons nested in cards and panels are included, and
// hidden ones too.
QStringList buttonTitles(const QWidget &root)
{
    QStringList titles;
    for (auto *button : root.findChildren<AppButton *>())
        titles << button->text();
    return titles;
}

// The promise must be declared before the future taken from it, since members are initialised in
// order of declaration. The future is shared so that it can be waited on more than once.
class StatusViewTest : public ::testing::Test {
protected:
    ToastCenter toasts;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int rechecks = 0;

    StatusServices services()
    {
        StatusServices s;
        // The pass waits for release.set_value(), which a test calls only after its click has
        // returned. It therefore must not run inside the click, or the test would hang there.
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
    // The actions are declared before the view, which is given a reference to them, so they are
    // destroyed after it.
    StatusActions actions(toasts, services());
    StatusView view(actions, [this] { ++rechecks; }, {});
    view.setInputs(allReady());
    const QImage image = grabScreen(view, "status-ready");
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(view.findChildren<QWidget *>("RemedyPanel").size(), 0);
    EXPECT_TRUE(buttonTitles(view).contains("Open Final Cut Pro"));
    // Five cards in a row leave four gaps, with one connector in each.
    EXPECT_EQ(view.findChildren<QWidget *>("ChainConnector").size(), 4);
    EXPECT_EQ(view.findChildren<QWidget *>("StatusHealthCard").size(), 5);

    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "Refresh")
            button->click();
    EXPECT_EQ(rechecks, 1);
}

// The hero's shadow (black at 18 %, blur 14, 4 down) reaches well past its lower edge onto the page.
TEST_F(StatusViewTest, TheHeroCastsItsSoftShadowOntoThePage)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    view.setInputs(allReady());
    const QImage image = grabScreen(view, "status-ready-shadow");
    auto *hero = view.findChild<QWidget *>("OverviewHero");
    ASSERT_NE(hero, nullptr);
    const QRect box(hero->mapTo(&view, QPoint(0, 0)), hero->size());
    // The image is in device pixels while widget positions are in logical points, so a position is
    // multiplied by the ratio before it is read. At a ratio of 2 the point (100, 50) is read at
    // pixel (200, 100).
    const double ratio = image.devicePixelRatio();
    const auto lightness = [&](QPoint at) { return image.pixelColor((QPointF(at) * ratio).toPoint()).lightness(); };
    // The reference is taken 10 points above the bottom of the page, in the hero's centre column,
    // so both samples differ only in height.
    const int ground = lightness({box.center().x(), view.height() - 10});
    for (int below : {2, 6, 10})
        EXPECT_LT(lightness({box.center().x(), box.bottom() + below}), ground) << below << " points below the hero";
}

// The hero's tint fades from its leading edge to clear at its centre, so past the centre the page
// itself shows, with no plate of its own and no shadow under it.
TEST_F(StatusViewTest, TheHeroShowsThePagePastItsCentre)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    view.setInputs(allReady());
    const QImage image = grabScreen(view, "status-ready-clear");
    auto *hero = view.findChild<QWidget *>("OverviewHero");
    ASSERT_NE(hero, nullptr);
    const QRect box(hero->mapTo(&view, QPoint(0, 0)), hero->size());
    const double ratio = image.devicePixelRatio();
    const auto pixel = [&](QPoint at) { return image.pixelColor((QPointF(at) * ratio).toPoint()).rgb(); };
    const QRgb page = pixel({box.center().x(), view.height() - 10});
    // Three quarters of the width lies halfway between the hero's centre and its trailing edge.
    // The samples stand 6 points inside the upper and lower edges, so they test the hero's own
    // area and not the page around it.
    for (const QPoint at : {QPoint(box.left() + box.width() * 3 / 4, box.top() + 6),
                            QPoint(box.left() + box.width() * 3 / 4, box.bottom() - 6)})
        EXPECT_EQ(QColor(pixel(at)).name(), QColor(page).name()) << at.x() << "," << at.y();
}

// The readiness tip opens below the page's header, so it stays inside the window it explains.
TEST_F(StatusViewTest, TheReadyTipOpensBelowTheHeaderInsideTheWindow)
{
    // A first launch: a tips store no earlier page has closed the tip in.
    ScratchDir scratch;
    ManagerTips tips(std::make_shared<UserDefaults>("tips", scratch.path()));
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {}, nullptr, &tips);
    view.setInputs(allReady());
    view.move(0, 0);
    grabScreen(view, "status-tip");
    QWidget *tip = nullptr;
    // The tip is a top-level window of its own, so it is looked up by object name among the
    // application's windows.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == "tip:StatusReadyTip" && window->isVisible())
            tip = window;
    ASSERT_NE(tip, nullptr) << "the tip shows on a first launch";
    auto *header = view.findChild<PageHeader *>();
    ASSERT_NE(header, nullptr);
    // Just below the header, its arrow's tip at the header's edge: on a real display the page's
    // layout and the server's answers come after the show, and the tip follows them.
    const auto headerBottom = [&] { return header->mapToGlobal(QPoint(0, header->height())).y(); };
    // The tip's top may lie from 0 to 39 points below the header's bottom edge. The header is
    // measured anew on each call because the layout may still move it.
    const auto belowTheHeader = [&](const QRect &shown) { return shown.top() >= headerBottom() && shown.top() < headerBottom() + 40; };
    EXPECT_TRUE(processEventsUntil([&] { return belowTheHeader(tip->geometry()); }, std::chrono::seconds(5)))
        << "the tip at " << tip->geometry().top() << ", the header's bottom at " << headerBottom();
    const QRect page(view.mapToGlobal(QPoint(0, 0)), view.size());
    EXPECT_TRUE(page.contains(tip->geometry())) << "the tip lies inside the window";

    // What the X server itself says of the tip's window, where this runs on one.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // Without an X server or xdotool there is nothing further to ask, and the checks above stand
    // on their own.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || xdotool.isEmpty())
        return;
    QProcess query;
    // The search finds the window by its title, and the shell form prints the geometry as one
    // NAME=value pair per line.
    query.start(xdotool, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Is Quorvel ready\\?$"),
                          QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
    ASSERT_TRUE(query.waitForFinished(10000));
    const QString answer = QString::fromUtf8(query.readAllStandardOutput());
    // The multiline option lets ^ and $ match at each line of the answer, and the optional minus
    // accepts a window above the screen's origin.
    const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("^Y=(-?\\d+)$"), QRegularExpression::MultilineOption).match(answer);
    ASSERT_TRUE(y.hasMatch()) << answer.toStdString();
    // Only the top edge matters to the check, so the other values of the rectangle are
    // placeholders.
    EXPECT_TRUE(belowTheHeader(QRect(0, y.captured(1).toInt(), 1, 1))) << answer.toStdString();
}

TEST_F(StatusViewTest, MissingFinalCutDimsTheChainAndOffersTheAppStore)
{
    StatusActions actions(toasts, services());
    StatusView view(actions, {}, {});
    StatusInputs in = allReady();
    in.finalCut.finalCutInstalled = CheckState::fail;
    view.setInputs(in);
    grabScreen(view, "status-final-cut-missing");

    // The extension, agent and permission cards are blocked by the missing app and drawn at half
    // opacity. The Final Cut Pro card itself and the subscription card stay out of the count.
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

    // Both pointers are used again after the repair, so the test relies on the view keeping the
    // same button objects while it runs.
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
    // The end of the repair reaches the actions through the event loop, so events must be
    // processed before the buttons can be enabled again.
    ASSERT_TRUE(processEventsUntil([&] { return !actions.isRepairing(); }));
    EXPECT_TRUE(autoFix->isEnabled());
    EXPECT_TRUE(support->isEnabled());
}
