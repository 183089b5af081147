#pragma once

// The background agent's in-memory state of preparation runs and chat turns. Nothing here
// is written to disk: a restart forgets every running turn, held request, queued follow-up
// and preparation run.

#include "final-cut-agent/intents/FCPTurnDriver.h"
#include "shared/protocol/FCPView.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

enum class FCPTurnCancellationOrigin { userRequested, connectionInvalidated };

// A workspace path as turn records and preparation runs store it: lexically standardized,
// no trailing separator, symbolic links kept.
QString standardizedWorkspacePath(const QString &workspacePath);

struct FCPTurnRecord {
    QUuid jobID;
    std::optional<QUuid> threadID;
    QString workspacePath;
    FCPView::Chat::TurnPhase phase = FCPView::Chat::TurnPhase::exporting;
    QString statusText;

    FCPView::Chat::ActiveTurn activeTurn() const;
};

struct FCPTurnRegistrySlice {
    QHash<QUuid, FCPTurnRecord> records;
};

struct FCPHeldTurnRequestState {
    QString workspacePath;
    std::optional<FCPTurnCancellationOrigin> cancellationOrigin;
};

struct PrepRunProjection {
    QUuid chainID;
    QString workspacePath;
    bool blocksChat = false;
    FCPView::Prep::Recipe recipe = FCPView::Prep::Recipe::refresh;
    std::uint64_t registrationOrder = 0;
    std::optional<qint64> currentStep;
    QString statusText = QStringLiteral("Preparing your Final Cut workspace…");
    qint64 analyzedCount = 0;
    qint64 totalCount = 0;
    std::uint64_t seq = 0;
    bool isCancelled = false;

    FCPView::Prep viewPrep() const;
};

// What a preparation run publishes; each field present is written when the publish is taken.
struct PrepRunPublish {
    std::optional<std::optional<qint64>> currentStep;
    std::optional<QString> statusText;
    std::optional<qint64> analyzedCount;
    std::optional<qint64> totalCount;
};

struct PrepChainAcceptedPublish {
    FCPView::Prep prep;
    bool isDisplayChain = false;
};

using FCPTurnDriverHandle = std::shared_ptr<FCPTurnDriver>;

// A copy of the collections that view assembly and live-turn patches read.
struct FCPBrokerRuntimeSnapshot {
    QHash<QUuid, PrepRunProjection> prepChains;
    FCPTurnRegistrySlice turnRegistry;
    QHash<QUuid, FCPHeldTurnRequestState> heldTurnRequests;
    QHash<QUuid, FCPTurnDriverHandle> turnDrivers;
    QHash<QString, QDateTime> lastSemanticEnrichCompletedAt;
    QHash<QUuid, QList<QString>> queuedPromptsByThreadID;
};

// The state itself. Its operations are plain functions of the value; the store runs each of
// them as one atomic step. Workspace paths are standardized before they are stored or compared,
// so "/W/" and "/W" are one workspace.
struct FCPBrokerRuntimeData {
    QHash<QUuid, PrepRunProjection> prepChains;
    std::uint64_t nextPrepRegistrationOrder = 0;
    FCPTurnRegistrySlice turnRegistry;
    QHash<QUuid, FCPHeldTurnRequestState> heldTurnRequests;
    QHash<QUuid, FCPTurnDriverHandle> turnDrivers;
    QHash<QString, QDateTime> lastSemanticEnrichCompletedAt;
    QHash<QUuid, QList<QString>> queuedPromptsByThreadID;

    // Preparation runs.
    std::uint64_t registerPrepRun(const QUuid &chainID, const QString &workspacePath, bool blocksChat,
                                  FCPView::Prep::Recipe recipe);
    // Nothing when the run is gone or the publish is not newer than the last one taken.
    std::optional<PrepChainAcceptedPublish> acceptPublish(const QUuid &chainID, std::uint64_t sequenceNumber,
                                                          const PrepRunPublish &publish);
    QList<PrepRunProjection> prepProjections(const QString &workspacePath) const;
    std::optional<QUuid> earliestPrepChainID(const QString &workspacePath) const;
    void removePrepRun(const QUuid &chainID);
    bool markPrepRunsCancelled(const QString &workspacePath, FCPView::Prep::Recipe exceptRecipe);
    void recordSemanticEnrichCompletion(const QString &workspacePath, const QDateTime &now);
    std::optional<QDateTime> lastSemanticEnrichCompletion(const QString &workspacePath) const;

    // Turn rows.
    bool hasRecordOnThread(const QUuid &threadID) const;
    void setTurnStatus(const QUuid &jobID, const QString &statusText);
    void removeTurn(const QUuid &jobID);
    bool turnOnThread(const QUuid &threadID) const { return hasRecordOnThread(threadID); }

    // Held requests.
    void removeHeldRequest(const QUuid &jobID) { heldTurnRequests.remove(jobID); }
    // The cancel's store step: the held request's workspace and the job's driver, or nothing
    // when the job holds no request.
    std::optional<std::pair<QString, FCPTurnDriverHandle>> markCancellation(const QUuid &jobID,
                                                                           FCPTurnCancellationOrigin origin);

    // Queued follow-ups.
    bool enqueuePrompt(const QUuid &threadID, const QString &text);
    std::optional<qsizetype> discardQueuedPrompts(const QUuid &threadID, const QUuid &exceptJobID);
    void clearQueuedPrompts(const QUuid &threadID) { queuedPromptsByThreadID.remove(threadID); }
    QList<QString> queuedPrompts(const QUuid &threadID) const { return queuedPromptsByThreadID.value(threadID); }

    FCPBrokerRuntimeSnapshot snapshot() const;
};

} // namespace quorvel
