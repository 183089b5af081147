/*
 * Runs a private message bus and a fake logind on it as two child processes, and asks that logind
 * for its open locks. The constructor starts the daemon, takes the bus address from its first
 * output line, hands that to the second child and waits for "ready". A failure at any step leaves
 * isReady() false. inhibitors() talks to the bus over a named connection that the destructor
 * closes before it ends the children.
 */
#include "tests/fakes/FakeLogindBus.h"

#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QStandardPaths>

#include <chrono>

namespace quorvel::testing {

namespace {

int startupMilliseconds()
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(startupWait()).count());
}

// The first line a child prints, or nothing when it ends or stays silent.
QByteArray firstLine(QProcess &process)
{
    // Output may arrive in pieces, so it waits until a whole line is there. Each wait gets the
    // full startup time anew.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(startupMilliseconds()))
            return {};
    }
    return process.readLine().trimmed();
}

// Kills and reaps the child, then clears the pointer. A null pointer, left by a constructor that
// returned early, is skipped.
void end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5'000);
    process.reset();
}

QString daemonPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

bool FakeLogindBus::daemonIsInstalled()
{
    return !daemonPath().isEmpty();
}

FakeLogindBus::FakeLogindBus(const QString &folder)
{
    const QString daemon = daemonPath();
    if (daemon.isEmpty())
        return;
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An abstract socket named after the folder: a socket's path holds at most 107 bytes, which a
    // test's folder below a long TMPDIR alone may pass.
    const QByteArray name = QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // --nofork keeps the daemon as the direct child, so killing the QProcess ends it.
    // --print-address=1 writes the address to stdout, where firstLine() reads it.
    m_daemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                             QStringLiteral("--address=unix:abstract=quorvel-test-bus-") + QString::fromLatin1(name)});
    m_address = QString::fromUtf8(firstLine(*m_daemon));
    if (m_address.isEmpty())
        return;
    m_logind = std::make_unique<QProcess>();
    m_logind->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment alone; the test's own stays as it was.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_logind->setProcessEnvironment(environment);
    m_logind->start(fakePath(QStringLiteral("fake-logind")), {});
    m_ready = firstLine(*m_logind) == "ready";
}

FakeLogindBus::~FakeLogindBus()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind-client"));
    end(m_logind);
    end(m_daemon);
}

QList<FakeLogindBus::Inhibitor> FakeLogindBus::inhibitors() const
{
    QList<Inhibitor> locks;
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind-client"));
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
    // A failed call gives the same empty list as a bus without locks. The signature check is what
    // allows at(0) and the typed reads below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(ssssuu)"))
        return locks;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Inhibitor lock;
        uint uid = 0;
        list.beginStructure();
        // The uid has to be read to reach the pid behind it, and is then dropped.
        list >> lock.what >> lock.who >> lock.why >> lock.mode >> uid >> lock.pid;
        list.endStructure();
        locks.append(lock);
    }
    list.endArray();
    return locks;
}

} // namespace quorvel::testing
