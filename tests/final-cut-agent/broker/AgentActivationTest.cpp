#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;

namespace {

int listeningSocketAt(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(descriptor, 8) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Socket activation as systemd performs it: the listening socket at descriptor 3 and
// LISTEN_PID/LISTEN_FDS naming it, so the agent serves without binding a socket of its own.
TEST(AgentActivation, TheAgentServesAnInheritedListeningSocket)
{
    const quorvel::testing::SocketDir scratch;
    const QString folder = scratch.filePath("xpc");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = folder + "/com.quorvellabs.QuorvelApp.FinalCutAgent.sock";
    const int descriptor = listeningSocketAt(socket);
    ASSERT_GE(descriptor, 0);

    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Where the agent would bind a socket of its own; it must not.
    const QByteArray unusedFolder = QFile::encodeName(scratch.filePath("unused"));
    // Only descriptor work happens in the forked child: the environment goes through
    // QProcessEnvironment, and a shell stamps LISTEN_PID with its own pid before exec'ing the agent.
    agent.setChildProcessModifier([descriptor] {
        if (descriptor == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(descriptor, 3);
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUORVEL_XPC_DIR"), QFile::decodeName(unusedFolder));
    agent.setProcessEnvironment(environment);
    agent.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("LISTEN_PID=$$; export LISTEN_PID; exec \"$0\""),
                 quorvel::testing::agentExecutablePath()});
    ASSERT_TRUE(agent.waitForStarted());
    ::close(descriptor);

    const quorvel::testing::ScopedEnvironment clientSide("QUORVEL_XPC_DIR", QFile::encodeName(folder));
    auto ping = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
    ping->setRemoteObjectInterface(brokerHealthProtocol());
    ping->resume();
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    EXPECT_EQ(std::get<QByteArray>(reply.arguments.at(0)), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));

    ::kill(pid_t(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(unusedFolder)));
}

} // namespace
