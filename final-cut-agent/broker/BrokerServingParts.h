#pragma once

// What the broker's protocol entries hand their requests to. The intent handler and the
// request-and-reply services live in other subsystems; the broker knows them only through
// these interfaces, so its entries answer over the real channel before those exist.

#include "final-cut-agent/broker/BrokerEventSink.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

class XpcConnection;

// A method's reply block: call it exactly once with the reply's bytes.
using BrokerReplyBlock = std::function<void(const QByteArray &replyData)>;

// The intent channel (handleIntentWithRequestData:withReply:) and the clean-up of the jobs it
// holds for a connection that ended.
class FCPBrokerIntentHandling {
public:
    virtual ~FCPBrokerIntentHandling() = default;
    // Decodes and runs the intent; answers through reply, now or later. The request carries
    // an access token: it is never logged.
    virtual void handleIntent(const QByteArray &requestData, BrokerReplyBlock reply,
                              const std::shared_ptr<XpcConnection> &connection) = 0;
    // The connection was invalidated or interrupted; may be called twice for one connection.
    virtual void connectionInvalidated(const XpcConnection &connection) = 0;
};

// The request-and-reply services: workspace snapshots, turns and the
// local tool interface smoke server. Each answers with its record; the broker encodes it.
class BrokerRequestServing {
public:
    virtual ~BrokerRequestServing() = default;
    virtual void workspaceSnapshot(const QByteArray &requestData, BrokerEventSink eventSink,
                                   std::function<void(const QuorvelFinalCutWorkspaceSnapshotReply &)> reply) = 0;
    virtual QuorvelFinalCutAgentBrokerReply startTurn(const QByteArray &requestData, BrokerEventSink eventSink) = 0;
    virtual void cancelTurn(const QString &jobID, std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply) = 0;
    virtual QuorvelFinalCutLocalAPISmokeReply startLocalAPISmoke(const QByteArray &requestData) = 0;
    virtual QuorvelFinalCutAgentBrokerReply stopLocalAPISmoke(const QString &jobID) = 0;
};

// Stand-ins until those subsystems exist: every request is refused with a message that says
// the feature is not available in this build.
std::shared_ptr<FCPBrokerIntentHandling> makeUnavailableIntentHandling();
std::shared_ptr<BrokerRequestServing> makeUnavailableRequestServing();

} // namespace quorvel
