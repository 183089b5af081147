#pragma once

// The decisions of the mention text box, apart from the widget: whether the text before the
// caret opens an "@" mention or a leading "/" command, and what a key press does.

#include "shared/chat-widgets/MentionTriggerState.h"

#include <QString>
#include <Qt>

#include <optional>

namespace quorvel {

struct DetectedMentionTrigger {
    MentionTriggerKind kind = MentionTriggerKind::mention;
    QString query;            // after the trigger character, up to the caret
    MentionTextRange range;   // what a chosen item replaces
    bool operator==(const DetectedMentionTrigger &) const = default;
};

// The trigger open at `caret` (in UTF-16 units), if any. A selection never has one. Without
// `slashCommands` a leading "/" opens nothing and only an "@" is looked for.
std::optional<DetectedMentionTrigger> detectMentionTrigger(const QString &text, int caret, bool hasSelection,
                                                           bool slashCommands = true);

enum class MentionKeyActionKind { standard, navigate, swallow, complete, submit };

struct MentionKeyAction {
    MentionKeyActionKind kind = MentionKeyActionKind::standard;
    MentionNavigationAction navigation = MentionNavigationAction::select; // for `navigate`
    bool operator==(const MentionKeyAction &) const = default;
};

// What a key press does in the text box. Keys with Control, Alt or Meta held always take the
// standard handling, so window shortcuts such as the composer's send still reach the window.
MentionKeyAction mentionKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasTrigger, bool canTabComplete,
                                  bool canSubmit);

} // namespace quorvel
