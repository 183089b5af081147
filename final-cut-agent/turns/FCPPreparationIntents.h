#pragma once

// pressRefresh and analyzeAssets: a preparation run of the workspace without a chat message,
// answered, once the run has ended or was aborted, with the workspace and assets sections
// (also sent as the call's last event).

#include "final-cut-agent/turns/PrepChain.h"

#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;

void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               FCPBrokerRuntimeDataStore &store);
// The same with a chain of the caller's making (tests).
void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               PrepChain chain);

} // namespace quorvel
