#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

// The errors the tool API server raises itself: a domain, an integer code, a one-line
// description for users and, for a failed port search, the last listener error underneath.
class LocalHTTPServerError : public QuorvelError {
public:
    static constexpr const char *coreDomain = "LocalHTTPServerCore";
    static constexpr const char *serverDomain = "QuorvelFCPWorkflowLocalAPIServer";
    static constexpr int noFreePortCode = 48;

    LocalHTTPServerError(QString domain, int code, QString description,
                         std::optional<QString> underlyingDescription = std::nullopt);

    // A failure of one of the server's own operations (domain "QuorvelFCPWorkflowLocalAPIServer",
    // code 1) with the message for the agent.
    static LocalHTTPServerError serverFailure(const QString &message);
    // "Invalid port: <port>" (code -1).
    static LocalHTTPServerError invalidPort(int port);
    // A listener that could not bind its address.
    static LocalHTTPServerError listenFailed(int port, const QString &reason);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    QString description() const { return m_description; }
    const std::optional<QString> &underlyingDescription() const { return m_underlying; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::optional<QString> m_underlying;
    std::string m_what;
};

} // namespace quorvel
