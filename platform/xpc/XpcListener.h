#pragma once

#include "platform/xpc/XpcConnection.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// The listener of one mach service name, the stand-in for NSXPCListener: a Unix stream socket
// at XpcServiceDirectory::socketPath(name), or the listening socket that systemd's socket
// activation passed in (LISTEN_FDS), which stands in for launchd starting the agent on demand.
//
// A peer whose SO_PEERCRED user differs from ours is closed at accept, before a byte is read,
// and no handler ever sees it. Each vetted connection goes to the new-connection handler on the
// thread that will serve it (one handler call at a time); the handler configures it and answers
// whether to accept it. An accepted connection is resumed (unless the handler did) and served on
// that same thread; a refused one is closed without running any of its handlers.
class XpcListener {
public:
    using NewConnectionHandler = std::function<bool(const std::shared_ptr<XpcConnection> &connection)>;

    // Created suspended: nothing is bound until resume().
    explicit XpcListener(QString machServiceName);
    // A listener on a socket that is already bound and listening; the listener takes it over.
    XpcListener(QString machServiceName, int listeningDescriptor);
    ~XpcListener();
    XpcListener(const XpcListener &) = delete;
    XpcListener &operator=(const XpcListener &) = delete;

    void setNewConnectionHandler(NewConnectionHandler handler);

    // Takes the socket and starts accepting. Throws XpcError(serviceUnavailable) when the
    // service folder cannot be trusted or another process already serves the name.
    void resume();
    // Stops accepting and removes the socket file it created; connections go on. Once it
    // returns, the new-connection handler is not called again and the name is free.
    void invalidate();

    QString serviceName() const;
    // The socket path, empty for an inherited socket.
    QString socketPath() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace quorvel
