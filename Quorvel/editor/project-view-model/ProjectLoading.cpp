// Opening and closing a project, one load winning over the ones before it, and the save gate
// the open project's writes pass.
#include "Quorvel/editor/project-view-model/ProjectLoading.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

const QString loadPrefix = QStringLiteral("[ProjectViewModel.loadProject] ");

} // namespace

ProjectLoading::ProjectLoading(std::shared_ptr<ProjectManagerService> projectManager, TaskScope &tasks, Host host)
    : m_projectManager(std::move(projectManager)), m_tasks(tasks), m_host(std::move(host)), m_saveGate(tasks)
{
}

void ProjectLoading::setIsLoading(bool loading)
{
    // An unchanged value returns early, so the host is told only of real changes. The member is
    // set before the call, so a handler that asks isLoading() gets the new value.
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    m_host.isLoadingChanged();
}

QCoro::Task<> ProjectLoading::loadProject(QUuid id)
{
    return m_tasks.run([this, id]() mutable -> QCoro::Task<> {
        // The number is taken before anything waits, which makes every load already suspended
        // stale. If load 4 is still reading when load 5 begins, the count is 5 and isNewestLoad(4)
        // is false once load 4 resumes.
        const quint64 load = supersedeLoads();
        m_host.stopPlayback();
        QCoro::Task<> cancelling = m_host.cancelUploadActivity();
        co_await std::move(cancelling);
        // Another load may have begun during the wait above. Returning here keeps the older one
        // from stopping the autosave or raising the loading flag on the newer one's behalf.
        if (!isNewestLoad(load))
            co_return;
        m_host.stopAutosave();
        debug(Category::projectState, loadPrefix + QStringLiteral("Loading project: ") + uuidText(id).left(8) + QStringLiteral("..."));
        setIsLoading(true);

        std::optional<Project> loaded;
        // The exception is kept as a value so that a failed read passes the same cancellation and
        // newest-load checks as a successful one before anything is reported.
        std::exception_ptr failure;
        try {
            QCoro::Task<Project> reading =
                untilOwnerGoes(m_projectManager->loadProject(id, false, std::nullopt), m_tasks.token(), m_projectManager);
            loaded = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (m_tasks.token().isCancelled())
            co_return; // the view model goes
        // An overtaken failure is only logged: publishing it would show an error for a project the
        // user has already moved on from.
        if (!isNewestLoad(load)) {
            // A newer load, a clear or a creation owns the view model now.
            if (failure)
                ProjectViewModelSupport::error(QStringLiteral("loadProject failed: ") + describe(failure));
            co_return;
        }
        if (failure) {
            ProjectViewModelSupport::error(QStringLiteral("loadProject failed: ") + describe(failure));
            m_host.reportLoadFailure(failure);
            setIsLoading(false);
            co_return;
        }
        // False means this load was overtaken while opening, so the loading flag is left
        // untouched.
        QCoro::Task<bool> opening = m_host.openLoadedProject(*loaded, load);
        if (!co_await std::move(opening))
            co_return;
        const Draft &draft = loaded->draft;
        debug(Category::projectState, loadPrefix + QStringLiteral("✅ Project loaded: ") + draft.displayName());
        debug(Category::projectState, QStringLiteral("  Assets: %1, Messages: %2, Segments: %3")
                                          .arg(draft.timeline.assets.size())
                                          .arg(loaded->chatThread.messages.size())
                                          .arg(segmentCount(draft.timeline.tracks)));
        setIsLoading(false);
    });
}

QCoro::Task<> ProjectLoading::clearCurrentProject()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.clearCurrentProject] Clearing current project reference"));
        // Superseding comes before the wait, so a load still reading its project cannot publish it
        // after the close.
        supersedeLoads();
        m_host.stopAutosave();
        QCoro::Task<> cancelling = m_host.cancelUploadActivity();
        co_await std::move(cancelling);
        m_host.closeProject();
    });
}

} // namespace quorvel
