#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// The web authentication session of the sign-in, as Linux offers it: the provider's page opens
// in the default browser (there is no sheet, and the browser's cookies are the user's own), and
// the provider's redirect to the callback scheme comes back through the desktop's
// x-scheme-handler entry and URLSchemeRelay, which hands it to deliver(). The completion runs
// exactly once: with the callback URL, or with WebAuthenticationSessionError when cancelled.
class WebAuthenticationSession {
public:
    using Completion = std::function<void(std::optional<QUrl> callbackURL, std::exception_ptr error)>;
    using URLOpener = std::function<bool(const QUrl &)>;

    WebAuthenticationSession(QUrl url, QString callbackURLScheme, Completion completion, URLOpener opener);
    virtual ~WebAuthenticationSession() = default;

    // Opens the page; false when the browser could not be opened (the completion does not run).
    virtual bool start();
    // Ends the session with the cancelled error, unless it has finished.
    virtual void cancel();
    // Completes with a callback of this session's scheme; false (nothing done) otherwise or when
    // the session has finished or has not started.
    virtual bool deliver(const QUrl &callbackURL);

    const QUrl &url() const { return m_url; }
    const QString &callbackURLScheme() const { return m_scheme; }
    bool isFinished() const { return m_finished; }

private:
    void finish(std::optional<QUrl> url, std::exception_ptr error);

    QUrl m_url;
    QString m_scheme;
    Completion m_completion;
    URLOpener m_opener;
    bool m_started = false;
    bool m_finished = false;
};

// The session was cancelled, by the application (a new attempt, the browser fallback, the
// time-out) or because it ended before a callback came.
class WebAuthenticationSessionError : public QuorvelError {
public:
    WebAuthenticationSessionError();
    QString description() const { return QString::fromUtf8(what()); }
};

} // namespace quorvel
