#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// The failures of a call to the hosted backend: the editor's backend client and the auth
// diagnostics' delivery.
class APIError : public QuorvelError {
public:
    enum class Case { httpError, networkError, serializationError, sseStreamFailed, invalidBaseURL, invalidHTTPResponse, invalidArgument };

    static APIError httpError(int statusCode, const QString &message);
    // The underlying error is kept as its description.
    static APIError networkError(const QString &underlying);
    static APIError serializationError(const QString &underlying);
    static APIError sseStreamFailed(const QString &underlying);
    static APIError invalidBaseURL();
    static APIError invalidHTTPResponse();
    // An argument that cannot become a request; nothing was sent. The message says which.
    static APIError invalidArgument(const QString &message);

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    // The HTTP error's message, or the underlying error's description.
    const QString &message() const { return m_message; }

    // One line for users: "HTTP 404: Not here", "Network error: ...", "Invalid backend server URL".
    QString description() const;
    // The case with its values, for logs: httpError(statusCode: 404, message: "Not here").
    QString caseDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    APIError(Case errorCase, int statusCode, QString message);

    Case m_case;
    int m_statusCode;
    QString m_message;
    QByteArray m_what;
};

// A transfer that failed before an HTTP answer arrived (refused, timed out, cancelled): the
// platform's URL loading error. `code` is Qt's QNetworkReply::NetworkError.
class NetworkTransferError : public QuorvelError {
public:
    NetworkTransferError(int code, QString description);

    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace quorvel
