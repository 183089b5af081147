/*
 * Presents the project view model through the toolbar's interface: reads go to the model on every
 * call with nothing cached, and two of the model's signals are joined into changed(), which tells
 * listeners to read again.
 */
#include "Quorvel/editor/ui/editor-page/ProjectViewModelToolbarModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

namespace quorvel {

ProjectViewModelToolbarModel::ProjectViewModelToolbarModel(std::shared_ptr<ProjectViewModel> model, QObject *parent)
    : ProjectToolbarModel(parent), m_model(std::move(model))
{
    // The model is dereferenced here, so it must not be null.
    connect(m_model.get(), &ProjectViewModel::currentProjectChanged, this, &ProjectToolbarModel::changed);
    connect(m_model.get(), &ProjectViewModel::cloudStateChanged, this, &ProjectToolbarModel::changed);
}

std::optional<Project> ProjectViewModelToolbarModel::currentProject() const
{
    return m_model->currentProject();
}

bool ProjectViewModelToolbarModel::isCreatingBackup() const
{
    return m_model->cloud().isCreatingBackup;
}

bool ProjectViewModelToolbarModel::isRestoringBackup() const
{
    return m_model->cloud().isRestoringBackup;
}

QCoro::Task<bool> ProjectViewModelToolbarModel::syncProjectToCloud(QUuid projectID, std::optional<QString> displayName,
                                                                    QString cloudBranch)
{
    // The model is held by this adapter, so it outlives the push the button awaits.
    std::shared_ptr<ProjectViewModel> model = m_model;
    // The local pointer lives in the coroutine's frame and keeps the model alive across the await,
    // even if this adapter is deleted meanwhile.
    QCoro::Task<bool> push = model->cloud().syncProjectToCloud(projectID, std::move(displayName), std::move(cloudBranch));
    co_return co_await std::move(push);
}

} // namespace quorvel
