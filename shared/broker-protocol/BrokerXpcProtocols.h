#pragma once

#include "platform/xpc/XpcInterface.h"

namespace quorvel {

// The mach service of the background agent.
inline constexpr const char *finalCutAgentMachServiceName = "com.quorvellabs.QuorvelApp.FinalCutAgent";

// QuorvelFinalCutAgentBrokerXPCProtocol: what the agent exports, nine methods, each with one
// data reply.
const XpcInterface &brokerXPCProtocol();
// QuorvelFinalCutAgentBrokerEventSink: what a panel exports for streamed events.
const XpcInterface &brokerEventSinkProtocol();
// FinalCutBrokerHealthXPC: the one-method view of the agent that the health ping uses.
const XpcInterface &brokerHealthProtocol();

} // namespace quorvel
