#pragma once

#include <QString>

namespace quorvel {

// A page of the companion window; a screen changes page by setting the application's selection.
// A workspace page names its workspace.
struct NavItem {
    enum class Page { home, status, activity, agents, account, settings, help, workspace };
    Page page = Page::home;
    QString workspaceID;

    static NavItem of(Page page) { return {page, {}}; }
    static NavItem workspace(QString id) { return {Page::workspace, std::move(id)}; }
    bool operator==(const NavItem &) const = default;
};

} // namespace quorvel
