#pragma once

namespace quorvel {

// The companion window's pages; a screen changes page by setting the application's selection.
enum class NavItem { home, status, activity, agents, account, settings, help };

} // namespace quorvel
