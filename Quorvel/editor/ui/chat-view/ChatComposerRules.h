#pragma once

// The chat composer's decisions, apart from its widgets: which action the one button offers,
// what lies over the text input, what the voice status says, and how the model controls behave
// on each coding-agent backend. Pure functions of the values the composer reads.

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "shared/config/LLMModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

enum class ChatComposerAction { send, queue, cancel };

namespace ChatComposerRules {

using LLMModel = FeatureFlags::Developer::LLMModel;
using VoiceState = ChatVoiceInputCoordinator::State::Kind;

inline const QString showChatModelHelpButtonKey = QStringLiteral("FeatureFlags.UserSettings.showChatModelHelpButton");
inline const QString reuseGlobalOpenCodeOpenAIAuthKey =
    QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth");
inline const QString chatAgentBackendKey = QStringLiteral("dev.chatAgentBackend");
inline const QString enableVoiceInputArgument = QStringLiteral("--enable-voice-input");

// Send while idle; while busy, queue a typed text unless one already waits, else cancel.
ChatComposerAction action(bool isBusy, const QString &text, const std::optional<QString> &queuedMessage);

std::optional<QString> placeholder(ComposerVariant variant);
QString busyBannerText(ComposerVariant variant);
// The banner applies while busy with nothing queued and only blanks typed.
bool busyBannerApplies(bool isBusy, const QString &text, const std::optional<QString> &queuedMessage);
// The host's text first, then the busy banner over an empty input, then the placeholder.
std::optional<QString> overlayText(const std::optional<QString> &hostOverlay, const QString &text, bool isBusy,
                                   const std::optional<QString> &queuedMessage, ComposerVariant variant);
// What replaces the text input while a voice note is recorded or processed.
std::optional<QString> voiceStatusText(VoiceState state, const std::optional<QString> &statusText);

bool isSendEnabled(bool isVoiceActive, const QString &text);
QString sendTooltip(bool isVoiceActive);
QString actionTooltip(ChatComposerAction action, bool isVoiceActive);
QString actionSymbol(ChatComposerAction action);
bool isVoiceButtonDisabled(bool isBusy, VoiceState state);

// Model controls: hidden on OpenCode when the global OpenAI sign-in is reused.
bool showsModelControls(bool usesClaudeCode, bool reuseGlobalOpenCodeOpenAIAuth);
QList<LLMModel> pickerModels(bool usesClaudeCode, LLMModel selected);
QString modelMenuLabel(LLMModel model, bool usesClaudeCode);
bool isModelLocked(const std::optional<QUuid> &activeThreadId, const QHash<QUuid, QString> &threadModelSlugs);
QString modelPickerTooltip(bool isLocked);
QString reasoningEffortLabel(ChatReasoningEffortOption option);

} // namespace ChatComposerRules
} // namespace quorvel
