/*
 * Gives the location and the content of a thread's session record; neither function reads or
 * writes the file, so saving is up to the caller.
 */
#include "final-cut-agent/workspace/SessionBridgeState.h"

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "platform/foundation/UuidText.h"
#include "shared/protocol/FCPThreadRecords.h"

namespace quorvel {

QString sessionBridgeStateURL(const QString &workspacePath, const QUuid &threadID)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath)
        .join(QStringLiteral(".quorvel/fcp-chat-threads/") + uuidTextLowercase(threadID)
              + QStringLiteral("/runtime-state.json"));
}

SessionBridgeState sessionBridgeState(const QString &sessionID, const FCPThreadAgentBinding &binding,
                                      const QDateTime &updatedAt)
{
    // schemaVersion keeps its default of 1. The binding's identifiers and effort are copied, its
    // display names are not.
    SessionBridgeState state;
    state.openCodeSessionId = sessionID;
    state.backendIdentifier = binding.backendIdentifier;
    state.modelId = binding.modelId;
    state.reasoningEffort = binding.reasoningEffort;
    state.updatedAt = updatedAt;
    return state;
}

} // namespace quorvel
