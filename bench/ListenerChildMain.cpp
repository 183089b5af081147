// quorvel-bench-listener-child <service name>
// A server process of the broker call's benchmark: the agent's own listener (XpcListener, its
// serving threads and connections) under a bare QCoreApplication, answering every broker call
// with the request's bytes. Against it the panel's call shows what both ends of the connection
// machinery cost beside a raw socket, without the agent's service. It ends with its parent.

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <exception>

#include <sys/prctl.h>

using namespace quorvel;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-bench-listener-child <service name>\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const QCoreApplication application(argc, argv);
    XpcListener listener(QString::fromLocal8Bit(argv[1]));
    listener.setNewConnectionHandler([](const std::shared_ptr<XpcConnection> &connection) {
        // The health call, which carries nothing, tells the benchmark that the child listens.
        connection->exportObject(brokerXPCProtocol(), [](const XpcIncomingCall &call) {
            call.reply({call.arguments.isEmpty() ? XpcArgument(QByteArray(R"({"ok":true})")) : call.arguments.front()});
        });
        return true;
    });
    try {
        listener.resume();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quorvel-bench-listener-child: %s\n", error.what());
        return 1;
    }
    return QCoreApplication::exec();
}
