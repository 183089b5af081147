/*
 * Drives the companion's window shell from outside, from a single root view on a test fixture up
 * to a complete application, and watches the results through refresh counters, selections, widgets
 * and stored defaults. Several tests set an environment variable first, because its presence makes
 * the application and root view hold back background work; the last test leaves it unset to see
 * that work happen. Callbacks handed to the application record update probes and onboardings. Work
 * that finishes through the event loop is awaited with processEventsUntil, while fades move by a
 * manual clock, so their opacity can be checked at exact times.
 */
#include "Quorvel/companion/finalcut/QuorvelFinalCutShare.h"
#include "Quorvel/companion/shell/DetailView.h"
#include "Quorvel/companion/shell/ManagerUpdateRequestListener.h"
#include "Quorvel/companion/shell/QuorvelApp.h"
#include "Quorvel/companion/shell/RootView.h"
#include "Quorvel/companion/shell/SidebarList.h"
#include "Quorvel/companion/shell/SidebarRows.h"
#include "Quorvel/companion/state/AppState.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/foundation/ManualClock.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/Quorvel/companion/shell/ShellFixture.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using State = QuorvelWorkflowAuthModel::State;
using Page = NavItem::Page;

TEST(RootViewTest, SignInChangesMoveTheHostedAgent)
{
    // The environment variable the other tests set is not set here, so an authenticated state is
    // free to refresh the agents.
    ShellFixture fixture;
    AppState &app = *fixture.app;
    RootView root(app);
    struct Case {
        const char *name;
        State state;
        // An empty value skips the check below.
        std::optional<CheckState> quorvel; // the refresh's own session check decides after it
        bool refreshes;
    } cases[] = {
        {"authenticated", State::authenticated("ada@example.com"), std::nullopt, true},
        {"failed", State::failed("The sign-in page was closed."), CheckState::warn, false},
        {"signing in", State::signingIn("Google"), CheckState::warn, false},
        {"checking", State::checking(), CheckState::warn, false},
        {"expired", State::expired(std::nullopt), CheckState::fail, false},
        {"missing", State::missing(), CheckState::fail, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing over the rows, so each row compares with its own starting
        // value: the first must end at before + 1, the others exactly at before.
        const quint64 before = app.agents().refreshGeneration();
        root.handleSignInStateChange(c.state);
        if (c.quorvel) {
            EXPECT_EQ(app.agents().quorvel, *c.quorvel);
        }
        EXPECT_EQ(app.agents().refreshGeneration(), before + (c.refreshes ? 1 : 0));
    }
    // Reads the text left by the last row, so a row added after "missing" may change what this
    // line sees.
    EXPECT_EQ(app.agents().quorvelDetail, AgentConfigurationState::signedOutText);
}

TEST(RootViewTest, BecomingActiveRefreshesTheSignInAndAgentsOnly)
{
    ShellFixture fixture;
    AppState &app = *fixture.app;
    RootView root(app);
    // Going inactive must leave the counter at 0, so the 1 seen below can come only from becoming
    // active.
    root.handleScenePhaseChange(Qt::ApplicationInactive);
    EXPECT_EQ(app.agents().refreshGeneration(), 0u);
    root.handleScenePhaseChange(Qt::ApplicationActive);
    EXPECT_EQ(app.agents().refreshGeneration(), 1u);
    EXPECT_EQ(app.fcp().refreshGeneration(), 0u) << "the Final Cut checks wait for the next appearance";
}

TEST(RootViewTest, AppearingUnderTestsRefreshesFinalCutAndWorkspacesButNotTheAgents)
{
    // Set before the fixture and the root view exist, and restored after both are gone, since
    // locals are destroyed in reverse order.
    ScopedEnvironment underTests("XCTestBundlePath", "/tmp/Tests.xctest");
    ShellFixture fixture;
    AppState &app = *fixture.app;
    RootView root(app);
    runTask(root.refreshOnAppear());
    EXPECT_EQ(app.fcp().refreshGeneration(), 1u);
    EXPECT_EQ(app.fcp().finalCutInstalled, CheckState::fail);
    // Still 0 although the Final Cut counter moved in the same call: only the agents' share of the
    // work is held back.
    EXPECT_EQ(app.agents().refreshGeneration(), 0u);
    EXPECT_FALSE(app.fcp().isRepairing());
    ASSERT_TRUE(app.workflowAuth().presentationAnchorProvider);
    // The same state raises the counter by one in SignInChangesMoveTheHostedAgent; with the
    // variable set it must stay at 0.
    root.handleSignInStateChange(State::authenticated("ada@example.com"));
    EXPECT_EQ(app.agents().refreshGeneration(), 0u);
}

TEST(UpdateRequestListenerTest, OneRegistrationOneProbePerRequest)
{
    // Declared before the listener, whose callback holds a reference to it, so the list outlives
    // the listener.
    QStringList probes;
    ManagerUpdateRequestListener listener([&](const QString &source) { probes << source; });
    listener.start();
    // The second start must change nothing. With two registrations, the two requests below could
    // bring four probes instead of two.
    listener.start();
    EXPECT_TRUE(listener.isStarted());
    DistributedNotificationCenter::post(QString::fromLatin1(ManagerUpdateRequestListener::notificationName));
    ASSERT_TRUE(processEventsUntil([&] { return !probes.isEmpty(); }));
    // A second registration would show as a second probe for the same request.
    DistributedNotificationCenter::post(QString::fromLatin1(ManagerUpdateRequestListener::notificationName));
    ASSERT_TRUE(processEventsUntil([&] { return probes.size() >= 2; }));
    // The wait above stops as soon as two probes are in; one more pass lets a surplus one arrive
    // before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(probes, (QStringList{"Final Cut extension panel", "Final Cut extension panel"}));
}

TEST(QuorvelAppTest, UnderTestsTheWindowOpensWithoutBackgroundServices)
{
    ScopedEnvironment underTests("XCTestConfigurationFilePath", "/tmp/x.xctestconfiguration");
    QStringList probes;
    int onboardings = 0;
    QuorvelApp application({[&](const QString &source) { probes << source; }, [&] { ++onboardings; }});
    // Gives work queued by the constructor its chance to run; without this pass, the empty list
    // and the zero count would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(probes.isEmpty());
    EXPECT_EQ(onboardings, 0);
    EXPECT_FALSE(application.updateRequestListener().isStarted());
    const auto defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults->boolValue("ApplePersistenceIgnoreState"));
    // Comparing the stored object asks for an explicit false under the key, not merely for the
    // absence of a true.
    EXPECT_EQ(defaults->object("NSQuitAlwaysKeepsWindows"), nlohmann::json(false));

    QMainWindow &window = application.mainWindow();
    ASSERT_TRUE(qobject_cast<RootView *>(window.centralWidget()));
    // Holds only while no frame is stored under the window's autosave name, which is why tests
    // that show the window remove that key afterwards.
    EXPECT_EQ(window.size(), QSize(1340, 880));
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(1060, 680));

    // ⌘1 to ⌘4 (Ctrl here) go to the overview pages, also from a workspace.
    AppState &app = application.app();
    // Starting on a workspace makes the first trigger, home, a real change of selection.
    app.setSelection(NavItem::workspace("notes"));
    const QList<QAction *> go = application.goMenu()->actions();
    ASSERT_EQ(go.size(), 4);
    const Page pages[] = {Page::home, Page::status, Page::agents, Page::activity};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The digit key codes are consecutive, so i = 2 gives Key_3, which must lead to pages[2],
        // the agents page.
        EXPECT_EQ(go.at(i)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        go.at(i)->trigger();
        EXPECT_EQ(app.selection(), NavItem::of(pages[i]));
    }
}

// The main window keeps its frame under its name: the next launch opens it where and as large
// as the user left it.
TEST(QuorvelAppTest, TheMainWindowOpensWhereTheUserLeftIt)
{
    ScopedEnvironment underTests("XCTestConfigurationFilePath", "/tmp/x.xctestconfiguration");
    const QString key = QStringLiteral("NSWindow Frame ") + QString::fromLatin1(QuorvelApp::mainWindowAutosaveName);
    // A frame left by an earlier run would otherwise be what the first window opens with.
    UserDefaults::standard()->remove(key);
    // Runs even when an ASSERT leaves the test early, and after "next" is destroyed, because it is
    // declared before it.
    const auto forget = qScopeGuard([&] { UserDefaults::standard()->remove(key); });
    {
        QuorvelApp first({[](const QString &) {}, [] {}});
        first.show();
        first.mainWindow().move(345, 256);
        first.mainWindow().resize(1400, 900);
        // The stored text is x, y, width and height parted by spaces. The first application must
        // not close until both the move and the resize have reached the defaults.
        ASSERT_TRUE(processEventsUntil([&] {
            return UserDefaults(UserDefaults::standardDomain()).string(key) == QStringLiteral("345 256 1400 900");
        }));
    }
    // This window is never shown, so the position and size checked below must already be restored
    // by the constructor.
    QuorvelApp next({[](const QString &) {}, [] {}});
    EXPECT_EQ(next.mainWindow().pos(), QPoint(345, 256));
    EXPECT_EQ(next.mainWindow().size(), QSize(1400, 900));
}

// The application closed just as a read of the account ends, while the home page still loads:
// the read's end, run as the page's work is stopped, rebuilds the account menu of a window that
// is still whole.
TEST(QuorvelAppTest, ClosedAsTheAccountIsReadItClosesWhole)
{
    ScopedEnvironment underTests("XCTestConfigurationFilePath", "/tmp/x.xctestconfiguration");
    const auto forget = qScopeGuard(
        [] { UserDefaults::standard()->remove(QStringLiteral("NSWindow Frame ") + QString::fromLatin1(QuorvelApp::mainWindowAutosaveName)); });
    // Held by pointer so that the test can choose the exact moment of destruction with reset().
    auto application = std::make_unique<QuorvelApp>(QuorvelApp::Services{[](const QString &) {}, [] {}});
    application->show();
    // Lets the read made at launch finish first, so that the refresh below is a separate one.
    ASSERT_TRUE(processEventsUntil([&] { return application->app().workflowAuth().state().kind != QuorvelWorkflowAuthModel::State::Case::checking; }));
    // Leaving home and coming back makes the selection really change, which starts the home page's
    // loading again.
    application->app().setSelection(NavItem::of(Page::agents));
    application->app().setSelection(NavItem::of(Page::home));
    application->app().workflowAuth().refresh();
    // Both reads have ended; their ends wait in this thread's queue, not yet run.
    ASSERT_TRUE(BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(30)));
    // No expectation follows: the test passes if destruction runs through while those queued ends
    // are handled.
    application.reset();
}

// The application shown on a manual clock with motion on, as the cross-fade tests watch it.
class CrossFadingApplication : public ::testing::Test {
protected:
    // The order of these members matters: the clock, the motion setting and the environment must
    // be in place before the application is constructed, and they outlast it because members are
    // destroyed in reverse order.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
    ScopedEffects motion{true};
    ScopedEnvironment underTests{"XCTestConfigurationFilePath", "/tmp/x.xctestconfiguration"};
    QuorvelApp application{{[](const QString &) {}, [] {}}};
    // Both pointers lead into the application's widget tree; they are not owned here and are
    // filled in by SetUp.
    RootView *root = nullptr;
    DetailView *detail = nullptr;

    void SetUp() override
    {
        application.show();
        // The unchecked cast relies on the central widget being a RootView, which
        // UnderTestsTheWindowOpensWithoutBackgroundServices verifies.
        root = static_cast<RootView *>(application.mainWindow().centralWidget());
        detail = root->detail();
    }
    // The window kept its frame while shown; the next test opens at the default one.
    void TearDown() override
    {
        UserDefaults::standard()->remove(QStringLiteral("NSWindow Frame ") + QString::fromLatin1(QuorvelApp::mainWindowAutosaveName));
    }
};

TEST_F(CrossFadingApplication, TheGoMenuCrossFadesToItsPageWithTheGentleSpring)
{
    ASSERT_TRUE(processEventsUntil([&] { return detail->page() && detail->page()->isVisible(); }));
    // Taken before the trigger, because page() may afterwards return the incoming page rather than
    // the one that fades.
    const QRect pageArea = detail->page()->geometry();

    application.goMenu()->actions().at(2)->trigger();
    EXPECT_EQ(application.app().selection(), NavItem::of(Page::agents));
    LeavingPageFade *leaving = detail->leavingPage();
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving->geometry(), pageArea);
    EXPECT_TRUE(detail->childAt(pageArea.center()) != leaving) << "the fading picture takes no clicks";
    // Exactly 1, since the manual clock has not moved since the trigger.
    EXPECT_EQ(leaving->opacity(), 1);
    // Spring of response 0.45 s and damping 0.9: the old page fades as the curve says.
    const KitTiming gentle = KitTiming::from(Theme::Motion::gentle);
    // Here ms is the total time since the trigger, while each turn advances the clock by 100 ms.
    // The clamp covers a spring that overshoots: an eased fraction of 1.001 would give -0.001,
    // which counts as 0.
    for (const int ms : {100, 200, 300}) {
        clock->advance(std::chrono::milliseconds(100));
        EXPECT_NEAR(leaving->opacity(), std::clamp(1 - easedFraction(gentle, ms / 1000.0), 0.0, 1.0), 0.01) << ms;
    }
    // Two seconds outlast the fade, but the picture is removed through the event loop, so events
    // must run too. The pointer "leaving" is not used after this.
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(processEventsUntil([&] { return detail->leavingPage() == nullptr; }));

    // A selection made without an animation (at start, by the application itself) changes the page at once.
    application.app().setSelection(NavItem::of(Page::home));
    EXPECT_EQ(detail->leavingPage(), nullptr);
}

TEST_F(CrossFadingApplication, TheHomePageAndTheSidebarCrossFadeToTheirPagesAsTheGoMenuDoes)
{
    AppState &app = application.app();
    // Selects home without an animation, so the helper itself starts no fade; the result tells the
    // caller whether the page became visible.
    const auto showHome = [&] {
        app.setSelection(NavItem::of(Page::home));
        return processEventsUntil([&] { return detail->page() && detail->page()->isVisible(); });
    };
    // The banner is recognised only by being the widest visible button on the page, so a wider
    // button added there would be clicked instead. Returns null when no button is visible.
    const auto widestButton = [&]() -> QAbstractButton * {
        QAbstractButton *widest = nullptr;
        for (QAbstractButton *button : detail->page()->findChildren<QAbstractButton *>())
            if (button->isVisible() && (!widest || button->width() > widest->width()))
                widest = button;
        return widest;
    };
    const auto sidebarRow = [&](const QString &title) -> QWidget * {
        for (SidebarDestinationRow *row : root->sidebar()->rows())
            if (row->title() == title)
                return row;
        return nullptr;
    };
    struct Route {
        const char *name;
        // A function rather than a widget, so the lookup happens once home is on screen; a pointer
        // taken while building the table could belong to a page since replaced.
        std::function<QWidget *()> target;
        Page page;
    };
    const Route routes[] = {
        {"the home page's readiness banner", widestButton, Page::status},
        {"a sidebar row", [&] { return sidebarRow(QStringLiteral("Activity")); }, Page::activity},
    };
    const KitTiming gentle = KitTiming::from(Theme::Motion::gentle);
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(showHome());
        // The previous route stopped 200 ms into its fade. Finishing leftovers here ensures that
        // the leaving page found after the click was made by that click.
        clock->advance(std::chrono::seconds(2));
        ASSERT_TRUE(processEventsUntil([&] { return detail->leavingPage() == nullptr; }));
        QWidget *target = route.target();
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        EXPECT_EQ(app.selection(), NavItem::of(route.page));
        LeavingPageFade *leaving = detail->leavingPage();
        ASSERT_NE(leaving, nullptr) << "the home page fades out over the new one";
        clock->advance(std::chrono::milliseconds(200));
        EXPECT_NEAR(leaving->opacity(), std::clamp(1 - easedFraction(gentle, 0.2), 0.0, 1.0), 0.01);
    }
}

TEST_F(CrossFadingApplication, TheViewMenuShowsAndHidesTheSidebarAndTheToolbar)
{
    QMenu *view = nullptr;
    for (QAction *menu : application.mainWindow().menuBar()->actions())
        if (menu->text() == QStringLiteral("View"))
            view = menu->menu();
    ASSERT_NE(view, nullptr);
    const struct {
        const char *name;
        QString title;
        QKeySequence shortcut;
        // The widget whose visibility the command must switch. It can be visible only because
        // SetUp has shown the window.
        QWidget *shown;
    } cases[] = {
        {"sidebar", QStringLiteral("Show Sidebar"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), root->sidebar()},
        {"toolbar", QStringLiteral("Show Toolbar"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), detail->toolbar()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QAction *command = nullptr;
        for (QAction *action : view->actions())
            if (action->text() == c.title)
                command = action;
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->shortcut(), c.shortcut);
        // Both start checked and visible, so the first trigger hides and the second brings back,
        // leaving the window as it was for the next row.
        EXPECT_TRUE(command->isCheckable() && command->isChecked());
        EXPECT_TRUE(c.shown->isVisible());
        command->trigger();
        EXPECT_FALSE(c.shown->isVisible());
        command->trigger();
        EXPECT_TRUE(c.shown->isVisible());
    }
}

TEST(QuorvelAppTest, OutsideTestsTheApplicationOffersItsServicesWhileItRuns)
{
    const QUrl callback(QStringLiteral("quorvel://auth/callback?state=unknown"));
    QStringList probes;
    int onboardings = 0;
    {
        // The inner scope ends the application before the last check, which needs it gone. No test
        // variable is set, so its launch services run.
        QuorvelApp application({[&](const QString &source) { probes << source; }, [&] { ++onboardings; }});
        // The launch probe is awaited through the event loop; the comparison after it then demands
        // that it is the only one.
        ASSERT_TRUE(processEventsUntil([&] { return !probes.isEmpty(); }));
        EXPECT_EQ(probes, QStringList{"manager launch"});
        EXPECT_EQ(onboardings, 1);
        ASSERT_NE(application.shareService(), nullptr);
        // Final Cut's share request reaches the running application.
        auto connection = XpcConnection::connectToService(QString::fromLatin1(QuorvelFinalCutShareService::serviceName));
        connection->setRemoteObjectInterface({"QuorvelScripting", {XpcMethod{"handleEvent:withReply:", {XpcArgumentKind::data},
                                                                              QList<XpcArgumentKind>{XpcArgumentKind::data}}}});
        connection->resume();
        const XpcReply reply = runTask(connection->callAsync(
            "handleEvent:withReply:", {QByteArray(R"({"event": "make", "ObjectClass": 1634952564, "KeyDictionary": {"name": "Cut"}})")}));
        // Closed before the assertion below, which would leave the test on failure and skip it.
        connection->invalidate();
        ASSERT_TRUE(reply.succeeded());
        EXPECT_TRUE(std::get<QByteArray>(reply.arguments.value(0)).contains(R"("index")"));
        // So does a "quorvel://" address that a second start of the program hands on.
        EXPECT_TRUE(URLSchemeRelay::forward(callback));
    }
    EXPECT_FALSE(URLSchemeRelay::forward(callback, 500)) << "nothing listens once the application has gone";
}
