#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvel {

// A wait for a library that passed the gate's ceiling.
class FCPLibraryAccessGateBusy : public QuorvelError {
public:
    FCPLibraryAccessGateBusy(QString key, double waitedSeconds);
    const QString &key() const { return m_key; }
    double waited() const { return m_waited; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_key;
    double m_waited;
    std::string m_what;
};

// Serialises every QuorvelCLI run that reads or writes one Final Cut library: two runs on one
// library never overlap, runs on different libraries do not wait for each other. Waiters are
// granted strictly in arrival order; a waiter gives up after the wait ceiling; a holder that
// never releases is reclaimed after the hold ceiling; a release may keep the library quiet for a
// few seconds. acquire() blocks its thread, so callers run it on a blocking-work thread.
class FCPLibraryAccessGate {
public:
    using Clock = std::chrono::steady_clock;

    struct Ceilings {
        Clock::duration acquireWait = std::chrono::seconds(120);
        Clock::duration hold = std::chrono::seconds(240);
        Clock::duration quietPeriod = std::chrono::seconds(5);
    };

    struct Ticket {
        QString key;
        quint64 number = 0;
    };

    FCPLibraryAccessGate();
    explicit FCPLibraryAccessGate(Ceilings ceilings);
    // The one gate of the process.
    static FCPLibraryAccessGate &shared();

    // Blocks until the library is granted; throws FCPLibraryAccessGateBusy past the wait ceiling.
    Ticket acquire(const QString &libraryPath, const QString &purpose);
    // Gives the library back; a ticket that no longer holds it changes nothing.
    void release(const Ticket &ticket, bool startQuietPeriod);

    // "FCPLibraryAccessGate busy: waited <s.s>s for library <key>".
    static QString busyMessage(const QString &key, double waitedSeconds);
    // The same library however spelled: standardised, links resolved.
    static QString normalizedKey(const QString &libraryPath);

    qint64 forcedReclaimCount() const;

private:
    struct KeyState {
        std::mutex mutex;
        std::condition_variable condition;
        std::optional<quint64> heldTicket;
        std::optional<Clock::time_point> heldSince;
        QString heldPurpose;
        std::deque<quint64> waiting;
        Clock::time_point quietUntil = Clock::time_point::min();
    };

    std::shared_ptr<KeyState> stateFor(const QString &key, bool create, quint64 *ticket);
    void reclaimLocked(KeyState &state, const QString &key, Clock::time_point now);

    const Ceilings m_ceilings;
    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<KeyState>> m_states;
    quint64 m_nextTicket = 1;
    qint64 m_forcedReclaimCount = 0;
};

} // namespace quorvel
