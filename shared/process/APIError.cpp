/*
 * Turns the failures of backend calls into values that carry a case, a status code and a message,
 * and gives each value two texts. The factories are the only way to the private constructor, which
 * also renders the user text to UTF-8 once. what() can then return a pointer without allocating,
 * while the log text is built on each request.
 */
#include "shared/process/APIError.h"

namespace quorvel {

namespace {

// Wraps the text in double quotes and escapes those inside it, so the end of a message stays
// recognizable in a log line.
QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; the other way round, the backslashes added for the quotes would be
    // doubled again.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

APIError::APIError(Case errorCase, int statusCode, QString message)
    : m_case(errorCase), m_statusCode(statusCode), m_message(std::move(message))
{
    // Must follow the member initializers, since description() reads them. The bytes live as long
    // as the object, and so does the pointer what() gives out.
    m_what = description().toUtf8();
}

// Only this case carries a status code; the other factories store 0.
APIError APIError::httpError(int statusCode, const QString &message) { return {Case::httpError, statusCode, message}; }
APIError APIError::networkError(const QString &underlying) { return {Case::networkError, 0, underlying}; }
APIError APIError::serializationError(const QString &underlying) { return {Case::serializationError, 0, underlying}; }
APIError APIError::sseStreamFailed(const QString &underlying) { return {Case::sseStreamFailed, 0, underlying}; }
APIError APIError::invalidBaseURL() { return {Case::invalidBaseURL, 0, {}}; }
APIError APIError::invalidHTTPResponse() { return {Case::invalidHTTPResponse, 0, {}}; }
APIError APIError::invalidArgument(const QString &message) { return {Case::invalidArgument, 0, message}; }

QString APIError::description() const
{
    switch (m_case) {
    case Case::httpError: return QStringLiteral("HTTP %1: ").arg(m_statusCode) + m_message;
    case Case::networkError: return QStringLiteral("Network error: ") + m_message;
    case Case::serializationError: return QStringLiteral("Failed to encode request body: ") + m_message;
    case Case::sseStreamFailed: return QStringLiteral("Streaming request failed: ") + m_message;
    case Case::invalidBaseURL: return QStringLiteral("Invalid backend server URL");
    case Case::invalidHTTPResponse: return QStringLiteral("Invalid HTTP response from backend");
    case Case::invalidArgument: return QStringLiteral("Invalid argument: ") + m_message;
    }
    return {};
}

QString APIError::caseDescription() const
{
    switch (m_case) {
    case Case::httpError:
        // The message is substituted last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("httpError(statusCode: %1, message: %2)").arg(m_statusCode).arg(quoted(m_message));
    case Case::networkError: return QStringLiteral("networkError(") + quoted(m_message) + QLatin1Char(')');
    case Case::serializationError: return QStringLiteral("serializationError(") + quoted(m_message) + QLatin1Char(')');
    case Case::sseStreamFailed: return QStringLiteral("sseStreamFailed(") + quoted(m_message) + QLatin1Char(')');
    case Case::invalidBaseURL: return QStringLiteral("invalidBaseURL");
    case Case::invalidHTTPResponse: return QStringLiteral("invalidHTTPResponse");
    case Case::invalidArgument: return QStringLiteral("invalidArgument(") + quoted(m_message) + QLatin1Char(')');
    }
    return {};
}

NetworkTransferError::NetworkTransferError(int code, QString description)
    : m_code(code), m_description(std::move(description))
{
    m_what = m_description.toUtf8();
}

} // namespace quorvel
