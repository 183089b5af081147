#pragma once

// The intents that tell the background agent which Final Cut library and project the panel
// sees and which project a chat turn acts on: bindLibrary records the workspace's library in
// "workspace.json"; sensorReport records the project Final Cut shows; setTurnTarget records the
// user's pin; readProjectTargetInventory lists the library's projects for the target menu.

#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;
class QuorvelFCPBrokerAXProbeCoordinator;

// `visibleProject` runs the Accessibility probe of sensor reports and must outlive the handler.
void installContextIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                           QuorvelFCPBrokerAXProbeCoordinator &visibleProject);

} // namespace quorvel
