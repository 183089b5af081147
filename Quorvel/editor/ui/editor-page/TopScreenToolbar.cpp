/*
 * Lays out the toolbar and presents at most one sheet at a time. The sheet buttons all go through
 * present(), which logs the change, closes the window that is up and opens the next. A window
 * closed by the user comes back through the dialog's finished signal to sheetDismissed(), which
 * notes the time, and present() drops a new sheet asked for too soon after it. The export state
 * and the project name are pulled in by refresh(), which runs here only at construction and after
 * an export click, so the owner has to call it for other changes.
 */
#include "Quorvel/editor/ui/editor-page/TopScreenToolbar.h"

#include "Quorvel/editor/ui/chrome/ProjectCloudSyncToolbarButton.h"
#include "Quorvel/editor/ui/chrome/ProjectOperationsToolbar.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/UserAuthView.h"
#include "Quorvel/editor/ui/chrome/VideoExportButton.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/HoverTooltip.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

namespace quorvel {

namespace {

void logToolbarLine(const QString &line)
{
    LoggingService::log({line}, QStringLiteral(" "), TopScreenToolbar::logCategory);
}

QWidget *toolbarSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedSize(1, 20);
    // The platform's plain divider, stood upright.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(SystemColors::separator().name(QColor::HexArgb)));
    return line;
}

ToolbarIconButton *toolbarIcon(const QString &symbol, const QString &label, QWidget *parent)
{
    auto *button = new ToolbarIconButton(symbol, ToolbarIconButtonStyle{false, 28}, parent);
    button->setFixedSize(28, 28);
    button->setAccessibleName(label);
    hoverTooltip(button, label);
    return button;
}

QString elapsedText(double seconds)
{
    // "%.3f" as C writes it, an exact half rounding to even.
    return formatFixed(seconds, 3) + QLatin1Char('s');
}

} // namespace

// These names serve the log, the window title and sheetFromRaw() alike, so changing one changes
// all three.
QString TopScreenToolbar::logName(std::optional<PresentedSheet> sheet)
{
    if (!sheet)
        return QStringLiteral("nil");
    switch (*sheet) {
    case PresentedSheet::settings:
        return QStringLiteral("settings");
    case PresentedSheet::feedback:
        return QStringLiteral("feedback");
    case PresentedSheet::tiktok:
        return QStringLiteral("tiktok");
    case PresentedSheet::skills:
        return QStringLiteral("skills");
    }
    return QStringLiteral("nil");
}

// The inverse of logName(), found by trying each sheet. A new sheet has to be added to this list
// as well, or its name is not recognised; "nil" and unknown names give no value.
std::optional<TopScreenToolbar::PresentedSheet> TopScreenToolbar::sheetFromRaw(const QString &raw)
{
    for (PresentedSheet sheet : {PresentedSheet::settings, PresentedSheet::feedback, PresentedSheet::tiktok,
                                 PresentedSheet::skills})
        if (logName(sheet) == raw)
            return sheet;
    return std::nullopt;
}

// No project and a project with an empty name are different cases: the first reads "Untitled", the
// second "Untitled Draft".
QString TopScreenToolbar::projectNameText(const std::optional<QString> &draftName)
{
    if (!draftName)
        return QStringLiteral("Untitled");
    return draftName->isEmpty() ? QStringLiteral("Untitled Draft") : *draftName;
}

TopScreenToolbar::TopScreenToolbar(Binding<bool> showProjectPicker, Binding<bool> showSaveDraftSheet,
                                   Binding<bool> showNewProjectSheet, Binding<bool> showCopyProjectSheet,
                                   Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("TopScreenToolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *leading = new QHBoxLayout;
    leading->setSpacing(8);
    // Without a project model the project buttons, their separator and the cloud sync button are
    // all left out.
    if (m_dependencies.projectModel) {
        leading->addWidget(new ProjectOperationsToolbar(*m_dependencies.projectModel, false, showProjectPicker,
                                                        showSaveDraftSheet, showNewProjectSheet, showCopyProjectSheet,
                                                        this));
        leading->addWidget(toolbarSeparator(this));
    }
    // The factory may be missing or may return null; either way the row simply has no such button.
    if (m_dependencies.addAssetsButton)
        if (QWidget *add = m_dependencies.addAssetsButton(this))
            leading->addWidget(add);
    if (m_dependencies.projectModel)
        leading->addWidget(new ProjectCloudSyncToolbarButton(*m_dependencies.projectModel, this));
    leading->addWidget(toolbarSeparator(this));

    m_skills = toolbarIcon(QStringLiteral("wand.and.rays"), QStringLiteral("Browse skills"), this);
    m_skills->setAccessibleDescription(QStringLiteral("Learn how to use slash commands in chat"));
    connect(m_skills, &QAbstractButton::clicked, this, [this] {
        // Opening the catalogue is what the tip asks for: it is retired even if the sheet is then held back.
        tipStore().invalidate(BrowseSkillsTip::tip(), TipInvalidationReason::actionPerformed);
        present(PresentedSheet::skills, QStringLiteral("skills-button"));
    });
    leading->addWidget(m_skills);
    leading->addWidget(toolbarSeparator(this));

    m_export = new VideoExportButton(this);
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        // The export tip is done with before the export's own checks run.
        ExportReadyTip::hasExportedOnce.set(true, tipStore());
        tipStore().invalidate(ExportReadyTip::tip(), TipInvalidationReason::actionPerformed);
        // The export itself is the view model's; the click does not wait for it.
        if (m_dependencies.exportVideo)
            m_dependencies.exportVideo();
        // Shows an export that is already under way when the call returns; its end needs another
        // refresh().
        refresh();
    });
    leading->addWidget(m_export);
    leading->addWidget(toolbarSeparator(this));

    m_projectName = new QLabel(this);
    m_projectName->setTextFormat(Qt::PlainText); // the project's own name, from its file
    // The same 220 is the width refresh() cuts the name to, so the two have to change together.
    m_projectName->setMaximumWidth(220);
    QFont nameFont = m_projectName->font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::Medium);
    m_projectName->setFont(nameFont);
    m_projectName->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColors::secondaryText().name(QColor::HexArgb)));
    leading->addWidget(m_projectName);
    row->addLayout(leading);
    row->addStretch(1);

    auto *trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    if (m_dependencies.authManager) {
        auto *badge = new UserAuthView(*m_dependencies.authManager, nullptr, this);
        hoverTooltip(badge, QStringLiteral("User account"));
        trailing->addWidget(badge);
        trailing->addWidget(toolbarSeparator(this));
    }
    m_feedback = toolbarIcon(QStringLiteral("exclamationmark.bubble"), QStringLiteral("Send feedback"), this);
    connect(m_feedback, &QAbstractButton::clicked, this,
            [this] { present(PresentedSheet::feedback, QStringLiteral("feedback-button")); });
    trailing->addWidget(m_feedback);
    m_settings = toolbarIcon(QStringLiteral("gearshape.fill"), QStringLiteral("Open settings"), this);
    connect(m_settings, &QAbstractButton::clicked, this,
            [this] { present(PresentedSheet::settings, QStringLiteral("settings-button")); });
    trailing->addWidget(m_settings);
    row->addLayout(trailing);
    refresh();
}

// The sheet's parent is the toolbar's window, not the toolbar, so it would outlive the toolbar if
// it were not deleted here. It is disconnected first so that its closing cannot call into an
// object being destroyed.
TopScreenToolbar::~TopScreenToolbar()
{
    if (m_sheetWindow) {
        m_sheetWindow->disconnect(this);
        delete m_sheetWindow.data();
    }
}

void TopScreenToolbar::refresh()
{
    // A missing callback counts as not exporting, and below as no project.
    const bool exporting = m_dependencies.isExportingVideo && m_dependencies.isExportingVideo();
    m_export->setExporting(exporting);
    const std::optional<QString> draftName =
        m_dependencies.currentProjectName ? m_dependencies.currentProjectName() : std::nullopt;
    const QString name = projectNameText(draftName);
    const QString elided = m_projectName->fontMetrics().elidedText(name, Qt::ElideRight, 220);
    m_projectName->setText(elided);
    // The label may be cut with an ellipsis, so the help and the accessible name carry the full
    // name.
    const QString help = QStringLiteral("Current project: ") + name;
    if (m_projectNameTooltip)
        m_projectNameTooltip->setText(help);
    else
        m_projectNameTooltip = hoverTooltip(m_projectName, help);
    m_projectName->setAccessibleName(QStringLiteral("Current project ") + name);
}

TipStore &TopScreenToolbar::tipStore() const
{
    return m_dependencies.tipStore ? *m_dependencies.tipStore : TipStore::shared();
}

double TopScreenToolbar::secondsSinceLastDismissal() const
{
    // With no dismissal yet there is no time to subtract, so a constant is returned. It must not
    // be less than representationGuardSeconds, or the very first sheet would be held back.
    if (!m_lastSheetDismissedAt)
        return distantPastElapsedSeconds;
    return std::chrono::duration<double>(Clock::shared()->now() - *m_lastSheetDismissedAt).count();
}

// Moves from the current sheet to `sheet`, where no value means just closing. Asking for the sheet
// that is already up closes it and builds it afresh.
void TopScreenToolbar::present(std::optional<PresentedSheet> sheet, const QString &source)
{
    const double elapsed = secondsSinceLastDismissal();
    const QString current = logName(m_presentedSheet);
    const QString requested = logName(sheet);
    // The guard applies only to opening a sheet when none is up; closing, or switching from one
    // sheet to another, goes through at any time.
    if (sheet && !m_presentedSheet && elapsed < representationGuardSeconds) {
        logToolbarLine(QStringLiteral("[TopToolbar] SUPPRESSED rapid re-present ") + current + QStringLiteral(" → ")
                       + requested + QStringLiteral(" from ") + source + QStringLiteral(" — only ") + elapsedText(elapsed)
                       + QStringLiteral(" after last dismiss (possible SwiftUI feedback loop)"));
        return;
    }
    logToolbarLine(QStringLiteral("[TopToolbar] presentedSheet: ") + current + QStringLiteral(" → ") + requested
                   + QStringLiteral(" from ") + source + QStringLiteral(" (dtSinceDismiss=") + elapsedText(elapsed)
                   + QLatin1Char(')'));
    // The old window goes first, while the new state is not yet set. This is not counted as a
    // dismissal, so the guard's clock does not start.
    closeSheetWindow();
    m_presentedSheet = sheet;
    if (m_presentedSheet)
        showSheetWindow();
}

// Needs m_presentedSheet to be set, as it is dereferenced for the content.
void TopScreenToolbar::showSheetWindow()
{
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(logName(m_presentedSheet));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget *content = m_dependencies.sheetContent ? m_dependencies.sheetContent(*m_presentedSheet, dialog) : nullptr;
    // With no content an empty widget is used, so the window still opens and can be dismissed.
    column->addWidget(content ? content : new QWidget(dialog));
    // The user closing the window is the dismissal; a replacement closes it without one.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_sheetWindow == dialog)
            sheetDismissed();
    });
    // Stored before the dialog opens, because the finished handler compares against it to
    // recognise a dismissal. open() returns at once and does not wait for the sheet to close.
    m_sheetWindow = dialog;
    dialog->open();
}

void TopScreenToolbar::closeSheetWindow()
{
    // The member is cleared before close(), which emits finished before it returns: the handler
    // then finds no match and skips sheetDismissed(). Otherwise a replacement would be recorded as
    // a dismissal by the user.
    QPointer<QDialog> dialog = m_sheetWindow;
    m_sheetWindow = nullptr;
    if (dialog)
        dialog->close();
}

void TopScreenToolbar::sheetDismissed()
{
    // Only the pointer is dropped here; the window deletes itself through its delete-on-close
    // attribute.
    m_sheetWindow = nullptr;
    m_presentedSheet.reset();
    // The guard in present() measures from this moment, which is set nowhere else.
    m_lastSheetDismissedAt = Clock::shared()->now();
    logToolbarLine(QStringLiteral("[TopToolbar] sheet dismissed (onDismiss fired)"));
}

} // namespace quorvel
