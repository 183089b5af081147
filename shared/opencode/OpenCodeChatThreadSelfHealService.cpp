/*
 * Brings a project's chat threads back in line with the sessions an OpenCode server holds for the
 * same workspace. heal() works on its own copy of the project: it matches sessions to known
 * threads by session id, converts the server messages into transcripts, and collects updates,
 * restored threads and warnings. Nothing is changed until the caller runs the applyToProject
 * closure from the result on the live project, which hands the collected lists to applySelfHeal. A
 * failed listing or fetch becomes a warning, and the threads already in the project are kept.
 */
#include "shared/opencode/OpenCodeChatThreadSelfHealService.h"

#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"
#include "shared/workspace/Project.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvel::OpenCodeChatThreadSelfHealService {

namespace {

// What the index in heal() stores per session id: the thread that already owns the session and
// whether it was the active one.
struct ExistingThreadMatch {
    QUuid threadId;
    bool isActive = false;
};

// One matched session's news for an existing thread, held until applySelfHeal runs. The thread is
// found again by id at that point, so isActive describes the moment of the match only.
struct ExistingThreadUpdate {
    QUuid threadId;
    bool isActive = false;
    QString sessionId;
    std::optional<QString> parentSessionId;
    QString sessionTitle;
    QDateTime sessionCreatedAt;
    QDateTime sessionUpdatedAt;
    // No value means the messages could not be fetched and the stored ones stay. An empty list is
    // a value and replaces them.
    std::optional<QList<ChatMessageModel>> messages;
};

QDateTime dateOfMilliseconds(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QString standardizedPath(const QString &path)
{
    // Cleaning works on the text: "/a/b/../c/" becomes "/a/c", but links are not resolved, so two
    // names for one folder through a link do not compare equal.
    return QDir::cleanPath(path);
}

qint64 createdKey(const OpenCodeMessageResponse &message)
{
    // A message without a time counts as 0 and sorts before the dated ones.
    return message.info.time ? message.info.time->created : 0;
}

bool messageBefore(const OpenCodeMessageResponse &a, const OpenCodeMessageResponse &b)
{
    // The id breaks ties between equal creation times, so the order does not depend on how the
    // server listed the messages.
    if (createdKey(a) != createdKey(b))
        return createdKey(a) < createdKey(b);
    return a.info.id < b.info.id;
}

// Joins the text parts with newlines and passes over the others: a text "a", a tool part and a
// text "b" give "a", a newline, then "b". Callers read an empty result as a message with nothing
// to show.
QString joinedText(const OpenCodeMessageResponse &message)
{
    QStringList texts;
    for (const OpenCodeMessagePart &part : message.parts)
        if (part.type == QLatin1String("text") && part.text)
            texts += *part.text;
    return texts.join(u'\n');
}

bool isCompletedAssistant(const OpenCodeMessageResponse &message)
{
    // An assistant message without a completion time is unfinished, or was broken off, and is kept
    // out of both the transcript and the model lookup.
    return message.info.role.toLower() == QLatin1String("assistant") && message.info.time && message.info.time->completed;
}

ChatMessageModel chatMessage(ChatRoleModel role, QString text, QDateTime timestamp)
{
    // Each conversion makes fresh message ids, so a refreshed transcript has new ids even where
    // its text is unchanged. Don't hold on to message ids across a heal.
    return ChatMessageModel{QUuid::createUuid(), role, std::move(text), std::move(timestamp), ChatInterruptionStatus::healthy};
}

// The latest by updatedAt, then createdAt, then the id's upper-case text; the first seen wins a tie.
std::optional<QUuid> latestThread(const QList<ChatThreadModel> &threads)
{
    const ChatThreadModel *best = nullptr;
    for (const ChatThreadModel &thread : threads) {
        if (!best) {
            best = &thread;
            continue;
        }
        const auto key = [](const ChatThreadModel &t) { return std::tuple(t.updatedAt, t.createdAt, uuidText(t.id)); };
        // The tuple compares field by field, so a later field counts only when the earlier ones
        // are equal. The strict comparison keeps the first thread seen on a full tie.
        if (key(thread) > key(*best))
            best = &thread;
    }
    return best ? std::optional<QUuid>(best->id) : std::nullopt;
}

std::optional<QUuid> replacementActiveThread(const ChatThreadModel &active, bool activeThreadRefreshed,
                                             const QList<ChatThreadModel> &restored)
{
    // The active thread gives way only when it is an unused shell: not refreshed from its session,
    // without messages, and with a blank or placeholder title. A title the user could have chosen
    // keeps it in place.
    if (activeThreadRefreshed || !active.messages.isEmpty() || restored.isEmpty())
        return std::nullopt;
    const QString title = active.title.trimmed();
    if (!title.isEmpty() && !isPlaceholderTitle(title))
        return std::nullopt;
    return latestThread(restored);
}

void applySelfHeal(Project &project, const QList<ExistingThreadUpdate> &updates, const QList<ChatThreadModel> &restored,
                   const std::optional<QUuid> &promotedThreadId)
{
    for (const ExistingThreadUpdate &update : updates) {
        ChatThreadModel *target = nullptr;
        // The id is looked up in the live project, which may have changed since heal() took its
        // copy. A thread that moved between active and inactive is still found, and one that is
        // gone is skipped.
        if (project.chatThread.id == update.threadId)
            target = &project.chatThread;
        else if (auto it = project.inactiveChatThreads.find(update.threadId); it != project.inactiveChatThreads.end())
            target = &it.value();
        if (!target)
            continue;
        target->openCodeSessionId = update.sessionId;
        target->openCodeParentSessionId = update.parentSessionId;
        // Fetched messages are preferred as the source for a title, with the stored ones as
        // fallback. A real title already on the thread survives, because chooseThreadTitle looks
        // at it first.
        target->title = chooseThreadTitle(target->title, update.sessionTitle, update.messages.value_or(target->messages));
        if (update.messages)
            target->messages = *update.messages;
        // The dates can only widen the thread's span: updatedAt moves later and createdAt earlier.
        // A thread updated at 12:00 locally keeps that time when its session says 11:00.
        if (update.sessionUpdatedAt > target->updatedAt)
            target->updatedAt = update.sessionUpdatedAt;
        if (update.sessionCreatedAt < target->createdAt)
            target->createdAt = update.sessionCreatedAt;
    }
    // Restored threads must be inserted before the promotion below, which looks for the promoted
    // one in this map.
    for (const ChatThreadModel &thread : restored)
        project.inactiveChatThreads.insert(thread.id, thread);
    if (promotedThreadId) {
        if (auto it = project.inactiveChatThreads.find(*promotedThreadId); it != project.inactiveChatThreads.end()) {
            // The thread is copied out before erase() invalidates the iterator, and the outgoing
            // active thread is filed as inactive before it is overwritten. A swap in another order
            // would lose one of the two.
            ChatThreadModel promoted = it.value();
            project.inactiveChatThreads.erase(it);
            project.inactiveChatThreads.insert(project.chatThread.id, project.chatThread);
            project.chatThread = std::move(promoted);
        }
    }
}

} // namespace

bool isPlaceholderTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    // The first two names must match in full, the others as a prefix with their dash: "New session
    // - 5" is a placeholder, "New session plan" is not. Case matters.
    return trimmed == QLatin1String("Quorvel Session") || trimmed == QLatin1String("New chat")
        || trimmed.startsWith(QLatin1String("New session - ")) || trimmed.startsWith(QLatin1String("Child session - "));
}

std::optional<QString> titleFromFirstUserMessage(const QList<ChatMessageModel> &messages)
{
    // Only the first user message is considered. If its text is blank there is no title from this
    // source, even when later messages have text.
    const auto first = std::find_if(messages.begin(), messages.end(),
                                    [](const ChatMessageModel &m) { return m.role == ChatRoleModel::user; });
    if (first == messages.end())
        return std::nullopt;
    QString text = first->text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Counting graphemes instead of UTF-16 units keeps the cut from splitting an emoji or a letter
    // from its accent.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        // Boundaries are counted at the end of each grapheme, so the 60th is the end of the 60th
        // visible character. 75 plain letters are cut to 60; with exactly 60, cut equals the size
        // and the text stays whole.
        if (++count == 60) {
            cut = graphemes.position();
            break;
        }
    }
    if (cut >= 0 && cut < text.size())
        text = text.left(cut).trimmed();
    return text;
}

// Picks the first usable title in this order: the thread's own, the session's, the first user
// message, a placeholder already on the thread, then a fixed text. With "New chat" on the thread,
// "New session - 1" on the session and a first message "Fix the build", the result is "Fix the
// build". The result is never empty.
QString chooseThreadTitle(const std::optional<QString> &currentTitle, const QString &sessionTitle,
                          const QList<ChatMessageModel> &messages)
{
    const QString current = currentTitle.value_or(QString()).trimmed();
    if (!current.isEmpty() && !isPlaceholderTitle(current))
        return current;
    const QString session = sessionTitle.trimmed();
    if (!session.isEmpty() && !isPlaceholderTitle(session))
        return session;
    if (auto fromUser = titleFromFirstUserMessage(messages))
        return *fromUser;
    if (!current.isEmpty())
        return current;
    return QStringLiteral("Recovered session");
}

QList<ChatMessageModel> convertSessionMessages(const QList<OpenCodeMessageResponse> &messages)
{
    QList<OpenCodeMessageResponse> sorted = messages;
    std::stable_sort(sorted.begin(), sorted.end(), messageBefore);
    QList<ChatMessageModel> output;
    // Holds the latest finished assistant message of the current turn. A later one overwrites it,
    // so intermediate replies drop out: user, A1, A2, user, A3 becomes user, A2, user, A3.
    std::optional<ChatMessageModel> pendingAssistant;
    for (const OpenCodeMessageResponse &message : sorted) {
        const QString text = joinedText(message);
        // Skipping here keeps a textless step, such as one with tool parts alone, from replacing a
        // pending reply that has text.
        if (text.isEmpty())
            continue;
        const QDateTime timestamp = message.info.time ? dateOfMilliseconds(message.info.time->created)
                                                      : QDateTime::currentDateTimeUtc();
        const QString role = message.info.role.toLower();
        if (role == QLatin1String("user")) {
            // A new user message closes the turn, so the pending reply goes out before it. The
            // exchange also clears the slot, which keeps the reply from being appended again
            // later.
            if (pendingAssistant)
                output.append(*std::exchange(pendingAssistant, std::nullopt));
            // The instruction text added for slash commands is stripped so the transcript shows
            // the user's part; when the registry returns no value, the text is used as it came.
            output.append(chatMessage(ChatRoleModel::user, SlashCommandRegistry::stripSystemInstruction(text).value_or(text), timestamp));
        } else if (role == QLatin1String("assistant")) {
            if (isCompletedAssistant(message))
                pendingAssistant = chatMessage(ChatRoleModel::assistant, text, timestamp);
        }
    }
    // The last turn has no following user message to flush it, so its reply is added here.
    if (pendingAssistant)
        output.append(*pendingAssistant);
    return output;
}

std::optional<QString> latestModelSlug(const QList<OpenCodeMessageResponse> &messages)
{
    QList<OpenCodeMessageResponse> sorted = messages;
    // Swapping the arguments of messageBefore sorts newest first, so the loop can stop at the
    // first usable message.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return messageBefore(b, a); });
    for (const OpenCodeMessageResponse &message : sorted) {
        if (!isCompletedAssistant(message) || joinedText(message).isEmpty())
            continue;
        const QString provider = message.info.providerID.value_or(QString()).trimmed();
        const QString model = message.info.modelID.value_or(QString()).trimmed();
        // Both halves are required. A reply lacking either is passed over for an older one;
        // provider "openai" with model "gpt-x" gives "openai/gpt-x".
        if (!provider.isEmpty() && !model.isEmpty())
            return provider + u'/' + model;
    }
    return std::nullopt;
}

// The project and path are taken by value because they must outlive the suspensions inside the
// coroutine. The backend is a reference, so the caller has to keep it alive until the task
// finishes.
QCoro::Task<SelfHealResult> heal(AgentBackend &backend, Project project, QString workspacePath)
{
    const QString workspace = standardizedPath(workspacePath);
    QHash<QString, ExistingThreadMatch> index;
    if (project.chatThread.openCodeSessionId)
        index.insert(*project.chatThread.openCodeSessionId, {project.chatThread.id, true});
    // Threads without a session id stay out of the index; no session can match them, so they
    // receive no update.
    for (auto it = project.inactiveChatThreads.cbegin(); it != project.inactiveChatThreads.cend(); ++it)
        if (it.value().openCodeSessionId)
            index.insert(*it.value().openCodeSessionId, {it.key(), false});

    SelfHealResult result;
    QList<OpenCodeCreateSessionResponse> listed;
    try {
        listed = co_await backend.listSessions();
    } catch (const std::exception &error) {
        // OpenCodeError carries its own QString description, which is preferred; other exceptions
        // offer only the bytes of what(), read as UTF-8.
        const auto *openCode = dynamic_cast<const OpenCodeError *>(&error);
        result.warnings.append(SessionListFailed{project.id, workspace,
                                                 openCode ? openCode->description() : QString::fromUtf8(error.what())});
        // This early return, like the one for no kept sessions, leaves applyToProject as the
        // result type initializes it. It is assigned only at the end of a full pass.
        co_return result;
    }
    QList<OpenCodeCreateSessionResponse> kept;
    for (const OpenCodeCreateSessionResponse &session : listed) {
        const QString directory = session.directory.trimmed();
        // The server may list sessions of other folders, so each is compared in cleaned form:
        // "/w/app/" matches a workspace of "/w/app". A session with a blank directory belongs to
        // no workspace and is dropped.
        if (!directory.isEmpty() && standardizedPath(directory) == workspace)
            kept.append(session);
    }
    if (kept.isEmpty()) {
        // Finding no sessions is worth a warning only if the project knows some; for a project
        // that never had one it is the normal state.
        if (!index.isEmpty())
            result.warnings.append(NoWorkspaceSessionsFound{project.id, workspace, int(listed.size()), int(index.size())});
        co_return result;
    }

    QList<ExistingThreadUpdate> updates;
    QList<ChatThreadModel> restored;
    bool activeThreadRefreshed = false;
    for (const OpenCodeCreateSessionResponse &session : kept) {
        const QDateTime created = dateOfMilliseconds(session.time.created);
        const QDateTime updated = dateOfMilliseconds(session.time.updated);
        const std::optional<ExistingThreadMatch> match =
            index.contains(session.id) ? std::optional(index.value(session.id)) : std::nullopt;
        QList<OpenCodeMessageResponse> serverMessages;
        // The handler sits inside the loop so that one session's failure costs only that session.
        // The fetches run one after another, each awaited before the next begins.
        try {
            QCoro::Task<QList<OpenCodeMessageResponse>> fetching = backend.messages(session.id);
            serverMessages = co_await std::move(fetching);
        } catch (const std::exception &error) {
            const auto *openCode = dynamic_cast<const OpenCodeError *>(&error);
            result.warnings.append(MessageFetchFailed{project.id, workspace, session.id,
                                                      openCode ? openCode->description() : QString::fromUtf8(error.what())});
            // A known thread still gets its title, dates and session links, and counts as
            // refreshed, but activeThreadRefreshed stays false. An unknown session leaves just the
            // warning, as there is no transcript to build a thread from.
            if (match) {
                updates.append({match->threadId, match->isActive, session.id, session.parentID, session.title, created, updated,
                                std::nullopt});
                ++result.refreshedThreadCount;
            }
            continue;
        }
        const QList<ChatMessageModel> transcript = convertSessionMessages(serverMessages);
        const std::optional<QString> slug = latestModelSlug(serverMessages);
        if (!match) {
            // Without a transcript there would be nothing to show, so no thread is created for an
            // unknown session; it is only counted.
            if (transcript.isEmpty()) {
                ++result.skippedEmptySessionCount;
                continue;
            }
            // The new thread's id is made here, not when the result is applied, so the model slug
            // and the promotion can refer to it beforehand.
            ChatThreadModel thread{QUuid::createUuid(), chooseThreadTitle(std::nullopt, session.title, transcript), created, updated,
                                   transcript, session.id, session.parentID};
            if (slug)
                result.modelSlugsByThreadId.insert(thread.id, *slug);
            restored.append(thread);
            ++result.createdThreadCount;
            continue;
        }
        updates.append({match->threadId, match->isActive, session.id, session.parentID, session.title, created, updated, transcript});
        if (slug)
            result.modelSlugsByThreadId.insert(match->threadId, *slug);
        ++result.refreshedThreadCount;
        if (match->isActive)
            activeThreadRefreshed = true;
    }
    // Decided after the loop, because it needs the full list of restored threads and the final
    // value of activeThreadRefreshed.
    const std::optional<QUuid> promoted = replacementActiveThread(project.chatThread, activeThreadRefreshed, restored);
    result.promotedRestoredThread = promoted.has_value();
    // The closure captures copies, so it stays usable after the coroutine and its locals are gone.
    result.applyToProject = [updates, restored, promoted](Project &target) { applySelfHeal(target, updates, restored, promoted); };
    co_return result;
}

// Turns a warning into one log line of key=value pairs, with the project id cut to its first eight
// characters.
QString warningDescription(const SelfHealWarning &warning)
{
    const auto id8 = [](const QUuid &id) { return uuidText(id).left(8); };
    // The last branch takes whatever is not one of the two types tested before it, so a new
    // warning type needs its own branch above it. The arg() calls bind to the final literal alone,
    // so a "%1" inside a workspace path is not replaced.
    return std::visit(
        [&](const auto &w) -> QString {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, SessionListFailed>)
                return QStringLiteral("OpenCodeSelfHealPartial: failed to list sessions — project_id=") + id8(w.projectId)
                    + QStringLiteral(" workspace=") + w.workspace + QStringLiteral(" existing_threads_preserved=true error=\"")
                    + w.error + u'"';
            else if constexpr (std::is_same_v<W, NoWorkspaceSessionsFound>)
                return QStringLiteral("OpenCodeSelfHealSkipped: no sessions found for workspace — project_id=") + id8(w.projectId)
                    + QStringLiteral(" workspace=") + w.workspace
                    + QStringLiteral(" existing_threads_preserved=true known_quorvel_sessions=%1 total_opencode_sessions=%2")
                          .arg(w.existingSessionCount)
                          .arg(w.totalSessionCount);
            else
                return QStringLiteral("OpenCodeSelfHealPartial: failed to load messages — project_id=") + id8(w.projectId)
                    + QStringLiteral(" workspace=") + w.workspace + QStringLiteral(" session_id=") + w.sessionId
                    + QStringLiteral(" existing_threads_preserved=true error=\"") + w.error + u'"';
        },
        warning);
}

void warningDescriptions(const QList<SelfHealWarning> &warnings)
{
    // Despite the name nothing is returned: each warning becomes one log entry at warn level, in
    // the order in which heal() collected them.
    for (const SelfHealWarning &warning : warnings)
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("OpenCodeSelfHeal"), warningDescription(warning));
}

} // namespace quorvel::OpenCodeChatThreadSelfHealService
