#include "final-cut-agent/workspace/SessionBridgeState.h"

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {

QString sessionBridgeStateURL(const QString &workspacePath, const QUuid &threadID)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath)
        .join(QStringLiteral(".quorvel/fcp-chat-threads/") + uuidTextLowercase(threadID)
              + QStringLiteral("/runtime-state.json"));
}

} // namespace quorvel
