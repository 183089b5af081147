#pragma once

// The real background agent on a private service name, served in the test process, with the
// panel's client over the call channel.

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "platform/foundation/ThreadHop.h"
#include "platform/xpc/XpcListener.h"

#include <QUuid>

#include <memory>

namespace quorvel::testing {

struct RealPanelAgent {
    // Services replace what cannot run here (the user's browser, say); empty ones are the agent's own.
    explicit RealPanelAgent(FCPIntentServices services = {}) : channel(makeFCPIntentChannel(std::move(services)))
    {
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }
    ~RealPanelAgent()
    {
        service->stopListening();
        channel->waitForIdle();
        // The transport goes with the client and ends the calls still in flight; a call the agent
        // has already answered waits for its wake-up on this thread, which runs here, so that no
        // call is left waiting for an event loop the test no longer turns.
        client.reset();
        ThreadHop::runPostedHere();
    }

    const QString name = QStringLiteral("test.panel-agent.") + QUuid::createUuid().toString(QUuid::Id128);
    std::shared_ptr<FCPIntentChannel> channel;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
    std::shared_ptr<FCPClientBrokerClient> client =
        std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(name));
};

} // namespace quorvel::testing
