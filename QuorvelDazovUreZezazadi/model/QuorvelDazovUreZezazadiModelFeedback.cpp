// When thumbs and reports are offered on assistant bubbles: the start-of-turn snapshot of each
// chat, and the bubbles a running turn cannot still be writing.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

QUuid Model::recordFeedbackTurnStart(const QUuid &threadID, const std::optional<QSet<QUuid>> &assistantMessageIDs)
{
    const QUuid token = QUuid::createUuid();
    auto snapshots = m_fields.feedbackTurnStartSnapshotsByThreadID;
    snapshots.insert(threadID, {token, assistantMessageIDs});
    setFeedbackTurnStartSnapshotsByThreadID(std::move(snapshots));
    return token;
}

} // namespace quorvel
