#pragma once

#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "platform/foundation/OneShot.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class XpcConnection;
struct XpcIncomingCall;

// The end of one turn handed to the broker: the first outcome stored wins.
class QuorvelFinalCutXPCFinishBox {
public:
    void finish(std::exception_ptr failure = nullptr) const { failure ? m_outcome.fail(failure) : m_outcome.resume(); }
    QCoro::Task<> wait() const { return m_outcome.wait(); }

private:
    OneShot<> m_outcome;
};

// Receives the broker's events for one job, and its end, on the turn's connection; events of
// other jobs and undecodable events are dropped. Callbacks run on the main thread.
class QuorvelFinalCutXPCEventSink {
public:
    QuorvelFinalCutXPCEventSink(QString expectedJobID, std::function<void(const QuorvelFinalCutAgentBrokerEvent &)> onEvent,
                                std::function<void()> onFinished);

    void receiveEvent(const QByteArray &eventData) const;
    void turnFinished(const QString &jobID) const;
    // The exported object's entry.
    void handle(const XpcIncomingCall &call) const;

private:
    const QString m_expectedJobID;
    const std::function<void(const QuorvelFinalCutAgentBrokerEvent &)> m_onEvent;
    const std::function<void()> m_onFinished;
};

// Hands a turn to the background agent's broker over its mach service and relays the broker's
// events until it reports the end of the turn or the connection breaks. Main thread only.
class QuorvelFinalCutXPCAgentHost {
public:
    static constexpr std::chrono::seconds callDeadline{30};

    explicit QuorvelFinalCutXPCAgentHost(QString machServiceName = {});

    // Throws FinalCutRuntimeError, BrokerWireError, XpcError or the codec's errors.
    QCoro::Task<> runTurn(QuorvelFinalCutAgentTurnRequest request,
                          std::function<void(const QuorvelFinalCutAgentBrokerEvent &)> onEvent);
    // Asks the broker to cancel the active turn; failures are ignored.
    QCoro::Task<> cancelActiveTurn();
    void resetActiveTurn();

    bool isIdle() const { return !m_activeConnection && !m_activeEventSink && !m_activeJobID; }

private:
    const QString m_machServiceName;
    std::shared_ptr<XpcConnection> m_activeConnection;
    std::shared_ptr<QuorvelFinalCutXPCEventSink> m_activeEventSink;
    std::optional<QString> m_activeJobID;
};

} // namespace quorvel
