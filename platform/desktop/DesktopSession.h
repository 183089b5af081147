#pragma once

#include <QString>

namespace quorvel {

// What DesktopWorkspace asks of the graphical session through Qt's D-Bus and GUI libraries,
// which live in the "desktop-session" module so that a process without a window (the background
// agent) maps neither until it reveals a file.
class DesktopSession {
public:
    virtual ~DesktopSession() = default;

    // org.freedesktop.FileManager1 ShowItems on the session bus; false unless it answers within
    // `waitMilliseconds`. A wait of 0 or less only sends the call: false when it could not go out.
    virtual bool revealPath(const QString &path, int waitMilliseconds) const = 0;
    // The GUI application's clipboard, written and read back; false unless it holds the text.
    // The caller checks that the application object is a QGuiApplication.
    virtual bool copyToClipboard(const QString &text) const = 0;

    // The module's object, loaded on first use. Throws LoadableModuleError.
    static const DesktopSession &module();
};

} // namespace quorvel
