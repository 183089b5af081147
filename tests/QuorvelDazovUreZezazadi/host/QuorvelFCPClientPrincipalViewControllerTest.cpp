/*
 * Runs the panel's principal view controller as a real widget against a fake agent, with its
 * surroundings replaced by the Environment the fixture builds. Tests show, hide, load or destroy
 * the controller and then look at the agent's calls, the model, or what the doubles recorded.
 * Answers and activation arrive through the event loop, so expected effects are waited for, and
 * unwanted ones are ruled out after a short spell of event processing. The sign-in session is a
 * file shared beyond one controller; tests that need it write it before the controller reads it,
 * and TearDown removes it.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatView.h"
#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPRenameChatAlert.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/ManualClock.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FinalCutIdentifiers.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "tests/QuorvelDazovUreZezazadi/host/HostTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QScreen>
#include <QScopeGuard>
#include <QStandardPaths>

#include <mutex>

std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // The platform must be chosen before the application object is built. A value already set by
    // whoever runs the tests is kept, and a QApplication is needed because these tests create
    // widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

namespace quorvel {
namespace {

using testing::processEventsUntil;
using AuthState = QuorvelWorkflowAuthModel::State;

// Stands in for the manager application: running and location are what the controller is told, and
// launched records the locations it asked to start.
struct ManagerDouble {
    bool running = false;
    std::optional<QString> location;
    QStringList launched;
};

class PrincipalViewControllerTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so they read its fields at the time of the call, and a
    // test can change them after the controller is built. The host state path names a file that is
    // not created here, so the sensor has no host to read.
    QuorvelFCPClientPrincipalViewController::Environment environment()
    {
        QuorvelFCPClientPrincipalViewController::Environment environment;
        environment.machServiceName = agent.name;
        environment.hostStatePath = scratch.filePath("no-host.json");
        environment.clock = clock;
        environment.isManagerRunning = [this] { return manager.running; };
        environment.managerLocation = [this] { return manager.location; };
        environment.launchManagerInBackground = [this](const QString &location) { manager.launched.append(location); };
        environment.runningBundleIdentifiers = [this] { return runningApplications; };
        environment.activateApplication = [this](const QString &identifier) { activated.append(identifier); };
        return environment;
    }
    // The session file lies outside the scratch folder, so without this the next test could begin
    // already signed in.
    void TearDown() override { QFile::remove(QuorvelWorkflowAuthStore::sessionFileURL()); }

    static void storeSession(const QString &email, const QString &accessToken)
    {
        testing::storeSession(email, accessToken);
    }
    std::size_t viewRequests() const { return agent.calls("viewRequest").size(); }

    testing::ScratchDir scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Arrangement requests are told apart by a key in their JSON and get a status text, which the
    // docking test later expects as the model's note. Other requests get a bare success.
    testing::FakeSocketBroker agent{[](const QByteArray &request) {
        if (request.contains("\"rightColumnWidth\""))
            return QByteArray(R"({"success":true,"statusText":"Arranged.","detailText":""})");
        return QByteArray("{\"success\":true}");
    }};
    ManagerDouble manager;
    QStringList runningApplications;
    QStringList activated;
};

TEST_F(PrincipalViewControllerTest, ShowingAndHidingDrivesTheSensorAndTheFullView)
{
    QuorvelFCPClientPrincipalViewController controller(environment());
    // The sensor is made when the view loads, not in the constructor, so it must still be null
    // here.
    EXPECT_EQ(controller.sensor(), nullptr);
    controller.model().setActiveWorkspacePath(scratch.path());  // the model asks for a view of a workspace only
    controller.show();
    ASSERT_NE(controller.sensor(), nullptr);
    EXPECT_TRUE(controller.sensor()->isRunning());
    // Once on load and once on appearance.
    ASSERT_TRUE(processEventsUntil([&] { return viewRequests() == 2; }));

    controller.hide();
    // Hiding both stops the heartbeat and drops a refresh that was still waiting. The hook below
    // can nevertheless schedule a new one while the panel is hidden.
    EXPECT_FALSE(controller.sensor()->isRunning());
    EXPECT_FALSE(controller.sensor()->hasPendingRefresh());
    controller.model().hostHooks().hostContextRefreshRequest()();  // the model's re-read request reaches the sensor
    EXPECT_TRUE(controller.sensor()->hasPendingRefresh());
    // Setting the flag by hand shows that the second show clears it and asks for a full view
    // again. The view is already loaded by then, so one request is added, not two.
    controller.model().setHasHydratedFirstView(true);
    controller.show();
    EXPECT_TRUE(controller.sensor()->isRunning());
    EXPECT_FALSE(controller.model().hasHydratedFirstView());
    ASSERT_TRUE(processEventsUntil([&] { return viewRequests() == 3; }));
}

TEST_F(PrincipalViewControllerTest, ClosedWhileItsFullViewsAreOutstandingLeavesNothingWaiting)
{
    // An agent that answers everything but the view requests, which wait for the test.
    testing::FakeSocketBroker slowAgent{[](const QByteArray &request) -> std::optional<QByteArray> {
        if (request.contains("{\"intent\":{\"viewRequest\""))
            return std::nullopt;
        return QByteArray("{\"success\":true}");
    }};
    // The sink writes into this list by reference, so the guard below uninstalls it before the
    // list is destroyed. The controller is declared later still, which means warnings from its
    // destruction are caught.
    QStringList scopeWarnings;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        if (category == QLatin1String("TaskScope"))
            scopeWarnings.append(message);
    });
    const auto restoreLog = qScopeGuard([] { LogSink::install({}); });
    auto closing = environment();
    closing.machServiceName = slowAgent.name;
    auto controller = std::make_unique<QuorvelFCPClientPrincipalViewController>(closing);
    // These pointers turn null when their objects are deleted, so they show that closing the panel
    // really destroyed the model and the chat view.
    const QPointer<QuorvelDazovUreZezazadiModel> model(&controller->model());
    controller->model().setActiveWorkspacePath(scratch.path());
    controller->show();
    const QPointer<QuorvelFinalCutChatView> chatView(controller->chatView());
    ASSERT_TRUE(processEventsUntil([&] { return slowAgent.calls("viewRequest").size() == 2; }));

    controller.reset();  // both full views still outstanding
    EXPECT_FALSE(model);
    EXPECT_FALSE(chatView);
    // The late answers reach no one; nothing of the panel runs again and no wait was left behind.
    for (auto call : slowAgent.calls("viewRequest"))
        call.reply({QByteArray("{\"success\":true}")});
    // The late answers are given 100 ms to arrive, so that a continuation still alive would have
    // the chance to send another request or log a warning.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(slowAgent.calls("viewRequest").size(), 2u);
    EXPECT_TRUE(scopeWarnings.isEmpty()) << scopeWarnings.join(u'\n').toStdString();
}

TEST_F(PrincipalViewControllerTest, UpdateCheckNotifiesARunningManagerOrLaunchesAnInstalledOne)
{
    int notified = 0;
    QObject context;
    auto observer = DistributedNotificationCenter::observe(QString(managerUpdateCheckNotification), &context,
                                                           [&] { ++notified; });
    QuorvelFCPClientPrincipalViewController controller(environment());

    manager.running = true;
    // A location is set even though the manager runs, so the empty launch list proves that a
    // running manager is notified and not started a second time.
    manager.location = QStringLiteral("/opt/Quorvel");
    controller.requestManagerUpdateCheck();
    ASSERT_TRUE(processEventsUntil([&] { return notified == 1; }));
    EXPECT_TRUE(manager.launched.isEmpty());

    manager.running = false;
    controller.requestManagerUpdateCheck();
    EXPECT_EQ(manager.launched, QStringList{QStringLiteral("/opt/Quorvel")});

    // Neither running nor installed, the manager can be neither notified nor launched, so both
    // counts must stay at one. The 50 ms let a wrongly sent notification arrive before the check.
    manager.location.reset();
    controller.requestManagerUpdateCheck();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(manager.launched.size(), 1);
}

TEST_F(PrincipalViewControllerTest, SessionIsReadOnLoadAndOnActivationAndFeedsTheTokenProvider)
{
    storeSession(QStringLiteral("ada@example.com"), QStringLiteral("token-1"));
    auto controller = std::make_unique<QuorvelFCPClientPrincipalViewController>(environment());
    QuorvelWorkflowAuthModel &auth = controller->model().workflowAuth();
    controller->show();
    // Showing a window activates the application a moment later, and that activation reads the
    // session as well: let it happen and finish before the state is set by hand below.
    ASSERT_TRUE(processEventsUntil([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(processEventsUntil(
        [&] { return !auth.isRefreshing() && auth.state() == AuthState::authenticated("ada@example.com"); }));
    // The provider is copied out of the model so that it can still be called after the controller
    // is gone. It must then give no token instead of reaching into the destroyed model.
    const auto provider = controller->model().hostHooks().accessTokenProvider();
    EXPECT_EQ(testing::runTask(provider()), std::optional<QString>(QStringLiteral("token-1")));

    // Only the application becoming active reads the session again.
    auth.setState(AuthState::missing());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(auth.state(), AuthState::missing());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(processEventsUntil([&] { return auth.state() == AuthState::authenticated("ada@example.com"); }));

    // Showing the panel again reads it too: a session the desktop application replaced shows.
    controller->hide();
    // The file is replaced while the panel is hidden, so the new address can reach the model only
    // by another read of the session.
    storeSession(QStringLiteral("grace@example.com"), QStringLiteral("token-2"));
    controller->show();
    ASSERT_TRUE(processEventsUntil([&] { return auth.state() == AuthState::authenticated("grace@example.com"); }));

    controller.reset();
    EXPECT_EQ(testing::runTask(provider()), std::nullopt);  // the model is gone
}

TEST_F(PrincipalViewControllerTest, SignInSheetAnchorsOnThePanelsWindowElseAVisibleWindow)
{
    QWidget host;
    // The host owns the panel as its parent, so the panel is created on the heap. Deleting it by
    // hand below also takes it out of the host's children.
    auto *controller = new QuorvelFCPClientPrincipalViewController(environment(), &host);
    host.show();
    // The provider is copied before the panel is deleted, because the later calls check how it
    // behaves without one.
    const auto anchor = controller->model().workflowAuth().presentationAnchorProvider;
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor(), &host);

    QWidget other;
    delete controller;  // the provider holds the panel weakly
    // With the host hidden and the other window not shown yet, no visible window is left and the
    // anchor is null. Showing the other window then makes it the fallback.
    host.hide();
    EXPECT_EQ(anchor(), nullptr);
    other.show();
    EXPECT_EQ(anchor(), &other);
}

TEST_F(PrincipalViewControllerTest, CompletedSignInBringsTheFirstRunningFinalCutForward)
{
    struct Row {
        const char *name;
        QStringList running;
        QStringList activated;
    };
    // In the second row the trial is listed first among the running applications, but the other
    // edition is activated: the controller's own order of editions decides, not the order in which
    // they are reported.
    const Row rows[] = {
        {"second edition only", {"com.apple.FinalCutApp"}, {"com.apple.FinalCutApp"}},
        {"editions in their order", {"com.apple.FinalCutTrial", "com.apple.FinalCut"}, {"com.apple.FinalCut"}},
        {"no Final Cut running", {"org.example.Other"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        runningApplications = row.running;
        activated.clear();
        QuorvelFCPClientPrincipalViewController controller(environment());
        // Loading the view is enough to install the sign-in callback; the panel need not be shown.
        controller.loadView();
        ASSERT_TRUE(controller.model().workflowAuth().didCompleteSignIn);
        controller.model().workflowAuth().didCompleteSignIn();
        EXPECT_EQ(activated, row.activated);
    }
}

TEST_F(PrincipalViewControllerTest, APanelClosedRightAfterASignInStillBringsFinalCutForward)
{
    // Final Cut's desktop entry in the isolated home, launched for real through gio: its program
    // takes a moment, then says it ran.
    const QString launched = scratch.filePath("launched.txt");
    const QString program = scratch.filePath("final-cut.sh");
    // The entry goes into the applications folder of the home, not into the scratch folder, so it
    // needs its own guard to remove it.
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
                          QStringLiteral("/com.apple.FinalCut.desktop");
    const auto removeEntry = qScopeGuard([&] { QFile::remove(entry); });
    const auto write = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // The pause of 0.2 s keeps the program running past the destruction of the controller. The
    // file it writes at the end is the proof that the launch was not cut short.
    write(program, "#!/bin/sh\nsleep 0.2\necho front > '" + launched.toUtf8() + "'\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    write(entry, "[Desktop Entry]\nType=Application\nName=Final Cut Pro\nExec=" + program.toUtf8() + "\n");
    // This lock guards the list of failures both in the sink and at the final check, so a message
    // logged from another thread cannot collide with the reading.
    std::mutex logged;
    QStringList failures;
    LogSink::install([&](LogSink::Level, const QString &, const QString &message) {
        const std::lock_guard lock(logged);
        if (message.startsWith(QLatin1String("Could not")) || message.contains(QLatin1String("ignored cancellation")))
            failures.append(message);
    });
    const auto restoreLog = qScopeGuard([] { LogSink::install({}); });

    runningApplications = {QStringLiteral("com.apple.FinalCut")};
    auto panel = environment();
    // An empty callback makes the controller use the desktop's launcher, where the other tests put
    // a recorder.
    panel.activateApplication = {}; // the desktop's own launcher
    auto controller = std::make_unique<QuorvelFCPClientPrincipalViewController>(panel);
    const QPointer<QWidget> gone(controller.get());
    controller->loadView();
    controller->model().workflowAuth().didCompleteSignIn();
    controller.reset(); // the launch is still under way
    EXPECT_TRUE(gone.isNull());
    // The size is checked, not mere existence, because the shell creates the file before echo has
    // written to it.
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo(launched).size() > 0; }, std::chrono::seconds(10)))
        << "Final Cut comes forward for the closed panel";
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300)); // the launcher's own end
    const std::lock_guard lock(logged);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST_F(PrincipalViewControllerTest, ThePanelStartsItsChatViewAndAsksForBothProvidersWithoutAToken)
{
    // Signed in, so the panel holds a token; the provider questions still go without it.
    storeSession(QStringLiteral("ada@example.com"), QStringLiteral("token-1"));
    QuorvelFCPClientPrincipalViewController controller(environment());
    EXPECT_EQ(controller.chatView(), nullptr); // made when the view loads
    controller.show();
    ASSERT_NE(controller.chatView(), nullptr);
    // The chat view must share the controller's model. With one of its own, it would show a
    // different state from the one the controller drives.
    EXPECT_EQ(&controller.chatView()->model(), &controller.model());
    EXPECT_TRUE(controller.chatView()->isVisible());
    // The two questions can arrive in either order, so the wait is for both before their envelopes
    // are decoded.
    ASSERT_TRUE(processEventsUntil([&] {
        return !agent.calls("chatGPTAuthStatus").empty() && !agent.calls("claudeCodeAvailabilityStatus").empty();
    }));
    for (const char *caseName : {"chatGPTAuthStatus", "claudeCodeAvailabilityStatus"}) {
        const auto envelope = coding::decodeJson<FCPIntentEnvelope>(agent.calls(caseName).front().requestData);
        EXPECT_EQ(envelope.intent.caseName(), QString::fromLatin1(caseName));
        EXPECT_FALSE(envelope.accessToken) << caseName;
    }
    // One question per provider is expected for one showing of the panel, so the exact counts
    // catch a second start of the chat view.
    EXPECT_EQ(agent.calls("chatGPTAuthStatus").size(), 1u);
    EXPECT_EQ(agent.calls("claudeCodeAvailabilityStatus").size(), 1u);
}

// The arrangement requests the agent received, in order.
std::vector<QuorvelFinalCutArrangeRightColumnRequest> arrangements(const testing::FakeSocketBroker &agent)
{
    // The requests are picked out by the same JSON key the fake agent uses to answer them, then
    // decoded. Since calls are walked by index, the result keeps the order of arrival.
    std::vector<QuorvelFinalCutArrangeRightColumnRequest> requests;
    for (std::size_t index = 0; index < agent.callCount(); ++index)
        if (const QByteArray data = agent.call(index).requestData; data.contains("\"rightColumnWidth\""))
            requests.push_back(coding::decodeJson<QuorvelFinalCutArrangeRightColumnRequest>(data));
    return requests;
}

TEST_F(PrincipalViewControllerTest, DockingAsksTheAgentForAColumnOnThePanelsDisplay)
{
    QuorvelFCPClientPrincipalViewController controller(environment());
    controller.resize(300, 400);
    controller.show();
    QuorvelDazovUreZezazadiModel &model = controller.model();
    model.docking().dockToRightSide();
    // The progress note is set before dockToRightSide returns; the agent's status text replaces it
    // once the answer has come through the event loop.
    EXPECT_EQ(model.lastActionNote(), QStringLiteral("Docking Quorvel to the right side of Final Cut."));
    ASSERT_TRUE(processEventsUntil([&] { return model.lastActionNote() == QStringLiteral("Arranged."); }));
    EXPECT_FALSE(model.isArrangingWindows());

    // The one display of the offscreen platform, with nothing reserved at its edges: the agent's
    // origin at its bottom left coincides with Qt's at its top left.
    const QRect screen = controller.screen()->geometry();
    // The expected frames hold only if the usable area is the whole screen, so this is asserted
    // first instead of letting the comparisons below fail without a clear reason.
    ASSERT_EQ(controller.screen()->availableGeometry(), screen);
    const double width = screen.width(), height = screen.height();
    const auto sent = arrangements(agent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].screenFrame, (QuorvelFinalCutWindowRect{0, 0, width, height}));
    EXPECT_EQ(sent[0].screenVisibleFrame, (QuorvelFinalCutWindowRect{0, 0, width, height}));
    // The two frames share the display without a gap. On a display 800 wide, Final Cut gets 0 to
    // 620 and the panel the last 180, whatever width the panel had before, here 300.
    EXPECT_EQ(sent[0].finalCutFrame, (QuorvelFinalCutWindowRect{0, 0, width - 180, height}));
    EXPECT_EQ(sent[0].extensionFrame, (QuorvelFinalCutWindowRect{width - 180, 0, 180, height}));
    EXPECT_EQ(sent[0].rightColumnWidth, 180);

    // Without a window for sign-in sheets, the application's key window stands in; without
    // either there is nothing to dock.
    model.workflowAuth().presentationAnchorProvider = [] { return static_cast<QObject *>(nullptr); };
    // The anchor provider already returns null, so clearing the active window removes the last
    // candidate and docking must end in an error.
    QApplication::setActiveWindow(nullptr);
    model.docking().dockToRightSide();
    EXPECT_EQ(model.lastActionNote(), QStringLiteral("Error: Could not find the Quorvel Final Cut window to resize."));
    QApplication::setActiveWindow(&controller);
    ASSERT_EQ(QApplication::activeWindow(), &controller);
    model.docking().dockToRightSide();
    EXPECT_EQ(model.lastActionNote(), QStringLiteral("Docking Quorvel to the right side of Final Cut."));
    // A total of two requests, with the failed attempt in between, also shows that the attempt
    // without a window sent nothing to the agent.
    ASSERT_TRUE(processEventsUntil([&] { return arrangements(agent).size() == 2 && !model.isArrangingWindows(); }));
    EXPECT_EQ(arrangements(agent)[1], sent[0]);
}

// Answers the next chat rename alert as a user does: reads it, types into its field and ends it
// with a button or a key.
struct RenameAnswer {
    std::optional<QString> typed;  // nothing: the field is left as it opened
    enum class Ending { renameButton, returnKey, cancelButton, escapeKey } ending;
};

// The alert's texts are copied while it is open, because the checks run after renameChat has
// returned and the alert has ended.
struct SeenAlert {
    QString message;
    QString informative;
    QString fieldText;
    QSize fieldSize;
    bool renameIsDefault = false;
    QString renameText;
    QString cancelText;
};

void answerNextRenameAlert(const RenameAnswer &answer, SeenAlert &seen)
{
    // renameChat does not return until the alert ends, so the answer must come from a timer
    // running inside the alert's own event loop. It is started before that call. The answer is
    // captured by value, but seen by reference, so it must outlive the alert.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, &seen] {
        auto *alert = qobject_cast<FCPRenameChatAlert *>(QApplication::activeModalWidget());
        // The timer keeps trying until the alert is on screen, as its sizes and texts are read
        // from the visible dialog.
        if (!alert || !alert->isVisible())
            return;
        // The timer is marked for deletion before the alert is ended, so one call of this helper
        // answers one alert and does not carry over to the next case.
        poll->deleteLater();
        seen = {alert->messageLabel()->text(),       alert->informativeLabel()->text(),
                alert->titleField()->text(),         alert->titleField()->size(),
                alert->confirmButton()->isDefault(), alert->confirmButton()->text(),
                alert->cancelButton()->text()};
        if (answer.typed) {
            // Selecting the text first makes the insertion replace the old title instead of adding
            // to it.
            alert->titleField()->selectAll();
            alert->titleField()->insert(*answer.typed);
        }
        // The key goes straight to the title field, so the result does not depend on which widget
        // the platform gave the focus.
        const auto press = [&](Qt::Key key) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(alert->titleField(), &event);
        };
        switch (answer.ending) {
        case RenameAnswer::Ending::renameButton: alert->confirmButton()->click(); break;
        case RenameAnswer::Ending::returnKey: press(Qt::Key_Return); break;
        case RenameAnswer::Ending::cancelButton: alert->cancelButton()->click(); break;
        case RenameAnswer::Ending::escapeKey: press(Qt::Key_Escape); break;
        }
    });
    poll->start(5);
}

TEST_F(PrincipalViewControllerTest, RenamingAChatAsksInAnAlertAndSendsOnlyANewTitle)
{
    QuorvelFCPClientPrincipalViewController controller(environment());
    controller.show();
    QuorvelDazovUreZezazadiModel &model = controller.model();
    const QUuid chat = QUuid::createUuid();
    // The model needs to know the chat and its title before it can offer to rename it, so a view
    // section with this one active, loaded thread is applied first.
    FCPView::Chat section;
    FCPView::Chat::Thread thread;
    thread.id = chat;
    thread.title = QStringLiteral("Chat 1");
    section.threads = {thread};
    section.activeThreadID = chat;
    section.hydratedThreadID = chat;
    model.applyChat(section);

    using Ending = RenameAnswer::Ending;
    // Titles are trimmed before they are judged: \"  Roughcut notes \\n\" is sent as \"Roughcut
    // notes\", and three spaces become empty and send nothing. An untouched title is not sent
    // either, even when the rename button is pressed.
    const struct {
        const char *name;
        RenameAnswer answer;
        std::optional<QString> sentTitle;
    } cases[] = {
        {"typed and renamed", {QStringLiteral("  Roughcut notes \n"), Ending::renameButton}, QStringLiteral("Roughcut notes")},
        {"typed and Return", {QStringLiteral("Selects"), Ending::returnKey}, QStringLiteral("Selects")},
        {"the same title", {std::nullopt, Ending::renameButton}, std::nullopt},
        {"only spaces", {QStringLiteral("   "), Ending::returnKey}, std::nullopt},
        {"cancelled", {QStringLiteral("Other"), Ending::cancelButton}, std::nullopt},
        {"escaped", {QStringLiteral("Other"), Ending::escapeKey}, std::nullopt},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The agent's calls add up over the cases, so a case is measured against the count before
        // its own alert.
        const std::size_t before = agent.calls("renameThread").size();
        SeenAlert seen;
        answerNextRenameAlert(testCase.answer, seen);
        model.renameChat(chat);  // returns once the alert has ended
        EXPECT_EQ(seen.message, QStringLiteral("Rename Chat"));
        EXPECT_EQ(seen.informative, QStringLiteral("Choose a short name for this Final Cut chat."));
        // Every case opens with \"Chat 1\", also after a rename was sent: the bare success from
        // the agent carries no new view, so the title in the model stays as it was.
        EXPECT_EQ(seen.fieldText, QStringLiteral("Chat 1"));
        EXPECT_EQ(seen.fieldSize, QSize(280, 24));
        EXPECT_TRUE(seen.renameIsDefault);
        EXPECT_EQ(seen.renameText, QStringLiteral("Rename"));
        EXPECT_EQ(seen.cancelText, QStringLiteral("Cancel"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (!testCase.sentTitle) {
            // A request would arrive through the event loop, so it is given 20 ms to show up
            // before its absence is checked.
            processEventsUntil([] { return false; }, std::chrono::milliseconds(20));
            EXPECT_EQ(agent.calls("renameThread").size(), before);
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return agent.calls("renameThread").size() == before + 1; }));
        const auto envelope = coding::decodeJson<FCPIntentEnvelope>(agent.calls("renameThread").back().requestData);
        // std::get throws if the envelope holds another kind of intent, so this line also checks
        // that the call really is a rename.
        const auto request = std::get<FCPIntent::RenameThread>(envelope.intent.value).value;
        EXPECT_EQ(request.title, *testCase.sentTitle);
        EXPECT_EQ(request.threadID, chat);
        EXPECT_FALSE(envelope.accessToken);
    }
}

} // namespace
} // namespace quorvel
