/*
 * Keeps one selected model and a per-thread table of model slugs in step with the active backend.
 * Once constructed, the selection changes only through select(), which tells the observer when the
 * raw value differs. A user's pick comes in by selectModel(), which checks it against the backend
 * and then writes settings; switching threads comes in by applyStoredModel(), which selects
 * without writing. The slug table is separate state: editing it never moves the selection until
 * applyStoredModel() is called for that thread.
 */
#include "Quorvel/editor/services/chat-store/ChatModelSelection.h"

#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"

#include "shared/config/DeveloperSwitches.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/StandardDefaults.h"

namespace quorvel {

namespace Dev = FeatureFlags::Developer;

namespace {

bool claudeCodeIsActive()
{
    return Dev::usesClaudeCodeAgent() || Dev::usesClaudeCodePTYAgent();
}

bool isClaudeCodeOnly(Dev::LLMModel model)
{
    return Dev::LLMModel::claudeCodeOnlyModels().contains(model);
}

} // namespace

ChatModelSelection::ChatModelSelection(Observers observers) : m_observers(std::move(observers))
{
    // A stored effort that does not parse leaves the member's initial value, high, in place.
    if (const auto stored = StandardDefaults::stringValue(QStringLiteral("chat.selectedReasoningEffort")))
        m_selectedReasoningEffort = chatReasoningEffortFromRaw(*stored).value_or(m_selectedReasoningEffort);
    // Assigned directly, not through select(), so no observer runs during construction.
    m_selectedModel = defaultChatModel();
}

void ChatModelSelection::select(LLMModel model)
{
    // Models are compared by raw value. The member is set before the observer runs, so a callback
    // that reads selectedModel() gets the new model.
    if (m_selectedModel.rawValue() == model.rawValue())
        return;
    m_selectedModel = model;
    m_observers.selectedModelChanged();
}

void ChatModelSelection::selectDefaultModel()
{
    select(defaultChatModel());
}

void ChatModelSelection::forgetThread(const QUuid &threadId)
{
    if (m_threadModelSlugs.remove(threadId))
        m_observers.threadModelSlugsChanged();
}

void ChatModelSelection::forgetAllThreads()
{
    if (m_threadModelSlugs.isEmpty())
        return;
    m_threadModelSlugs.clear();
    m_observers.threadModelSlugsChanged();
}

ChatModelSelection::LLMModel ChatModelSelection::openCodeDefaultModel()
{
    const auto model = Dev::LLMModel::fromRawValue(Dev::openCodeModelId());
    // The null test has to come first, since the second test dereferences the model.
    if (!model || isClaudeCodeOnly(*model))
        return Dev::LLMModel::claudeOpus;
    return *model;
}

ChatModelSelection::LLMModel ChatModelSelection::defaultChatModel() const
{
    if (claudeCodeIsActive())
        return Dev::claudeCodeModelId();
    return openCodeDefaultModel();
}

void ChatModelSelection::selectModel(LLMModel model)
{
    const bool claude = claudeCodeIsActive();
    // Both refusals come before any change, so a refused pick leaves the selection and the
    // settings as they were.
    if (claude && !isClaudeCodeOnly(model)) {
        ChatStoreLog::warn(QStringLiteral("Chat"),
                           QStringLiteral("Ignoring non-Claude model selection while Claude Code backend is active: ") + model.rawValue());
        return;
    }
    if (!claude && isClaudeCodeOnly(model)) {
        ChatStoreLog::warn(QStringLiteral("Chat"),
                           QStringLiteral("Ignoring Claude-Code-only model selection while OpenCode backend is active: ") + model.rawValue());
        return;
    }
    // The settings are compared separately below because select() may have nothing to do while
    // they still differ. If applyStoredModel() has selected a thread's model X and the user then
    // picks X, the selection stays but X is still written as the new default.
    select(model);
    if (claude) {
        const QString key = QStringLiteral("dev.claudeCodeModelId");
        // With nothing stored under the key, the literal takes its place: picking that same model
        // then writes nothing, and the return also skips the mirroring at the end.
        if (StandardDefaults::stringValue(key).value_or(QStringLiteral("anthropic/claude-opus-5")) == model.rawValue())
            return;
        StandardDefaults::setString(key, model.rawValue());
    } else {
        if (Dev::openCodeModelId() == model.rawValue())
            return;
        StandardDefaults::setString(QStringLiteral("dev.openCodeModelId"), model.rawValue());
    }
    // Reached only after a setting was written.
    Dev::mirrorAgentSettings();
}

void ChatModelSelection::setSelectedReasoningEffort(ChatReasoningEffortOption effort)
{
    // Setting the same effort again costs no write, no mirroring and no notification.
    if (effort == m_selectedReasoningEffort)
        return;
    m_selectedReasoningEffort = effort;
    StandardDefaults::setString(QStringLiteral("chat.selectedReasoningEffort"), toRaw(effort));
    Dev::mirrorAgentSettings();
    m_observers.reasoningEffortChanged();
}

void ChatModelSelection::applyStoredModel(const QUuid &threadId)
{
    const QString shortId = threadIdText(threadId).left(8);
    const auto slug = m_threadModelSlugs.constFind(threadId);
    // A thread without an entry must not inherit the model of the thread shown before it, so the
    // selection goes back to the default.
    if (slug == m_threadModelSlugs.constEnd()) {
        const LLMModel model = defaultChatModel();
        if (model.rawValue() != m_selectedModel.rawValue()) {
            ChatStoreLog::progress(QStringLiteral("[ChatStore] Resetting model to Settings default for fresh thread ") + shortId);
            select(model);
        }
        return;
    }
    const auto model = LLMModel::fromRawValue(*slug);
    if (!model) {
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Thread model slug not recognized: ") + *slug
                                                       + QStringLiteral("; leaving selectedModel as-is"));
        return;
    }
    // Each backend has its own test: Claude Code accepts what claudeCodeModels() lists, OpenCode
    // whatever is not in claudeCodeOnlyModels().
    const bool compatible = claudeCodeIsActive() ? LLMModel::claudeCodeModels().contains(*model) : !isClaudeCodeOnly(*model);
    if (compatible) {
        if (model->rawValue() != m_selectedModel.rawValue()) {
            ChatStoreLog::progress(QStringLiteral("[ChatStore] 🤖 Applying stored model for thread ") + shortId
                                   + QStringLiteral("...: ") + *slug);
            select(*model);
        }
        return;
    }
    const LLMModel fallback = defaultChatModel();
    ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Thread model slug ") + *slug
                                                   + QStringLiteral(" cannot run on the active chat backend; substituting ")
                                                   + fallback.rawValue());
    // The thread's slug stays in the table, so its own model is selected again once a backend that
    // can run it is active and this method is called anew.
    select(fallback);
}

void ChatModelSelection::setThreadModelSlug(const std::optional<QString> &modelId, const QUuid &threadId)
{
    // An id that yields no text leaves the existing entry alone; removing one is left to
    // forgetThread().
    const auto trimmed = nonEmptyTrimmed(modelId);
    if (!trimmed || m_threadModelSlugs.value(threadId) == *trimmed)
        return;
    m_threadModelSlugs.insert(threadId, *trimmed);
    m_observers.threadModelSlugsChanged();
}

void ChatModelSelection::mergeThreadModelSlugs(const QHash<QUuid, QString> &slugs)
{
    // One notification covers the whole merge: of three incoming slugs with two that differ, both
    // are stored and the observer runs once. Entries missing from the incoming table are kept.
    bool changed = false;
    for (auto it = slugs.constBegin(); it != slugs.constEnd(); ++it) {
        const auto stored = m_threadModelSlugs.constFind(it.key());
        if (stored != m_threadModelSlugs.constEnd() && *stored == it.value())
            continue;
        m_threadModelSlugs.insert(it.key(), it.value());
        changed = true;
    }
    if (!changed)
        return;
    m_observers.threadModelSlugsChanged();
}

} // namespace quorvel
