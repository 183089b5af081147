/*
 * Builds a row of four icon buttons, each of which sets a boolean binding to true when clicked.
 * Nothing here sets a flag back to false; that is left to whoever owns it. The model's change
 * signal leads to refresh(), which touches the copy button alone, so the other three stay enabled
 * whatever the model holds.
 */
#include "Quorvel/editor/ui/chrome/ProjectOperationsToolbar.h"

#include "Quorvel/editor/ui/chrome/ProjectToolbarModel.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"

#include "shared/ui-kit/HoverTooltip.h"

#include <QHBoxLayout>

namespace quorvel {

namespace {

// One tile of the row: its tooltip doubles as its accessible name; clicking raises the flag.
ToolbarIconButton *makeButton(const QString &symbol, const QString &tooltip, bool isPrimary, Binding<bool> flag,
                              QWidget *parent)
{
    auto *button = new ToolbarIconButton(symbol, {isPrimary, 28}, parent);
    button->setAccessibleName(tooltip);
    hoverTooltip(button, tooltip);
    // The lambda keeps its own copy of the binding, and the button as context ends the connection
    // with it. A binding without a setter makes the click do nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [flag = std::move(flag)] {
        if (flag.set)
            flag.set(true);
    });
    return button;
}

} // namespace

// The four bindings share one type and come in a different order from the buttons on screen, so
// swapped arguments would still compile.
ProjectOperationsToolbar::ProjectOperationsToolbar(ProjectToolbarModel &projectViewModel, bool saveButtonIsPrimary,
                                                   Binding<bool> showProjectPicker, Binding<bool> showSaveDraftSheet,
                                                   Binding<bool> showNewProjectSheet,
                                                   Binding<bool> showCopyProjectSheet, QWidget *parent)
    : QWidget(parent)
    , m_projectViewModel(&projectViewModel)
    , m_newProject(makeButton(QStringLiteral("doc.badge.plus"), QStringLiteral("New Project"), false,
                              std::move(showNewProjectSheet), this))
    , m_openProject(makeButton(QStringLiteral("folder"), QStringLiteral("Open Project"), false,
                               std::move(showProjectPicker), this))
    , m_saveProject(makeButton(QStringLiteral("tray.and.arrow.down"), QStringLiteral("Save Project"),
                               saveButtonIsPrimary, std::move(showSaveDraftSheet), this))
    , m_copyProject(makeButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy Project"), false,
                               std::move(showCopyProjectSheet), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget *button : {m_newProject, m_openProject, m_saveProject, m_copyProject})
        row->addWidget(button, 0, Qt::AlignVCenter);
    connect(&projectViewModel, &ProjectToolbarModel::changed, this, &ProjectOperationsToolbar::refresh);
    // The signal reports later changes only, so the first state is read here.
    refresh();
}

void ProjectOperationsToolbar::refresh()
{
    m_copyProject->setEnabled(m_projectViewModel && m_projectViewModel->currentProject().has_value());
}

} // namespace quorvel
