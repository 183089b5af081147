/*
 * Feeds canned sessions and messages to the chat-thread self-heal through doubles of the OpenCode
 * manager. Two tests run heal() on a placeholder project, pass that project to the result's
 * applyToProject(), and then look at the project, the result and the calls the double has
 * recorded. The third leaves heal() out and looks at stored histories, turning two of them into
 * transcripts with convertSessionMessages(). Folder matching is tested through spelling: the same
 * folder written differently has to match, and one that differs in case must not.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/doubles/OpenCodeManagerDoubles.h"
#include "shared/config/SelfTestExpect.h"
#include "shared/opencode/OpenCodeChatThreadSelfHealService.h"
#include "shared/workspace/Project.h"

#include <QDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace SelfHeal = OpenCodeChatThreadSelfHealService;
namespace Expect = SelfTestExpect;

// The response is filled by position, so the order here has to follow the order of its fields.
// Sessions made by this helper differ in id, directory, title and updated value; the rest is the
// same for all.
OpenCodeCreateSessionResponse selfHealSession(const QString &id, const QString &directory, const QString &title,
                                              qint64 updated)
{
    return {id, QStringLiteral("slug"), QStringLiteral("1"), QStringLiteral("global"), std::nullopt, directory, title,
            {1000, updated}};
}

OpenCodeMessageResponse selfHealMessage(const QString &id, const QString &role, const QString &text, qint64 at)
{
    OpenCodeMessageResponse message;
    message.info.id = id;
    message.info.role = role;
    message.info.time = OpenCodeMessageTime{at, at};
    // Provider and model are set on answers alone. The first test expects them joined by a slash
    // as the model slug of the restored thread.
    if (role == QLatin1String("assistant")) {
        message.info.providerID = QStringLiteral("anthropic");
        message.info.modelID = QStringLiteral("claude-sonnet-4");
    }
    message.parts = {{QStringLiteral("text"), text}};
    return message;
}

// A project whose only thread is the empty placeholder a new project starts with.
Project placeholderProject()
{
    Project project = Project::newEmpty(QStringLiteral("SelfHealProject"));
    // Cleared explicitly, so the thread is tied to no session whatever newEmpty() put there.
    project.chatThread.openCodeSessionId.reset();
    return project;
}

// Written in its plain form, without a slash at the end. The tests derive other spellings from it,
// so a change here carries over to them.
const QString selfHealWorkspace = QStringLiteral("/data/Workspaces/SelfHeal");

} // namespace

// The chat-thread self-heal over the server's stubbed sessions: what a project gets back from
// the sessions of its own workspace folder, and what it keeps when the server lists none.
std::vector<TestCase> OpenCodeChatThreadSelfHealServiceTests()
{
    return {
        {QStringLiteral("testRestoresTheWorkspacesConversationIntoThePlaceholderThread"),
         []() -> QCoro::Task<> {
             OpenCodeSelfHealMockManager server;
             // Our session names the folder with a trailing slash and the call below names it with
             // "/sub/..". Both clean up to /data/Workspaces/SelfHeal, but a comparison of the raw
             // strings would find no match.
             server.stubbedSessions = {
                 selfHealSession(QStringLiteral("ses_ours"), selfHealWorkspace + u'/', QStringLiteral("Trim the intro"), 9000),
                 selfHealSession(QStringLiteral("ses_theirs"), QStringLiteral("/data/Workspaces/Other"), QStringLiteral("x"), 1)};
             server.stubbedMessagesBySessionId[QStringLiteral("ses_ours")] = {
                 selfHealMessage(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Cut the first 3 seconds"), 10),
                 selfHealMessage(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Done: trimmed."), 20)};
             Project project = placeholderProject();

             const SelfHeal::SelfHealResult result =
                 co_await SelfHeal::heal(server, project, selfHealWorkspace + QStringLiteral("/sub/.."));
             result.applyToProject(project);

             Expect::equal(server.listAllSessionsCallCount, 1, QStringLiteral("session listings"));
             // The session of the other folder must be sorted out from the listing alone, without
             // its history being fetched.
             Expect::equal(server.fetchSessionMessagesCalls, QStringList{QStringLiteral("ses_ours")},
                           QStringLiteral("histories fetched"));
             // The project's one thread was empty and had no session, so the restored one is
             // expected to take its place as the active thread.
             Expect::that(result.promotedRestoredThread, QStringLiteral("the restored thread was not made active"));
             // value_or() turns a missing session id into an empty string, so that case ends in a
             // failed comparison and not in reading an empty optional.
             Expect::equal(project.chatThread.openCodeSessionId.value_or(QString()), QStringLiteral("ses_ours"),
                           QStringLiteral("active thread's session"));
             Expect::equal(project.chatThread.messages.size(), 2, QStringLiteral("restored messages"));
             Expect::equal(project.chatThread.messages.last().text, QStringLiteral("Done: trimmed."),
                           QStringLiteral("restored answer"));
             // The slugs are keyed by thread id and looked up with the id of the active thread, so
             // the thread must have the same id in the project as in the result.
             Expect::equal(result.modelSlugsByThreadId.value(project.chatThread.id),
                           QStringLiteral("anthropic/claude-sonnet-4"), QStringLiteral("model slug"));
         }},
        {QStringLiteral("testSessionsOfOtherFoldersLeaveTheProjectAlone"),
         []() -> QCoro::Task<> {
             OpenCodeSelfHealMockManager server;
             // The second folder is the workspace path in lower case, /data/workspaces/selfheal.
             // It counts as another folder, which requires the comparison to mind case.
             server.stubbedSessions = {
                 selfHealSession(QStringLiteral("ses_a"), QStringLiteral("/elsewhere"), QStringLiteral("t"), 1),
                 selfHealSession(QStringLiteral("ses_b"), selfHealWorkspace.toLower(), QStringLiteral("t"), 1)};
             Project project = placeholderProject();
             // This id is not among the listed sessions. The thread must keep it even though the
             // server does not know it.
             project.chatThread.openCodeSessionId = QStringLiteral("ses_kept");
             // A copy taken before heal() runs, so a change made by heal() or by applyToProject()
             // would show in the comparison at the end.
             const Project before = project;

             const SelfHeal::SelfHealResult result = co_await SelfHeal::heal(server, project, selfHealWorkspace);
             result.applyToProject(project);

             Expect::that(server.fetchSessionMessagesCalls.isEmpty(), QStringLiteral("a history of another folder was read"));
             Expect::equal(result.warnings.size(), 1, QStringLiteral("warnings"));
             // get_if() gives null when the warning is of another kind, which the next check
             // catches. The pointer reaches into result, so it is valid as long as result is.
             const auto *none = std::get_if<SelfHeal::NoWorkspaceSessionsFound>(&result.warnings.first());
             Expect::that(none, QStringLiteral("the warning is not the no-sessions one"));
             Expect::equal(none->totalSessionCount, 2, QStringLiteral("sessions listed"));
             // The one session counted here is ses_kept from the project's own thread, not one of
             // the two that were listed.
             Expect::equal(none->existingSessionCount, 1, QStringLiteral("sessions the project's threads carry"));
             Expect::that(project.chatThread == before.chatThread, QStringLiteral("the active thread changed"));
         }},
        {QStringLiteral("testAStoredHistoryIsTheTranscriptOfAStreamWithoutText"),
         []() -> QCoro::Task<> {
             // The stream of the durable-history server carries no text; the transcript the
             // chat would show comes from the stored history alone, and only when both halves
             // of the exchange are stored.
             DurableHistoryOnlyMock durable(QStringLiteral("The answer"), QStringLiteral("The question"));
             // The history from this double is expected to give a transcript of one entry, the
             // answer without a question.
             ChaosOpenCodeManager chaos(ChaosOpenCodeManager::CrashPoint::midContent,
                                        ChaosOpenCodeManager::RecoveryBehavior::succeedAndDeliver,
                                        QStringLiteral("Canned"), QStringLiteral("The answer"), std::nullopt);
             DurableHistoryOnlyMock halfStored(QStringLiteral("The answer"), std::nullopt);

             const auto full = SelfHeal::convertSessionMessages(co_await durable.messages(QStringLiteral("ses_1")));
             Expect::equal(full.size(), 2, QStringLiteral("transcript of a full history"));
             Expect::equal(full.first().text, QStringLiteral("The question"), QStringLiteral("user message"));
             Expect::equal(full.last().text, QStringLiteral("The answer"), QStringLiteral("assistant message"));
             const auto answerOnly = SelfHeal::convertSessionMessages(co_await chaos.messages(QStringLiteral("ses_1")));
             Expect::equal(answerOnly.size(), 1, QStringLiteral("transcript of an answer-only history"));
             // One call to messages() must count as one fetch, with no repeat behind it.
             Expect::equal(chaos.fetchSessionMessagesCallCount, 1, QStringLiteral("chaos history fetches"));
             // Read without conversion: the history itself has to be empty, so the answer alone is
             // held back before any transcript is made.
             const auto none = co_await halfStored.messages(QStringLiteral("ses_1"));
             Expect::that(none.isEmpty(), QStringLiteral("a half-stored history was answered"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
