#pragma once

// The intents about the machine's coding agents rather than a workspace: the ChatGPT sign-in
// that OpenCode uses (its status, running it, stopping it) and whether the Claude Code command
// line is installed. The panel and the desktop application both send them.

#include "final-cut-agent/broker/FinalCutChatGPTSignIn.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class FCPIntentHandler;

struct FCPProviderServices {
    FinalCutChatGPTSignIn::Services signIn = FinalCutChatGPTSignIn::Services::standard();
    std::function<std::optional<QString>()> locateClaudeBinary;  // the login-shell search when empty
};

void installProviderIntents(FCPIntentHandler &handler, FCPProviderServices services = {});

} // namespace quorvel
