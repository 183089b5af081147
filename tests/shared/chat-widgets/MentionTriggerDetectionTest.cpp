/*
 * Covers the two decisions behind the mention popup: whether the text before the caret opens it,
 * and what a key press means while it is open or closed. Detection returns the kind, the query
 * typed so far and the range to replace, which includes the "@" or "/" itself. Key mapping depends
 * only on its arguments, so each row of the table is a complete situation.
 */
#include "shared/chat-widgets/MentionTriggerDetection.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Kind = MentionTriggerKind;
using Nav = MentionNavigationAction;
using ActionKind = MentionKeyActionKind;

TEST(MentionTriggerDetectionTest, FindsTheTriggerBeforeTheCaret)
{
    struct Case {
        QString text;
        int caret;
        std::optional<DetectedMentionTrigger> expected;
    };
    // In "hello @do" the range {6, 3} covers "@do" while the query is just "do"; text after the
    // caret is ignored. An "@" directly after a letter or underscore does not count, which keeps
    // mail addresses out, but one after "(" does. A slash counts only as the very first character,
    // and in "/fix @cl" the mention at the caret wins over the command.
    const Case cases[] = {
        {"hello @do", 9, DetectedMentionTrigger{Kind::mention, "do", {6, 3}}},
        {"hello @do more", 9, DetectedMentionTrigger{Kind::mention, "do", {6, 3}}},
        {"hello @do ", 10, std::nullopt},
        {"mail@host", 9, std::nullopt},
        {"a_@b", 4, std::nullopt},
        {"(@b", 3, DetectedMentionTrigger{Kind::mention, "b", {1, 2}}},
        {"@b", 2, DetectedMentionTrigger{Kind::mention, "b", {0, 2}}},
        {"@", 1, DetectedMentionTrigger{Kind::mention, "", {0, 1}}},
        {"/fix", 4, DetectedMentionTrigger{Kind::slashCommand, "fix", {0, 4}}},
        {" /fix", 5, std::nullopt},
        {"/fix @cl", 8, DetectedMentionTrigger{Kind::mention, "cl", {5, 3}}},
        {"/", 1, DetectedMentionTrigger{Kind::slashCommand, "", {0, 1}}},
        {"no trigger", 10, std::nullopt},
        {"@a", 3, std::nullopt}, // caret beyond the text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(detectMentionTrigger(c.text, c.caret, false), c.expected);
    }
    // With the third argument set, even text that would otherwise trigger gives nothing.
    EXPECT_EQ(detectMentionTrigger(QStringLiteral("@do"), 3, true), std::nullopt);
}

TEST(MentionTriggerDetectionTest, KeysMapToActions)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool trigger, canComplete, canSubmit;
        MentionKeyAction expected;
    };
    // The default action stands for a key the popup makes no claim on.
    const MentionKeyAction standard{};
    // An open trigger takes precedence: Return then selects even when submitting is possible. Tab
    // completes if it can and is otherwise swallowed, so it does not act on the text or focus
    // while the popup is open. Qt reports Shift+Tab as Key_Backtab with the shift modifier, so
    // that modifier must not rule it out. The keypad modifier is ignored too, since macOS sets it
    // on arrow keys.
    const Case cases[] = {
        {"up with trigger", Qt::Key_Up, Qt::KeypadModifier, true, false, false, {ActionKind::navigate, Nav::moveUp}},
        {"down with trigger", Qt::Key_Down, {}, true, false, false, {ActionKind::navigate, Nav::moveDown}},
        {"return selects", Qt::Key_Return, {}, true, false, true, {ActionKind::navigate, Nav::select}},
        {"keypad enter selects", Qt::Key_Enter, Qt::KeypadModifier, true, false, true, {ActionKind::navigate, Nav::select}},
        {"shift return is a new line", Qt::Key_Return, Qt::ShiftModifier, true, false, true, standard},
        {"return submits", Qt::Key_Return, {}, false, false, true, {ActionKind::submit}},
        {"return without submit is a new line", Qt::Key_Return, {}, false, false, false, standard},
        {"tab completes", Qt::Key_Tab, {}, true, true, false, {ActionKind::complete}},
        {"tab is swallowed", Qt::Key_Tab, {}, true, false, false, {ActionKind::swallow}},
        {"tab without trigger", Qt::Key_Tab, {}, false, true, false, standard},
        {"shift tab completes", Qt::Key_Backtab, Qt::ShiftModifier, true, true, false, {ActionKind::complete}},
        {"shift tab is swallowed", Qt::Key_Backtab, Qt::ShiftModifier, true, false, false, {ActionKind::swallow}},
        {"shift tab without trigger", Qt::Key_Backtab, Qt::ShiftModifier, false, true, false, standard},
        {"escape cancels", Qt::Key_Escape, {}, true, false, false, {ActionKind::navigate, Nav::cancel}},
        {"escape without trigger", Qt::Key_Escape, {}, false, false, false, standard},
        {"command return goes to the window", Qt::Key_Return, Qt::ControlModifier, true, false, true, standard},
        {"alt up", Qt::Key_Up, Qt::AltModifier, true, false, false, standard},
        {"letters", Qt::Key_A, {}, true, true, true, standard},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mentionKeyAction(c.key, c.modifiers, c.trigger, c.canComplete, c.canSubmit), c.expected);
    }
}

} // namespace
} // namespace quorvel
