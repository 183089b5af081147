#include "Quorvel/companion/screens/StatusActions.h"

#include "shared/ui-kit/Toasts.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"


namespace quorvel {

StatusServices StatusServices::standard()
{
    StatusServices services;
    services.openURL = &DesktopWorkspace::openURL;
    services.repairPass = [] { return QuorvelFinalCutAgentBrokerRegistrar::runRepairPass(true); };
    services.sendDiagnostic = [](ManagerContactSupportService::Diagnostic diagnostic) {
        return ManagerContactSupportService::send(std::move(diagnostic));
    };
    services.copyToClipboard = &DesktopWorkspace::copyToClipboard;
    services.allowControl = [] {
        UserDefaults(QString::fromLatin1(QuorvelFinalCutAgentBrokerRegistrar::agentLabel)).set(AccessibilityTrust::settingKey, true);
    };
    return services;
}

StatusActions::StatusActions(ToastCenter &toasts, StatusServices services, QObject *parent)
    : QObject(parent), m_toasts(toasts), m_services(std::move(services))
{
}

void StatusActions::run(const StatusCommand &command)
{
    switch (command.kind) {
    case StatusCommand::Kind::openURL: {
        // The system may refuse; the screen stays as it was.
        const QUrl url(command.url, QUrl::StrictMode);
        if (url.isValid() && m_services.openURL)
            m_services.openURL(url);
        return;
    }
    case StatusCommand::Kind::openLoginItems:
        if (m_services.openLoginItemsSettings)
            m_services.openLoginItemsSettings();
        return;
    case StatusCommand::Kind::selectPage:
        if (m_services.selectPage)
            m_services.selectPage(command.page);
        return;
    case StatusCommand::Kind::runRepair:
        runRepair(command.title, command.message);
        return;
    case StatusCommand::Kind::contactSupport:
        contactSupport();
        return;
    case StatusCommand::Kind::allowControl:
        allowControl();
        return;
    }
}

void StatusActions::runRepair(const QString &title, const QString &message)
{
    if (m_repairing)
        return;
    m_repairing = true;
    emit busyChanged();
    m_toasts.showToast(ToastKind::info, title, message);
    m_tasks.start([this] { return repairOffMainThread(); });
}

namespace {

// An ordinary function, not a coroutine, so that no coroutine frame shares the job's captures.
// The wait ends with the actions (CancelledError); the pass, which cannot be stopped midway,
// runs to its end on its thread with its own copy of the work.
QCoro::Task<FinalCutRepairReport> runOffMainThread(const std::function<FinalCutRepairReport()> &pass, CancellationToken token)
{
    return BlockingExecutor::shared().runBlocking([pass] { return pass ? pass() : FinalCutRepairReport{}; }, std::move(token));
}

} // namespace

QCoro::Task<void> StatusActions::repairOffMainThread()
{
    QCoro::Task<FinalCutRepairReport> repairing = runOffMainThread(m_services.repairPass, m_tasks.token());
    const FinalCutRepairReport report = co_await std::move(repairing);
    if (!m_tasks.token().isCancelled())
        applyRepairReport(report);
}

void StatusActions::applyRepairReport(const FinalCutRepairReport &report)
{
    if (m_services.refreshFinalCut)
        m_services.refreshFinalCut();
    if (m_services.refreshAgents)
        m_services.refreshAgents();
    const bool repaired =
        report.bundleShipsExtension && report.ourExtensionRegistered && report.brokerRegisteredToThisBundle;
    if (!report.problems.isEmpty())
        m_toasts.showToast(ToastKind::warning, QStringLiteral("Repair needs attention"), report.summaryText());
    else if (repaired)
        m_toasts.showToast(ToastKind::success, QStringLiteral("Final Cut repaired"), report.summaryText());
    else
        m_toasts.showToast(ToastKind::info, QStringLiteral("Repair finished"), report.summaryText());
    m_repairing = false;
    emit busyChanged();
}

void StatusActions::allowControl()
{
    // Like opening a settings page, this reports nothing: a setting that cannot be written leaves
    // the screen as it was, and a written one shows once the check runs again.
    try {
        if (m_services.allowControl)
            m_services.allowControl();
    } catch (const std::exception &) {
        return;
    }
    // The agent reads the setting at its next check.
    if (m_services.refreshFinalCut)
        m_services.refreshFinalCut();
}

void StatusActions::contactSupport()
{
    if (m_sendingDiagnostic)
        return;
    m_sendingDiagnostic = true;
    emit busyChanged();
    m_toasts.showToast(ToastKind::info, QStringLiteral("Contacting support"),
                       QStringLiteral("Sending a secure diagnostic…"));
    const FinalCutReadiness readiness = m_services.readiness ? m_services.readiness() : FinalCutReadiness{};
    m_tasks.start([this, diagnostic = ManagerContactSupportService::makeDiagnostic(readiness)]() mutable {
        return sendDiagnostic(std::move(diagnostic));
    });
}

QCoro::Task<void> StatusActions::sendDiagnostic(ManagerContactSupportService::Diagnostic diagnostic)
{
    std::optional<QString> reference;
    QString failure;
    try {
        // The diagnostic reaches support even when the screen goes meanwhile; the actions only
        // stop waiting for the reference.
        QCoro::Task<QString> sending = unlessCancelled(callHolding(m_services.sendDiagnostic, std::move(diagnostic)), m_tasks.token());
        reference = co_await std::move(sending);
    } catch (const CancelledError &) {
        throw;
    } catch (const ManagerContactSupportService::SupportError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (m_tasks.token().isCancelled())
        co_return;
    if (reference) {
        if (m_services.copyToClipboard)
            m_services.copyToClipboard(*reference);
        m_toasts.showToast(ToastKind::success, QStringLiteral("Diagnostic sent"),
                           QStringLiteral("Support received the diagnostic. Reference copied: ") + *reference +
                               QStringLiteral("."));
    } else {
        m_toasts.showToast(ToastKind::error, QStringLiteral("Couldn’t contact support"), failure);
    }
    m_sendingDiagnostic = false;
    emit busyChanged();
}

} // namespace quorvel
