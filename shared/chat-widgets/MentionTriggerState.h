#pragma once

#include <QPointF>
#include <QString>
#include <QUuid>

namespace quorvel {

// Which character opened a trigger: an at sign starts a mention, a slash a command.
enum class MentionTriggerKind { mention, slashCommand };

// The character range of an open trigger in the text, the trigger character included.
struct MentionTextRange {
    int location = 0;
    int length = 0;
    bool operator==(const MentionTextRange &) const = default;
};

// A mention or command being typed in a composer's text box.
struct MentionTriggerState {
    QUuid id;
    MentionTriggerKind kind = MentionTriggerKind::mention;
    QString query;          // what was typed after the trigger character
    QPointF cursorPosition; // in the text box's coordinates
    MentionTextRange range;
    bool operator==(const MentionTriggerState &) const = default;
};

// The keys that move through, pick from or close an open suggestion list.
enum class MentionNavigationAction { moveUp, moveDown, select, cancel };

} // namespace quorvel
