#pragma once

// The thread intents (create, rename, delete, activate, agent) and the workspace setting
// intents (asset scope, excluded events) on a workspace's files. Each replies with the panel
// sections its change affects, read back from disk.

#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;
class FCPBrokerRuntimeDataStore;
class FCPEventPolicyWriter;

void installThreadIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                          FCPBrokerRuntimeDataStore &store);
void installWorkspaceSettingIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                                   std::shared_ptr<FCPEventPolicyWriter> eventPolicy);

} // namespace quorvel
