// The per-job runtime's chat memory: which agent session a thread continues, and for which
// binding. The file of a thread is the session bridge file of the turn drivers, same keys and
// encoding.

#include "final-cut-agent/turns/QuorvelFCPAgentRuntime.h"

#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/workspace/DecodingErrorText.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;

// Folds "chatgpt" into "opencode", so a thread that moves between these two keeps its session,
// while any other identifier is a family of its own. The match is exact, including case and
// surrounding spaces.
QString backendFamily(const QString &identifier)
{
    return identifier == QLatin1String("opencode") || identifier == QLatin1String("chatgpt") ? QStringLiteral("opencode")
                                                                                             : identifier;
}

} // namespace

// loadChatSession and saveChatSession both take their path from here, so a turn reads the same
// file that the previous turn of its thread wrote. Without a thread, the whole workspace shares
// one fixed file.
QString QuorvelFCPAgentRuntime::chatSessionFileURL(const QString &workspaceURL, const std::optional<QUuid> &threadID)
{
    const QString workspace = Paths::standardized(workspaceURL);
    if (threadID)
        return FCPSessionBridge::sessionBridgeStatePath(workspace, *threadID);
    return workspace + QStringLiteral("/.quorvel/") + QLatin1String(threadlessChatSessionFileName);
}

QString QuorvelFCPAgentRuntime::normalizedBackendIdentifier(const std::optional<QString> &identifier)
{
    // A missing, empty or blank identifier counts as "opencode"; anything else is only trimmed and
    // keeps its case.
    const QString trimmed = trimmingWhitespaceAndNewlines(identifier.value_or(QString()));
    return trimmed.isEmpty() ? QStringLiteral("opencode") : trimmed;
}

// Decides whether data that could not be decoded is an older kind of memory that may be replaced.
// No value means it is not, and loadChatSession then reports the file as invalid instead of
// starting over.
std::optional<QString> QuorvelFCPAgentRuntime::legacyMemoryReplacementMessage(const QByteArray &data)
{
    // With the last argument false, malformed JSON yields a discarded value instead of an
    // exception.
    const nlohmann::json object = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    // A string under this key marks the current format. Such a file is damaged rather than old, so
    // it has to surface as an error and not be replaced.
    if (const auto session = object.find("openCodeSessionId"); session != object.end() && session->is_string())
        return std::nullopt;
    const auto agentKind = object.find("agentKind");
    const bool hasKind = agentKind != object.end() && agentKind->is_string();
    const auto agentSession = object.find("agentSessionId");
    // Either key is enough, provided it holds a string.
    if (!hasKind && !(agentSession != object.end() && agentSession->is_string()))
        return std::nullopt;
    // An agentKind of " Claude " gives "Replacing claude Final Cut chat memory with a new OpenCode
    // session."; a blank kind, or an agentSessionId alone, gives "Replacing legacy ...".
    const QString kind =
        hasKind ? trimmingWhitespaceAndNewlines(QString::fromStdString(agentKind->get<std::string>())).toLower() : QString();
    return QStringLiteral("Replacing ") + (kind.isEmpty() ? QStringLiteral("legacy") : kind)
        + QStringLiteral(" Final Cut chat memory with a new OpenCode session.");
}

QuorvelFCPAgentRuntime::FCPChatSessionLoadResult QuorvelFCPAgentRuntime::loadChatSession(
    const QString &workspaceURL, const std::optional<QUuid> &threadID, const FCPThreadAgentBinding &agentBinding)
{
    const QString path = chatSessionFileURL(workspaceURL, threadID);
    // No file is the normal state of a new thread, not a failure.
    if (!FileOps::itemExists(path))
        return Fresh{};
    // Read outside the try, so a file system error reaches the caller as it is and is not mistaken
    // for undecodable content.
    const QByteArray data = BoundedFile::read(path, WorkspaceFiles::smallFileCap);
    FCPChatSessionState state;
    try {
        state = coding::decodeJson<FCPChatSessionState>(data);
    } catch (const std::exception &error) {
        if (auto notice = legacyMemoryReplacementMessage(data))
            return ReplacingLegacyAgentMemory{*notice};
        throw FinalCutRuntimeError::runtime(QStringLiteral("Final Cut chat memory is invalid at ") + path
                                            + QStringLiteral(": ") + describeDecodingError(error));
    }
    if (state.schemaVersion != 1)
        throw FinalCutRuntimeError::runtime(QStringLiteral("Unsupported Final Cut chat memory schema: ")
                                            + QString::number(state.schemaVersion) + QLatin1Char('.'));
    // A blank id cannot be resumed; it is refused here rather than passed on to an agent.
    if (trimmingWhitespaceAndNewlines(state.openCodeSessionId).isEmpty())
        throw FinalCutRuntimeError::runtime(QStringLiteral("Final Cut chat memory is missing its OpenCode session id."));
    const QString stored = normalizedBackendIdentifier(state.backendIdentifier);
    // Families are compared, not identifiers: memory stored as "chatgpt" resumes for an "opencode"
    // binding, while memory stored as "claude" is answered with a replacement notice. Nothing is
    // deleted here; the old file stays until a later save overwrites it.
    if (backendFamily(stored) == backendFamily(agentBinding.backendIdentifier))
        return Resume{state};
    return ReplacingLegacyAgentMemory{QStringLiteral("Replacing ") + stored
                                      + QStringLiteral(" Final Cut chat memory with a new ")
                                      + agentBinding.backendDisplayName + QStringLiteral(" session.")};
}

void QuorvelFCPAgentRuntime::saveChatSession(const QString &sessionID, const QString &workspaceURL,
                                             const std::optional<QUuid> &threadID,
                                             const FCPThreadAgentBinding &agentBinding)
{
    const QString session = trimmingWhitespaceAndNewlines(sessionID);
    // Checked before the write, so a turn without a session id leaves the earlier memory in place.
    if (session.isEmpty())
        throw FinalCutRuntimeError::runtime(agentBinding.backendDisplayName
                                            + QStringLiteral(" did not return a session id for the Final Cut chat."));
    // The agent may have put links in its workspace: the write stays inside it.
    WorkspaceFiles::writeInsideWorkspace(
        Paths::standardized(workspaceURL), chatSessionFileURL(workspaceURL, threadID),
        FCPSessionBridge::encode(sessionBridgeState(session, agentBinding, QDateTime::currentDateTimeUtc())));
}

} // namespace quorvel
