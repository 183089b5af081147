// The "sleep-inhibitor" module: logind's inhibitor locks on the system bus, for SystemActivity.

#include "platform/desktop/SystemActivity.h"
#include "platform/foundation/LoadableModule.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// logind keeps the lock while any copy of the descriptor it hands out is open. The connection
// that asked is dropped once the answer is in; the lock does not depend on it.
class LogindInhibitor final : public SystemActivity {
public:
    LogindInhibitor(const QString &busAddress, const QString &who, const QString &why)
    {
        static std::atomic<int> serial{0};
        m_connectionName = QStringLiteral("quorvel-sleep-inhibitor-%1").arg(++serial);
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
        if (!bus.isConnected()) {
            disconnect();
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << who << why << QStringLiteral("block");
        m_watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, answerWaitMilliseconds));
        QObject::connect(m_watcher.get(), &QDBusPendingCallWatcher::finished, m_watcher.get(),
                         [this](QDBusPendingCallWatcher *watcher) { takeLock(*watcher); });
    }

    ~LogindInhibitor() override
    {
        // An answer still on its way is dropped with its descriptor, which releases that lock.
        m_watcher.reset();
        disconnect();
        if (m_lock >= 0)
            ::close(m_lock);
    }

private:
    static constexpr int answerWaitMilliseconds = 5'000;

    void takeLock(const QDBusPendingCallWatcher &watcher)
    {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = watcher;
        if (reply.isValid() && reply.value().isValid())
            m_lock = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        disconnect();
    }

    void disconnect()
    {
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }

    QString m_connectionName;
    std::unique_ptr<QDBusPendingCallWatcher> m_watcher;
    int m_lock = -1;
};

class LogindSleepInhibitorService final : public SleepInhibitorService {
public:
    std::unique_ptr<SystemActivity> inhibitIdle(const QString &busAddress, const QString &who,
                                                const QString &why) const override
    {
        return std::make_unique<LogindInhibitor>(busAddress, who, why);
    }
};

} // namespace

} // namespace quorvel

QUORVEL_MODULE_ENTRY const quorvel::SleepInhibitorService *quorvel_sleep_inhibitor()
{
    static const quorvel::LogindSleepInhibitorService service;
    return &service;
}
