#pragma once

#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

namespace quorvel {

// The media commands of the workspace tools, for the user signed in to the editor:
//   captions --input-file F [--output P]     the caption segment of a clip's speech (the caption
//                                            runner's transcription), written as JSON
//   clean-voice --input-file F [--output P]  the clip's voice isolated from its background
// Inputs and outputs are workspace files; an output never replaces a file.
class MediaCommands {
public:
    static CommandOutcome captions(const QStringList &arguments, const DraftCommands::Context &context);
    static CommandOutcome cleanVoice(const QStringList &arguments, const DraftCommands::Context &context);
};

} // namespace quorvel
