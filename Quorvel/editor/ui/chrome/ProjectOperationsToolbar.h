#pragma once

#include "shared/ui-kit/Binding.h"

#include <QPointer>
#include <QWidget>

namespace quorvel {

class ProjectToolbarModel;
class ToolbarIconButton;

// New, Open, Save and Copy Project, 8 points apart. The buttons only raise their owner's flags,
// which the owner turns into a sheet or the project picker; Copy Project needs a current project.
class ProjectOperationsToolbar : public QWidget {
    Q_OBJECT
public:
    ProjectOperationsToolbar(ProjectToolbarModel &projectViewModel, bool saveButtonIsPrimary,
                             Binding<bool> showProjectPicker, Binding<bool> showSaveDraftSheet,
                             Binding<bool> showNewProjectSheet, Binding<bool> showCopyProjectSheet,
                             QWidget *parent = nullptr);

    ToolbarIconButton *newProjectButton() const { return m_newProject; }
    ToolbarIconButton *openProjectButton() const { return m_openProject; }
    ToolbarIconButton *saveProjectButton() const { return m_saveProject; }
    ToolbarIconButton *copyProjectButton() const { return m_copyProject; }

private:
    void refresh();

    QPointer<ProjectToolbarModel> m_projectViewModel;
    ToolbarIconButton *m_newProject;
    ToolbarIconButton *m_openProject;
    ToolbarIconButton *m_saveProject;
    ToolbarIconButton *m_copyProject;
};

} // namespace quorvel
