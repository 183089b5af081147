#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLocalServer;

namespace quorvel {

// Brings "quorvel://" addresses to the running application. The desktop opens such an address
// by starting the application with it (the x-scheme-handler entry that installDesktopEntry()
// writes); that short-lived process forwards it over a local socket of this user to the
// application that listens here, and ends. The socket lies in the private runtime folder of
// the local services (0700, owner checked), and a peer of another user is refused before a
// byte is read.
//
// Wire: one line of UTF-8 (the address), at most maxURLBytes, then the sender closes.
class URLSchemeRelay : public QObject {
    Q_OBJECT
public:
    static constexpr const char *scheme = "quorvel";
    static constexpr const char *desktopEntryName = "quorvel-url-handler.desktop";
    static constexpr qsizetype maxURLBytes = 8192;

    explicit URLSchemeRelay(QObject *parent = nullptr);
    ~URLSchemeRelay() override;

    // "<local services folder>/com.quorvellabs.QuorvelApp.URLScheme.sock".
    static QString socketPath();

    // Starts listening, replacing a stale socket; false when the folder cannot be trusted or
    // another instance listens already.
    bool listen();

    // Sends url to the listening application; false when none takes it within timeoutMs.
    static bool forward(const QUrl &url, int timeoutMs = 2000);
    // The first "quorvel:" address among a program's arguments (as the handler entry passes it).
    static std::optional<QUrl> addressAmong(const QStringList &arguments);

    // Writes the handler entry into "$XDG_DATA_HOME/applications" for this executable and makes
    // it the default for the scheme (best effort: xdg-mime may be missing). Gives the entry's path.
    static QString installDesktopEntry(const QString &executablePath);
    static QString desktopEntryText(const QString &executablePath);

signals:
    void urlReceived(const QUrl &url);

private:
    void acceptPending();

    QLocalServer *m_server = nullptr;
};

} // namespace quorvel
