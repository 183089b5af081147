/*
 * Turns plain values (busy flag, typed text, queued message, voice state, backend flags) into the
 * composer's action, texts, symbols and enabled states. Nothing here stores state, so the
 * functions can be called in any order and the caller must ask again when an input changes. The
 * action picked by action() feeds actionTooltip() and actionSymbol(), while overlayText() builds
 * on busyBannerApplies(), busyBannerText() and placeholder(). An empty optional means there is
 * nothing to show.
 */
#include "Quorvel/editor/ui/chat-view/ChatComposerRules.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::ChatComposerRules {

namespace {
// Spaces and line breaks alone count as no text. Queueing, the busy banner and send enabling share
// this test, so they agree on what is worth sending.
bool isBlankComposerText(const QString &text)
{
    return Text::trimmingWhitespaceAndNewlines(text).isEmpty();
}
} // namespace

ChatComposerAction action(bool isBusy, const QString &text, const std::optional<QString> &queuedMessage)
{
    if (!isBusy)
        return ChatComposerAction::send;
    // While busy, "trim the intro" with nothing queued gives queue; once a message waits, the same
    // text gives cancel, so a second message can't be queued over the first.
    if (!isBlankComposerText(text) && !queuedMessage)
        return ChatComposerAction::queue;
    return ChatComposerAction::cancel;
}

std::optional<QString> placeholder(ComposerVariant variant)
{
    switch (variant) {
    case ComposerVariant::fullPage:
        return std::nullopt;
    case ComposerVariant::chatModeOpener:
        return QStringLiteral("Describe the edit, upload clips, or ask for a plan...");
    case ComposerVariant::sidePanel:
        return QStringLiteral("Ask Quorvel to edit the timeline...");
    }
    return std::nullopt;
}

QString busyBannerText(ComposerVariant variant)
{
    if (variant == ComposerVariant::sidePanel)
        return QStringLiteral("Quorvel is working on your request.");
    return QStringLiteral(
        "Quorvel is working on your request. You can queue a message to be sent when the request is finished.");
}

bool busyBannerApplies(bool isBusy, const QString &text, const std::optional<QString> &queuedMessage)
{
    return isBusy && !queuedMessage && isBlankComposerText(text);
}

std::optional<QString> overlayText(const std::optional<QString> &hostOverlay, const QString &text, bool isBusy,
                                   const std::optional<QString> &queuedMessage, ComposerVariant variant)
{
    // Tests presence, not content: a host text wins even over typed input.
    if (hostOverlay)
        return hostOverlay;
    // Stricter than the blank test: a single typed space already removes the banner and the
    // placeholder.
    if (!text.isEmpty())
        return std::nullopt;
    if (busyBannerApplies(isBusy, text, queuedMessage))
        return busyBannerText(variant);
    return placeholder(variant);
}

std::optional<QString> voiceStatusText(VoiceState state, const std::optional<QString> &statusText)
{
    switch (state) {
    case VoiceState::recording:
        return statusText.value_or(QStringLiteral("Listening... tap the mic again to stop."));
    case VoiceState::processing:
        return statusText.value_or(QStringLiteral("Processing audio..."));
    // While permission is pending the text input stays in view, although isVoiceButtonDisabled()
    // already blocks the button.
    case VoiceState::idle:
    case VoiceState::requestingPermission:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isSendEnabled(bool isVoiceActive, const QString &text)
{
    return !isVoiceActive && !isBlankComposerText(text);
}

QString sendTooltip(bool isVoiceActive)
{
    return isVoiceActive ? QStringLiteral("Listening...") : QStringLiteral("Send message");
}

QString actionTooltip(ChatComposerAction action, bool isVoiceActive)
{
    switch (action) {
    case ChatComposerAction::send:
        return sendTooltip(isVoiceActive);
    case ChatComposerAction::queue:
        return QStringLiteral("Queue message");
    case ChatComposerAction::cancel:
        return QStringLiteral("Cancel request");
    }
    return {};
}

QString actionSymbol(ChatComposerAction action)
{
    return action == ChatComposerAction::cancel ? QStringLiteral("xmark.circle.fill") : QStringLiteral("paperplane.fill");
}

bool isVoiceButtonDisabled(bool isBusy, VoiceState state)
{
    // Recording alone leaves the button enabled, because a second tap is what stops it.
    return isBusy || state == VoiceState::processing || state == VoiceState::requestingPermission;
}

bool showsModelControls(bool usesClaudeCode, bool reuseGlobalOpenCodeOpenAIAuth)
{
    return usesClaudeCode || !reuseGlobalOpenCodeOpenAIAuth;
}

QList<LLMModel> pickerModels(bool usesClaudeCode, LLMModel selected)
{
    return usesClaudeCode ? LLMModel::claudeCodePickerModels(selected) : LLMModel::openCodePickerModels(selected);
}

QString modelMenuLabel(LLMModel model, bool usesClaudeCode)
{
    const QString label = model.shortLabel();
    // The suffix marks an OpenCode model outside the base list; Claude Code labels skip that
    // check.
    if (usesClaudeCode || LLMModel::openCodeBaseModels().contains(model))
        return label;
    return label + QStringLiteral(" (hidden)");
}

bool isModelLocked(const std::optional<QUuid> &activeThreadId, const QHash<QUuid, QString> &threadModelSlugs)
{
    // The presence check must come first, since it guards the dereference. Without an active
    // thread nothing is locked; with one, a recorded entry locks it whatever its slug.
    return activeThreadId && threadModelSlugs.contains(*activeThreadId);
}

QString modelPickerTooltip(bool isLocked)
{
    return isLocked ? QStringLiteral(
                          "Model locked for this thread after first send. Start a new thread to pick a different model.")
                    : QStringLiteral("Change the model for the active thread. Cached on next send.");
}

QString reasoningEffortLabel(ChatReasoningEffortOption option)
{
    return option == ChatReasoningEffortOption::low ? QStringLiteral("Quick") : QStringLiteral("Deep");
}

} // namespace quorvel::ChatComposerRules
