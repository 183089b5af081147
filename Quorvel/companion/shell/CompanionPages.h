#pragma once

#include "Quorvel/companion/screens/NavItem.h"
#include "Quorvel/companion/screens/StatusScreenModel.h"

#include <QString>

class QWidget;

namespace quorvel {

struct AgentsSnapshot;
class AppState;
class PageScaffold;

// The window subtitle of each page.
QString pageSubtitle(const NavItem &item);

// What the status and agents pages read of the application's state.
StatusInputs statusInputs(AppState &app);
AgentsSnapshot agentsSnapshot(AppState &app);

// The screen of a page, wired to the application's state: it follows the state's changes and
// its buttons act on it. A live page also does what showing it does (the agents page's first
// check, the settings page's switches and check); a page for a snapshot does not.
PageScaffold *makeCompanionPage(const NavItem &item, AppState &app, bool live, QWidget *parent = nullptr);

} // namespace quorvel
