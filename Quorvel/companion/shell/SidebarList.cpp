/*
 * Turns the application's state into a column of section headers, sliding slots and rows, with a
 * footer kept outside the scrolled part. Nothing is patched in place: a change of selection, of
 * the workspaces or of a section's open flag leads to rebuild(), which replaces the whole column.
 * A click on a row or the footer only writes the selection into AppState, and the sidebar redraws
 * when selectionChanged comes back. What must survive a rebuild, the chevron angles and the motion
 * of the slots, is handed from old widgets to new ones by accessible name.
 */
#include "Quorvel/companion/shell/SidebarList.h"

#include "Quorvel/companion/shell/SidebarRows.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"
#include "platform/desktop/DesktopWorkspace.h"

#include <QHash>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

// An empty reveal falls back to the desktop's own revealPath, so m_reveal can be called without a
// check. The state is kept by reference and must outlive the sidebar.
SidebarList::SidebarList(AppState &app, std::function<bool(const QString &)> reveal, QWidget *parent)
    : QWidget(parent), m_app(app), m_reveal(reveal ? std::move(reveal) : &DesktopWorkspace::revealPath)
{
    setAccessibleName(QStringLiteral("Quorvel"));
    // A plain child widget does not paint its palette's Window colour unless it fills its
    // background by itself.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::surface));
    setPalette(palette);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea;
    // The scroll area gives m_sections the width of its viewport, which is what lets the rows
    // stretch across the sidebar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sections = new QWidget;
    m_column = new QVBoxLayout(m_sections);
    const int margin = int(Theme::Spacing::sm);
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(int(Theme::Spacing::xxs));
    scroll->setWidget(m_sections);
    outer->addWidget(scroll, 1);
    outer->addWidget(new SidebarBrandFooter([&app] { app.setSelection(NavItem::of(NavItem::Page::home), Theme::Motion::gentle); }));

    connect(&m_app, &AppState::selectionChanged, this, &SidebarList::rebuild);
    connect(&m_app, &AppState::workspacesChanged, this, &SidebarList::rebuild);
    // The first build comes last because it needs m_sections and m_column.
    rebuild();
}

void SidebarList::setOverviewExpanded(bool expanded)
{
    m_overviewExpanded = expanded;
    rebuild();
}

void SidebarList::setWorkspacesExpanded(bool expanded)
{
    m_workspacesExpanded = expanded;
    rebuild();
}

QList<SidebarDestinationRow *> SidebarList::rows() const
{
    // The rows of open sections; a closing section's rows are on their way out.
    QList<SidebarDestinationRow *> open;
    // Only direct children count: rebuild() unparents the slots it replaces at once, so those
    // still waiting for deletion are not found here.
    for (SlideFadeSlot *slot : m_sections->findChildren<SlideFadeSlot *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (slot->isPresent() && slot->content())
            open += slot->content()->findChildren<SidebarDestinationRow *>(QString(), Qt::FindDirectChildrenOnly);
    }
    return open;
}

QList<SidebarSectionHeaderLabel *> SidebarList::headers() const
{
    return m_sections->findChildren<SidebarSectionHeaderLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

QMenu *SidebarList::workspaceMenu(const FinalCutWorkspaceSummary &workspace, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The path is copied for the action, which may be triggered after the summary passed in has
    // gone.
    const QString path = workspace.path;
    menu->addAction(symbolGlyph(QStringLiteral("arrow.up.forward")) + QStringLiteral("  Reveal in Finder"), this,
                    [this, path] { m_reveal(path); });
    return menu;
}

// Whether the row is selected is settled here, once: a row never changes that flag, so a new
// selection shows only through a rebuild.
SidebarDestinationRow *SidebarList::addRow(QVBoxLayout *section, const NavItem &item, const QString &title)
{
    auto *row = new SidebarDestinationRow(title, item.systemImage(), m_app.selection() == item,
                                          [this, item] { m_app.setSelection(item, Theme::Motion::gentle); });
    section->addWidget(row);
    return row;
}

// The title is also the slot's accessible name and thereby its key in the next rebuild, so two
// sections must not share one. The rows are made for a closed section too; rows() leaves them out
// by asking the slot.
QVBoxLayout *SidebarList::addSection(const QString &title, bool expanded, const QHash<QString, SlideFadeSlot *> &former)
{
    SlideFadeMotion motion;
    motion.edge = SlideEdge::top;
    motion.timing = KitTiming::from(Theme::Motion::gentle);
    auto *slot = new SlideFadeSlot(motion, m_sections);
    slot->setAccessibleName(title);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(Theme::Spacing::xxs));
    slot->setContent(rows);
    if (SlideFadeSlot *before = former.value(title)) {
        // The old motion is taken over before the new target is set, so that the slot heads for
        // open or closed from where its predecessor stood.
        slot->followMotionOf(*before);
        slot->setPresent(expanded);
    } else {
        slot->setPresent(expanded, false);
    }
    m_column->addWidget(slot);
    return column;
}

// The order matters: angles and slots are collected while the old widgets are still children of
// m_sections, then the column is emptied and filled again, and the chevrons are turned last, when
// headers() finds only new ones. The old slots in formerSlots stay readable throughout, since
// deleteLater() frees them only after control is back in the event loop.
void SidebarList::rebuild()
{
    // A section's chevron turns on from where it was: the headers are made anew below.
    QHash<QString, double> angles;
    for (SidebarSectionHeaderLabel *header : headers())
        angles.insert(header->accessibleName(), header->chevronAngle());
    QHash<QString, SlideFadeSlot *> formerSlots;
    for (SlideFadeSlot *slot : m_sections->findChildren<SlideFadeSlot *>(QString(), Qt::FindDirectChildrenOnly))
        formerSlots.insert(slot->accessibleName(), slot);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Deleted later: the press that changed the selection may still be on this row's stack.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // The layout item does not own its widget, so deleting it leaves the widget to
        // deleteLater(). Spacings and the stretch have no widget and end here.
        delete item;
    }
    m_column->addWidget(new SidebarSectionHeaderLabel(QStringLiteral("Overview"), m_overviewExpanded,
                                                      [this] { setOverviewExpanded(!m_overviewExpanded); }, m_sections));
    QVBoxLayout *overview = addSection(QStringLiteral("Overview"), m_overviewExpanded, formerSlots);
    for (const NavItem &item : NavItem::overviewItems())
        addRow(overview, item, item.title());
    // Without workspaces there is neither header nor slot, so a section that appears later has no
    // predecessor to follow.
    if (!m_app.workspaces().isEmpty()) {
        m_column->addSpacing(int(Theme::Spacing::md));
        m_column->addWidget(new SidebarSectionHeaderLabel(
            QStringLiteral("Workspaces"), m_workspacesExpanded, [this] { setWorkspacesExpanded(!m_workspacesExpanded); },
            m_sections));
        QVBoxLayout *section = addSection(QStringLiteral("Workspaces"), m_workspacesExpanded, formerSlots);
        for (const FinalCutWorkspaceSummary &workspace : m_app.workspaces()) {
            const NavItem item = NavItem::workspace(workspace.id);
            SidebarDestinationRow *row = addRow(section, item, item.title());
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            // The row is the connection's context and the menu's parent, so both go with it in a
            // rebuild. The workspace is captured by value because the list may be replaced before
            // the click.
            connect(row, &QWidget::customContextMenuRequested, row, [this, row, workspace](const QPoint &at) {
                QMenu *menu = workspaceMenu(workspace, row);
                // popup() returns at once, so the menu has to delete itself when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(row->mapToGlobal(at));
            });
        }
    }
    m_column->addStretch(1);
    // Closing a section, for example, leaves 0 in angles while its new header is built at -90;
    // turnFrom(0) then plays the turn from 0 to -90. On the first build angles is empty and the
    // chevrons simply stand where they belong.
    for (SidebarSectionHeaderLabel *header : headers()) {
        if (angles.contains(header->accessibleName()))
            header->turnFrom(angles.value(header->accessibleName()));
    }
}

} // namespace quorvel
