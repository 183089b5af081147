#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// A failure of the embedded Lua runtime: an error of the domain
// "com.quorvellabs.CommandPostRuntime" with its code and one-line message. Callers tell
// failures apart by the message; several share a code.
class QuorvelCommandPostRuntimeError : public QuorvelError {
public:
    static constexpr const char *domain = "com.quorvellabs.CommandPostRuntime";

    QuorvelCommandPostRuntimeError(int code, QString message);

    int code() const { return m_code; }
    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_message;
    std::string m_what;
};

} // namespace quorvel
