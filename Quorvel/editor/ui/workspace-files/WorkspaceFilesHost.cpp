/*
 * Adapts a shared project view model to the host interface. Both queries and the sender are read
 * from the model at each call, so nothing is cached here, and the model's change signal is passed
 * on as the host's own.
 */
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesHost.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

namespace quorvel {

namespace {

class ProjectViewModelFilesHost : public WorkspaceFilesHost {
public:
    explicit ProjectViewModelFilesHost(std::shared_ptr<ProjectViewModel> model) : m_model(std::move(model))
    {
        connect(m_model.get(), &ProjectViewModel::currentProjectChanged, this, &WorkspaceFilesHost::currentProjectChanged);
    }
    std::optional<QUuid> currentProjectID() const override
    {
        const std::optional<Project> &project = m_model->project();
        return project ? std::optional(project->id) : std::nullopt;
    }
    std::optional<QString> currentProjectWorkspaceURL() const override { return m_model->currentProjectWorkspaceURL(); }
    QObject *notificationSender() const override { return m_model.get(); }

private:
    // Shared ownership keeps the model alive at least as long as this host, whose methods use it
    // without a null check.
    std::shared_ptr<ProjectViewModel> m_model;
};

} // namespace

std::unique_ptr<WorkspaceFilesHost> WorkspaceFilesHost::forProjectViewModel(std::shared_ptr<ProjectViewModel> model)
{
    return std::make_unique<ProjectViewModelFilesHost>(std::move(model));
}

} // namespace quorvel
