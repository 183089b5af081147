#pragma once

#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

namespace quorvel {

// "cloud <lakectl command ...>": the raw lakectl passthrough of the cloud sync engine on the
// workspace's cloud project, for the user signed in to the editor. Prints the engine's result
// object; a refused or failed command exits 1 with its reason.
class CloudCommands {
public:
    static CommandOutcome run(const QStringList &arguments, const DraftCommands::Context &context);
    // The longest a passthrough may take, its lakectl runs and backend calls together.
    static constexpr int deadlineSeconds = 1800;
};

} // namespace quorvel
