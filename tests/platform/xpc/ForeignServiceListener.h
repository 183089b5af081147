#pragma once

#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"

namespace quorvel::testing {

// A service at a name that exports only the given protocol, as a service of another kind at
// that name would: calls of any other protocol are refused.
class ForeignServiceListener {
public:
    ForeignServiceListener(const QString &name, const XpcInterface &exported) : m_listener(name)
    {
        m_listener.setNewConnectionHandler([exported](const std::shared_ptr<XpcConnection> &connection) {
            connection->exportObject(exported, [](const XpcIncomingCall &) {});
            connection->resume();
            return true;
        });
        m_listener.resume();
    }

private:
    XpcListener m_listener;
};

} // namespace quorvel::testing
