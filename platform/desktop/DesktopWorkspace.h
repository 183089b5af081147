#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the applications ask of the desktop: opening an address with the user's default
// application and naming that application. On Linux this is the freedesktop.org tooling
// (xdg-open, xdg-mime) run as child processes, never through a shell.
namespace quorvel::DesktopWorkspace {

// Opens url with its default application (for web addresses, the default browser). Gives
// false when the opener is missing or reports failure within a few seconds; an opener still
// running after that counts as success and is left to finish on its own.
bool openURL(const QUrl &url);

// The desktop entry that opens addresses of this scheme ("firefox-esr" for https), without
// its ".desktop" extension; nothing when none is set or the tooling is missing.
std::optional<QString> defaultApplicationName(const QString &scheme);

} // namespace quorvel::DesktopWorkspace
