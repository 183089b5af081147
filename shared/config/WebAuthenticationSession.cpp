/*
 * Runs one browser sign-in attempt. start() passes the page to the opener, then deliver() or
 * cancel() ends the attempt through finish(), where only the first call has an effect.
 */
#include "shared/config/WebAuthenticationSession.h"

namespace quorvel {

WebAuthenticationSessionError::WebAuthenticationSessionError()
    : QuorvelError("The sign-in in the browser was cancelled.")
{
}

WebAuthenticationSession::WebAuthenticationSession(QUrl url, QString callbackURLScheme, Completion completion,
                                                   URLOpener opener)
    : m_url(std::move(url))
    , m_scheme(std::move(callbackURLScheme))
    , m_completion(std::move(completion))
    , m_opener(std::move(opener))
{
}

bool WebAuthenticationSession::start()
{
    if (m_started || m_finished)
        return false;
    // Stays false when the opener is empty or fails, so start() can be tried again.
    m_started = m_opener && m_opener(m_url);
    return m_started;
}

void WebAuthenticationSession::cancel()
{
    finish(std::nullopt, std::make_exception_ptr(WebAuthenticationSessionError()));
}

bool WebAuthenticationSession::deliver(const QUrl &callbackURL)
{
    // QUrl holds schemes in lower case, so m_scheme must be lower case to match.
    if (!m_started || m_finished || callbackURL.scheme() != m_scheme)
        return false;
    finish(callbackURL, nullptr);
    return true;
}

void WebAuthenticationSession::finish(std::optional<QUrl> url, std::exception_ptr error)
{
    if (m_finished)
        return;
    // Set before the completion runs, so a cancel() or deliver() made from inside it does nothing.
    m_finished = true;
    // Moved out first: the completion may drop the last reference to this session.
    auto completion = std::move(m_completion);
    if (completion)
        completion(std::move(url), std::move(error));
}

} // namespace quorvel
