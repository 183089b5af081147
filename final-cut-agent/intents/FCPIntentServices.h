#pragma once

// Assembles the intent channel that the background agent serves: the view reader on the
// process's runtime data store and the given view sources, and every intent handler this
// build has.

#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPViewSources.h"

#include <memory>

namespace quorvel {

// The real workspace sources when none are given.
std::shared_ptr<FCPIntentChannel> makeFCPIntentChannel(std::shared_ptr<FCPViewSources> sources = nullptr);

} // namespace quorvel
