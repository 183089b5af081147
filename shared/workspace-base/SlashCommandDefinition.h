#pragma once

#include <QString>

namespace quorvel {

// One slash command ("skill") a user can type at the start of a chat message: the command with
// its leading "/", lower-case; the one-line description the picker shows; the instruction the
// command expands to; whether pickers offer it. The catalogue is SlashCommandRegistry.
struct SlashCommandDefinition {
    QString command;
    QString blurb;
    QString systemInstruction;
    bool isVisible = true;
};

} // namespace quorvel
