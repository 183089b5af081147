// quorvel-broker-client --health
// quorvel-broker-client --intent '<envelope JSON>' [--events]
// Calls the background agent over its socket and prints the reply's JSON. With --events the call
// also takes the agent's events, printed one a line as "event <JSON>" and "turnFinished <job>"
// before the reply, and may run for minutes, as a chat message does. Exit status 0 when the agent
// answered, 1 when it could not be reached, 2 on a usage error.

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/TaskScope.h"
#include "platform/xpc/XpcConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <mutex>

using namespace quorvel;

namespace {

// Events arrive on the connection's own thread: one whole line at a time.
void printLine(const QString &line)
{
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

std::shared_ptr<XpcConnection> connectToAgent(bool takesEvents)
{
    auto connection = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    if (takesEvents)
        connection->exportObject(brokerEventSinkProtocol(), [](const XpcIncomingCall &call) {
            if (call.arguments.isEmpty())
                return;
            if (call.selector == QLatin1String("receiveEventWithEventData:"))
                if (const auto *data = std::get_if<QByteArray>(&call.arguments[0]))
                    printLine(QStringLiteral("event ") + QString::fromUtf8(*data));
            if (call.selector == QLatin1String("turnFinishedWithJobID:"))
                if (const auto *job = std::get_if<QString>(&call.arguments[0]))
                    printLine(QStringLiteral("turnFinished ") + *job);
        });
    connection->resume();
    return connection;
}

// The reply's wait ends when `caller` is cancelled; the reply handler holds only the wait's state.
QCoro::Task<int> callAgent(std::shared_ptr<XpcConnection> connection, QString selector, XpcArguments arguments,
                           CancellationToken caller)
{
    OneShot<XpcReply> replied;
    connection->call(selector, arguments, [replied](XpcReply reply) { replied.resume(std::move(reply)); });
    QCoro::Task<XpcReply> waiting = replied.wait(std::move(caller));
    const XpcReply reply = co_await std::move(waiting);
    connection->invalidate();
    if (!reply.succeeded()) {
        QTextStream(stderr) << reply.error->description() << '\n';
        co_return 1;
    }
    printLine(QString::fromUtf8(std::get<QByteArray>(reply.arguments.at(0))));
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
    } else if ((arguments.size() == 2 || (arguments.size() == 3 && arguments.at(2) == QLatin1String("--events")))
               && arguments.first() == QLatin1String("--intent")) {
        selector = QStringLiteral("handleIntentWithRequestData:withReply:");
        callArguments = {arguments.at(1).toUtf8()};
    } else {
        QTextStream(stderr) << "usage: quorvel-broker-client --health | --intent '<envelope JSON>' [--events]\n";
        return 2;
    }
    const bool takesEvents = arguments.size() == 3;
    int status = 1;
    std::shared_ptr<XpcConnection> connection = connectToAgent(takesEvents);
    // The call's owner, declared after what the call writes: a call still waiting when the loop
    // ends (the wait below timed out) ends with it, before status and the connection go.
    TaskScope tasks(QStringLiteral("quorvel-broker-client"));
    QTimer::singleShot(0, [&] {
        tasks.start([&status, connection, selector, callArguments, token = tasks.token()]() -> QCoro::Task<> {
            QCoro::Task<int> call = callAgent(connection, selector, callArguments, token);
            status = co_await std::move(call);
            QCoreApplication::exit(status);
        });
    });
    // A bounded wait: an agent that accepts but never answers must not hang the caller. A call
    // that streams events runs as long as its turn does.
    QTimer::singleShot(takesEvents ? 600000 : 10000, [] {
        QTextStream(stderr) << "Timed out waiting for the Final Cut agent.\n";
        QCoreApplication::exit(1);
    });
    const int exitStatus = application.exec();
    connection->invalidate();
    tasks.cancelAll();
    // The connection's end is delivered on this thread's loop: it runs until the connection has
    // gone, so that the connection never ends after the application has.
    const std::weak_ptr<XpcConnection> ending = connection;
    connection.reset();
    const QDeadlineTimer bound(2000);
    while (!ending.expired() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return exitStatus;
}
