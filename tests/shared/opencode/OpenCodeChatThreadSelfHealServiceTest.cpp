/*
 * Checks how a project's chat threads are brought back in line with the sessions that an OpenCode
 * server lists for its workspace. A scripted manager supplies sessions and messages, heal turns
 * them into a result with counts, warnings and model slugs, and applyToProject then carries that
 * result over to the project. The first test mixes sessions that are refreshed, restored, skipped,
 * foreign and failing in a single run. The second covers a failed listing and a listing without
 * any session of the workspace, both of which create and refresh nothing.
 */
#include "shared/opencode/OpenCodeChatThreadSelfHealService.h"

#include "platform/foundation/UuidText.h"
#include "shared/opencode/OpenCodeManager.h"
#include "shared/workspace/Project.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

namespace SelfHeal = OpenCodeChatThreadSelfHealService;

// A manager whose server's sessions are scripted, as the chat's test doubles derive from it.
class ScriptedSessionsManager : public OpenCodeManager {
public:
    // The address is just a constructor argument here: the two overrides below answer from the
    // fields and contact no server.
    ScriptedSessionsManager()
        : OpenCodeManager(QStringLiteral("http://127.0.0.1:9"), std::nullopt, QStringLiteral("anthropic/claude-sonnet-4"),
                          std::nullopt, 0, std::nullopt)
    {
    }
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override { co_return sessions; }
    // The id is taken by value because a coroutine can outlive the caller's expression, and a
    // reference parameter could then dangle.
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override
    {
        // Thrown inside the coroutine, so the error surfaces where the task is awaited, as a
        // failed request would.
        if (failingSessions.contains(sessionId))
            throw OpenCodeError::invalidResponse(QStringLiteral("HTTP 500"));
        // An id without a script yields an empty list, not an error.
        co_return messagesBySession.value(sessionId);
    }

    QList<OpenCodeCreateSessionResponse> sessions;
    QHash<QString, QList<OpenCodeMessageResponse>> messagesBySession;
    QStringList failingSessions;
};

OpenCodeCreateSessionResponse session(const QString &id, const QString &directory, const QString &title, qint64 updated)
{
    // The creation time is fixed at 1000 ms, the value that the refreshed thread is later expected
    // to carry.
    return {id, QStringLiteral("slug"), QStringLiteral("1"), QStringLiteral("p"), std::nullopt, directory, title, {1000, updated}};
}

OpenCodeMessageResponse message(const QString &id, const QString &role, std::optional<QString> text, qint64 created,
                                std::optional<qint64> completed = std::nullopt)
{
    OpenCodeMessageResponse m;
    m.info.id = id;
    m.info.role = role;
    m.info.time = OpenCodeMessageTime{created, completed};
    // The comparison is exact, so a message with the role "Assistant" gets no provider or model.
    if (role == QLatin1String("assistant")) {
        // The spaces are deliberate: the expected slug is "anthropic/claude-a3", so the provider
        // has to be trimmed before it is joined with the model.
        m.info.providerID = QStringLiteral(" anthropic ");
        m.info.modelID = QStringLiteral("claude-" ) + id;
    }
    if (text)
        m.parts.append({QStringLiteral("text"), text});
    // Added to every message, so one without text still has a part; emptiness must be judged by
    // text and not by the number of parts.
    m.parts.append({QStringLiteral("step-start"), std::nullopt});
    return m;
}

ChatThreadModel thread(const QString &title, std::optional<QString> sessionId, QList<ChatMessageModel> messages = {})
{
    // Both times are 500,000 ms, which differs from the session times, so a refreshed thread can
    // be told from an untouched one.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(500'000, Qt::UTC);
    return {QUuid::createUuid(), title, at, at, std::move(messages), std::move(sessionId), std::nullopt};
}

TEST(OpenCodeChatThreadSelfHeal, RefreshesRestoresAndPromotesFromTheWorkspaceSessions)
{
    const QString workspace = QStringLiteral("/data/Workspaces/P1");
    ScriptedSessionsManager backend;
    const QString longRequest = QString(80, u'x');
    // Folders are compared after cleaning the path: the trailing slash of s1 and the "./" in s2
    // still mean P1. Letter case counts, so s5 is as foreign as s3. Of the rest, s4 has no text
    // and s6 fails to load.
    backend.sessions = {session(QStringLiteral("s1"), workspace + u'/', QStringLiteral("Server title"), 900'000),
                        session(QStringLiteral("s2"), QStringLiteral("/data/Workspaces/./P1"), QStringLiteral("New session - 2026"), 700'000),
                        session(QStringLiteral("s3"), QStringLiteral("/data/Workspaces/P2"), QStringLiteral("Other"), 1),
                        session(QStringLiteral("s4"), workspace, QStringLiteral("Empty"), 1),
                        session(QStringLiteral("s5"), QStringLiteral("/data/workspaces/p1"), QStringLiteral("Case"), 1),
                        session(QStringLiteral("s6"), workspace, QStringLiteral("Broken"), 1)};
    // A message without text leaves s1 with nothing to show, yet it is refreshed and not counted
    // as skipped, because a thread already points to it.
    backend.messagesBySession[QStringLiteral("s1")] = {message(QStringLiteral("m1"), QStringLiteral("assistant"), std::nullopt, 1, 2)};
    // Listed out of order on purpose. Sorted by creation time they run u1, a1, a2, a3, a4; the
    // restored thread keeps the request and only the last finished reply, "third", while the
    // unfinished a4 is left out.
    backend.messagesBySession[QStringLiteral("s2")] = {
        message(QStringLiteral("a3"), QStringLiteral("assistant"), QStringLiteral("third"), 40, 41),
        message(QStringLiteral("u1"), QStringLiteral("user"), longRequest, 10),
        message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("first"), 20, 21),
        message(QStringLiteral("a2"), QStringLiteral("assistant"), QStringLiteral("second"), 30, 31),
        message(QStringLiteral("a4"), QStringLiteral("Assistant"), QStringLiteral("unfinished"), 50)};
    backend.messagesBySession[QStringLiteral("s4")] = {message(QStringLiteral("e1"), QStringLiteral("user"), std::nullopt, 1)};
    backend.failingSessions = {QStringLiteral("s6")};

    Project project;
    project.id = QUuid::createUuid();
    // An active thread with a blank starter title, no session and no messages may give up its
    // place to a restored one.
    project.chatThread = thread(QStringLiteral(" New chat "), std::nullopt);
    // Its title was changed by the user, so it must outlast the refresh, trimmed to "My edit", and
    // not turn into "Server title".
    ChatThreadModel edited = thread(QStringLiteral("  My edit "), QStringLiteral("s1"),
                                    {ChatMessageModel{QUuid::createUuid(), ChatRoleModel::user, QStringLiteral("old"), {}, {}}});
    project.inactiveChatThreads.insert(edited.id, edited);
    // Noted before the result is applied, because the active thread is a different one afterwards.
    const QUuid formerActive = project.chatThread.id;

    // The workspace path is cleaned as well: "/sub/.." falls away, and the warning names the plain
    // folder.
    const SelfHeal::SelfHealResult result = runTask(SelfHeal::heal(backend, project, workspace + QStringLiteral("/sub/..")));
    EXPECT_EQ(result.refreshedThreadCount, 1);
    EXPECT_EQ(result.createdThreadCount, 1);
    EXPECT_EQ(result.skippedEmptySessionCount, 1);
    EXPECT_TRUE(result.promotedRestoredThread);
    // One session that fails to load adds a warning but does not stop the others from being
    // healed.
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_EQ(SelfHeal::warningDescription(result.warnings.first()),
              QStringLiteral("OpenCodeSelfHealPartial: failed to load messages — project_id=") + uuidText(project.id).left(8)
                  + QStringLiteral(" workspace=/data/Workspaces/P1 session_id=s6 existing_threads_preserved=true "
                                   "error=\"Invalid response: HTTP 500\""));

    result.applyToProject(project);
    EXPECT_EQ(project.chatThread.openCodeSessionId, QStringLiteral("s2"));
    // The server's "New session - 2026" is passed over as a placeholder, and the title comes from
    // the first request, cut from 80 to 60 characters.
    EXPECT_EQ(project.chatThread.title, QString(60, u'x'));
    ASSERT_EQ(project.chatThread.messages.size(), 2);
    EXPECT_EQ(project.chatThread.messages[0].role, ChatRoleModel::user);
    EXPECT_EQ(project.chatThread.messages[1].text, QStringLiteral("third"));
    EXPECT_EQ(result.modelSlugsByThreadId.value(project.chatThread.id), QStringLiteral("anthropic/claude-a3"));
    ASSERT_TRUE(project.inactiveChatThreads.contains(formerActive));
    const ChatThreadModel refreshed = project.inactiveChatThreads.value(edited.id);
    EXPECT_EQ(refreshed.title, QStringLiteral("My edit"));
    // The old local message is gone: a refresh replaces the messages with what the server has,
    // even when that is nothing.
    EXPECT_TRUE(refreshed.messages.isEmpty());
    EXPECT_EQ(refreshed.updatedAt, QDateTime::fromMSecsSinceEpoch(900'000, Qt::UTC));
    EXPECT_EQ(refreshed.createdAt, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    // Counts the edited thread and the former active one, so the replaced thread is moved aside
    // and not lost.
    EXPECT_EQ(project.inactiveChatThreads.size(), 2);
}

TEST(OpenCodeChatThreadSelfHeal, LeavesTheProjectAloneWhenNothingOfTheWorkspaceIsListed)
{
    Project project;
    project.id = QUuid::createUuid();
    project.chatThread = thread(QStringLiteral("Chat"), QStringLiteral("s1"));
    const ChatThreadModel other = thread(QStringLiteral("Other"), QStringLiteral("s2"));
    project.inactiveChatThreads.insert(other.id, other);
    const Project before = project;

    // No server: the listing fails.
    ScriptedSessionsManager stopped;
    OpenCodeManager &base = stopped;
    // A plain manager with no running process, so the listing itself fails. The temporary lives
    // until the end of the full expression, which covers the whole run.
    const SelfHeal::SelfHealResult failed = runTask(SelfHeal::heal(
        *std::make_unique<OpenCodeManager>(QString(), std::nullopt, QStringLiteral("anthropic/x"), std::nullopt, 0, std::nullopt),
        project, QStringLiteral("/w")));
    ASSERT_EQ(failed.warnings.size(), 1);
    EXPECT_EQ(SelfHeal::warningDescription(failed.warnings.first()),
              QStringLiteral("OpenCodeSelfHealPartial: failed to list sessions — project_id=") + uuidText(project.id).left(8)
                  + QStringLiteral(" workspace=/w existing_threads_preserved=true error=\"OpenCode process is not running\""));
    // Applying a result that holds only a warning must change neither the active thread nor the
    // others.
    failed.applyToProject(project);
    EXPECT_TRUE(project.chatThread == before.chatThread && project.inactiveChatThreads == before.inactiveChatThreads);

    // Sessions of other folders only.
    for (int n = 0; n < 5; ++n)
        stopped.sessions.append(session(QStringLiteral("x%1").arg(n), QStringLiteral("/elsewhere"), QStringLiteral("t"), 1));
    // Called through the base reference, so the scripted listing is reached by virtual dispatch.
    const SelfHeal::SelfHealResult skipped = runTask(SelfHeal::heal(base, project, QStringLiteral("/w")));
    ASSERT_EQ(skipped.warnings.size(), 1);
    const auto *none = std::get_if<SelfHeal::NoWorkspaceSessionsFound>(&skipped.warnings.first());
    // Stops the test if the warning is of another kind, since the pointer is null then and is
    // dereferenced next.
    ASSERT_NE(none, nullptr);
    // Two existing threads, the active one and one inactive, against five listed sessions, none of
    // them in "/w".
    EXPECT_EQ(none->existingSessionCount, 2);
    EXPECT_EQ(none->totalSessionCount, 5);
    EXPECT_EQ(skipped.createdThreadCount + skipped.refreshedThreadCount, 0);
}

} // namespace
} // namespace quorvel::testing
