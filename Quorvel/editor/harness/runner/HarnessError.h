#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// An error a double makes up: a domain (the suite's name, or the URL-loading domain for the
// network errors it imitates), a code and the one-line text that what() gives.
class HarnessError : public QuorvelError {
public:
    HarnessError(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)),
          m_what(m_description.toStdString())
    {
    }

    // The URL-loading error of a network connection lost mid-transfer, with no further details.
    static HarnessError networkConnectionLost()
    {
        return {QStringLiteral("NSURLErrorDomain"), -1005, QStringLiteral("The network connection was lost.")};
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};

} // namespace quorvel
