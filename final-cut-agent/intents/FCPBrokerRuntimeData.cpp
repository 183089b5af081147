/*
 * Plain operations on the in-memory tables of preparation runs and chat turns; none of them locks,
 * so they count on running inside the store's perform(). A preparation run is registered, takes
 * publishes with rising sequence numbers and stays listed until it is removed. A turn's state is
 * spread over the registry, the held requests and the drivers, joined by job ID, while queued
 * prompts hang on the thread ID.
 */
#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

QString standardizedWorkspacePath(const QString &workspacePath)
{
    return Paths::standardized(workspacePath);
}

FCPView::Chat::ActiveTurn FCPTurnRecord::activeTurn() const
{
    // The last value turns false once markCancellation() has put the row in the cancelling phase;
    // every other phase gives true.
    return {jobID, phase, statusText, phase != FCPView::Chat::TurnPhase::cancelling};
}

FCPView::Prep PrepRunProjection::viewPrep() const
{
    // A run that has published no step, or has cleared it, is shown at step 0.
    return {chainID, currentStep.value_or(0), statusText, analyzedCount, totalCount, blocksChat, recipe};
}

std::uint64_t FCPBrokerRuntimeData::registerPrepRun(const QUuid &chainID, const QString &workspacePath,
                                                    bool blocksChat, FCPView::Prep::Recipe recipe)
{
    PrepRunProjection projection;
    projection.chainID = chainID;
    projection.workspacePath = standardizedWorkspacePath(workspacePath);
    projection.blocksChat = blocksChat;
    projection.recipe = recipe;
    // The first run gets 1. The counter is not lowered when runs are removed, so a smaller number
    // means an earlier registration.
    projection.registrationOrder = ++nextPrepRegistrationOrder;
    // Registering a chain ID again replaces its entry: progress and sequence number start over,
    // and the run moves behind the others of its workspace.
    prepChains.insert(chainID, projection);
    return projection.registrationOrder;
}

std::optional<PrepChainAcceptedPublish> FCPBrokerRuntimeData::acceptPublish(const QUuid &chainID,
                                                                             std::uint64_t sequenceNumber,
                                                                             const PrepRunPublish &publish)
{
    auto found = prepChains.find(chainID);
    // A new run holds sequence number 0, so publishes must start at 1. If 7 has been taken, a late
    // 6 or a repeated 7 changes nothing.
    if (found == prepChains.end() || found->seq >= sequenceNumber)
        return std::nullopt;
    // Two optionals are nested here: an absent outer one keeps the step, while a present outer one
    // with an empty inner one clears it.
    if (publish.currentStep)
        found->currentStep = *publish.currentStep;
    if (publish.statusText)
        found->statusText = *publish.statusText;
    if (publish.analyzedCount)
        found->analyzedCount = *publish.analyzedCount;
    if (publish.totalCount)
        found->totalCount = *publish.totalCount;
    found->seq = sequenceNumber;
    // The fields were merged in place, so the view carries old and new values together. The flag
    // is true only for the workspace's earliest registered run.
    return PrepChainAcceptedPublish{found->viewPrep(), earliestPrepChainID(found->workspacePath) == chainID};
}

QList<PrepRunProjection> FCPBrokerRuntimeData::prepProjections(const QString &workspacePath) const
{
    const QString standardized = standardizedWorkspacePath(workspacePath);
    QList<PrepRunProjection> projections;
    for (const auto &projection : prepChains)
        if (projection.workspacePath == standardized)
            projections.append(projection);
    return projections;
}

std::optional<QUuid> FCPBrokerRuntimeData::earliestPrepChainID(const QString &workspacePath) const
{
    std::optional<PrepRunProjection> earliest;
    // Hash iteration has no useful order, so the registration number decides which run came first.
    for (const auto &projection : prepProjections(workspacePath))
        if (!earliest || projection.registrationOrder < earliest->registrationOrder)
            earliest = projection;
    if (!earliest)
        return std::nullopt;
    return earliest->chainID;
}

void FCPBrokerRuntimeData::removePrepRun(const QUuid &chainID)
{
    prepChains.remove(chainID);
}

bool FCPBrokerRuntimeData::markPrepRunsCancelled(const QString &workspacePath, FCPView::Prep::Recipe exceptRecipe)
{
    const QString standardized = standardizedWorkspacePath(workspacePath);
    bool marked = false;
    // Marked runs stay in the table until removePrepRun(). Runs already cancelled are passed over,
    // so a repeated call with nothing new to mark returns false.
    for (auto &projection : prepChains) {
        if (projection.workspacePath != standardized || projection.recipe == exceptRecipe || projection.isCancelled)
            continue;
        projection.isCancelled = true;
        marked = true;
    }
    return marked;
}

void FCPBrokerRuntimeData::recordSemanticEnrichCompletion(const QString &workspacePath, const QDateTime &now)
{
    lastSemanticEnrichCompletedAt.insert(standardizedWorkspacePath(workspacePath), now);
}

std::optional<QDateTime> FCPBrokerRuntimeData::lastSemanticEnrichCompletion(const QString &workspacePath) const
{
    const auto found = lastSemanticEnrichCompletedAt.constFind(standardizedWorkspacePath(workspacePath));
    if (found == lastSemanticEnrichCompletedAt.constEnd())
        return std::nullopt;
    return *found;
}

bool FCPBrokerRuntimeData::hasRecordOnThread(const QUuid &threadID) const
{
    // A record without a thread has an empty optional, which equals no UUID, not even a null one.
    for (const auto &record : turnRegistry.records)
        if (record.threadID == threadID)
            return true;
    return false;
}

void FCPBrokerRuntimeData::setTurnStatus(const QUuid &jobID, const QString &statusText)
{
    // A status that arrives after removeTurn() is dropped instead of creating a row again.
    const auto found = turnRegistry.records.find(jobID);
    if (found != turnRegistry.records.end())
        found->statusText = statusText;
}

void FCPBrokerRuntimeData::removeTurn(const QUuid &jobID)
{
    // The held request is not touched here; removeHeldRequest() ends it separately.
    turnRegistry.records.remove(jobID);
    turnDrivers.remove(jobID);
}

std::optional<std::pair<QString, FCPTurnDriverHandle>>
FCPBrokerRuntimeData::markCancellation(const QUuid &jobID, FCPTurnCancellationOrigin origin)
{
    const auto held = heldTurnRequests.find(jobID);
    if (held == heldTurnRequests.end())
        return std::nullopt;
    // A lost connection is never downgraded to a user's request.
    if (held->cancellationOrigin != FCPTurnCancellationOrigin::connectionInvalidated)
        held->cancellationOrigin = origin;
    // A held request may have no row yet. Its cancellation origin is recorded all the same, so the
    // cancel is not lost.
    const auto record = turnRegistry.records.find(jobID);
    if (record != turnRegistry.records.end()) {
        record->phase = FCPView::Chat::TurnPhase::cancelling;
        record->statusText = QStringLiteral("Cancelling agent turn…");
    }
    // The driver handle is null when no driver is registered for the job.
    return std::make_pair(held->workspacePath, turnDrivers.value(jobID));
}

bool FCPBrokerRuntimeData::enqueuePrompt(const QUuid &threadID, const QString &text)
{
    if (!hasRecordOnThread(threadID))
        return false;
    queuedPromptsByThreadID[threadID].append(text);
    return true;
}

std::optional<qsizetype> FCPBrokerRuntimeData::discardQueuedPrompts(const QUuid &threadID, const QUuid &exceptJobID)
{
    // Another turn on the thread keeps the queue intact and gives no value, which differs from 0,
    // the answer when nothing was queued.
    for (const auto &record : turnRegistry.records)
        if (record.threadID == threadID && record.jobID != exceptJobID)
            return std::nullopt;
    return queuedPromptsByThreadID.take(threadID).size();
}

FCPBrokerRuntimeSnapshot FCPBrokerRuntimeData::snapshot() const
{
    // The containers are implicitly shared, so later writes to the live data leave this copy
    // unchanged. The driver handles still point to the same drivers.
    return {prepChains, turnRegistry, heldTurnRequests, turnDrivers, lastSemanticEnrichCompletedAt,
            queuedPromptsByThreadID};
}

} // namespace quorvel
