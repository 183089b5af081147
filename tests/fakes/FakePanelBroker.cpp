/*
 * Stands in for the background agent by recording every call and settling it through a OneShot the
 * caller waits on. Plain and streaming requests both run through receive, which files the call
 * under its index in m_calls; answer, streamEvent and streamEventData find it by that index in
 * m_pending. Arrangement calls take a parallel path with their own list and their own indices. An
 * answer removes the pending entry before it wakes the caller, so a second answer to the same
 * index does nothing. After closeAll each new call throws.
 */
#include "tests/fakes/FakePanelBroker.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/ThreadHop.h"

#include <utility>

namespace quorvel::testing {

namespace {

// Lets the panel's event loop run once, so that events streamed before an answer are taken in
// before the answer resumes the caller, as they are over a real connection.
BrokerWireError closedError()
{
    // The same failure serves calls pending at the closing and calls made after it.
    return BrokerWireError::connectionFailed(QStringLiteral("the agent went away"));
}

// Copies of a OneShot share one state: the posted lambda and m_turns hold copies of this turn, so
// either the event loop or closeAll can end the wait.
QCoro::Task<> oneTurnOfEventLoop(OneShot<> turn)
{
    ThreadHop::current().post([turn] { turn.resume(); });
    QCoro::Task<> waiting = turn.wait();
    co_await std::move(waiting);
}

} // namespace

QCoro::Task<QByteArray> FakePanelBroker::request(QByteArray requestData, std::uint64_t timeoutNanoseconds)
{
    // The empty handler means that events scripted for a plain request are dropped in
    // streamEventData.
    return receive(std::move(requestData), timeoutNanoseconds, false, {});
}

QCoro::Task<QByteArray> FakePanelBroker::requestStreaming(QByteArray requestData,
                                                          std::uint64_t inactivityTimeoutNanoseconds,
                                                          EventDataHandler onEventData)
{
    return receive(std::move(requestData), inactivityTimeoutNanoseconds, true, std::move(onEventData));
}

QCoro::Task<QByteArray> FakePanelBroker::receive(QByteArray requestData, std::uint64_t timeoutNanoseconds,
                                                 bool isStreaming, EventDataHandler onEventData)
{
    // Checked before anything is recorded, so a call refused here does not appear in calls().
    if (m_closed)
        throw closedError();
    // requestData is copied rather than moved, because the decoding beside it still reads it.
    Call call{requestData, decodeIntentEnvelope(requestData), timeoutNanoseconds, isStreaming, true};
    const QString caseName = call.envelope.intent.caseName();
    // Taken before the append, so it equals the call's position: the first call gets 0.
    const qsizetype index = m_calls.size();
    m_calls.append(std::move(call));
    OneShot<QByteArray> reply;
    // Must stand before any streaming or answering, since both look the call up here.
    m_pending.insert(index, {reply, onEventData});

    // An unscripted name gets an empty queue. The reference is used only before the co_await, as a
    // later insert into m_scripts may move the queues.
    auto &queue = m_scripts[caseName];
    // A held call takes nothing from its queue; scripted answers stay there.
    if (!m_held.contains(caseName)) {
        Scripted scripted{success(), {}};
        if (!queue.empty()) {
            scripted = std::move(queue.front());
            queue.pop_front();
        }
        for (const FCPClientEvent &event : scripted.events)
            streamEvent(index, event);
        OneShot<> loopTurn;
        m_turns.removeIf([](const OneShot<> &taken) { return taken.isSettled(); });
        m_turns.append(loopTurn);
        QCoro::Task<> turn = oneTurnOfEventLoop(loopTurn);
        co_await std::move(turn);
        // Finds nothing if the test or closeAll answered this call during the turn; the earlier
        // answer then stands and the scripted one is dropped.
        answer(index, std::move(scripted.answer));
    }
    QCoro::Task<QByteArray> waiting = reply.wait();
    co_return co_await std::move(waiting);
}

QCoro::Task<QByteArray> FakePanelBroker::arrangeRightColumn(QByteArray requestData, std::uint64_t)
{
    if (m_closed)
        throw closedError();
    OneShot<QByteArray> reply;
    // Keyed by the size before the append, which is the request's index in arrangementRequests().
    m_pendingArrangements.insert(m_arrangementRequests.size(), reply);
    m_arrangementRequests.append(std::move(requestData));
    QCoro::Task<QByteArray> waiting = reply.wait();
    co_return co_await std::move(waiting);
}

void FakePanelBroker::answerArrangement(qsizetype index, Answer answer)
{
    const auto found = m_pendingArrangements.find(index);
    if (found == m_pendingArrangements.end())
        return;
    // Copied out and erased first, because waking the caller may run code that adds to this hash.
    const OneShot<QByteArray> reply = *found;
    m_pendingArrangements.erase(found);
    settle(reply, std::move(answer));
}

void FakePanelBroker::script(const QString &caseName, Answer answer, QList<FCPClientEvent> events)
{
    // Answers queue per intent: two scripted for one name go to its first and second unheld calls.
    m_scripts[caseName].push_back({std::move(answer), std::move(events)});
}

void FakePanelBroker::hold(const QString &caseName)
{
    m_held.insert(caseName);
}

QList<FakePanelBroker::Call> FakePanelBroker::calls(const QString &caseName) const
{
    QList<Call> matching;
    for (const Call &call : m_calls) {
        // Positions in this filtered list are not indices for answer(): if calls 1 and 2 match,
        // they stand here at 0 and 1.
        if (call.envelope.intent.caseName() == caseName)
            matching.append(call);
    }
    return matching;
}

qsizetype FakePanelBroker::pendingCount() const
{
    return m_pending.size() + m_pendingArrangements.size();
}

void FakePanelBroker::answer(qsizetype index, Answer answer)
{
    const auto found = m_pending.find(index);
    if (found == m_pending.end())
        return;
    const OneShot<QByteArray> reply = found->reply;
    m_pending.erase(found);
    m_calls[index].isPending = false;
    settle(reply, std::move(answer));
}

void FakePanelBroker::answerAllPending(const Answer &answer)
{
    // The keys are copied because each answer erases from the hash.
    const QList<qsizetype> pending = m_pending.keys();
    for (const qsizetype index : pending)
        this->answer(index, answer);
    const QList<qsizetype> arrangements = m_pendingArrangements.keys();
    for (const qsizetype index : arrangements)
        answerArrangement(index, answer);
}

void FakePanelBroker::closeAll()
{
    // Set before the callers wake, so one that calls again at once is refused instead of becoming
    // a new pending call.
    m_closed = true;
    const ThreadHop::Draining draining;
    answerAllPending(closedError());
    // A call still waiting for its turn of the event loop ends now, with the error above, rather
    // than staying suspended when no loop turns again.
    const QList<OneShot<>> turns = std::exchange(m_turns, {});
    for (const OneShot<> &turn : turns)
        turn.resume();
}

void FakePanelBroker::streamEvent(qsizetype index, const FCPClientEvent &event)
{
    streamEventData(index, coding::encodeJson(event, coding::JsonStyle::wire));
}

void FakePanelBroker::streamEventData(qsizetype index, const QByteArray &eventData)
{
    const auto found = m_pending.constFind(index);
    if (found != m_pending.constEnd() && found->onEventData)
        found->onEventData(eventData);
}

void FakePanelBroker::settle(const OneShot<QByteArray> &reply, Answer answer)
{
    // Raw bytes pass unchanged, which lets a test send a reply that would not decode.
    if (auto *intentReply = std::get_if<FCPIntentReply>(&answer))
        reply.resume(encodeIntentReply(*intentReply));
    else if (auto *bytes = std::get_if<QByteArray>(&answer))
        reply.resume(*bytes);
    else
        reply.fail(std::get<BrokerWireError>(answer));
}

FCPIntentReply FakePanelBroker::success(std::optional<FCPViewPatch> patch)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = std::move(patch);
    return reply;
}

FCPIntentReply FakePanelBroker::refusal(const QString &errorText)
{
    return FCPIntentReply::refusal(errorText);
}

} // namespace quorvel::testing
