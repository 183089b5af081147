#pragma once

// The intents that act on a running turn from another call: cancelTurn stops it, queueMessage
// and clearQueuedMessages fill and empty the list of follow-ups that run behind it on the
// turn's own call.

#include <memory>

namespace quorvel {

class FCPBrokerRuntimeDataStore;
class FCPIntentHandler;
class FCPViewReader;

void installQueueIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                         FCPBrokerRuntimeDataStore &store);

} // namespace quorvel
