#pragma once

// pressRefresh and analyzeAssets: a preparation run of the workspace without a chat message,
// answered, once the run has ended or was aborted, with the workspace and assets sections
// (also sent as the call's last event).

#include "final-cut-agent/turns/PrepChain.h"

#include <functional>
#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;

// Runs the task that startTask starts to its end on the calling thread, which the dispatch lends
// to the call, and rethrows its error. The thread gets its event dispatcher before the task
// starts (tasks run at once up to their first await), so every await resumes here and never on
// the thread that completed it.
void runTaskToEnd(const std::function<QCoro::Task<>()> &startTask);

void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               FCPBrokerRuntimeDataStore &store);
// The chain of this process's preparations, publishing the assets section through the reader;
// the turn runner serves the turn dispatch's last stage.
PrepChain preparationChain(FCPBrokerRuntimeDataStore &store, const std::shared_ptr<const FCPViewReader> &reader,
                           PrepChain::TurnRunner runTurn = {});
// The same with a chain of the caller's making (tests).
void installPreparationIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader,
                               PrepChain chain);

} // namespace quorvel
