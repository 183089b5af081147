/*
 * Binds a Final Cut library to its workspace through the broker and shows the outcome in the
 * panel's model. A library seen by the host enters through autoBind, the user's choice through
 * selectLibrary, and the cold-start fallback asks the broker which open library is selected; what
 * they accept goes on to bind. A generation number orders overlapping binds, and a broker answer
 * whose number is no longer the latest binds nothing. The last bound path and the sticky pick are
 * set after a successful broker call, and autoBind reads both to decide whether to bind at all.
 */
#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"

#include "shared/broker-client/FCPClientBrokerCalls.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "QuorvelDazovUreZezazadi/host/FCPWorkspaceLayoutMigration.h"
#include "shared/broker-client/HostErrorText.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <QFileInfo>
#include <QPointer>

namespace quorvel {

FCPPanelFocus::FCPPanelFocus(QuorvelDazovUreZezazadiModel &model, std::shared_ptr<const FCPClientBrokerClient> broker,
                             QObject *parent)
    : QObject(parent), m_model(model), m_broker(std::move(broker))
{
}

namespace {

// A workspace folder of the earlier layout moves to its place before its library is bound. It is
// one rename in the same parent folder, done here so that binds reach the agent in the order they
// were made. A failed move leaves the folder whole where it was and only logs.
void moveEarlierWorkspace(const QString &libraryPath, const QString &rootPath)
{
    try {
        // Only FileSystemError is swallowed here. Any other exception leaves through bind, which
        // calls this outside its own try block, and reaches whoever awaits that bind.
        FCPWorkspaceLayoutMigration::moveEarlierLibraryWorkspace(libraryPath, rootPath);
    } catch (const FileSystemError &error) {
        LogSink::warning(QStringLiteral("QuorvelFCPSensor"),
                         QStringLiteral("The earlier workspace folder was not moved: ") + error.description());
    }
}

} // namespace

bool FCPPanelFocus::isSameLibrary(const QString &first, const QString &second)
{
    return FCPSensorCore::canonicalPath(first) == FCPSensorCore::canonicalPath(second);
}

// The strings are taken by value because the coroutine can outlive the call that starts it;
// references could dangle once it has suspended.
QCoro::Task<FCPPanelFocus::BindOutcome> FCPPanelFocus::bind(QString libraryPath, QString libraryName,
                                                            bool isManualChoice,
                                                            std::optional<QString> failureStatusText,
                                                            std::uint64_t generation, bool claimsNewGeneration)
{
    // The number is claimed before any wait. Two picks in a row claim 1 and 2; when the first
    // answer arrives the latest is 2, so that bind ends as stale. The fallback passes false with
    // the number it took before discovery, so a bind begun during discovery outranks it.
    if (claimsNewGeneration)
        generation = ++m_latestBindGeneration;
    const QString canonical = FCPSensorCore::canonicalPath(libraryPath);
    const QString rootPath = FCPSensorCore::workspaceRootPath();
    const QString workspacePath = FCPSensorCore::libraryWorkspacePath(canonical, rootPath);
    moveEarlierWorkspace(canonical, rootPath);
    // A blank name falls back to the file name without its last suffix: /Movies/Trip.fcpbundle
    // gives Trip.
    const QString name = libraryName.trimmed().isEmpty() ? QFileInfo(canonical).completeBaseName() : libraryName;

    // Checked after every wait: a focus that went meanwhile is touched no more.
    const CancellationToken ended = m_tasks.token();
    std::optional<FCPViewPatch> patch;
    // The exception is kept until after the cancellation check, because reporting it writes to the
    // model through a member that may be gone by then. The token is a local copy and can still be
    // read.
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<FCPViewPatch>> call =
            unlessCancelled(FCPClientBrokerCalls::bindLibrary(m_broker, {workspacePath, canonical, name}), ended);
        patch = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (ended.isCancelled())
        co_return BindOutcome::stale;
    if (failure) {
        const QString text = hostErrorText(failure);
        // Neither kind of failure touches the last bound path. A manual pick also ends the
        // refreshing state and may replace the status text, which an automatic bind leaves alone.
        if (isManualChoice) {
            m_model.setLastActionNote(QStringLiteral("Select library failed: ") + text);
            m_model.setIsRefreshingAssetAnalysis(false);
            if (failureStatusText)
                m_model.setAssetAnalysisStatusText(*failureStatusText);
        } else {
            m_model.setLastActionNote(QStringLiteral("Library auto-bind failed: ") + text);
        }
        co_return BindOutcome::failed;
    }
    if (m_latestBindGeneration != generation)
        co_return BindOutcome::stale;

    m_model.setActiveWorkspacePath(workspacePath);
    m_lastBoundLibraryPath = canonical;
    if (isManualChoice)
        m_manualLibraryStickyPath = canonical;
    if (patch)
        m_model.applyPatch(*patch);
    QCoro::Task<> view = m_model.requestView();
    co_await std::move(view);
    if (ended.isCancelled())
        co_return BindOutcome::stale;
    // A library bound into an idle workspace with no assets known yet has its assets found.
    if (!m_model.isPrepActive() && m_model.assetTotalCount() == 0 && m_model.derived().isWorkspaceIdle())
        m_model.assets().refreshAssets();
    co_return BindOutcome::bound;
}

QCoro::Task<> FCPPanelFocus::autoBind(QString libraryPath, QString workspacePath, QString libraryName)
{
    const QString trimmed = libraryPath.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // While a pick is sticky, other libraries shown by the host are ignored. Example: the user
    // picks B while the host shows A, so sightings of A return here; once the host shows B the
    // pick is cleared, and a later A binds again.
    if (!m_manualLibraryStickyPath.isEmpty()) {
        if (!isSameLibrary(trimmed, m_manualLibraryStickyPath))
            co_return;  // the user's pick stands
        m_manualLibraryStickyPath.clear();
    }
    // This library is already bound, so no broker call is made; only a differing workspace path is
    // taken over.
    if (!m_lastBoundLibraryPath.isEmpty() && isSameLibrary(m_lastBoundLibraryPath, trimmed)) {
        if (!workspacePath.isEmpty() && m_model.activeWorkspacePath() != workspacePath)
            m_model.setActiveWorkspacePath(workspacePath);
        co_return;
    }
    QCoro::Task<BindOutcome> binding = bind(trimmed, libraryName, false, std::nullopt, 0, true);
    co_await std::move(binding);
}

QCoro::Task<> FCPPanelFocus::attemptColdStartBrokerFallback()
{
    // Only locals after the wait: the focus may be gone when it ends.
    QCoro::Task<> running = m_tasks.run([this] { return runColdStartBrokerFallback(); });
    try {
        co_await std::move(running);
    } catch (const CancelledError &) {
    }
}

QCoro::Task<> FCPPanelFocus::runColdStartBrokerFallback()
{
    if (!m_lastBoundLibraryPath.isEmpty() || m_didAttemptColdStartBrokerFallback)
        co_return;
    // Set before the first wait, so a second caller that arrives during discovery returns at once.
    m_didAttemptColdStartBrokerFallback = true;
    const std::uint64_t generation = ++m_latestBindGeneration;

    std::optional<FCPViewPatch> patch;
    try {
        QCoro::Task<std::optional<FCPViewPatch>> call =
            unlessCancelled(FCPClientBrokerCalls::discoverOpenLibraries(m_broker), m_tasks.token());
        patch = co_await std::move(call);
    } catch (...) {
        if (m_tasks.token().isCancelled())
            co_return;  // the focus ends: the panel hears nothing more of it
        m_model.setLastActionNote(QStringLiteral("Library auto-bind (open-library fallback) failed: ")
                                  + hostErrorText(std::current_exception()));
        co_return;
    }
    if (!patch) {
        m_model.setLastActionNote(QStringLiteral("Library auto-bind: open-library discovery returned no patch."));
        co_return;
    }
    m_model.applyPatch(*patch);
    const QString selected =
        patch->libraries ? patch->libraries->selectedLibraryPath.value_or(QString()).trimmed() : QString();
    if (!selected.isEmpty()) {
        QCoro::Task<BindOutcome> binding = bind(selected, QString(), false, std::nullopt, generation, false);
        const BindOutcome outcome = co_await std::move(binding);
        if (m_tasks.token().isCancelled())
            co_return;
        // Stale here means a newer bind claimed a number during the wait. If that one has bound
        // nothing so far, the single attempt is given back; after a plain failure the flag stays
        // set.
        if (outcome == BindOutcome::stale && m_lastBoundLibraryPath.isEmpty())
            m_didAttemptColdStartBrokerFallback = false;  // a later call may try again
        co_return;
    }
    if (patch->libraries && !patch->libraries->libraries.isEmpty())
        m_model.setLastActionNote(
            QStringLiteral("Library auto-bind: open libraries found, but none was selected. Use Pick a Library."));
    else
        m_model.setLastActionNote(QStringLiteral(
            "Library auto-bind: no open Final Cut library found. Open a library or use Pick a Library."));
}

void FCPPanelFocus::selectLibrary(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) {
        m_model.setLastActionNote(QStringLiteral("Cannot select library: empty path."));
        return;
    }
    // The pick becomes sticky only inside bind, after the broker has accepted it, so a failed pick
    // does not block autoBind.
    m_tasks.start([this, trimmed] {
        return bind(trimmed, QString(), true, QStringLiteral("Library switch failed."), 0, true);
    });
}

} // namespace quorvel
