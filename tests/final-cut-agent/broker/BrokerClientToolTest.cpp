// The command-line client of the agent's socket, run as the user runs it, against a listener of
// the agent's name in a scratch folder that answers its call or never does.

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcListener.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <mutex>

namespace quorvel {
namespace {

TEST(BrokerClientToolTest, ItPrintsTheAgentsReplyOrGivesUpAfterItsBoundedWait)
{
    struct Case {
        const char *name;
        bool answers;
        int exitCode;
        QByteArray printed; // on standard output when answered, else on standard error
    };
    const Case cases[] = {
        {"answered", true, 0, "{\"healthy\":true}\n"},
        {"never answered", false, 1, "Timed out waiting for the Final Cut agent.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::testing::SocketDir sockets;
        const QString socketFolder = sockets.filePath(QStringLiteral("xpc"));
        const quorvel::testing::ScopedEnvironment serviceSide("QUORVEL_XPC_DIR", socketFolder.toLocal8Bit());
        std::mutex heldLock;
        QList<XpcReplyBlock> held; // calls left waiting until the test ends
        XpcListener listener(QString::fromLatin1(finalCutAgentMachServiceName));
        listener.setNewConnectionHandler([&](const std::shared_ptr<XpcConnection> &connection) {
            connection->exportObject(brokerXPCProtocol(), [&, answers = c.answers](const XpcIncomingCall &call) {
                if (answers) {
                    call.reply({QByteArray("{\"healthy\":true}")});
                    return;
                }
                std::lock_guard guard(heldLock);
                held << call.reply;
            });
            return true;
        });
        listener.resume();

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_XPC_DIR"), socketFolder);
        client.setProcessEnvironment(environment);
        client.start(quorvel::testing::binaryDir() + QStringLiteral("/tools/quorvel-broker-client"), {QStringLiteral("--health")});
        ASSERT_TRUE(client.waitForFinished(30000));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), c.exitCode);
        const QByteArray output = client.readAllStandardOutput();
        const QByteArray errors = client.readAllStandardError();
        EXPECT_EQ(c.answers ? output : errors, c.printed) << errors.toStdString();
        // A call given up on ends with the client: its teardown finds nothing still waiting.
        EXPECT_FALSE(errors.contains("ignored cancellation")) << errors.toStdString();
        if (!c.answers) {
            std::lock_guard guard(heldLock);
            EXPECT_EQ(held.size(), 1);
        }
        listener.invalidate();
    }
}

} // namespace
} // namespace quorvel
