/*
 * Supplies the small rules that the thread records share: effort names, resetting a run's fields,
 * shortening thoughts and titles, and recognising default titles and placeholder session ids.
 * Apart from the two ThreadEphemeralState methods, these functions only compute a result from
 * their arguments.
 */
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"

#include "platform/foundation/TextUtilities.h"

#include <QStringList>

namespace quorvel {

QString toRaw(ChatReasoningEffortOption effort)
{
    // Anything but low is written as "high", so a new option needs its own branch here and in
    // chatReasoningEffortFromRaw.
    return effort == ChatReasoningEffortOption::low ? QStringLiteral("low") : QStringLiteral("high");
}

std::optional<ChatReasoningEffortOption> chatReasoningEffortFromRaw(const QString &raw)
{
    if (raw == QLatin1String("low"))
        return ChatReasoningEffortOption::low;
    if (raw == QLatin1String("high"))
        return ChatReasoningEffortOption::high;
    return std::nullopt;
}

void ThreadEphemeralState::endRun()
{
    // The busy flag is not among these fields; it sits in ThreadHeader and is cleared through
    // ChatThreads::setBusy.
    activeRunToken.reset();
    currentRequestId.reset();
    streamingAssistantMessageId.reset();
    streamingLabel.clear();
    streamingThought.clear();
    streamingThoughtRaw.clear();
    didReceiveFinalEventForActiveRun = false;
}

void ThreadEphemeralState::setThought(const QString &raw)
{
    streamingThoughtRaw = raw;
    streamingThought = displayedThought(raw);
    streamingLabel.clear();
}

QString displayedThought(const QString &raw)
{
    QStringList lines = raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Five pieces a, b, c, d, e give mid(1), so b to e remain.
    if (lines.size() > 4)
        lines = lines.mid(lines.size() - 4);
    return lines.join(QLatin1Char('\n'));
}

QString firstMessageTitle(const QString &source)
{
    constexpr qsizetype maxCharacters = 50;
    // The dots come on top of the limit: 51 characters become 50 plus "...".
    if (Text::graphemeCount(source) <= maxCharacters)
        return source;
    return Text::graphemePrefix(source, maxCharacters) + QStringLiteral("...");
}

bool isDefaultAgentTitle(const QString &title)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(title);
    return trimmed.isEmpty() || trimmed == QLatin1String("Quorvel Session") || trimmed == newChatThreadTitle
        || trimmed.startsWith(QLatin1String("New session - ")) || trimmed.startsWith(QLatin1String("Child session - "));
}


bool isPlaceholderSessionId(const QString &sessionId)
{
    // The pty prefix needs its own test because "quorvel-claude-pending-" does not match it.
    return sessionId.startsWith(QLatin1String("quorvel-claude-pending-"))
        || sessionId.startsWith(QLatin1String("quorvel-cursor-pending-"))
        || sessionId.startsWith(QLatin1String("quorvel-claude-pty-pending-"));
}

QString threadIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quorvel
