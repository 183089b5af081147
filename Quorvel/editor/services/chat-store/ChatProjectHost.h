#pragma once

#include "shared/workspace/Project.h"

#include <QObject>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class BackendAPIService;

// What the chat store needs of the project view model that has the project open. The view model
// implements it; the store holds it without owning it, and the view model unbinds itself
// (ChatStore::configure(nullptr)) before it goes away.
class ChatProjectHost {
public:
    virtual ~ChatProjectHost() = default;

    // The open project; none when no project is open.
    virtual std::optional<Project> currentProject() const = 0;
    // The open project's workspace folder; none without a project or when it cannot be resolved.
    virtual std::optional<QString> currentProjectWorkspaceURL() const = 0;
    // Waits for the save gate, applies `change` to the open project and saves it; does nothing
    // without a project. Never throws: a failed save is the view model's to log.
    virtual QCoro::Task<> mutateProjectMetadata(std::function<void(Project &)> change) = 0;
    // Applies `change` to the open project in memory only; the next save writes it.
    virtual void mutateProjectInMemory(const std::function<void(Project &)> &change) = 0;
    // Applies `change` to the open project, publishes it and saves it behind the save gate.
    virtual QCoro::Task<> mutateCurrentProjectAndSave(std::function<void(Project &)> change) = 0;
    // Moves the project's chat thread among the inactive ones and opens a new empty thread.
    virtual QCoro::Task<> clearChat() = 0;
    // Ids of the open project's segments that show the asset.
    virtual QList<QUuid> segmentsUsingAsset(const QUuid &assetKey) const = 0;
    // Takes the asset and the segments that use it out of the project; failures are the view
    // model's to report.
    virtual QCoro::Task<> removeAsset(AssetModel asset, bool deleteWorkspaceFile) = 0;
    // The hosted backend's client; none when the editor runs without one.
    virtual BackendAPIService *backendAPIService() const = 0;
    // Calls `onChange` (on the main thread) each time the open project is published again,
    // until `context` is destroyed.
    virtual void observeCurrentProject(QObject *context, std::function<void()> onChange) = 0;
    // The object this view model posts notifications as: the value it puts under
    // `notificationSenderKey` of the user info, which observers compare by identity.
    virtual const QObject *notificationSender() const = 0;
    // Starts the background uploads of the open project's assets, when the view model has an
    // upload service; returns at once.
    virtual void startBackgroundUploads() = 0;
    // Rewrites ASSET_MANIFEST.md in the workspace; never throws.
    virtual QCoro::Task<> writeAssetManifestSnapshot() = 0;
    // Merges agent-written project YAML into the open project. Nothing but a message on failure.
    struct YAMLApplication {
        bool succeeded = true;
        bool isMergeConflict = false;
        QString resolvedYAML; // what a successful merge applied; empty when there was nothing to apply
        QString errorMessage;
    };
    virtual QCoro::Task<YAMLApplication> applyAIGeneratedYAML(QString yaml) = 0;
};

// The user-info key under which a notification names the object that posted it.
inline const QString notificationSenderKey = QStringLiteral("object");

// Posted by the project view model once a project was restored from its cloud backup, with the
// restored project's id under "projectId".
inline const QString projectDidCompleteCloudBackupRestoreNotification =
    QStringLiteral("ProjectViewModel.projectDidCompleteCloudBackupRestore");

} // namespace quorvel
