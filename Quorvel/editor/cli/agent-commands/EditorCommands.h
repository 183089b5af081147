#pragma once

#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

namespace quorvel {

// quorvel-editor's commands, by their first word. QuorvelCLI hands it every command but "fcp",
// so that the workspace tools reach the editor's work through one `$QUORVEL_CLI`.
namespace EditorCommands {

// The context of this process: its environment, the application's support folder and the
// export_to_video_impl of the application's resources.
DraftCommands::Context processContext();

CommandOutcome run(const QStringList &arguments, const DraftCommands::Context &context);

} // namespace EditorCommands

} // namespace quorvel
