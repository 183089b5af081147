#pragma once

// What the editor page presents over itself: one sheet window at a time (the project picker, the
// save, new and copy sheets the toolbar and the menu bar ask for, or a sheet of the page's own
// such as the recording modal), the rendering overlay with its "Render Error" alert, and the
// project's error alert. Each toolbar sheet has a flag that goes down when its window goes.

#include "shared/ui-kit/Binding.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace quorvel {

class AuthManager;
class EditorRenderingOverlay;
class EditorStore;
class ProjectPickerHost;
class ProjectSheetsModel;
class ProjectViewModel;

class EditorPageSheets : public QObject {
    Q_OBJECT
public:
    enum class Sheet { projectPicker, saveDraft, newProject, copyProject };

    struct Inputs {
        std::shared_ptr<ProjectViewModel> projectViewModel; // required
        AuthManager *authManager = nullptr;
        ProjectSheetsModel *sheetsModel = nullptr; // the save, new and copy sheets; none without it
        ProjectPickerHost *pickerHost = nullptr;   // the picker; none without it
    };

    // `page` and `store` outlive the sheets; a sheet window is a dialog of the page's window.
    EditorPageSheets(QWidget &page, EditorStore &store, Inputs inputs);
    ~EditorPageSheets() override;

    bool isShown(Sheet sheet) const { return m_shown[int(sheet)]; }
    // Raising a flag opens its sheet in place of any other; lowering the last one closes the window.
    void setShown(Sheet sheet, bool shown);
    Binding<bool> binding(Sheet sheet);

    // Shows `content` as the page's sheet window under `name`, in place of any other.
    QWidget *present(QWidget *content, const QString &name);
    void closeWindow();
    // Ends the window at once, its callbacks no longer reaching the page (the page's end).
    void deleteWindow();
    QWidget *window() const { return m_sheet; }

    void setRendering(bool rendering, const QString &progress);
    bool isRendering() const;
    EditorRenderingOverlay *renderingOverlay() const;
    void setRenderError(const std::optional<QString> &error);
    const std::optional<QString> &renderError() const { return m_renderError; }
    QMessageBox *renderErrorAlert() const;
    void showProjectErrorAlert();
    // While the open project's YAML is another program's write, one alert asks what to keep.
    void showProjectChangedOnDiskAlert();

private:
    void open();

    QWidget &m_page;
    EditorStore &m_store;
    Inputs m_inputs;
    bool m_shown[4] = {false, false, false, false};
    QPointer<QWidget> m_sheet;
    QPointer<QMessageBox> m_projectErrorAlert;
    QPointer<QMessageBox> m_changedOnDiskAlert;
    QPointer<EditorRenderingOverlay> m_renderingOverlay;
    std::optional<QString> m_renderError;
    QPointer<QMessageBox> m_renderErrorAlert;
};

} // namespace quorvel
