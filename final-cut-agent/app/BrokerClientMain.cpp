// quorvel-broker-client --health
// quorvel-broker-client --intent '<envelope JSON>'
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

QCoro::Task<int> callAgent(QString selector, XpcArguments arguments)
{
    auto connection = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    connection->resume();
    const XpcReply reply = co_await connection->callAsync(selector, std::move(arguments));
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
    QString selector;
    XpcArguments callArguments;
    if (arguments == QStringList{QStringLiteral("--health")}) {
        selector = QStringLiteral("healthWithReply:");
    } else if (arguments.size() == 2 && arguments.first() == QLatin1String("--intent")) {
        selector = QStringLiteral("handleIntentWithRequestData:withReply:");
        callArguments = {arguments.at(1).toUtf8()};
    } else {
        QTextStream(stderr) << "usage: quorvel-broker-client --health | --intent '<envelope JSON>'\n";
        return 2;
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](QString selector, XpcArguments arguments, int &status) -> QCoro::Task<void> {
            QCoro::Task<int> call = callAgent(selector, std::move(arguments));
            status = co_await std::move(call);
            QCoreApplication::exit(status);
        }(selector, callArguments, status);
    });
    // A bounded wait: an agent that accepts but never answers must not hang the caller.
    QTimer::singleShot(10000, [] {
        QTextStream(stderr) << "Timed out waiting for the Final Cut agent.\n";
        QCoreApplication::exit(1);
    });
    return application.exec();
}
