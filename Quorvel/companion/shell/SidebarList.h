#pragma once

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/screens/NavItem.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QMenu;
class QVBoxLayout;

namespace quorvel {

class AppState;
class SidebarDestinationRow;
class SidebarSectionHeaderLabel;
class SlideFadeSlot;

// The companion window's sidebar: the Overview section (Home, Status, Agents, Activity), the
// Workspaces section (one row per Final Cut workspace, only when there is one), both collapsible,
// and the brand footer pinned below them, which goes home. Selecting a row selects its page in
// the application's state; nothing here clears the selection.
class SidebarList : public QWidget {
    Q_OBJECT
public:
    // reveal shows a workspace folder in the file manager.
    explicit SidebarList(AppState &app, std::function<bool(const QString &)> reveal = {}, QWidget *parent = nullptr);

    bool overviewExpanded() const { return m_overviewExpanded; }
    bool workspacesExpanded() const { return m_workspacesExpanded; }
    void setOverviewExpanded(bool expanded);
    void setWorkspacesExpanded(bool expanded);

    QList<SidebarDestinationRow *> rows() const;
    QList<SidebarSectionHeaderLabel *> headers() const;
    // A workspace row's menu: "Reveal in Finder".
    QMenu *workspaceMenu(const FinalCutWorkspaceSummary &workspace, QWidget *parent);

private:
    void rebuild();
    SidebarDestinationRow *addRow(QVBoxLayout *section, const NavItem &item, const QString &title);
    // A section's rows in a slot that opens and closes with the section, taking over the motion of
    // the slot it replaces so a rebuild mid-way neither jumps nor restarts it.
    QVBoxLayout *addSection(const QString &title, bool expanded, const QHash<QString, SlideFadeSlot *> &former);

    AppState &m_app;
    std::function<bool(const QString &)> m_reveal;
    bool m_overviewExpanded = true;
    bool m_workspacesExpanded = true;
    QWidget *m_sections;
    QVBoxLayout *m_column;
};

} // namespace quorvel
