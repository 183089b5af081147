#pragma once

#include "Quorvel/editor/ui/chrome/ProjectToolbarModel.h"

#include <memory>

namespace quorvel {

class ProjectViewModel;

// The project view model as the toolbar's project buttons see it: its open project, its two cloud
// busy flags and its cloud sync, with changed() following the model's project and cloud state.
class ProjectViewModelToolbarModel : public ProjectToolbarModel {
    Q_OBJECT
public:
    explicit ProjectViewModelToolbarModel(std::shared_ptr<ProjectViewModel> model, QObject *parent = nullptr);

    std::optional<Project> currentProject() const override;
    bool isCreatingBackup() const override;
    bool isRestoringBackup() const override;
    QCoro::Task<bool> syncProjectToCloud(QUuid projectID, std::optional<QString> displayName,
                                         QString cloudBranch) override;

private:
    std::shared_ptr<ProjectViewModel> m_model;
};

} // namespace quorvel
