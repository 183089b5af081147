/*
 * Keeps one flag per sheet and at most one sheet window, and also puts up the rendering overlay
 * and the alerts, which do not use those flags. Raising a flag through setShown() or a binding
 * runs open(), which replaces the current window with the first sheet that is flagged and has what
 * it needs, in the order picker, save, new, copy. When the user closes the window, its destruction
 * lowers the flag; windows closed from here are disconnected first and leave the flags to the
 * caller.
 */
#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/EditorRenderingOverlay.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"
#include "Quorvel/editor/ui/project-sheets/ProjectChangedOnDiskAlert.h"
#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"
#include "Quorvel/editor/ui/project-sheets/ProjectErrorAlert.h"
#include "Quorvel/editor/ui/project-sheets/SaveProjectSheet.h"
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"

#include <QMessageBox>
#include <QWidget>

namespace quorvel {

EditorPageSheets::EditorPageSheets(QWidget &page, EditorStore &store, Inputs inputs)
    : m_page(page), m_store(store), m_inputs(std::move(inputs))
{
}

EditorPageSheets::~EditorPageSheets()
{
    // The sheet is a child of the page's top-level window, not of the page, so it could outlive
    // this object. It is deleted at once here because close() would only schedule the deletion.
    deleteWindow();
}

void EditorPageSheets::setShown(Sheet sheet, bool shown)
{
    m_shown[int(sheet)] = shown;
    if (shown)
        open();
    else if (!m_shown[0] && !m_shown[1] && !m_shown[2] && !m_shown[3])
        closeWindow();
}

Binding<bool> EditorPageSheets::binding(Sheet sheet)
{
    // Both closures hold this object's bare address, so a binding must not be used after it is
    // gone. Writing true has the full effect of setShown(), opening a window.
    return Binding<bool>{[this, sheet] { return isShown(sheet); }, [this, sheet](bool shown) { setShown(sheet, shown); }};
}

QWidget *EditorPageSheets::present(QWidget *content, const QString &name)
{
    closeWindow();
    content->setObjectName(name);
    // Changing the parent hides a widget, so show() has to come after this.
    content->setParent(m_page.window(), Qt::Dialog);
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->show();
    m_sheet = content;
    return content;
}

void EditorPageSheets::closeWindow()
{
    QPointer<QWidget> sheet = m_sheet;
    // Cleared before close(), so code that runs during the closing already finds no current sheet.
    m_sheet = nullptr;
    if (sheet) {
        // Drops the destroyed handler set in open(). The deletion comes later, from the event
        // loop, and would otherwise lower a flag that may have been raised again for a replacement
        // window.
        sheet->disconnect(this);
        sheet->close();
    }
}

void EditorPageSheets::deleteWindow()
{
    if (QWidget *sheet = m_sheet.data()) {
        m_sheet = nullptr;
        sheet->disconnect(this);
        delete sheet;
    }
}

void EditorPageSheets::open()
{
    closeWindow();
    const std::shared_ptr<ProjectViewModel> &model = m_inputs.projectViewModel;
    QWidget *content = nullptr;
    Sheet shown = Sheet::projectPicker;
    if (isShown(Sheet::projectPicker) && m_inputs.pickerHost) {
        ProjectPickerView::Options options;
        options.authManager = m_inputs.authManager;
        options.isLandingPage = false;
        options.dismiss = [this] {
            // closeWindow() disconnects the destroyed handler, so this path has to lower the flag
            // itself.
            closeWindow();
            m_shown[int(Sheet::projectPicker)] = false;
        };
        content = new ProjectPickerView(m_inputs.pickerHost, std::move(options), nullptr);
    } else if (isShown(Sheet::saveDraft) && m_inputs.sheetsModel) {
        SaveProjectSheet::DraftData data;
        data.segments = TrackRowModel::allSegmentsSorted(m_store.tracks());
        data.width = m_store.draftWidth();
        data.height = m_store.draftHeight();
        data.fps = m_store.draftFPS();
        data.duration = playableTimelineDuration(m_store);
        data.assets = m_store.assetList().assets();
        content = new SaveProjectSheet(m_inputs.sheetsModel, model->currentProject(), std::move(data), nullptr);
        shown = Sheet::saveDraft;
    } else if (isShown(Sheet::newProject) && m_inputs.sheetsModel) {
        content = new NewProjectSourceSheet(m_inputs.sheetsModel, nullptr);
        shown = Sheet::newProject;
    } else if (isShown(Sheet::copyProject) && m_inputs.sheetsModel && model->currentProject()) {
        content = new CopyProjectSheet(m_inputs.sheetsModel, *model->currentProject(), nullptr);
        shown = Sheet::copyProject;
    }
    if (!content)
        return;
    present(content, QStringLiteral("EditorPageSheet"));
    // The flag goes down when the user closes the sheet.
    connect(m_sheet, &QObject::destroyed, this, [this, shown] { m_shown[int(shown)] = false; });
}

bool EditorPageSheets::isRendering() const
{
    return m_renderingOverlay != nullptr;
}

EditorRenderingOverlay *EditorPageSheets::renderingOverlay() const
{
    return m_renderingOverlay.data();
}

QMessageBox *EditorPageSheets::renderErrorAlert() const
{
    return m_renderErrorAlert.data();
}

void EditorPageSheets::setRendering(bool rendering, const QString &progress)
{
    if (!rendering) {
        // Deleting null is harmless, so ending a rendering that never showed an overlay does
        // nothing.
        delete m_renderingOverlay.data();
        return;
    }
    // Repeated progress calls reuse the one overlay and change only its text; raise() puts it back
    // above sibling widgets.
    if (!m_renderingOverlay)
        m_renderingOverlay = new EditorRenderingOverlay(&m_page);
    m_renderingOverlay->setProgressText(progress);
    m_renderingOverlay->show();
    m_renderingOverlay->raise();
}

void EditorPageSheets::setRenderError(const std::optional<QString> &error)
{
    // An alert already up goes first (its dismissal clears the error it showed).
    if (QMessageBox *shown = std::exchange(m_renderErrorAlert, nullptr))
        shown->close();
    // Stored only after the old alert is closed, so a dismissal that runs during close() cannot
    // wipe the new error. The guarded pointer in the callback below makes a dismissal after this
    // object's end do nothing.
    m_renderError = error;
    if (!error)
        return;
    m_renderErrorAlert = presentRenderErrorAlert(*error, [sheets = QPointer<EditorPageSheets>(this)] {
        if (sheets)
            sheets->m_renderError.reset();
    }, &m_page);
}

void EditorPageSheets::showProjectChangedOnDiskAlert()
{
    // A repeated request while the alert is up leaves it in place, so alerts do not stack.
    if (!m_changedOnDiskAlert)
        m_changedOnDiskAlert = presentProjectChangedOnDiskAlert(m_inputs.projectViewModel, &m_page);
}

void EditorPageSheets::showProjectErrorAlert()
{
    if (!m_projectErrorAlert)
        m_projectErrorAlert = presentProjectErrorAlert(m_inputs.projectViewModel, &m_page);
}

} // namespace quorvel
