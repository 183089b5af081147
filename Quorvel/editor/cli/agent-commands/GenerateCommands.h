#pragma once

#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

namespace quorvel {

// The generative entry of the workspace tools, for the user signed in to the editor:
//   generate --task T --model M --filepath P [--inputs JSON]
// runs one job of the catalogue's task T with its model M on the backend and saves the produced
// file as the new workspace file P (never over a file). Asset inputs are http(s) addresses;
// workspace files are not uploaded from here.
class GenerateCommands {
public:
    static CommandOutcome run(const QStringList &arguments, const DraftCommands::Context &context);
};

} // namespace quorvel
