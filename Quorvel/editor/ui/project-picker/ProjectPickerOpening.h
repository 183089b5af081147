#pragma once

// Opening a local project from its card: the owner loads it while the project-opening sheet
// shows (its cancel closes a project that opened meanwhile again), the caller learns of the
// opened project and its workspace, and a picker shown over the editor goes. The opening's
// bookkeeping lives in the host, which outlives the picker; an open this picker started leaves
// none of it behind.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class ProjectOpeningSheet;
class ProjectPickerCloudOperations;
class ProjectPickerHost;
class ProjectPickerNotices;
class TaskScope;

class ProjectPickerOpening {
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;
    using OpenedCallback = std::function<QCoro::Task<>(QUuid projectID, QString workspaceURL)>;

    struct Options {
        OpenedCallback onProjectOpened;
        // A landing page stays after an open; a picker over the editor is dismissed.
        bool isLandingPage = false;
        std::function<void()> dismiss;
        // Off in tests: the opening sheet is then not shown as a window.
        bool presentsModalWindows = true;
    };

    // A second open is refused while `busy` says so; a failure goes to `notices`; the sheet is
    // shown over `sheetParent`; `render` draws the page again. Every reference outlives this object.
    ProjectPickerOpening(TaskScope &tasks, QPointer<ProjectPickerHost> host, QWidget &sheetParent, Options options,
                         const ProjectPickerCloudOperations &busy, ProjectPickerNotices &notices,
                         std::function<void()> render);
    ProjectPickerOpening(const ProjectPickerOpening &) = delete;
    ProjectPickerOpening &operator=(const ProjectPickerOpening &) = delete;

    void openLocalProject(const ProjectPickerEntry &entry);
    // The sheet follows the host's opening state.
    void presentOpeningSheet();
    // The picker goes: an open it started leaves no opening behind in the host.
    void leaveHost();

private:
    QCoro::Task<> runLocalProjectOpen(ProjectPickerEntry entry, CancellationToken open);
    void finishLocalProjectOpen(const QUuid &projectID, bool cancelled);

    TaskScope &m_tasks;
    QPointer<ProjectPickerHost> m_host;
    QWidget &m_sheetParent;
    Options m_options;
    const ProjectPickerCloudOperations &m_busy;
    ProjectPickerNotices &m_notices;
    std::function<void()> m_render;
    std::optional<QUuid> m_openingProjectID; // the open this picker started, while it runs
    QPointer<ProjectOpeningSheet> m_openingSheet;
};

} // namespace quorvel
