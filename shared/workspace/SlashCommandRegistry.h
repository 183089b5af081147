#pragma once

#include "shared/chat-widgets/MentionItem.h"
#include "shared/workspace-base/SlashCommandDefinition.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quorvel {

// The fixed catalogue of slash commands ("skills") a user can type at the start of a chat
// message, each a canned instruction to the coding agent. Constant: nothing registers, renames or
// hides a command at run time. Every member may be used from any thread.
class SlashCommandRegistry {
public:
    SlashCommandRegistry() = delete;

    // The sixteen commands in table order; lookups take the first match in it.
    static const QList<SlashCommandDefinition> &all();
    static const QList<SlashCommandDefinition> &visibleCommands();
    // One picker item per visible command, made once so their ids stay the same in a process.
    static const QList<MentionItem> &mentionItems();
    static MentionItem mentionItem(const SlashCommandDefinition &definition);
    // The platform symbol shown for a command; "command" for one not in the table.
    static QString iconName(const QString &command);

    // The definition of a typed command: trimmed, lower-cased, beginning with "/".
    static std::optional<SlashCommandDefinition> definition(const QString &text);

    struct Expansion {
        QString displayText; // the table's spelling of the command, then the rest
        QString agentPrompt; // the instruction block, then the rest
    };
    // A message that begins with a known command, expanded; the message is not trimmed first.
    static std::optional<Expansion> expand(const QString &message);
    // The inverse of expand(): a stored agent prompt turned back into what the user typed.
    static std::optional<QString> stripSystemInstruction(const QString &prompt);
    // A message's known leading command and the untrimmed rest after its token.
    static std::optional<QPair<QString, QString>> registeredCommandPrefix(const QString &message);
};

} // namespace quorvel
