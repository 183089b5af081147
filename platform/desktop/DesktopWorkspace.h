#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the applications ask of the desktop: opening an address or a file with the user's
// default application, naming that application, revealing a file and copying text. On Linux this is the freedesktop.org tooling
// (xdg-open, xdg-mime) run as child processes, never through a shell.
namespace quorvel::DesktopWorkspace {

// Opens url with its default application (for web addresses, the default browser). Gives
// false when the opener is missing or reports failure within a few seconds; an opener still
// running after that counts as success and is left to finish on its own.
bool openURL(const QUrl &url);

// The desktop entry that opens addresses of this scheme ("firefox-esr" for https), without
// its ".desktop" extension; nothing when none is set or the tooling is missing.
std::optional<QString> defaultApplicationName(const QString &scheme);

// Opens a local file or folder with its default application (openURL on its file address).
bool openPath(const QString &path);

// Shows the item selected in the user's file manager through its freedesktop.org interface
// (org.freedesktop.FileManager1 ShowItems on the session bus). False when no file manager
// answers within a few seconds.
bool revealPath(const QString &path);
// The same request, sent without waiting for the file manager's answer, so that a thread with
// windows to keep drawing can ask: false when it could not be sent.
bool requestReveal(const QString &path);

// Puts text on the clipboard and reads it back; false unless the clipboard holds it afterwards.
// A process without a graphical application object hands the text to the session's clipboard
// tool (wl-copy on Wayland, xclip on X11) and is false when there is none or it fails.
bool copyToClipboard(const QString &text);

// The desktop entry of an application named by its reverse-DNS identifier (freedesktop.org
// application ids take the same form as bundle identifiers): "<id>.desktop" among the
// applications of the XDG data folders. Nothing when no such application is installed.
std::optional<QString> applicationForIdentifier(const QString &identifier);

// Opens a file with the application of that desktop entry ("gio launch", the file as an
// argument, never through a shell). Nothing on success, else why not: the launcher reported a
// failure or did not finish launching within a few seconds.
std::optional<QString> openWithApplication(const QString &path, const QString &desktopEntry);

// Starts (or, for a single-instance application, brings forward) the application of that
// desktop entry, with no file; the same outcome as openWithApplication. Blocks for up to a few
// seconds: call it off the main thread.
std::optional<QString> launchApplication(const QString &desktopEntry);

} // namespace quorvel::DesktopWorkspace
