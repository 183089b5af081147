/*
 * Decides, from plain values and without touching a widget, which trigger is open at the caret and
 * what a key press does. Detection tries a leading slash command first and then the nearest "@"
 * before the caret. The caller passes whether a trigger is open into the key decision, which keeps
 * no state of its own.
 */
#include "shared/chat-widgets/MentionTriggerDetection.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace quorvel {

namespace {

bool holdsWhitespace(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return Text::isWhitespaceOrNewline(c.unicode()); });
}

} // namespace

std::optional<DetectedMentionTrigger> detectMentionTrigger(const QString &text, int caret, bool hasSelection,
                                                           bool slashCommands)
{
    if (hasSelection || caret < 0 || caret > text.size())
        return std::nullopt;
    const QString before = text.left(caret);
    // A slash query that holds whitespace falls through to the "@" search, so "/fix @ma" with the
    // caret at 8 gives the mention query "ma" and the range {5, 3}.
    if (slashCommands && before.startsWith(QLatin1Char('/'))) {
        const QString query = before.mid(1);
        if (!holdsWhitespace(query))
            return DetectedMentionTrigger{MentionTriggerKind::slashCommand, query, {0, caret}};
    }
    const qsizetype at = before.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    // An "@" right after a letter, digit or underscore, as in "me@host", opens nothing, and no
    // earlier "@" is tried instead.
    if (at > 0) {
        const QChar previous = before.at(at - 1);
        if (Text::isAlphanumeric(previous.unicode()) || previous == QLatin1Char('_'))
            return std::nullopt;
    }
    const QString query = before.mid(at + 1);
    if (holdsWhitespace(query))
        return std::nullopt;
    return DetectedMentionTrigger{MentionTriggerKind::mention, query, {int(at), caret - int(at)}};
}

MentionKeyAction mentionKeyAction(int key, Qt::KeyboardModifiers modifiers, bool hasTrigger, bool canTabComplete,
                                  bool canSubmit)
{
    using Kind = MentionKeyActionKind;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    const auto navigate = [](MentionNavigationAction action) { return MentionKeyAction{Kind::navigate, action}; };
    switch (key) {
    case Qt::Key_Up:
        return hasTrigger ? navigate(MentionNavigationAction::moveUp) : MentionKeyAction{};
    case Qt::Key_Down:
        return hasTrigger ? navigate(MentionNavigationAction::moveDown) : MentionKeyAction{};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Return keeps its standard handling even while a trigger is open, so this test
        // comes before the other two.
        if (modifiers & Qt::ShiftModifier)
            return {};
        if (hasTrigger)
            return navigate(MentionNavigationAction::select);
        return canSubmit ? MentionKeyAction{Kind::submit} : MentionKeyAction{};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab: the Tab key all the same
        if (!hasTrigger)
            return {};
        // With a trigger open, Tab never gets standard handling: it completes, or is swallowed.
        return {canTabComplete ? Kind::complete : Kind::swallow};
    case Qt::Key_Escape:
        return hasTrigger ? navigate(MentionNavigationAction::cancel) : MentionKeyAction{};
    default:
        return {};
    }
}

} // namespace quorvel
