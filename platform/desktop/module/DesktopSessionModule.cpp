// The "desktop-session" module: the session bus and the clipboard, for DesktopWorkspace.

#include "platform/desktop/DesktopSession.h"
#include "platform/foundation/LoadableModule.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>

namespace quorvel {

namespace {

// Holds no state of its own; both methods work on Qt's process-wide session bus connection and
// clipboard.
class QtDesktopSession final : public DesktopSession {
public:
    bool revealPath(const QString &path, int waitMilliseconds) const override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        // With no wait, true means only that the message was sent. Otherwise the call blocks, and
        // an error reply or a timeout gives false.
        if (waitMilliseconds <= 0)
            return bus.send(call);
        return bus.call(call, QDBus::Block, waitMilliseconds).type() == QDBusMessage::ReplyMessage;
    }

    bool copyToClipboard(const QString &text) const override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        // Clearing first keeps the read-back from matching an equal text that was there before,
        // should setText not take effect.
        clipboard->clear();
        clipboard->setText(text);
        return clipboard->text() == text;
    }
};

} // namespace

} // namespace quorvel

QUORVEL_MODULE_ENTRY const quorvel::DesktopSession *quorvel_desktop_session()
{
    // Built on the first call and kept for the life of the process, so the caller must not delete
    // it.
    static const quorvel::QtDesktopSession session;
    return &session;
}
