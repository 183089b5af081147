#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "shared/config/LLMModel.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// The model and reasoning effort the next chat request uses, and the model each thread was last
// run with: what the settings give a fresh thread, what a thread's stored model becomes on the
// active backend, and what the user's choice writes back to the settings. Main thread only.
class ChatModelSelection {
public:
    using LLMModel = FeatureFlags::Developer::LLMModel;

    struct Observers {
        // The selected model changed (the store announces it and redraws the composer).
        std::function<void()> selectedModelChanged;
        // The selected effort changed.
        std::function<void()> reasoningEffortChanged;
        // A thread's model entry came, changed or went (the tabs show each thread's model).
        std::function<void()> threadModelSlugsChanged;
    };

    // Reads the stored effort and starts on the settings' model.
    explicit ChatModelSelection(Observers observers);

    LLMModel selectedModel() const { return m_selectedModel; }
    ChatReasoningEffortOption selectedReasoningEffort() const { return m_selectedReasoningEffort; }
    const QHash<QUuid, QString> &threadModelSlugs() const { return m_threadModelSlugs; }
    // The model of the active backend's settings.
    LLMModel defaultChatModel() const;
    // The OpenCode model of the settings: the configured id, unless it names no model or one only
    // Claude Code runs (then claudeOpus).
    static LLMModel openCodeDefaultModel();

    // The user's choice: refused in a log line when the active backend cannot run it; otherwise
    // selected and written to the settings.
    void selectModel(LLMModel model);
    void setSelectedReasoningEffort(ChatReasoningEffortOption effort);
    // Selects the settings' model (a fresh thread starts on it); the settings are not written.
    void selectDefaultModel();
    // Selects the model stored for the thread, the settings' one for a thread without one, or
    // the settings' one when the stored model cannot run on the active backend.
    void applyStoredModel(const QUuid &threadId);
    void setThreadModelSlug(const std::optional<QString> &modelId, const QUuid &threadId);
    void mergeThreadModelSlugs(const QHash<QUuid, QString> &slugs);
    void forgetThread(const QUuid &threadId);
    void forgetAllThreads();

private:
    void select(LLMModel model);

    Observers m_observers;
    LLMModel m_selectedModel = LLMModel::claudeOpus;
    ChatReasoningEffortOption m_selectedReasoningEffort = ChatReasoningEffortOption::high;
    QHash<QUuid, QString> m_threadModelSlugs;
};

} // namespace quorvel
