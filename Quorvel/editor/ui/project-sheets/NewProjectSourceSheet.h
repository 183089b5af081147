#pragma once

// The sheet that starts a new project: a name, then one of three starting points (items of the
// photo library, the media of a local folder, or nothing). Whatever the choice, one action runs:
// it creates the project, begins a user-initiated session on the upload tracker, brings the media
// in and closes the sheet once the project exists. While it runs the sheet follows the session,
// and its close button cancels it. A project that a failed action created is deleted when the
// user then leaves the sheet; any other project never is.

#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/PhotosPickerItemExport.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvel {

class ProjectSheetsModel;

// The errors of the photo library actions.
class NewProjectFlowError : public QuorvelError {
public:
    enum class Case { photoAccessDenied, missingPhotoSelection };
    explicit NewProjectFlowError(Case errorCase);
    Case errorCase() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    QByteArray m_what;
};

class NewProjectSourceSheet : public QWidget {
    Q_OBJECT
public:
    // One item the photo picker returned: its library identifier when it has one, and its data
    // with the content types it offers (MIME names, preferred first).
    using PhotoPickerItem = PhotosPickerItemExport::Item;
    // A step of an action; it may look at the action's cancellation.
    using Step = std::function<QCoro::Task<>(CancellationToken cancellation)>;
    // Shows the photo picker and gives the items picked (none when the user cancelled).
    using PhotoPicker = std::function<void(NewProjectSourceSheet *sheet)>;
    // Collects the supported media files beneath a chosen folder; none chosen gives none.
    using FolderPicker = std::function<void(NewProjectSourceSheet *sheet)>;

    explicit NewProjectSourceSheet(ProjectSheetsModel *model, QWidget *parent = nullptr);
    ~NewProjectSourceSheet() override;

    void setPhotoPicker(PhotoPicker picker) { m_photoPicker = std::move(picker); }
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    // The project name rule: letters, marks, digits, hyphens and spaces kept, spaces made hyphens,
    // runs of hyphens made one, hyphens trimmed, at most 100 characters; the case is kept.
    static QString sanitizedProjectName(const QString &input);
    QString sanitizedProjectName() const;

    // ---- The actions ---------------------------------------------------------------------
    void runNewProjectAction(QString label, UploadProgressTracker::Phase initialPhase,
                             std::optional<double> initialStep1Fraction, Step createStep, Step ingestStep,
                             Step afterIngestStep = {});
    void startBlankProject();
    void handlePhotoPickerSelection(QList<PhotoPickerItem> items);
    void presentFolderPicker();
    void handleFolderSelection(QStringList files);
    // The folder dialog's choice: its media files, walked off the event loop, in path order.
    void handleChosenFolder(const QString &folder);
    void closeSheet();
    // Step 1 of the action's session for an export fraction between two bounds.
    void reportExportProgress(double fraction, double lower, double upper);

    // "imported_<ms since 1970>_<UUID>.<extension>" in the private temporary folder, for a content type.
    static QString temporaryImportFileURL(const QString &contentType);

    // ---- State, as shown ---------------------------------------------------------------------
    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *closeButton() const { return m_closeButton; }
    QList<QPushButton *> optionButtons() const { return m_options; }
    bool isPerformingAction() const { return m_isPerformingAction; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString shownErrorText() const;
    QString slugCaption() const;
    std::optional<QString> statusMessage() const;
    bool isTrackingActiveSession() const;
    bool didCompleteFlow() const { return m_didCompleteFlow; }
    const std::optional<QUuid> &activeSessionId() const { return m_activeSessionId; }
    bool shouldDiscardCreatedProject() const;

signals:
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runAction(QString label, UploadProgressTracker::Phase initialPhase,
                            std::optional<double> initialStep1Fraction, Step createStep, Step ingestStep, Step afterIngestStep,
                            CancellationToken cancellation);
    QCoro::Task<> createProjectFromName(CancellationToken cancellation);
    QCoro::Task<> importChosenFolder(QString folder);
    QCoro::Task<> importIdentifiers(QStringList identifiers, CancellationToken cancellation);
    QCoro::Task<> importViaExport(QList<PhotoPickerItem> items, CancellationToken cancellation);
    QCoro::Task<> importFolderFiles(QStringList files, CancellationToken cancellation);
    QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<PhotoPickerItem> items, CancellationToken cancellation);
    QCoro::Task<> ensurePhotosAuthorization();
    // Awaits the import, then saves the project when one is open.
    QCoro::Task<> ingestAndSave(QCoro::Task<QList<AssetModel>> importing);
    QCoro::Task<> saveAfterIngest(int assetCount);
    void succeeded(const QString &label);
    void cancelled(const QString &label, const std::optional<QUuid> &session);
    void failed(const QString &label, const std::optional<QUuid> &session, std::exception_ptr error);
    void dismiss();
    void render();

    QPointer<ProjectSheetsModel> m_model;
    PhotoPicker m_photoPicker;
    FolderPicker m_folderPicker;
    bool m_isPerformingAction = false;
    std::optional<QString> m_errorMessage;
    bool m_didCompleteFlow = false;
    bool m_hasAppeared = false;
    std::optional<QUuid> m_initialProjectId;
    std::optional<QUuid> m_createdProjectId;
    std::optional<QUuid> m_activeSessionId;
    std::optional<CancellationToken> m_activeAction;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_slugCaption = nullptr;
    QPushButton *m_closeButton = nullptr;
    QList<QPushButton *> m_options;
    QWidget *m_status = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressPercent = nullptr;
    QLabel *m_errorLine = nullptr;
    // Last: an action still waiting ends with the sheet, and none of its handlers runs after.
    TaskScope m_tasks{QStringLiteral("NewProjectSourceSheet")};
};

} // namespace quorvel
