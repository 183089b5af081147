/*
 * Links assistant messages to the job that produced them, in a hash bounded by a list of insertion
 * order. The caller takes a snapshot with captureTurnStartAssistantIDs and hands it back when the
 * turn ends, either with the final patch or after a recovery that reads the shown transcript. Both
 * paths gather the healthy assistant messages and stamp those missing from the snapshot. The
 * snapshot has to be taken before the turn's own bubbles appear, or they would pass for old ones.
 */
#include "QuorvelDazovUreZezazadi/model/PanelTurnJobStamps.h"

#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"

#include "platform/foundation/UuidText.h"

namespace quorvel {

PanelTurnJobStamps::PanelTurnJobStamps(ShownTranscript shownTranscript) : m_shownTranscript(std::move(shownTranscript))
{
}

std::optional<QUuid> PanelTurnJobStamps::jobID(const QUuid &messageID) const
{
    const auto found = m_messageTurnJobIDs.constFind(messageID);
    return found == m_messageTurnJobIDs.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QSet<QUuid>> PanelTurnJobStamps::captureTurnStartAssistantIDs(const QUuid &threadID) const
{
    if (const QList<FCPChatMessage> *messages = m_shownTranscript(threadID)) {
        QSet<QUuid> ids;
        for (const FCPChatMessage &message : *messages) {
            // Interruption status is not looked at here, unlike when stamping: a bubble that was
            // interrupted at the start and is healthy later still counts as old and is not
            // credited to this turn.
            if (message.role == FCPChatMessage::Role::assistant)
                ids.insert(message.id);
        }
        return ids;
    }
    PanelModelLog::model(QStringLiteral("captureTurnStartAssistantIDs: visible transcript may not belong to thread %1 "
                                        "(pending switch) — jobID stamping for this turn is disabled.")
                             .arg(uuidText(threadID)));
    // No value differs from an empty set. An empty set means the chat had no assistant bubbles
    // yet, so every candidate is new; no value turns stamping off for the turn.
    return std::nullopt;
}

void PanelTurnJobStamps::stampCompletedTurnJobID(const QUuid &jobID, const QUuid &threadID, const FCPViewPatch &finalPatch,
                                    const std::optional<QSet<QUuid>> &turnStartAssistantIDs)
{
    if (!turnStartAssistantIDs) {
        PanelModelLog::model(QStringLiteral("stampCompletedTurnJobID: turn-start snapshot was poisoned (thread switch in "
                                            "flight at submit) — leaving turn %1's bubbles unstamped.")
                                 .arg(uuidText(jobID)));
        return;
    }
    if (!finalPatch.chat) {
        PanelModelLog::model(
            QStringLiteral("stampCompletedTurnJobID: final patch for turn %1 carried no chat slice — nothing to stamp.")
                .arg(uuidText(jobID)));
        return;
    }
    const auto &chat = *finalPatch.chat;
    // The hydrated thread is optional, and an absent one compares unequal to any ID, so a patch
    // that names no thread is refused too and logged as "nil".
    if (chat.hydratedThreadID != threadID) {
        PanelModelLog::model(QStringLiteral("stampCompletedTurnJobID: final patch hydrated %1, expected turn thread %2 — "
                                            "refusing to stamp another thread's bubbles.")
                                 .arg(chat.hydratedThreadID ? uuidText(*chat.hydratedThreadID) : QStringLiteral("nil"),
                                      uuidText(threadID)));
        return;
    }
    QList<QUuid> candidates;
    for (const FCPView::Chat::Message &message : chat.messages) {
        if (message.role == QLatin1String("assistant") && message.interruptionStatus == ChatInterruptionStatus::healthy)
            candidates.append(message.id);
    }
    stampNewAssistantBubbles(jobID, candidates, *turnStartAssistantIDs, QStringLiteral("final patch"));
}

void PanelTurnJobStamps::stampRecoveredTurnJobID(const QUuid &jobID, const QUuid &threadID,
                                    const std::optional<QSet<QUuid>> &turnStartAssistantIDs)
{
    if (!turnStartAssistantIDs)
        return;
    // The transcript is looked up afresh, since the chat shown may have changed between sending
    // the turn and recovering it.
    const QList<FCPChatMessage> *messages = m_shownTranscript(threadID);
    if (!messages) {
        PanelModelLog::model(QStringLiteral("stampRecoveredTurnJobID: visible thread is not turn thread %1 after recovery "
                                            "— leaving turn %2's bubbles unstamped.")
                                 .arg(uuidText(threadID), uuidText(jobID)));
        return;
    }
    QList<QUuid> candidates;
    for (const FCPChatMessage &message : *messages) {
        if (message.role == FCPChatMessage::Role::assistant && message.interruptionStatus == ChatInterruptionStatus::healthy)
            candidates.append(message.id);
    }
    stampNewAssistantBubbles(jobID, candidates, *turnStartAssistantIDs, QStringLiteral("recovery re-hydrate"));
}

void PanelTurnJobStamps::stampNewAssistantBubbles(const QUuid &jobID, const QList<QUuid> &candidateIDs,
                                     const QSet<QUuid> &turnStartAssistantIDs, const QString &reason)
{
    int stamped = 0;
    for (const QUuid &id : candidateIDs) {
        // With a snapshot of A and B and candidates A, B and C, only C gets this job; A and B keep
        // the stamps of their own turns, if they have any.
        if (turnStartAssistantIDs.contains(id))
            continue;
        stampTurnJobID(id, jobID);
        ++stamped;
    }
    if (stamped == 0) {
        PanelModelLog::model(QStringLiteral("stampNewAssistantBubbles (%1): turn %2 added no new assistant bubbles — thumbs "
                                            "on existing bubbles keep their prior stamp (or an honest nil).")
                                 .arg(reason, uuidText(jobID)));
    }
}

void PanelTurnJobStamps::stampTurnJobID(const QUuid &messageID, const QUuid &jobID)
{
    // Each message stands in the order list once. Stamping it again replaces its job but keeps its
    // place; a second entry would let the eviction below remove a stamp while the list still named
    // it.
    if (!m_messageTurnJobIDs.contains(messageID))
        m_messageTurnJobIDOrder.append(messageID);
    m_messageTurnJobIDs.insert(messageID, jobID);
    // The list and the hash shrink together. With 500 stamps held, one for a further message
    // evicts the message that was stamped first.
    while (m_messageTurnJobIDOrder.size() > maximumTurnJobStamps)
        m_messageTurnJobIDs.remove(m_messageTurnJobIDOrder.takeFirst());
}

} // namespace quorvel
