#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The error of the broker's request-and-reply entries: an invalid request or a failed
// precondition, carrying the message users see.
class FinalCutAgentBrokerError : public QuorvelError {
public:
    static FinalCutAgentBrokerError invalidRequest(QString message) { return FinalCutAgentBrokerError(std::move(message)); }

    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit FinalCutAgentBrokerError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toStdString())
    {
    }

    QString m_message;
    std::string m_what;
};

} // namespace quorvel
