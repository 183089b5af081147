#pragma once

// What the files browser needs of the editor's project owner: the open project's id and
// workspace folder, the object that posts its notifications, and word when the project changes.

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class ProjectViewModel;

class WorkspaceFilesHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<QUuid> currentProjectID() const = 0;
    // None without a project or when its workspace cannot be resolved.
    virtual std::optional<QString> currentProjectWorkspaceURL() const = 0;
    // The object that listeners compare a notification's sender with.
    virtual QObject *notificationSender() const = 0;

    // The project view model as a host.
    static std::unique_ptr<WorkspaceFilesHost> forProjectViewModel(std::shared_ptr<ProjectViewModel> model);

signals:
    void currentProjectChanged();
};

} // namespace quorvel
