#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

namespace quorvel::testing {

// A message bus of the test's own (dbus-daemon in a scratch folder) with logind's inhibitor
// interface on it (fake-logind), standing in for the system bus: a test points
// DBUS_SYSTEM_BUS_ADDRESS at `address()`. Both processes end with the object.
class FakeLogindBus {
public:
    struct Inhibitor {
        QString what;
        QString who;
        QString why;
        QString mode;
        uint pid = 0;
    };

    explicit FakeLogindBus(const QString &folder);
    ~FakeLogindBus();

    // Whether dbus-daemon is on this machine at all.
    static bool daemonIsInstalled();
    // Whether dbus-daemon runs and fake-logind owns its name; false without dbus-daemon.
    bool isReady() const { return m_ready; }
    const QString &address() const { return m_address; }
    // logind's ListInhibitors on the bus: the locks whose descriptor is still open somewhere.
    QList<Inhibitor> inhibitors() const;

private:
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_logind;
    QString m_address;
    bool m_ready = false;
};

} // namespace quorvel::testing
