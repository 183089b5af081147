#pragma once

#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "shared/agents/AgentEvent.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvel {

// Folds one turn's agent events into stream items: status lines for tools, a throttled running
// narrative ("thinking"), errors, and the final answer (the last assistant message only).
class FCPAgentEventFolder {
public:
    using Emit = std::function<void(FCPOpenCodeStreamItem)>;
    using MonotonicNanoseconds = std::function<std::uint64_t()>;

    static constexpr std::uint64_t thinkingIntervalNanoseconds = 40'000'000;
    static constexpr qsizetype toolOutputStatusLength = 240;

    // `now` defaults to the steady clock.
    explicit FCPAgentEventFolder(Emit sink, MonotonicNanoseconds now = {});

    // How the driver's own rules enter the folding: an error text rewrite (the usage-limit rule)
    // and a status text rewrite (Claude Code's "system").
    std::function<std::optional<QString>(const AgentEvents::Error &)> errorText;
    std::function<QString(const QString &)> statusText;
    // Whether streaming message text also refreshes the narrative (throttled); a road that
    // narrates only on thinking and message starts turns it off.
    bool narrateMessageContent = true;
    // Whether thinking events refresh the narrative at most once per interval; a road that
    // narrates every thinking event as it comes turns it off.
    bool throttleThinking = true;

    // Handles one event; for a tool start the status item comes first, then the caller counts.
    void handle(const AgentEvent &event);

    // End of the events: the forced thinking item, then `beforeAnswer` (the driver's own steps;
    // it gives the turn's session id), and the finished item. An ending with no text and no
    // error yields the no-content error and throws it as FCPTurnDriverError::agentFailed.
    void finish(const QString &noContentMessage, const std::function<QString()> &beforeAnswer);
    // The end for a road that found its answer itself: the finished item, with "Error: <it>" when
    // the answer is empty and an error came; with neither, the no-content failure as finish().
    void finishWithAnswer(const QString &answer, const QString &noContentMessage, const QString &sessionId);

    // The text of the assistant message now streaming.
    const QString &messageText() const { return m_currentText; }

    // The agent's last error text, when one came.
    const std::optional<QString> &lastErrorText() const { return m_lastErrorText; }
    // Ends with `errorText` as the last error, as a budget stop does: no no-content error follows.
    void setLastErrorText(const QString &text) { m_lastErrorText = text; }

    QString composedThinkingText() const;
    void flushThinking(bool force);

    static QString toolStatusLabel(const QString &toolName);
    static QString composeThinkingText(const QStringList &finishedMessages, const QString &currentThinking,
                                       const QString &messageText);

private:
    void emitStatus(const QString &text) { m_emit(FCPOpenCodeStreamItems::Status{text}); }

    Emit m_emit;
    MonotonicNanoseconds m_now;
    QString m_currentText;
    QStringList m_earlierMessages;
    QString m_thinkingText;
    std::uint64_t m_lastThinkingEmission = 0;
    std::optional<QString> m_lastErrorText;
};

} // namespace quorvel
