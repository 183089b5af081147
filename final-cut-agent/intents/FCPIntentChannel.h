#pragma once

// The body of handleIntentWithRequestData:withReply:. Decodes the envelope, tracks the job
// on its connection, holds a chat message's request in the runtime data store, runs the
// dispatch on a worker of its own and answers exactly once with the reply's bytes.

#include "final-cut-agent/broker/BrokerServingParts.h"
#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include <QByteArray>
#include <QThreadPool>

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

// Compact JSON with "/" unescaped; a reply that cannot be encoded becomes the fixed refusal.
QByteArray encodeIntentReply(const FCPIntentReply &reply);

// Sends the event without waiting; nothing happens without a sink.
void emitClientEvent(const FCPClientEvent &event, const FCPClientEventSinkHandle &sink);

class FCPIntentChannel final : public FCPBrokerIntentHandling {
public:
    explicit FCPIntentChannel(std::shared_ptr<FCPIntentHandler> handler);
    ~FCPIntentChannel();

    // Returns at once: after the decode-failure reply, or after the call was registered and
    // handed to its worker. reply is called exactly once.
    void handleIntent(const QByteArray &requestData, FCPIntentReplyFunction reply,
                      const std::shared_ptr<XpcConnection> &connection) override;
    // The connection ended (invalidated or interrupted); may come twice.
    void connectionInvalidated(const XpcConnection &connection) override;

    // Blocks until every call handed to a worker has replied; for tests and shutdown.
    void waitForIdle();

private:
    std::shared_ptr<FCPIntentHandler> m_handler;
    QThreadPool m_workers;
};

} // namespace quorvel
