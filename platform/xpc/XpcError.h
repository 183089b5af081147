#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The error of the XPC stand-in: a connection that could not be made or ended while a reply
// was awaited, a listener that could not take its service, or a peer that broke the protocol.
class XpcError : public QuorvelError {
public:
    enum class Kind {
        connectionFailed,    // the service is not listening, or its folder is not trustworthy
        interrupted,         // the connection ended while the call waited for its reply
        invalidated,         // the call was made on a connection that had already ended
        serviceUnavailable,  // the listener could not take its socket
        protocolViolation,   // a frame that breaks the wire format
        notOffered,          // the other side exports no method the call names
    };

    XpcError(Kind kind, QString detail);

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

} // namespace quorvel
