#pragma once

// The small demonstration of the skills catalogue: a skill typed character by character into a
// mock input line, then shown as a sent bubble. Plain values and a stepping timeline, so the
// modal only paints what the current step says.

#include "shared/workspace-base/SlashCommandDefinition.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

struct SkillsDemoExample {
    SlashCommandDefinition command;
    QString userText; // the notes typed after the command, possibly empty

    // The command, then a space and the notes when there are any.
    QString fullText() const;
};

// The demonstration records for a visible command list: "/coach", "/clip", "/zooms" and
// "/music" with their notes when present, else the first visible command alone.
QList<SkillsDemoExample> buildSkillsDemoExamples(const QList<SlashCommandDefinition> &visible);

// What the demonstration shows at one moment of a cycle.
struct SkillsDemoFrame {
    QString typedText;
    bool showSentBubble = false;
    bool operator==(const SkillsDemoFrame &) const = default;
};

// One cycle as a list of frames, each shown for its delay before the next: the empty line
// (350 ms), one more character each 45 ms, the full line held 800 ms, the sent bubble (2.2 s),
// the bubble gone (500 ms).
struct SkillsDemoStep {
    SkillsDemoFrame frame;
    std::chrono::milliseconds hold;
};
QList<SkillsDemoStep> skillsDemoCycle(const QString &fullText);

} // namespace quorvel
