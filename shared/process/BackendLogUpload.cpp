#include "shared/process/BackendLogUpload.h"

namespace quorvel {

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

BackendAPIError::BackendAPIError(Case errorCase, int statusCode, QString message)
    : m_case(errorCase), m_statusCode(statusCode), m_message(std::move(message))
{
    m_what = description().toUtf8();
}

BackendAPIError BackendAPIError::httpError(int statusCode, const QString &message)
{
    return BackendAPIError(Case::httpError, statusCode, message);
}

BackendAPIError BackendAPIError::networkError(const QString &transportError)
{
    return BackendAPIError(Case::networkError, 0, transportError);
}

BackendAPIError BackendAPIError::serializationError(const QString &codingError)
{
    return BackendAPIError(Case::serializationError, 0, codingError);
}

BackendAPIError BackendAPIError::invalidHTTPResponse()
{
    return BackendAPIError(Case::invalidHTTPResponse, 0, {});
}

QString BackendAPIError::description() const
{
    switch (m_case) {
    case Case::httpError:
        return QStringLiteral("httpError(statusCode: %1, message: %2)").arg(m_statusCode).arg(quoted(m_message));
    case Case::networkError: return QStringLiteral("networkError(") + quoted(m_message) + QLatin1Char(')');
    case Case::serializationError: return QStringLiteral("serializationError(") + quoted(m_message) + QLatin1Char(')');
    case Case::sseStreamFailed: return QStringLiteral("sseStreamFailed(") + quoted(m_message) + QLatin1Char(')');
    case Case::invalidBaseURL: return QStringLiteral("invalidBaseURL");
    case Case::invalidHTTPResponse: return QStringLiteral("invalidHTTPResponse");
    }
    return {};
}

} // namespace quorvel
