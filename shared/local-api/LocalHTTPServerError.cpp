/*
 * Composes the tool API server's errors: the factories choose domain, code and text, and the
 * constructor keeps them beside a std::string copy that gives what() a stable pointer.
 */
#include "shared/local-api/LocalHTTPServerError.h"

namespace quorvel {

// m_what is built from the member because the description parameter has already been moved from;
// this needs m_description to be declared before m_what.
LocalHTTPServerError::LocalHTTPServerError(QString domain, int code, QString description,
                                           std::optional<QString> underlyingDescription)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_underlying(std::move(underlyingDescription))
    , m_what(m_description.toStdString())
{
}

LocalHTTPServerError LocalHTTPServerError::serverFailure(const QString &message)
{
    return LocalHTTPServerError(QString::fromLatin1(serverDomain), 1, message);
}

LocalHTTPServerError LocalHTTPServerError::invalidPort(int port)
{
    return LocalHTTPServerError(QString::fromLatin1(coreDomain), -1, QStringLiteral("Invalid port: ") + QString::number(port));
}

LocalHTTPServerError LocalHTTPServerError::listenFailed(int port, const QString &reason)
{
    return LocalHTTPServerError(QString::fromLatin1(coreDomain), 1,
                                QStringLiteral("Could not listen on port ") + QString::number(port) + QStringLiteral(": ") + reason);
}

} // namespace quorvel
