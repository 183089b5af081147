#pragma once

#include "shared/agents/AgentBackend.h"
#include "shared/protocol/ChatModels.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <variant>

namespace quorvel {

struct Project;

// Rebuilds an editor project's chat threads from the sessions its OpenCode server keeps for the
// workspace folder: threads whose session is listed are refreshed (ids, title, transcript,
// dates), sessions no thread carries become new threads when they hold a conversation, and an
// empty placeholder active thread gives way to the latest restored one. Changes nothing by
// itself: the caller applies the result to the project it still holds.
namespace OpenCodeChatThreadSelfHealService {

struct SessionListFailed {
    QUuid projectId;
    QString workspace;
    QString error;
};
struct NoWorkspaceSessionsFound {
    QUuid projectId;
    QString workspace;
    int totalSessionCount = 0;
    int existingSessionCount = 0;
};
struct MessageFetchFailed {
    QUuid projectId;
    QString workspace;
    QString sessionId;
    QString error;
};
using SelfHealWarning = std::variant<SessionListFailed, NoWorkspaceSessionsFound, MessageFetchFailed>;

struct SelfHealResult {
    std::function<void(Project &)> applyToProject = [](Project &) {};
    int refreshedThreadCount = 0;
    int createdThreadCount = 0;
    bool promotedRestoredThread = false;
    int skippedEmptySessionCount = 0;
    QList<SelfHealWarning> warnings;
    QHash<QUuid, QString> modelSlugsByThreadId;
};

// Lists the backend's sessions and loads the messages of each one of the workspace folder, one
// after the other. Never throws.
QCoro::Task<SelfHealResult> heal(AgentBackend &backend, Project project, QString workspacePath);

// One warn line per warning, category "OpenCodeSelfHeal".
void warningDescriptions(const QList<SelfHealWarning> &warnings);
QString warningDescription(const SelfHealWarning &warning);

// The transcript a chat shows: every user message with text and, per run of assistant messages,
// the last completed one with text; oldest first.
QList<ChatMessageModel> convertSessionMessages(const QList<OpenCodeMessageResponse> &messages);
// "provider/model" of the latest completed assistant message with text and both ids.
std::optional<QString> latestModelSlug(const QList<OpenCodeMessageResponse> &messages);
QString chooseThreadTitle(const std::optional<QString> &currentTitle, const QString &sessionTitle,
                          const QList<ChatMessageModel> &messages);
std::optional<QString> titleFromFirstUserMessage(const QList<ChatMessageModel> &messages);
bool isPlaceholderTitle(const QString &title);

} // namespace OpenCodeChatThreadSelfHealService

} // namespace quorvel
