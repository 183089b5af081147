#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace quorvel {

// A page of the companion window; a screen changes page by setting the application's selection.
// A workspace page names its workspace. Two values are equal when they are the same page and,
// for workspaces, name the same workspace.
struct NavItem {
    enum class Page { home, status, activity, agents, account, settings, help, workspace };
    Page page = Page::home;
    QString workspaceID;

    static NavItem of(Page page) { return {page, {}}; }
    static NavItem workspace(QString id) { return {Page::workspace, std::move(id)}; }
    bool operator==(const NavItem &) const = default;

    // "home", ..., or "workspace:" and the workspace's id.
    QString id() const;
    // The page's title; a workspace's display name for a workspace page.
    QString title() const;
    // The page's symbol name.
    QString systemImage() const;

    // Home, Status, Agents and Activity, in this order: the sidebar's overview and the Go menu.
    static const QList<NavItem> &overviewItems();
};

inline size_t qHash(const NavItem &item, size_t seed = 0)
{
    return qHashMulti(seed, int(item.page), item.page == NavItem::Page::workspace ? item.workspaceID : QString());
}

} // namespace quorvel
