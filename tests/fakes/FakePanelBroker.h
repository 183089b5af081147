#pragma once

// The background agent as the panel's model meets it, in process: every request the model
// sends is recorded as its wire bytes and the FCPIntentEnvelope they decode to; replies and
// streamed events are scripted per intent and sent back as wire bytes. A call either answers
// at once (the next scripted reply of its intent, else a bare success) or, when its intent is
// held, stays pending until the test answers, fails or streams into it.

#include "shared/broker-client/FCPBrokerTransport.h"

#include "shared/protocol/BrokerWireError.h"
#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include "platform/foundation/OneShot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <variant>

namespace quorvel::testing {

class FakePanelBroker final : public FCPBrokerTransport {
public:
    // What answers one call: a reply, raw reply bytes, or a failure of the call itself.
    using Answer = std::variant<FCPIntentReply, QByteArray, BrokerWireError>;

    struct Call {
        QByteArray requestData;
        FCPIntentEnvelope envelope;
        std::uint64_t timeoutNanoseconds = 0;
        bool isStreaming = false;
        bool isPending = true;
    };

    QCoro::Task<QByteArray> request(QByteArray requestData, std::uint64_t timeoutNanoseconds) override;
    QCoro::Task<QByteArray> requestStreaming(QByteArray requestData, std::uint64_t inactivityTimeoutNanoseconds,
                                             EventDataHandler onEventData) override;
    // Window arrangement calls stay pending until answered with answerArrangement.
    QCoro::Task<QByteArray> arrangeRightColumn(QByteArray requestData, std::uint64_t timeoutNanoseconds) override;

    // The next call of this intent answers so, after streaming these events (streaming calls).
    void script(const QString &caseName, Answer answer, QList<FCPClientEvent> events = {});
    // Calls of this intent stay pending until answered.
    void hold(const QString &caseName);

    const QList<Call> &calls() const { return m_calls; }
    // The calls of one intent, in order.
    QList<Call> calls(const QString &caseName) const;
    qsizetype pendingCount() const;

    // For a pending call, by its index in calls().
    void answer(qsizetype index, Answer answer);
    void streamEvent(qsizetype index, const FCPClientEvent &event);
    void streamEventData(qsizetype index, const QByteArray &eventData);
    // Answers every call still pending, so that no caller waits past the test.
    void answerAllPending(const Answer &answer);
    // The agent goes away: every pending call and every later one fails as a closed connection,
    // and the callers so woken run to their end at once (a test's end, after its owners went).
    void closeAll();

    // The arrangement requests in order, and the answer to a pending one by its index there:
    // reply bytes or a failure of the call.
    const QList<QByteArray> &arrangementRequests() const { return m_arrangementRequests; }
    void answerArrangement(qsizetype index, Answer answer);

    static FCPIntentReply success(std::optional<FCPViewPatch> patch = std::nullopt);
    static FCPIntentReply refusal(const QString &errorText);

private:
    struct Scripted {
        Answer answer;
        QList<FCPClientEvent> events;
    };
    struct Pending {
        OneShot<QByteArray> reply;
        EventDataHandler onEventData;
    };

    QCoro::Task<QByteArray> receive(QByteArray requestData, std::uint64_t timeoutNanoseconds, bool isStreaming,
                                    EventDataHandler onEventData);
    static void settle(const OneShot<QByteArray> &reply, Answer answer);

    QList<Call> m_calls;
    QHash<qsizetype, Pending> m_pending;
    QHash<QString, std::deque<Scripted>> m_scripts;
    QSet<QString> m_held;
    QList<QByteArray> m_arrangementRequests;
    QHash<qsizetype, OneShot<QByteArray>> m_pendingArrangements;
    // The event-loop turns calls wait for before their answer; closing ends them too.
    QList<OneShot<>> m_turns;
    bool m_closed = false;
};

} // namespace quorvel::testing
