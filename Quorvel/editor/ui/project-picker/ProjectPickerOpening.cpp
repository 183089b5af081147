/*
 * Runs one local project open as a coroutine and mirrors its progress in the host.
 * openLocalProject records the open in the host and starts runLocalProjectOpen, which loads,
 * judges the result, tells the caller and ends in finishLocalProjectOpen. The sheet is driven
 * separately: presentOpeningSheet compares the host's flag with the sheet that exists. If the task
 * scope is cancelled midway, the coroutine returns without finishing, and the host's entries are
 * left for leaveHost to remove.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerOpening.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerCloudOperations.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"
#include "Quorvel/editor/ui/project-sheets/ProjectOpeningSheet.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

ProjectPickerOpening::ProjectPickerOpening(TaskScope &tasks, QPointer<ProjectPickerHost> host, QWidget &sheetParent,
                                           Options options, const ProjectPickerCloudOperations &busy,
                                           ProjectPickerNotices &notices, std::function<void()> render)
    : m_tasks(tasks), m_host(std::move(host)), m_sheetParent(sheetParent), m_options(std::move(options)), m_busy(busy),
      m_notices(notices), m_render(std::move(render))
{
}

void ProjectPickerOpening::openLocalProject(const ProjectPickerEntry &entry)
{
    m_notices.setCardActionError(std::nullopt);
    // A refused open still renders, because the previous error has just been cleared.
    if (!m_host || m_busy.isAnyProjectOpeningOrRestoring() || m_busy.isProjectBusy(entry.projectID)) {
        m_render();
        return;
    }
    m_openingProjectID = entry.projectID;
    m_host->insertOpeningProjectID(entry.projectID);
    m_host->setProjectOpenInProgress(true);
    m_host->setProjectOpening(entry.projectID, entry.displayName());
    CancellationToken open;
    // The host gets a way to cancel, not the task itself. This relies on copies of the token
    // sharing one state: cancelling the captured copy must reach the one the coroutine watches.
    m_host->setProjectOpenTask([open]() mutable { open.cancel(); });
    m_host->setShowProjectOpeningSheet(true);
    m_tasks.start([this, entry, open] { return runLocalProjectOpen(entry, open); });
}

QCoro::Task<> ProjectPickerOpening::runLocalProjectOpen(ProjectPickerEntry entry, CancellationToken open)
{
    // The load below watches only `open`, so the scope's cancellation is passed on to it for as
    // long as this coroutine runs.
    CancellationRegistration teardown(m_tasks.token(), [open]() mutable { open.cancel(); });
    bool cancelled = false;
    try {
        QCoro::Task<> loading = unlessCancelled(m_host->loadProject(entry.projectID), open);
        co_await std::move(loading);
    } catch (const CancelledError &) {
        // co_await is not allowed inside a catch handler, so the cancel is only noted here and the
        // clearing is awaited further down.
        cancelled = true;
    }
    if (m_tasks.token().isCancelled())
        co_return;
    // The second test catches a cancel that came without the load throwing.
    if (cancelled || open.isCancelled()) {
        // The sheet's cancel: the project that may have opened meanwhile is closed again.
        if (m_host) {
            // Bound to the scope's token, because `open` may already be cancelled here and would
            // cut the clearing short.
            QCoro::Task<> clearing = unlessCancelled(m_host->clearCurrentProject(), m_tasks.token());
            co_await std::move(clearing);
        }
        if (m_tasks.token().isCancelled())
            co_return;
        finishLocalProjectOpen(entry.projectID, true);
        co_return;
    }
    // A load that returns without throwing is not taken as success; the host's current project
    // must carry the requested id. A host that is gone counts as not opened.
    const std::optional<Project> current = m_host ? m_host->currentProject() : std::nullopt;
    const bool opened = current && current->id == entry.projectID;
    if (opened && m_options.onProjectOpened) {
        // Without a workspace the callback is skipped, but the open still counts as successful
        // below.
        if (const std::optional<QString> workspace = m_host->currentProjectWorkspaceURL()) {
            QCoro::Task<> notifying = unlessCancelled(m_options.onProjectOpened(entry.projectID, *workspace), m_tasks.token());
            co_await std::move(notifying);
            if (m_tasks.token().isCancelled())
                co_return;
        }
    }
    if (!m_options.isLandingPage) {
        if (opened) {
            if (m_options.dismiss)
                m_options.dismiss();
        } else {
            m_notices.setCardActionError(QStringLiteral("Failed to open local project ") + entry.displayName() + u'.');
        }
    }
    finishLocalProjectOpen(entry.projectID, false);
}

void ProjectPickerOpening::finishLocalProjectOpen(const QUuid &projectID, bool cancelled)
{
    // Ids are compared here and for the host's opening id below, so the record of a different
    // project's open is kept.
    if (m_openingProjectID == projectID)
        m_openingProjectID.reset();
    if (!m_host)
        return;
    m_host->removeOpeningProjectID(projectID);
    m_host->setProjectOpenTask({});
    if (m_host->projectOpeningProjectID() == projectID)
        m_host->clearProjectOpeningProjectID();
    // After a cancel, the in-progress and sheet flags are left as the host has them.
    if (!cancelled) {
        m_host->setProjectOpenInProgress(false);
        m_host->setShowProjectOpeningSheet(false);
    }
    m_render();
}

void ProjectPickerOpening::presentOpeningSheet()
{
    if (!m_host)
        return;
    // Repeated calls are harmless to a sheet already up: the pointer is set while it exists, so no
    // second one is made.
    if (m_host->showProjectOpeningSheet() && !m_openingSheet && m_options.presentsModalWindows) {
        m_openingSheet = new ProjectOpeningSheet(m_host, m_host->projectOpeningName(), &m_sheetParent);
        m_openingSheet->setWindowFlag(Qt::Dialog);
        m_openingSheet->show();
    } else if (!m_host->showProjectOpeningSheet() && m_openingSheet) {
        m_openingSheet->deleteLater();
        // deleteLater leaves the sheet alive until the event loop runs; clearing the pointer now
        // lets a new open get its own sheet before then.
        m_openingSheet = nullptr;
    }
}

void ProjectPickerOpening::leaveHost()
{
    // finishLocalProjectOpen resets this id, so nothing is undone here for an open that has
    // already finished.
    if (m_openingProjectID && m_host) {
        m_host->removeOpeningProjectID(*m_openingProjectID);
        m_host->setProjectOpenTask({});
        if (m_host->projectOpeningProjectID() == m_openingProjectID)
            m_host->clearProjectOpeningProjectID();
        m_host->endProjectOpening();
    }
}

} // namespace quorvel
