#pragma once

// Assembles the intent channel that the background agent serves: the view reader on the
// process's runtime data store and the given view sources, and every intent handler this
// build has.

#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPViewSources.h"

#include <QList>

#include <functional>
#include <memory>

namespace quorvel {

class DesktopFileActions;
class FCPBrokerRuntimeDataStore;
class FCPEventPolicyWriter;
class FCPIntentHandler;
class FCPViewReader;

// Installs handlers that live above this library (the preparation chain, the turn run).
using FCPIntentInstaller = std::function<void(FCPIntentHandler &, const std::shared_ptr<const FCPViewReader> &,
                                              FCPBrokerRuntimeDataStore &)>;

// What the channel is assembled from; an empty member takes this build's own.
struct FCPIntentServices {
    std::shared_ptr<FCPViewSources> viewSources;
    std::shared_ptr<FCPEventPolicyWriter> eventPolicy;
    const DesktopFileActions *desktop = nullptr; // the user's session when empty; outlives the channel
    QList<FCPIntentInstaller> installers;
};

std::shared_ptr<FCPIntentChannel> makeFCPIntentChannel(FCPIntentServices services = {});
// The handler alone, for callers that feed it intents directly (the self-tests).
std::shared_ptr<FCPIntentHandler> makeFCPIntentHandler(FCPIntentServices services = {});

} // namespace quorvel
