#pragma once

// Assembles the intent channel that the background agent serves: the view reader on the
// process's runtime data store and the given view sources, and every intent handler this
// build has.

#include "final-cut-agent/broker/TimelineProjectExport.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPProviderIntents.h"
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
class FinalCutTimelineMentionService;
class QuorvelFCPBrokerAXProbeCoordinator;

// What the channel is assembled from; an empty member takes this build's own.
struct FCPIntentServices {
    std::shared_ptr<FCPViewSources> viewSources;
    std::shared_ptr<FCPEventPolicyWriter> eventPolicy;
    const DesktopFileActions *desktop = nullptr; // the user's session when empty; outlives the channel
    QList<FCPIntentInstaller> installers;
    // The Accessibility probe of sensor reports; the process's shared one when empty.
    QuorvelFCPBrokerAXProbeCoordinator *visibleProjectProbe = nullptr;
    // Reads the timeline selection; through the embedded runtime when empty.
    std::shared_ptr<const FinalCutTimelineMentionService> timelineMentions;
    // The project export behind timeline clip mentions; the process that serves the panel
    // passes QuorvelCLI's. Without one, resolving timeline mentions fails with a clear text.
    TimelineProjectExport timelineProjectExport;
    FCPProviderServices providers;
};

std::shared_ptr<FCPIntentChannel> makeFCPIntentChannel(FCPIntentServices services = {});
// The handler alone, for callers that feed it intents directly (the self-tests).
std::shared_ptr<FCPIntentHandler> makeFCPIntentHandler(FCPIntentServices services = {});

} // namespace quorvel
