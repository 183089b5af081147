#pragma once

// What the project sheets need of the editor's project owner, as one interface: the sheets run
// against the project view model in the application and against a scripted owner in tests.

#include "platform/foundation/CancellationToken.h"
#include "platform/photos/PhotoLibrary.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/Draft.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorvel {

class BackendAPIService;
class ProjectViewModel;
class UploadProgressTracker;

class ProjectSheetsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<Project> currentProject() const = 0;
    virtual UploadProgressTracker &uploadProgress() const = 0;
    virtual void setSkipEditorSync(bool skip) = 0;
    virtual bool skipEditorSync() const = 0;
    virtual void dismissUploadNotification() = 0;
    // Whether the corner's upload notification is shown.
    virtual bool hasUploadNotification() const = 0;

    // ---- Projects ----------------------------------------------------------------------------
    // A new project made current; a failure leaves the current project and is reported by the
    // owner itself.
    virtual QCoro::Task<> startNewProject(QString name) = 0;
    // The current project copied under a new name; none when that failed (toolbarError says why).
    virtual QCoro::Task<std::optional<Project>> copyCurrentProject(QString newName) = 0;
    // The last failure of a project action, when it is one.
    virtual std::exception_ptr toolbarError() const = 0;
    virtual QCoro::Task<> saveCurrentProject() = 0;
    virtual QCoro::Task<> clearCurrentProject() = 0;
    // Deletes the project with this id when it is still the current one; later than the call,
    // owned by the owner, so the caller may go meanwhile.
    virtual void discardProjectIfCurrent(QUuid projectID) = 0;
    virtual QCoro::Task<> updateAndSave(Project project) = 0;
    virtual std::optional<Draft> currentDraftIncludingEditorState() const = 0;

    // ---- Imports into the current project -------------------------------------------------------
    virtual QCoro::Task<QList<AssetModel>> importFiles(QList<QUrl> files, AssetModel::ImportMethod method,
                                                       std::optional<QUuid> progressSessionId, double progressRangeStart,
                                                       double progressRangeEnd, CancellationToken cancellation) = 0;
    virtual QCoro::Task<QList<AssetModel>> importPhotoAssets(QList<PhotoAsset> assets, std::optional<QUuid> progressSessionId,
                                                             CancellationToken cancellation) = 0;
    virtual std::shared_ptr<const PhotoLibrary> photoLibrary() const = 0;

    virtual BackendAPIService *backendAPIService() const = 0;

    // The project view model as the sheets' owner.
    // The photo library is the user's own when none is given.
    static std::unique_ptr<ProjectSheetsModel> forProjectViewModel(std::shared_ptr<ProjectViewModel> model,
                                                                   std::shared_ptr<const PhotoLibrary> photoLibrary = {});

signals:
    void currentProjectChanged();
};

} // namespace quorvel
