#pragma once

// The body of handleIntentWithRequestData:withReply:. Decodes the envelope, tracks the job
// on its connection, holds a chat message's request in the runtime data store, runs the
// dispatch as a task whose blocking step goes to a bounded lane, and answers exactly once
// with the reply's bytes.

#include "final-cut-agent/broker/BrokerServingParts.h"
#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include "platform/foundation/BlockingExecutor.h"

#include <QByteArray>

#include <condition_variable>
#include <map>
#include <mutex>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FCPIntentHandler;
class XpcConnection;

using FCPIntentReplyFunction = BrokerReplyBlock;

// The job under which an intent is tracked on its connection; a fresh id for each
// resolveTimelineMentions call, nothing for the intents that are not tracked.
std::optional<QUuid> trackedJobID(const FCPIntent &intent);

// Sends the event without waiting; nothing happens without a sink.
void emitClientEvent(const FCPClientEvent &event, const FCPClientEventSinkHandle &sink);

// Calls do not take a thread each. Every accepted call is a task on the channel's own call
// thread; its one blocking step, the dispatch, runs on one of two bounded lanes: the quick
// lane for the calls a panel must always get answered (the view and the cancels), the long
// lane for everything else, so a quick call never waits behind long ones. A call for the long
// lane is accepted only while one of its threads is free for it, so no call ever waits behind
// long ones without a word: with every thread taken, it is refused at once with a reply that
// says so. A case whose handler awaits its work (the document import, which waits its turn)
// takes no lane. A connection may have at most maxCallsInFlight calls unanswered; past that a
// call is refused at once in the same way. The connection stays open either way.
class FCPIntentChannel final : public FCPBrokerIntentHandling {
public:
    static constexpr int maxCallsInFlight = 64;
    static constexpr int quickLaneThreads = 4;
    static constexpr int longLaneThreads = 32;
    // Every thread the channel may start: both lanes and the call thread.
    static constexpr int maxThreads = quickLaneThreads + longLaneThreads + 1;

    explicit FCPIntentChannel(std::shared_ptr<FCPIntentHandler> handler);
    // Waits for the calls in flight to answer.
    ~FCPIntentChannel();

    // Returns at once: after the decode-failure or too-many-calls reply, or after the call was
    // registered and handed to its task. reply is called exactly once.
    void handleIntent(const QByteArray &requestData, FCPIntentReplyFunction reply,
                      const std::shared_ptr<XpcConnection> &connection) override;
    // The connection ended (invalidated or interrupted); may come twice.
    void connectionInvalidated(const XpcConnection &connection) override;

    // Blocks until every accepted call has replied; for tests and shutdown.
    void waitForIdle();

    // Whether the intent goes to the quick lane.
    static bool isQuick(const FCPIntent &intent);

private:
    struct Call;
    QCoro::Task<> run(std::shared_ptr<Call> call);
    // Counts the call against its connection and, when it takes the long lane, against the
    // lane's threads; the refusal's text when either is at its cap.
    std::optional<QString> admit(const std::shared_ptr<XpcConnection> &connection, bool takesLongLane);
    // A call gives its place back before its answer goes out, so that a caller who sends the
    // next call on reading the answer finds the place free; it stops counting as in flight only
    // once the answer is out.
    void releasePlace(const Call &call);
    void ended();

    std::shared_ptr<FCPIntentHandler> m_handler;
    BlockingExecutor m_quickLane{quickLaneThreads};
    BlockingExecutor m_longLane{longLaneThreads};
    struct CallThread;
    std::unique_ptr<CallThread> m_callThread;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_inFlight = 0;                                             // guarded by m_mutex
    int m_onLongLane = 0;                                           // guarded by m_mutex
    std::map<std::shared_ptr<XpcConnection>, int> m_perConnection; // guarded by m_mutex
};

} // namespace quorvel
