/*
 * Maps each page to its identifier, title and symbol through one table-like switch. Workspace
 * pages differ: their identifier and title also depend on the workspace's own id.
 */
#include "Quorvel/companion/screens/NavItem.h"

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"

namespace quorvel {

namespace {

struct PageFacts {
    const char *id;
    const char *title;
    const char *symbol;
};

PageFacts facts(NavItem::Page page)
{
    // There is no default case, so a compiler can warn when a new page is left out.
    switch (page) {
    case NavItem::Page::home:
        return {"home", "Home", "house.fill"};
    case NavItem::Page::status:
        return {"status", "Status", "checkmark.seal.fill"};
    case NavItem::Page::agents:
        return {"agents", "Agents", "cpu.fill"};
    case NavItem::Page::activity:
        return {"activity", "Activity", "waveform.path.ecg"};
    case NavItem::Page::account:
        return {"account", "Account", "person.crop.circle.fill"};
    case NavItem::Page::settings:
        return {"settings", "Settings", "gearshape.fill"};
    case NavItem::Page::help:
        return {"help", "Help", "questionmark.circle.fill"};
    case NavItem::Page::workspace:
        break;
    }
    // For workspaces, "workspace:" is only a prefix: the id "abc" gives "workspace:abc". The title
    // is empty because title() handles workspaces before it looks here.
    return {"workspace:", "", "folder.fill"};
}

} // namespace

QString NavItem::id() const
{
    const QString base = QString::fromLatin1(facts(page).id);
    return page == Page::workspace ? base + workspaceID : base;
}

QString NavItem::title() const
{
    if (page == Page::workspace)
        return FinalCutWorkspaceInspector::displayName(workspaceID);
    return QString::fromLatin1(facts(page).title);
}

QString NavItem::systemImage() const { return QString::fromLatin1(facts(page).symbol); }

const QList<NavItem> &NavItem::overviewItems()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<NavItem> items{of(Page::home), of(Page::status), of(Page::agents), of(Page::activity)};
    return items;
}

} // namespace quorvel
