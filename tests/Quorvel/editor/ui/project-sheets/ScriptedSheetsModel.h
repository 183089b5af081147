/*
 * Answers the project sheets' calls from plain public fields that a test sets beforehand and reads
 * afterwards. Most calls write down their arguments and return a prepared value, while the upload
 * tracker is a real one. Two gates let a test stop work halfway: holdImports with importAnswer for
 * file imports, and holdProjectWrites for copies and updates. Failures are planted the same way,
 * as a flag for project creation and as a stored exception for imports.
 */
#pragma once

#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"

#include <QFile>

namespace quorvel::testing {

// The project owner as the sheets see it, with a real upload tracker: it records what the sheets
// ask, and an import waits for the test's answer.
class ScriptedSheetsModel : public ProjectSheetsModel {
public:
    // One importFiles call as it arrived. Entry i of filesExisted and of filePermissions describes
    // files[i] at the moment of the call, so a file the sheet deletes later still shows here as
    // having existed.
    struct ImportCall {
        QList<QUrl> files;
        AssetModel::ImportMethod method = AssetModel::ImportMethod::filePicker;
        std::optional<QUuid> session;
        double rangeStart = 0;
        double rangeEnd = 0;
        QList<bool> filesExisted;
        QList<QFile::Permissions> filePermissions;
    };

    std::optional<Project> project;
    std::unique_ptr<UploadProgressTracker> tracker = std::make_unique<UploadProgressTracker>();
    bool skipSync = false;
    QStringList createdNames;
    // Creation then fails quietly: the name is still recorded, but no project is set, no signal
    // goes out and nothing is thrown.
    bool failCreation = false;
    QList<ImportCall> imports;
    // The photo library the sheet reads, and the identifiers of each photo import, in order.
    std::shared_ptr<const PhotoLibrary> library;
    QList<QStringList> photoImports;
    bool holdImports = false;
    OneShot<> importAnswer;
    // Thrown out of importFiles after the call is recorded and any hold is over; null lets the
    // import succeed with an empty list.
    std::exception_ptr importFailure;
    QList<QUuid> discarded;
    int saves = 0;
    int notificationDismissals = 0;
    std::optional<Project> copyResult;
    std::exception_ptr copyError;
    QList<QString> copyNames;
    QList<Project> stored;
    std::optional<Draft> editorDraft;
    std::shared_ptr<BackendAPIService> backend;
    // When set, copies and saves wait for it.
    std::optional<OneShot<>> holdProjectWrites;

    std::optional<Project> currentProject() const override { return project; }
    UploadProgressTracker &uploadProgress() const override { return *tracker; }
    void setSkipEditorSync(bool skip) override { skipSync = skip; }
    bool skipEditorSync() const override { return skipSync; }
    void dismissUploadNotification() override { ++notificationDismissals; }
    bool hasUploadNotification() const override { return false; }
    QCoro::Task<> startNewProject(QString name) override
    {
        createdNames.append(name);
        if (!failCreation) {
            project = Project::newEmpty(name);
            emit currentProjectChanged();
        }
        co_return;
    }
    QCoro::Task<std::optional<Project>> copyCurrentProject(QString newName) override
    {
        copyNames.append(newName);
        if (holdProjectWrites) {
            QCoro::Task<> waiting = holdProjectWrites->wait();
            co_await std::move(waiting);
        }
        co_return copyResult;
    }
    std::exception_ptr toolbarError() const override { return copyError; }
    QCoro::Task<> saveCurrentProject() override
    {
        // Counts the save and finishes at once, even while holdProjectWrites is set; the writes
        // that wait are copyCurrentProject and updateAndSave.
        ++saves;
        co_return;
    }
    QCoro::Task<> clearCurrentProject() override
    {
        project.reset();
        co_return;
    }
    void discardProjectIfCurrent(QUuid projectID) override
    {
        // The request is recorded whether or not it matches; the project goes only when its id is
        // the one named.
        discarded.append(projectID);
        if (project && project->id == projectID)
            project.reset();
    }
    QCoro::Task<> updateAndSave(Project value) override
    {
        if (holdProjectWrites) {
            QCoro::Task<> waiting = holdProjectWrites->wait();
            co_await std::move(waiting);
        }
        // Recorded after the wait, so stored stays unchanged while the write is held and a test
        // can look at the state in between.
        stored.append(value);
        project = value;
    }
    std::optional<Draft> currentDraftIncludingEditorState() const override { return editorDraft; }
    QCoro::Task<QList<AssetModel>> importFiles(QList<QUrl> files, AssetModel::ImportMethod method, std::optional<QUuid> session,
                                               double start, double end, CancellationToken cancellation) override
    {
        ImportCall call{files, method, session, start, end, {}};
        for (const QUrl &file : files)
        {
            call.filesExisted.append(QFile::exists(file.toLocalFile()));
            call.filePermissions.append(QFile::permissions(file.toLocalFile()));
        }
        // Recorded before the wait, so a test can inspect the call while the import is still
        // pending.
        imports.append(call);
        if (holdImports) {
            QCoro::Task<> waiting = importAnswer.wait(cancellation);
            co_await std::move(waiting);
        }
        // Read after the wait: a test may plant the failure while the import is held and then
        // release it.
        if (importFailure)
            std::rethrow_exception(importFailure);
        co_return QList<AssetModel>{};
    }
    QCoro::Task<QList<AssetModel>> importPhotoAssets(QList<PhotoAsset> assets, std::optional<QUuid>, CancellationToken) override
    {
        QStringList identifiers;
        for (const PhotoAsset &asset : assets)
            identifiers.append(asset.localIdentifier);
        photoImports.append(identifiers);
        co_return QList<AssetModel>{};
    }
    std::shared_ptr<const PhotoLibrary> photoLibrary() const override { return library; }
    BackendAPIService *backendAPIService() const override { return backend.get(); }
};

} // namespace quorvel::testing
