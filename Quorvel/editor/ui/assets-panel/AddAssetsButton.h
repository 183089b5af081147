#pragma once

#include "Quorvel/editor/ui/assets-panel/PhotosPickerExport.h"
#include "platform/foundation/TaskScope.h"

#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace quorvel {

class ProjectViewModel;

// The plus button that brings media into the open project: files, every supported file of a
// folder, or items of the Photos library; while a user upload runs it offers only "Cancel
// Upload", after a confirmation. It hands what was chosen to the view model, which imports it.
class AddAssetsButton : public QToolButton {
    Q_OBJECT
public:
    enum class Style { prominent, subtle, toolbar };
    // Shows the Photos picker; the picker hands its items to handlePhotosPickerSelection().
    using PhotoPicker = std::function<void(AddAssetsButton &button)>;

    AddAssetsButton(std::shared_ptr<ProjectViewModel> projectViewModel, bool isEnabled, int buttonDiameter, int iconSize,
                    QString helpText, Style style, QStringList allowedContentTypes, QWidget *parent = nullptr);
    ~AddAssetsButton() override;

    void setCreatorEnabled(bool enabled);
    void setPhotoPicker(PhotoPicker picker) { m_photoPicker = std::move(picker); }
    // The menu's entries as the user would see them now.
    QStringList menuEntries() const;
    QString tooltipText() const;
    // Follows the view model's upload state (enabled, tooltip, entries).
    void refreshState();

    void presentFilePicker();
    void presentFolderPicker();
    void handlePickedURLs(const QList<QUrl> &urls, const QString &logPrefix);
    // The folder panel's choice: its supported files, walked off the event loop, go on as picked.
    void handleChosenFolder(const QUrl &folder);
    void handlePhotosPickerSelection(QList<PhotosPickerExport::Item> items);
    void requestCancelUpload();
    void confirmCancelUpload();
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool uploadInProgress() const;
    static QString flagText(bool value);
    void rebuildMenu();
    QCoro::Task<> importFromPhotos(QList<PhotosPickerExport::Item> items);
    QCoro::Task<> cancelUpload();
    QCoro::Task<> importChosenFolder(QUrl folder, QUuid projectID);

    std::shared_ptr<ProjectViewModel> m_projectViewModel;
    bool m_isEnabled = true;
    int m_diameter = 32;
    int m_iconSize = 14;
    QString m_helpText;
    Style m_style = Style::prominent;
    QStringList m_allowedContentTypes;
    PhotoPicker m_photoPicker;
    QMenu *m_menu = nullptr;
    bool m_isShowingCancelUploadConfirm = false;
    // The upload state last shown, so that a change of it is told once.
    std::optional<bool> m_lastInProgress;
    TaskScope m_tasks{QStringLiteral("AddAssetsButton")};
};

} // namespace quorvel
