// logind's inhibitor interface as a child process on a test's own bus: owns
// "org.freedesktop.login1" on the bus that DBUS_SYSTEM_BUS_ADDRESS names and answers
// org.freedesktop.login1.Manager Inhibit(ssss) -> h and ListInhibitors() -> a(ssssuu) as logind
// does. Each lock is the read end of a pipe; a lock whose every copy was closed is gone from the
// list, as logind drops a lock when its descriptor is closed. Prints "ready" once it owns the name.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The field order is the wire order of the signature (ssssuu); both stream operators must keep to
// it.
struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
    uint uid = 0;
    uint pid = 0;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Inhibitor &lock)
{
    argument.beginStructure();
    argument << lock.what << lock.who << lock.why << lock.mode << lock.uid << lock.pid;
    argument.endStructure();
    return argument;
}

// Reads in the order that operator<< writes. qDBusRegisterMetaType needs both operators, even
// though this process just sends locks.
const QDBusArgument &operator>>(const QDBusArgument &argument, Inhibitor &lock)
{
    argument.beginStructure();
    argument >> lock.what >> lock.who >> lock.why >> lock.mode >> lock.uid >> lock.pid;
    argument.endStructure();
    return argument;
}

} // namespace

// Must stand at global scope, which is why the unnamed namespace closes before it and opens again
// after.
Q_DECLARE_METATYPE(Inhibitor)

namespace {

// The write end belongs to this process and stays open until list() finds the lock released.
// Copying a HeldLock does not duplicate the descriptor.
struct HeldLock {
    Inhibitor inhibitor;
    int writeEnd = -1;
};

class Manager final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(R"xml(<interface name="org.freedesktop.login1.Manager">
<method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
<method name="ListInhibitors"><arg type="a(ssssuu)" direction="out"/></method>
</interface>)xml");
    }

    // Replies are sent by hand here, as a virtual object receives raw messages. Returning false
    // marks the message as not handled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager"))
            return false;
        if (message.member() == QLatin1String("Inhibit"))
            connection.send(inhibit(message, connection));
        else if (message.member() == QLatin1String("ListInhibitors"))
            connection.send(list(message));
        else
            return false;
        return true;
    }

private:
    QDBusMessage inhibit(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QList<QVariant> arguments = message.arguments();
        // Checked before the arguments are indexed, since a call with fewer than four would read
        // past the list.
        if (message.signature() != QLatin1String("ssss"))
            return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Inhibit takes (ssss)"));
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return message.createErrorReply(QDBusError::Failed, QStringLiteral("pipe failed"));
        HeldLock held;
        // The uid is this process's own, while the pid is the caller's, which the bus looks up
        // from the sender's name.
        held.inhibitor = Inhibitor{arguments[0].toString(), arguments[1].toString(), arguments[2].toString(),
                                   arguments[3].toString(), static_cast<uint>(::getuid()),
                                   connection.interface()->servicePid(message.service()).value()};
        held.writeEnd = ends[1];
        m_locks.append(held);
        // QDBusUnixFileDescriptor duplicates the descriptor, so the original must be closed here.
        // A read end left open in this process would keep the pipe alive, and the lock would never
        // leave the list.
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[0])));
        ::close(ends[0]);
        return reply;
    }

    QDBusMessage list(const QDBusMessage &message)
    {
        QList<Inhibitor> open;
        // Runs backwards so that a removal shifts just entries already checked: removing index 2
        // of 4 moves the old 3 and leaves 1 and 0 in place.
        for (qsizetype index = m_locks.size() - 1; index >= 0; --index) {
            pollfd watch{m_locks[index].writeEnd, POLLOUT, 0};
            // The zero timeout makes poll return at once. POLLERR on a write end means that no
            // read end is open any more, so nobody holds the lock.
            if (::poll(&watch, 1, 0) == 1 && (watch.revents & POLLERR)) {
                ::close(m_locks[index].writeEnd);
                m_locks.removeAt(index);
            }
        }
        for (const HeldLock &held : m_locks)
            open.append(held.inhibitor);
        return message.createReply(QVariant::fromValue(open));
    }

    QList<HeldLock> m_locks;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The types must be known to QtDBus before a list of them can be put into a reply.
    qDBusRegisterMetaType<Inhibitor>();
    qDBusRegisterMetaType<QList<Inhibitor>>();
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("logind"));
    Manager manager;
    // The object is registered before the name is claimed, so a client that sees the name also
    // finds the object.
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "fake-logind: cannot serve on the test bus\n");
        return 1;
    }
    std::printf("ready\n");
    // A piped stdout is buffered, so without the flush the parent would go on waiting for the
    // line.
    std::fflush(stdout);
    return application.exec();
}
