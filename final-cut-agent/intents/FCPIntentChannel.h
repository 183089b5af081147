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

// Every accepted call is a task on the channel's own call thread; its one blocking step, the
// dispatch, runs on one of two lanes: the quick lane for the calls a panel must always get
// answered at once (the view and the cancels), the long lane for everything else. The long lane
// starts a thread for every call that finds none free, so any number of long calls run at once
// and a quick call never waits behind them; only when the system starts no more threads does a
// long call wait for one to come free. A case whose handler awaits its work (the document
// import, which waits its turn) takes no lane. No call is refused for the number in flight, and
// the connection stays open.
class FCPIntentChannel final : public FCPBrokerIntentHandling {
public:
    static constexpr int quickLaneThreads = 4;

    explicit FCPIntentChannel(std::shared_ptr<FCPIntentHandler> handler);
    // Waits for the calls in flight to answer.
    ~FCPIntentChannel();

    // Returns at once: after the decode-failure reply, or after the call was registered and
    // handed to its task. reply is called exactly once.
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
    void started();
    // A call stops counting as in flight once its answer is out.
    void ended();

    std::shared_ptr<FCPIntentHandler> m_handler;
    BlockingExecutor m_quickLane{quickLaneThreads};
    BlockingExecutor m_longLane{BlockingExecutor::asManyAsNeeded};
    struct CallThread;
    std::unique_ptr<CallThread> m_callThread;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_inFlight = 0; // guarded by m_mutex
};

} // namespace quorvel
