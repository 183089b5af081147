#pragma once

// The panel's @ picker: readMentionInventory lists the workspace's mentionable items and the
// bound library's events and projects; readTimelineMentionInventory counts the clips selected
// on the timeline Final Cut shows; resolveTimelineMentions turns them into mention tokens. The
// two timeline intents work only while Final Cut shows the very project that turns target.

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;
class FinalCutTimelineMentionService;

void installMentionIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                           std::shared_ptr<const FinalCutTimelineMentionService> timeline,
                           TimelineProjectExport exportProject);

} // namespace quorvel
