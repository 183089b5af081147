/*
 * Runs the status page's buttons through StatusActions with services that only record what they
 * were asked to do. A command goes in through run(), a report through applyRepairReport() or a
 * diagnostic through contactSupport(), and the tests read the outcome from the toasts, the refresh
 * counts, the pages and the clipboard. Repair and diagnostic are asynchronous: the Recorder's
 * promise or a OneShot keeps them pending, and events must be processed before their outcome
 * shows.
 */
#include "Quorvel/companion/screens/StatusActions.h"

#include "shared/ui-kit/Toasts.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/OneShot.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Services that record what the buttons reached; the repair pass waits until released.
struct Recorder {
    // Atomic because the repair pass runs on another thread: it blocks on `released` while the
    // test carries on.
    std::atomic<int> repairs{0};
    std::promise<void> release;
    // A shared future can be waited on by more than one pass. The promise behind it can be set
    // only once, so a Recorder is released a single time.
    std::shared_future<void> released = release.get_future().share();
    FinalCutRepairReport report;
    int finalCutRefreshes = 0;
    int agentRefreshes = 0;
    QList<QUrl> opened;
    QList<NavItem> pages;
    QStringList clipboard;

    // The callbacks hold a pointer to this Recorder, so it must outlive the actions and also a
    // pass still running after they are gone. sendDiagnostic and allowControl aren't set here;
    // tests that need them add their own.
    StatusServices services()
    {
        StatusServices s;
        s.openURL = [this](const QUrl &url) { opened << url; return true; };
        s.selectPage = [this](NavItem page) { pages << page; };
        s.refreshFinalCut = [this] { ++finalCutRefreshes; };
        s.refreshAgents = [this] { ++agentRefreshes; };
        s.repairPass = [this] {
            ++repairs;
            released.wait();
            return report;
        };
        // Replaces the list instead of appending, as a clipboard holds only the last text copied.
        s.copyToClipboard = [this](const QString &text) { clipboard = {text}; return true; };
        return s;
    }
};

// Titles come in the order the center holds its toasts, so a comparison checks sequence as well as
// content.
QStringList titles(const ToastCenter &toasts)
{
    QStringList out;
    for (const auto &toast : toasts.toasts())
        out << toast.title;
    return out;
}

} // namespace

TEST(StatusActionsTest, RepairRunsOncePerPressAndReportsItsOutcome)
{
    Recorder recorder;
    recorder.report = {true, true, {}, true, true, true, false, {}};
    ToastCenter toasts;
    StatusActions actions(toasts, recorder.services());

    // Both remedies lead to a repair. The second press comes while the first pass is still
    // blocked, so it must be dropped without a toast or a pass of its own.
    actions.run(StatusRemedies::agentRemedy(AgentRegistrationRemedy::none).actions[0].command);
    actions.run(StatusRemedies::extensionRemedy("x").actions[0].command);
    EXPECT_TRUE(actions.isRepairing());
    EXPECT_EQ(titles(toasts), QStringList{"Fixing agent"});

    // Until this line the pass can't finish, which makes the busy state above certain instead of a
    // matter of timing.
    recorder.release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !actions.isRepairing(); }));
    EXPECT_EQ(recorder.repairs.load(), 1);
    // The outcome is followed by one refresh of each kind, so the page shows the state after the
    // repair.
    EXPECT_EQ(recorder.finalCutRefreshes, 1);
    EXPECT_EQ(recorder.agentRefreshes, 1);
    EXPECT_EQ(titles(toasts), (QStringList{"Fixing agent", "Final Cut repaired"}));
}

TEST(StatusActionsTest, RepairOutcomeToastFollowsTheReport)
{
    struct Case {
        const char *name;
        FinalCutRepairReport report;
        ToastKind kind;
        QString title;
    };
    // The second report differs from the first only in its fifth field, and that alone turns
    // success into info. The third has the fifth field set but lists a problem, and the problem
    // wins: the toast is a warning.
    const QList<Case> cases = {
        {"all registered", {true, true, {}, true, true, false, false, {}}, ToastKind::success, "Final Cut repaired"},
        {"agent registered elsewhere", {true, true, {}, true, false, false, false, {}}, ToastKind::info,
         "Repair finished"},
        {"a problem beside success", {true, true, {}, true, true, true, false, {"launchctl failed"}},
         ToastKind::warning, "Repair needs attention"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ToastCenter toasts;
        StatusActions actions(toasts, recorder.services());
        // The report is handed over directly, with no pass started, so the Recorder never has to
        // be released.
        actions.applyRepairReport(c.report);
        ASSERT_EQ(toasts.toasts().size(), 1);
        EXPECT_EQ(toasts.toasts()[0].kind, c.kind);
        EXPECT_EQ(toasts.toasts()[0].title, c.title);
        EXPECT_EQ(toasts.toasts()[0].message, c.report.summaryText());
        // Both refreshes follow whatever the outcome was, the warning included.
        EXPECT_EQ(recorder.finalCutRefreshes, 1);
        EXPECT_EQ(recorder.agentRefreshes, 1);
    }
}

TEST(StatusActionsTest, SupportDiagnosticCopiesTheReferenceOrShowsTheError)
{
    Recorder recorder;
    ToastCenter toasts;
    StatusServices services = recorder.services();
    int sends = 0;
    services.sendDiagnostic = [&sends](ManagerContactSupportService::Diagnostic) -> QCoro::Task<QString> {
        ++sends;
        co_return QStringLiteral("REQ-42");
    };
    StatusActions actions(toasts, services);
    actions.contactSupport();
    ASSERT_TRUE(processEventsUntil([&] { return !actions.isSendingSupportDiagnostic(); }));
    EXPECT_EQ(sends, 1);
    // The reference support gave back ends up on the clipboard as it is, and again in the toast's
    // message.
    EXPECT_EQ(recorder.clipboard, QStringList{"REQ-42"});
    EXPECT_EQ(toasts.toasts().last().title, "Diagnostic sent");
    EXPECT_EQ(toasts.toasts().last().message, "Support received the diagnostic. Reference copied: REQ-42.");

    Recorder failing;
    ToastCenter failureToasts;
    StatusServices rejected = failing.services();
    rejected.sendDiagnostic = [](ManagerContactSupportService::Diagnostic) -> QCoro::Task<QString> {
        throw ManagerContactSupportService::SupportError(ManagerContactSupportService::SupportError::Kind::rejected,
                                                         500);
        // Never reached, but its co_return makes the lambda a coroutine. The error is then stored
        // in the task and thrown where it is awaited; without this line it would be thrown out of
        // the call itself.
        co_return QString();
    };
    StatusActions rejecting(failureToasts, rejected);
    rejecting.contactSupport();
    ASSERT_TRUE(processEventsUntil([&] { return !rejecting.isSendingSupportDiagnostic(); }));
    // A failed send has no reference, so the clipboard must be left alone.
    EXPECT_TRUE(failing.clipboard.isEmpty());
    EXPECT_EQ(failureToasts.toasts().last().kind, ToastKind::error);
    EXPECT_EQ(failureToasts.toasts().last().title, QString::fromUtf8("Couldn’t contact support"));
    EXPECT_TRUE(failureToasts.toasts().last().message->contains("500"));
}

TEST(StatusActionsTest, ActionsDestroyedMidFlowTouchNothingAndTheirWorkStillEnds)
{
    enum class Flow { repair, diagnostic };
    for (const Flow flow : {Flow::repair, Flow::diagnostic}) {
        SCOPED_TRACE(flow == Flow::repair ? "the repair pass" : "the support diagnostic");
        Recorder recorder;
        ToastCenter toasts;
        StatusServices services = recorder.services();
        const OneShot<QString> reply;
        int delivered = 0;
        services.sendDiagnostic = [reply, &delivered](ManagerContactSupportService::Diagnostic) -> QCoro::Task<QString> {
            // Waits without a cancellation token, so nothing in this service ends the send early
            // when the actions go away.
            QCoro::Task<QString> waiting = reply.wait();
            const QString reference = co_await std::move(waiting);
            ++delivered; // support has the diagnostic
            co_return reference;
        };
        auto actions = std::make_unique<StatusActions>(toasts, services);
        if (flow == Flow::repair)
            actions->runRepair(QStringLiteral("Fixing agent"), QStringLiteral("…"));
        else
            actions->contactSupport();
        ASSERT_TRUE(actions->isBusy());
        if (flow == Flow::repair) {
            // Waits for the pass to have really begun, so the actions are destroyed in the middle
            // of it and not before it starts.
            ASSERT_TRUE(processEventsUntil([&] { return recorder.repairs.load() == 1; }));
        }
        // Counted after the start, so a toast shown at the beginning isn't mistaken for one that
        // comes too late.
        const qsizetype toastsBefore = toasts.toasts().size();

        actions.reset(); // the pass or the reply still outstanding
        // Lets a blocked pass return after its actions are gone. This has to happen while the
        // Recorder still exists, because the pass reads its report from there.
        recorder.release.set_value();
        reply.resume(QStringLiteral("REQ-7"));
        if (flow == Flow::diagnostic) {
            EXPECT_TRUE(processEventsUntil([&] { return delivered == 1; })) << "the diagnostic still reaches support";
        }
        // A wait of 50 ms on a condition that never holds gives late callbacks their chance to
        // run; the checks below would otherwise pass merely for being early.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(recorder.finalCutRefreshes, 0);
        EXPECT_EQ(recorder.agentRefreshes, 0);
        EXPECT_TRUE(recorder.clipboard.isEmpty());
        EXPECT_EQ(toasts.toasts().size(), toastsBefore) << "no outcome toast from gone actions";
    }
}

TEST(StatusActionsTest, ImmediateCommandsReachTheirPlace)
{
    Recorder recorder;
    ToastCenter toasts;
    StatusActions actions(toasts, recorder.services());
    // Selecting a page is done within run() itself, so there is nothing to wait for, no busy state
    // and no toast.
    actions.run(StatusRemedies::signInRemedy().actions[0].command);
    EXPECT_EQ(recorder.pages, QList<NavItem>{NavItem::of(NavItem::Page::account)});
    EXPECT_FALSE(actions.isBusy());
    EXPECT_TRUE(toasts.toasts().isEmpty());
}

// The permission's button does the Linux remedy itself: the agent's own setting is turned on in
// its defaults file, beside what the file already held, and the check runs again. Like opening a
// settings page it reports nothing, whether the setting was written or not.
TEST(StatusActionsTest, AllowControlTurnsOnTheAgentsAccessibilitySetting)
{
    UserDefaults agent(QString::fromLatin1(QuorvelFinalCutAgentBrokerRegistrar::agentLabel));
    // An unrelated setting is stored first, to show that the remedy adds to the file instead of
    // rewriting it.
    agent.set(QStringLiteral("KeptSetting"), QStringLiteral("kept"));
    Recorder recorder;
    StatusServices services = recorder.services();
    // Only this service is the real one; the others still record, so the recheck can be counted.
    services.allowControl = StatusServices::standard().allowControl;
    ToastCenter toasts;
    StatusActions actions(toasts, std::move(services));
    actions.run(StatusRemedies::permissionRemedy().actions[0].command);

    // Opened anew after the command, so the values don't come from the object that was used to
    // prepare the file.
    const UserDefaults reread(QString::fromLatin1(QuorvelFinalCutAgentBrokerRegistrar::agentLabel));
    EXPECT_TRUE(reread.boolValue(QStringLiteral("AccessibilityTrusted")));
    EXPECT_EQ(reread.string(QStringLiteral("KeptSetting")), QStringLiteral("kept"));
    EXPECT_EQ(reread.filePath(), isolatedHome() + QStringLiteral("/.config/Quorvel/com.quorvellabs.QuorvelApp.FinalCutAgent.json"));
    EXPECT_EQ(recorder.finalCutRefreshes, 1);
    EXPECT_EQ(titles(toasts), QStringList{});

    // A setting that cannot be written leaves the screen as it was: no toast, nothing rechecked.
    Recorder failing;
    StatusServices refused = failing.services();
    // The exception has to be caught inside the actions: if it left run(), the test would fail
    // before its last checks.
    refused.allowControl = [] { throw std::runtime_error("the defaults file is read-only"); };
    ToastCenter refusedToasts;
    StatusActions refusing(refusedToasts, std::move(refused));
    refusing.run(StatusRemedies::permissionRemedy().actions[0].command);
    EXPECT_EQ(titles(refusedToasts), QStringList{});
    EXPECT_EQ(failing.finalCutRefreshes, 0);
}
