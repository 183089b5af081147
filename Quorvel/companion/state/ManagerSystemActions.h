#pragma once

#include <QString>

namespace quorvel {

// The companion's small desktop actions. Each returns at once; opening runs the desktop's own
// tools, and their failures are logged under "ManagerActions".

// Opens System Settings at Login Items, where the background agent waits for approval.
void openLoginItemsSettings();
// Opens the address when it parses as one; does nothing otherwise.
void openExternalURL(const QString &address);
// Starts the first installed Final Cut Pro (standard, Creator Studio, Trial); false when none is.
bool openFinalCutPro();
// Opens the file in QuickTime Player when it is installed, else in its default application.
bool openInQuickTimePlayer(const QString &path);

} // namespace quorvel
