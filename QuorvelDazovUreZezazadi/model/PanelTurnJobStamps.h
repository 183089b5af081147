#pragma once

// Stamping each new assistant bubble with the job of the turn that produced it, by difference
// against the bubbles that existed when the turn was sent. Whenever the panel cannot be sure the
// transcript it looks at belongs to the turn's chat, it stamps nothing and says why. The stamps
// go with thumbs and reports, so that the backend can tell which turn they judge.

#include "shared/protocol/FCPViewPatch.h"
#include "shared/protocol/FinalCutChatRunState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

class PanelTurnJobStamps {
public:
    static constexpr qsizetype maximumTurnJobStamps = 500;
    // The transcript shown for the chat, or none when the one shown may belong to another chat
    // (a switch on its way).
    using ShownTranscript = std::function<const QList<FCPChatMessage> *(const QUuid &threadID)>;

    explicit PanelTurnJobStamps(ShownTranscript shownTranscript);

    const QHash<QUuid, QUuid> &messageTurnJobIDs() const { return m_messageTurnJobIDs; }
    const QList<QUuid> &messageTurnJobIDOrder() const { return m_messageTurnJobIDOrder; }
    // The job that produced the message, when it is known.
    std::optional<QUuid> jobID(const QUuid &messageID) const;

    // The assistant bubbles of the chat as a turn is sent; none when the transcript shown cannot
    // be trusted to be the chat's.
    std::optional<QSet<QUuid>> captureTurnStartAssistantIDs(const QUuid &threadID) const;
    void stampCompletedTurnJobID(const QUuid &jobID, const QUuid &threadID, const FCPViewPatch &finalPatch,
                                 const std::optional<QSet<QUuid>> &turnStartAssistantIDs);
    void stampRecoveredTurnJobID(const QUuid &jobID, const QUuid &threadID,
                                 const std::optional<QSet<QUuid>> &turnStartAssistantIDs);
    // Keeps the newest stamps only, up to maximumTurnJobStamps.
    void stampTurnJobID(const QUuid &messageID, const QUuid &jobID);

private:
    void stampNewAssistantBubbles(const QUuid &jobID, const QList<QUuid> &candidateIDs,
                                  const QSet<QUuid> &turnStartAssistantIDs, const QString &reason);

    ShownTranscript m_shownTranscript;
    QHash<QUuid, QUuid> m_messageTurnJobIDs;
    QList<QUuid> m_messageTurnJobIDOrder;
};

} // namespace quorvel
