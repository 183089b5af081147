/*
 * Paints the plus button, builds its menu and turns a menu choice into an upload or a
 * cancellation. Picked files go straight to handlePickedURLs(), while a chosen folder is first
 * walked in a coroutine and then joins the same path; Photos items are looked up by identifier and
 * start an upload of their own. Whether an upload runs is asked of the view model's imports() each
 * time, and refreshState() brings the enabled state, tooltip and look in line with the answer.
 * Coroutines run in m_tasks, and their code reads members after a wait, so new asynchronous work
 * belongs in that scope too.
 */
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"

#include "platform/photos/PhotoLibrary.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingError.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/PhotoLibraryPicker.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QMessageBox>
#include <QPainter>
#include <QShowEvent>

namespace quorvel {

namespace {

// Thrown and caught inside importFromPhotos(), so that a refused permission takes the same route
// to the log and the toolbar error as another failure there.
class PhotosAccessDenied final : public UserFacingError {
public:
    PhotosAccessDenied() : UserFacingError(QStringLiteral("Quorvel needs permission to read from your Photos library.")) {}
    bool descriptionIsUserFacing() const override { return false; }
};

// Matches the exact argument. The entries that open a picker return early on it, so a test run is
// not left waiting at a system panel.
bool runsUnderTestHarness()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--run-tests"));
}

void logButtonLine(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("AddAssetsButton.cpp"));
}

QString fileNamesOf(const QList<QUrl> &urls)
{
    QStringList names;
    for (const QUrl &url : urls)
        names.append(url.fileName());
    return names.join(QStringLiteral(", "));
}

} // namespace

AddAssetsButton::AddAssetsButton(std::shared_ptr<ProjectViewModel> projectViewModel, bool isEnabled, int buttonDiameter,
                                 int iconSize, QString helpText, Style style, QStringList allowedContentTypes, QWidget *parent)
    : QToolButton(parent), m_projectViewModel(std::move(projectViewModel)), m_isEnabled(isEnabled), m_diameter(buttonDiameter),
      m_iconSize(iconSize), m_helpText(std::move(helpText)), m_style(style), m_allowedContentTypes(std::move(allowedContentTypes))
{
    setFixedSize(m_diameter, m_diameter);
    // A press opens the menu at once; the button has no click action of its own.
    setPopupMode(QToolButton::InstantPopup);
    // Parented to the button, which therefore deletes it; m_menu is a plain pointer that must not
    // be deleted by hand.
    m_menu = new QMenu(this);
    setMenu(m_menu);
    // The entries depend on whether an upload runs, so they are made anew just before the menu
    // appears instead of on each state change.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    // The connections take the raw pointer because the shared pointer in m_projectViewModel keeps
    // the view model alive as long as the button. With this as context they end when the button is
    // destroyed.
    connect(m_projectViewModel.get(), &ProjectViewModel::currentProjectChanged, this, [this] { refreshState(); });
    connect(m_projectViewModel.get(), &ProjectViewModel::uploadNotificationChanged, this, [this] { refreshState(); });
    // The in-progress state follows the tracker and the batch itself, not the notification, which
    // the user may have dismissed while the upload still runs.
    connect(&m_projectViewModel->assets().globalUploadProgress(), &UploadProgressTracker::changed, this, [this] { refreshState(); });
    connect(m_projectViewModel.get(), &ProjectViewModel::userInitiatedAssetUploadChanged, this, [this] { refreshState(); });
    rebuildMenu();
    refreshState();
}

AddAssetsButton::~AddAssetsButton() = default;

bool AddAssetsButton::uploadInProgress() const
{
    return m_projectViewModel->imports().isUserInitiatedAssetUploadInProgress();
}

// Stores the creator's wish only; refreshState() decides whether the button is really enabled,
// since an open project and a running upload count as well.
void AddAssetsButton::setCreatorEnabled(bool enabled)
{
    m_isEnabled = enabled;
    refreshState();
}

QString AddAssetsButton::tooltipText() const
{
    return uploadInProgress() ? QStringLiteral("Cancel upload") : m_helpText;
}

// Repeats the labels of rebuildMenu() without their glyphs. The two lists are written separately,
// so a changed, added or reordered entry has to be changed in both.
QStringList AddAssetsButton::menuEntries() const
{
    if (uploadInProgress())
        return {QStringLiteral("Cancel Upload")};
    return {QStringLiteral("Add from Photos"), QStringLiteral("Add Local Files"), QStringLiteral("Add Local Folder")};
}

QString AddAssetsButton::flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void AddAssetsButton::refreshState()
{
    const bool inProgress = uploadInProgress();
    // An empty m_lastInProgress means nothing was shown yet, so the first call logs nothing. After
    // that only a flip is logged: false, true, true, false gives two lines, however often the
    // progress tracker signals in between.
    if (m_lastInProgress && *m_lastInProgress != inProgress)
        PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] isUserInitiatedAssetUploadInProgress changed => ")
                                         + flagText(inProgress));
    m_lastInProgress = inProgress;
    const bool hasProject = m_projectViewModel->currentProject().has_value();
    // The cancel entry stays reachable even where the creator disabled adding.
    setEnabled(hasProject && (uploadInProgress() || m_isEnabled));
    setToolTip(tooltipText());
    update();
}

void AddAssetsButton::rebuildMenu()
{
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // repeated rebuilding neither piles up entries nor fires a handler twice.
    m_menu->clear();
    refreshState();
    if (uploadInProgress()) {
        QAction *cancel = m_menu->addAction(symbolGlyph(QStringLiteral("xmark.circle")) + QStringLiteral(" Cancel Upload"));
        connect(cancel, &QAction::triggered, this, [this] {
            PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] User tapped 'Cancel Upload' menu item."));
            requestCancelUpload();
        });
        // Adding and cancelling exclude each other: during an upload the menu holds this one
        // entry, so a second upload cannot be started from here.
        return;
    }
    QAction *photos = m_menu->addAction(symbolGlyph(QStringLiteral("applelogo")) + QStringLiteral(" Add from Photos"));
    connect(photos, &QAction::triggered, this, [this] {
        PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] User tapped 'Add from Photos' menu item."));
        if (runsUnderTestHarness())
            return;
        // A picker set through setPhotoPicker() replaces the built-in one entirely and has to
        // report its items to handlePhotosPickerSelection() itself.
        if (m_photoPicker) {
            m_photoPicker(*this);
            return;
        }
        // The library's own items to pick from; the chosen ones are imported by their identifiers.
        const QPointer<AddAssetsButton> target(this);
        // The callback holds a QPointer rather than this, because the answer may come after the
        // button is gone; the pointer is then null and the selection is dropped. Only the
        // identifier of each item is filled in, which is what importFromPhotos() looks for first.
        pickPhotoLibraryItems(this, QStringLiteral("Add from Photos"), PhotoLibrary::system(), [target](const QStringList &identifiers) {
            QList<PhotosPickerExport::Item> items;
            for (const QString &identifier : identifiers)
                items.append({identifier, {}, {}});
            if (target)
                target->handlePhotosPickerSelection(items);
        });
    });
    connect(m_menu->addAction(symbolGlyph(QStringLiteral("doc")) + QStringLiteral(" Add Local Files")), &QAction::triggered, this,
            [this] { presentFilePicker(); });
    connect(m_menu->addAction(symbolGlyph(QStringLiteral("folder")) + QStringLiteral(" Add Local Folder")), &QAction::triggered,
            this, [this] { presentFolderPicker(); });
}

void AddAssetsButton::presentFilePicker()
{
    if (runsUnderTestHarness())
        return;
    // The dialog belongs to the window, not to the button, and deletes itself on closing. The
    // connection below has the button as context, so a dialog that outlives the button calls
    // nothing.
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The list is used as it stands, so its entries must have the form QFileDialog takes for name
    // filters, such as "Images (*.png *.jpg)".
    dialog->setNameFilters(m_allowedContentTypes);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        // The outcome and the URLs are passed on even when the dialog was rejected; the accepted
        // flag tells the two cases apart.
        DroppedFileCollection::handleSelectedURLs(result == QDialog::Accepted, dialog->selectedUrls(), [this](QList<QUrl> urls) {
            handlePickedURLs(urls, QStringLiteral("[UserAssetUpload][AddAssetsButton] File picker returned urls="));
        });
    });
    dialog->open();
}

void AddAssetsButton::presentFolderPicker()
{
    if (runsUnderTestHarness())
        return;
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        // value(0) yields an empty URL for an empty list, where indexing would be out of range.
        // The check below then treats it like a cancelled dialog.
        const QUrl chosen = dialog->selectedUrls().value(0);
        if (result == QDialog::Accepted && !chosen.isEmpty())
            handleChosenFolder(chosen);
    });
    dialog->open();
}

void AddAssetsButton::handleChosenFolder(const QUrl &folder)
{
    // The project's id is taken now, at the moment of choice, and travels with the folder so that
    // importChosenFolder() can compare it after the walk.
    const std::optional<Project> project = m_projectViewModel->currentProject();
    if (!project)
        return;
    // Started on the next turn of the event loop, after the panel's answer has been handled.
    QMetaObject::invokeMethod(
        this,
        [this, folder, projectID = project->id] {
            m_tasks.start([this, folder, projectID] { return importChosenFolder(folder, projectID); });
        },
        Qt::QueuedConnection);
}

// Takes folder and id by value: the coroutine outlives the call that starts it, and references to
// the caller's variables would dangle after the first suspension.
QCoro::Task<> AddAssetsButton::importChosenFolder(QUrl folder, QUuid projectID)
{
    QCoro::Task<QList<QUrl>> collecting = DroppedFileCollection::collectChosenInBackground(std::move(folder), m_tasks.token());
    const QList<QUrl> urls = co_await std::move(collecting);
    // The files go to the project the folder was chosen for, never to one opened during the walk.
    const std::optional<Project> project = m_projectViewModel->currentProject();
    // Closing the project or switching to another during the walk discards the result without a
    // message. The id is compared, not just the presence of a project.
    if (!project || project->id != projectID)
        co_return;
    handlePickedURLs(urls, QStringLiteral("[UserAssetUpload][AddAssetsButton] Folder picker returned urls="));
}

// Common end of the file and folder routes. An empty list, as from a folder without supported
// files, is neither logged nor uploaded; folder contents are reported with the filePicker method
// too.
void AddAssetsButton::handlePickedURLs(const QList<QUrl> &urls, const QString &logPrefix)
{
    if (urls.isEmpty())
        return;
    PhotosPickerExport::logDebugLine(logPrefix + QString::number(urls.size()) + QStringLiteral(" [") + fileNamesOf(urls)
                                     + QLatin1Char(']'));
    m_projectViewModel->imports().startUserInitiatedAssetUpload(urls, AssetModel::ImportMethod::filePicker);
}

void AddAssetsButton::handlePhotosPickerSelection(QList<PhotosPickerExport::Item> items)
{
    if (items.isEmpty())
        return;
    // The closure owns the list and importFromPhotos() takes it by value, so the coroutine has its
    // own copy and does not depend on the closure or on this call's argument.
    m_tasks.start([this, items = std::move(items)] { return importFromPhotos(items); });
}

// Works in stages: gather identifiers, make sure of the permission, look up the assets, start the
// upload. When no identifier is given or none resolves, the original items go to the fallback
// instead, which is why the list is kept whole until then.
QCoro::Task<> AddAssetsButton::importFromPhotos(QList<PhotosPickerExport::Item> items)
{
    QStringList identifiers;
    for (const PhotosPickerExport::Item &item : items)
        if (item.itemIdentifier)
            identifiers.append(*item.itemIdentifier);
    if (identifiers.isEmpty()) {
        PhotosPickerExport::handlePhotosPickerFallback(m_projectViewModel, std::move(items));
        co_return;
    }
    PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] PhotosPicker selected items=%1 identifiers=%2")
                                         .arg(items.size())
                                         .arg(identifiers.size()));
    try {
        PhotoAuthorizationStatus status = PhotoLibrary::authorizationStatus();
        // The user is asked only while no decision has been made. A status of denied falls through
        // to the check below without a new prompt, whereas limited access is enough to go on.
        if (status == PhotoAuthorizationStatus::notDetermined) {
            QCoro::Task<PhotoAuthorizationStatus> asking = unlessCancelled(PhotoLibrary::requestAuthorization(), m_tasks.token());
            status = co_await std::move(asking);
        }
        if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited)
            throw PhotosAccessDenied();
    } catch (const CancelledError &) {
        // Cancellation is not a failure, so it is passed on before the general handler could show
        // it as a toolbar error.
        throw;
    } catch (...) {
        logButtonLine(QStringLiteral("[AddAssetsButton] Failed to import from Photos: ") + errorText(std::current_exception()));
        m_projectViewModel->errors().setToolbarError(std::current_exception());
        co_return;
    }
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::system();
    QList<PhotoAsset> assets;
    for (const QString &identifier : identifiers)
        if (std::optional<PhotoAsset> asset = library ? library->fetchAsset(identifier) : std::nullopt)
            assets.append(std::move(*asset));
    if (assets.isEmpty()) {
        PhotosPickerExport::handlePhotosPickerFallback(m_projectViewModel, std::move(items));
        co_return;
    }
    PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] PhotosPicker resolved PHAssets=%1").arg(assets.size()));
    m_projectViewModel->imports().startUserInitiatedPhotoLibraryUpload(std::move(assets));
}

void AddAssetsButton::requestCancelUpload()
{
    // The flag is set before the dialog code receives its address. The member outlives this call,
    // as a local variable would not.
    m_isShowingCancelUploadConfirm = true;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Cancel Asset Upload?"),
        QStringLiteral("Are you sure you want to cancel the upload in progress? All progress will be lost."),
        QStringLiteral("Cancel Upload"), QStringLiteral("Keep Uploading"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    ConfirmationDialogModifier modifier(config, &m_isShowingCancelUploadConfirm, [this] { confirmCancelUpload(); });
    std::unique_ptr<QMessageBox> alert = modifier.makeAlert(window(), QCoreApplication::arguments());
    // No alert may come back, and then nothing is shown here.
    if (!alert)
        return;
    // Ownership changes hands here: the attribute makes the alert delete itself on closing, and
    // only then does the unique_ptr let go. open() returns at once, so a still owning pointer
    // would destroy the alert at the end of this function.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert.release()->open();
}

void AddAssetsButton::confirmCancelUpload()
{
    PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] User CONFIRMED cancel upload."));
    m_tasks.start([this] { return cancelUpload(); });
}

QCoro::Task<> AddAssetsButton::cancelUpload()
{
    QCoro::Task<> cancelling = unlessCancelled(m_projectViewModel->imports().cancelCurrentUserInitiatedAssetUpload(), m_tasks.token());
    co_await std::move(cancelling);
    // Once the scope is cancelled the button may be on its way out, so its state is left alone.
    if (m_tasks.token().isCancelled())
        co_return;
    refreshState();
}

void AddAssetsButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; they are not logged as a new appearance.
    if (!event->spontaneous())
        PhotosPickerExport::logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] appear isUserInitiatedAssetUploadInProgress=")
                                         + flagText(uploadInProgress()));
}

void AddAssetsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set once for the whole painting, so shape and plus sign fade together on a disabled button.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // The shape fills the whole diameter; the toolbar's half-point outline lies just inside it.
    const QRectF shape = QRectF(rect());
    QColor glyph = SystemColors::secondaryText();
    switch (m_style) {
    case Style::prominent: {
        QLinearGradient gradient(shape.topLeft(), shape.bottomLeft());
        // The system blue's own gradient: the colour at the top, a shade deeper at the bottom.
        gradient.setColorAt(0, SystemColors::blue());
        gradient.setColorAt(1, SystemColors::blue().darker(116));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(shape);
        glyph = Qt::white;
        break;
    }
    case Style::subtle:
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::withOpacity(SystemColors::gray(), 0.12));
        painter.drawPath(continuousRoundedRect(shape, 6));
        break;
    case Style::toolbar:
        painter.setPen(QPen(SystemColors::withOpacity(SystemColors::primaryText(), 0.12), 0.5));
        painter.setBrush(SystemColors::withOpacity(SystemColors::primaryText(), 0.06));
        // The pen is 0.5 wide and centred on the path, so an inset of half that, 0.25, keeps it
        // within the widget: at a diameter of 32 the path runs from 0.25 to 31.75 and the stroke
        // from 0 to 32.
        painter.drawPath(continuousRoundedRect(shape.adjusted(0.25, 0.25, -0.25, -0.25), 8));
        break;
    }
    painter.setPen(glyph);
    painter.setFont(Theme::font({double(m_iconSize), QFont::DemiBold}));
    painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(QStringLiteral("plus")));
}

} // namespace quorvel
