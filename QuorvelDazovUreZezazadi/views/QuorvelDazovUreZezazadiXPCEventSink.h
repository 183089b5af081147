#pragma once

// The event sink of one turn of the older turn flow: it decodes each streamed event, keeps only
// those of the job it was made for (job ids compared exactly, as text) and hands each one to the
// main thread. The end of the turn is ignored and no deadline is touched.

#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace quorvel {

class QuorvelDazovUreZezazadiXPCEventSink {
public:
    using EventHandler = std::function<void(const QuorvelFinalCutAgentBrokerEvent &)>;

    // Made only with both values; they never change.
    QuorvelDazovUreZezazadiXPCEventSink(QString expectedJobID, EventHandler onEvent);

    // Callable from any thread (the connection's queue); never blocks on the main thread.
    void receiveEvent(const QByteArray &eventData) const;
    void turnFinished(const QString &jobID) const;

    // The accepted event in the data, if any: undecodable data and other jobs' events give none.
    static std::optional<QuorvelFinalCutAgentBrokerEvent> acceptedEvent(const QByteArray &eventData,
                                                                        const QString &expectedJobID);

private:
    const QString m_expectedJobID;
    const EventHandler m_onEvent;
};

// The lease of one turn of the older flow; nothing in the panel makes one.
struct FinalCutBrokerTurnLease {
    std::optional<QString> jobID;
    std::mutex lock;
    bool didRelease = false;
};

} // namespace quorvel
