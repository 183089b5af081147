/*
 * Translates run modes to chat backend identifiers and back, and reasoning efforts to their
 * display names; the two mode mappings must change together, or a chat's backend would resolve to
 * another mode's remembered model.
 */
#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"

namespace quorvel {

QString reasoningEffortDisplayName(QuorvelFinalCutReasoningEffortOption option)
{
    return option == QuorvelFinalCutReasoningEffortOption::high ? QStringLiteral("Deep") : QStringLiteral("Quick");
}

QString chatBackendIdentifier(FCPRunWithMode mode)
{
    switch (mode) {
    case FCPRunWithMode::claude:
        return QStringLiteral("claudecodePTY");
    case FCPRunWithMode::chatgpt:
        return QStringLiteral("chatgpt");
    case FCPRunWithMode::quorvel:
        break;
    }
    // "opencode" is not tested for in runWithModeForBackend; it returns to quorvel as that
    // function's default.
    return QStringLiteral("opencode");
}

FCPRunWithMode runWithModeForBackend(const QString &backendIdentifier)
{
    if (backendIdentifier == QLatin1String("claudecodePTY"))
        return FCPRunWithMode::claude;
    if (backendIdentifier == QLatin1String("chatgpt"))
        return FCPRunWithMode::chatgpt;
    return FCPRunWithMode::quorvel;
}

} // namespace quorvel
