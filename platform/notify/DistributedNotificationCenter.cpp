/*
 * Carries bare notification names between processes by one of two routes: a signal on the session
 * bus or, without a bus, one datagram to each observer's socket file in a common folder. Both post
 * and observe test for the bus when called, and a name goes by that one route, so it reaches only
 * observers that chose the same one. On either route an observer receives other names too and
 * drops those that differ from its own.
 */
#include "platform/notify/DistributedNotificationCenter.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QSocketNotifier>
#include <QUuid>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::DistributedNotificationCenter {

namespace {

const QString busPath = QStringLiteral("/com/quorvellabs/DistributedNotifications");
const QString busInterface = QStringLiteral("com.quorvellabs.DistributedNotification");
const QString busMember = QStringLiteral("posted");
// Counted in UTF-8 bytes: post cuts its payload to this length and drain reads into a buffer of
// this size, so recv never shortens a datagram that post sent.
constexpr qsizetype maximumNameLength = 512;

bool directoryIsOurs(const QString &directory);

void logWarning(const QString &message)
{
    LogSink::warning(QStringLiteral("Notify"), message);
}

bool sessionBusAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

bool fillAddress(sockaddr_un &address, const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // An equal length is refused too, which keeps a zero byte after the path: where sun_path has
    // 108 bytes, as on Linux, a path of 107 fits and one of 108 does not.
    if (bytes.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// One datagram socket of an observer; removed with it.
class SocketObserver final : public QObject {
public:
    // A failure on the way is logged and leaves an object that never calls its handler, so observe
    // returns a non-null pointer all the same.
    SocketObserver(QString name, QObject *context, std::function<void()> handler)
        : m_name(std::move(name)), m_handler(std::move(handler))
    {
        const QString directory = socketDirectory();
        try {
            Paths::preparedSocketRuntimeDirectory();
        } catch (const FileSystemError &error) {
            logWarning(QStringLiteral("not observing notifications: ") + error.description());
            return;
        }
        ::mkdir(QFile::encodeName(directory).constData(), 0700);
        // The result of mkdir is not looked at, since the folder may exist already; this check of
        // the folder as it now stands decides.
        if (!directoryIsOurs(directory)) {
            logWarning(QStringLiteral("not observing notifications: ") + directory + QStringLiteral(" is not ours"));
            return;
        }
        // The UUID keeps observers from colliding on one path, and post finds the sockets by the
        // .sock ending.
        m_path = directory + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sock");
        m_descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address;
        if (m_descriptor < 0 || !fillAddress(address, m_path)
            || ::bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            logWarning(QStringLiteral("cannot observe notifications at ") + m_path);
            return;
        }
        auto *notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        // With context as the receiver, drain and thus the handler run on its thread, and the
        // connection ends when it is destroyed.
        QObject::connect(notifier, &QSocketNotifier::activated, context, [this] { drain(); });
    }
    ~SocketObserver() override
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        ::unlink(QFile::encodeName(m_path).constData());
    }

private:
    void drain()
    {
        char buffer[maximumNameLength];
        // Reads until recv fails, which on this non-blocking socket is the normal end once the
        // queue is empty. An empty datagram has length 0 and does not end the loop.
        for (;;) {
            const ssize_t length = ::recv(m_descriptor, buffer, sizeof(buffer), 0);
            if (length < 0)
                return;
            if (QString::fromUtf8(buffer, length) == m_name)
                m_handler();
        }
    }

    QString m_name;
    std::function<void()> m_handler;
    QString m_path;
    int m_descriptor = -1;
};

// Receives the bus signal and passes on the ones of its name.
class BusObserver final : public QObject {
    Q_OBJECT
public:
    BusObserver(QString name, std::function<void()> handler) : m_name(std::move(name)), m_handler(std::move(handler)) {}
public slots:
    void received(const QString &name)
    {
        if (name == m_name)
            m_handler();
    }

private:
    QString m_name;
    std::function<void()> m_handler;
};

} // namespace

QString socketDirectory()
{
    return Paths::socketRuntimeDirectory() + QStringLiteral("/quorvel-notify");
}

namespace {

// Only a folder of this user that no one else may enter carries our notifications.
bool directoryIsOurs(const QString &directory)
{
    struct stat status {};
    // lstat does not follow a symbolic link, so a link fails S_ISDIR whatever it points to. Mode
    // 0700 passes; 0750 fails, as 0750 & 077 leaves 050.
    return ::lstat(QFile::encodeName(directory).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

} // namespace

void post(const QString &name)
{
    if (sessionBusAvailable()) {
        QDBusMessage signal = QDBusMessage::createSignal(busPath, busInterface, busMember);
        signal << name;
        if (!QDBusConnection::sessionBus().send(signal))
            logWarning(QStringLiteral("could not post ") + name + QStringLiteral(" on the session bus"));
        return;
    }
    const QByteArray payload = name.toUtf8().left(maximumNameLength);
    if (!directoryIsOurs(socketDirectory()))
        return;  // no observer, or a folder someone else could have planted sockets in
    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    const QDir directory(socketDirectory());
    // Sockets are not regular files; QDir::System is the filter that lists them.
    for (const QString &entry : directory.entryList({QStringLiteral("*.sock")}, QDir::System)) {
        sockaddr_un address;
        // MSG_DONTWAIT keeps an observer with a full queue from holding up the others.
        if (fillAddress(address, directory.filePath(entry)))
            ::sendto(descriptor, payload.constData(), static_cast<std::size_t>(payload.size()), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr *>(&address), sizeof(address));
    }
    ::close(descriptor);
}

std::shared_ptr<QObject> observe(const QString &name, QObject *context, std::function<void()> handler)
{
    if (sessionBusAvailable()) {
        auto observer = std::make_shared<BusObserver>(name, std::move(handler));
        // The empty service name accepts any sender. Qt finds the slot by its signature text,
        // which needs Q_OBJECT and the moc include at the end.
        QDBusConnection::sessionBus().connect(QString(), busPath, busInterface, busMember, observer.get(),
                                              SLOT(received(QString)));
        return observer;
    }
    return std::make_shared<SocketObserver>(name, context, std::move(handler));
}

} // namespace quorvel::DistributedNotificationCenter

#include "DistributedNotificationCenter.moc"
