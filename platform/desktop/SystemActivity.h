#pragma once

#include <QString>

#include <memory>

namespace quorvel {

// Work the user started that the machine must not idle-sleep through (a running agent server).
// On Linux this is a logind inhibitor lock: org.freedesktop.login1.Manager.Inhibit on the system
// bus for "idle" in "block" mode, held for as long as the object lives and released when it is
// destroyed. Sleep that the user asks for himself is not held back. Without a system bus or
// logind nothing is held and nothing fails: the work goes on regardless.
class SystemActivity {
public:
    virtual ~SystemActivity() = default;
    SystemActivity(const SystemActivity &) = delete;
    SystemActivity &operator=(const SystemActivity &) = delete;

    // Asks for the lock without waiting for logind's answer, which the calling thread's event
    // loop receives. `reason` is what the system shows as the lock's "why".
    static std::unique_ptr<SystemActivity> begin(const QString &reason);

    // The address of the system bus: DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket.
    static QString systemBusAddress();

protected:
    SystemActivity() = default;
};

// What the "sleep-inhibitor" module offers: Qt's D-Bus library lives there, so a process maps it
// only once it holds a lock.
class SleepInhibitorService {
public:
    virtual ~SleepInhibitorService() = default;
    virtual std::unique_ptr<SystemActivity> inhibitIdle(const QString &busAddress, const QString &who,
                                                        const QString &why) const = 0;

    // The module's object, loaded on first use. Throws LoadableModuleError.
    static const SleepInhibitorService &module();
};

} // namespace quorvel
