#pragma once

// The panel's intents that reach past the workspace's own files: importing picked documents,
// asset previews, opening an asset in QuickTime Player's place, and finding the libraries
// Final Cut Pro holds open. The broker does the work; these turn its answers into replies.

#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;

// The application an asset opens in, by identifier, as the panel asks for it.
inline constexpr const char *assetPlayerApplicationIdentifier = "com.apple.QuickTimePlayerX";

void installMediaIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader);

} // namespace quorvel
