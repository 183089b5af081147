#pragma once

// The card of a project on this computer that cannot be read (its record or its YAML): marked
// damaged, with the reason and its folder, and the actions that still work on it: reveal the
// folder, duplicate it, delete the project.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace quorvel {

class DamagedProjectCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onReveal;
        std::function<void()> onDuplicate;
        std::function<void()> onDelete;
    };

    DamagedProjectCard(ProjectManagerService::DamagedProject project, Actions actions, QWidget *parent = nullptr);

    const ProjectManagerService::DamagedProject &project() const { return m_project; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *duplicateButton() const { return m_duplicate; }
    QPushButton *deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProjectManagerService::DamagedProject m_project;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_duplicate = nullptr;
    QPushButton *m_delete = nullptr;
};

} // namespace quorvel
