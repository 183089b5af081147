// quorvel-broker-client --health
// Calls the background agent over its socket and prints the reply's JSON. Exit status 0 when
// the agent answered, 1 when it could not be reached, 2 on a usage error.

#include "final-cut-agent/broker/BrokerXpcProtocols.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/xpc/XpcConnection.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

using namespace quorvel;

namespace {

QCoro::Task<int> callAgent(QString selector)
{
    auto connection = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    connection->resume();
    const XpcReply reply = co_await connection->callAsync(selector, {});
    connection->invalidate();
    if (!reply.succeeded()) {
        QTextStream(stderr) << reply.error->description() << '\n';
        co_return 1;
    }
    QTextStream(stdout) << QString::fromUtf8(std::get<QByteArray>(reply.arguments.at(0))) << '\n';
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::commandLineTool);
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments != QStringList{QStringLiteral("--health")}) {
        QTextStream(stderr) << "usage: quorvel-broker-client --health\n";
        return 2;
    }
    const QString selector = QStringLiteral("healthWithReply:");
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](QString selector, int &status) -> QCoro::Task<void> {
            status = co_await callAgent(selector);
            QCoreApplication::exit(status);
        }(selector, status);
    });
    // A bounded wait: an agent that accepts but never answers must not hang the caller.
    QTimer::singleShot(10000, [] {
        QTextStream(stderr) << "Timed out waiting for the Final Cut agent.\n";
        QCoreApplication::exit(1);
    });
    return application.exec();
}
