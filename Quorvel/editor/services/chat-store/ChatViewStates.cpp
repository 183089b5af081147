#include "Quorvel/editor/services/chat-store/ChatViewStates.h"

namespace quorvel {

namespace {

template <typename T, typename Signal, typename Owner>
void assignIfChanged(T &held, const T &value, Owner *owner, Signal signal)
{
    if (held == value)
        return;
    held = value;
    (owner->*signal)();
}

bool sameAssetKeys(const QList<AssetModel> &a, const QList<AssetModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].assetKey != b[i].assetKey)
            return false;
    }
    return true;
}

} // namespace

void ChatInputState::setText(const QString &text)
{
    assignIfChanged(m_text, text, this, &ChatInputState::textChanged);
}

void ChatComposerState::update(const Values &values)
{
    m_inputState.setText(values.text);
    assignIfChanged(m_isBusy, values.isBusy, this, &ChatComposerState::isBusyChanged);
    assignIfChanged(m_currentRequestId, values.currentRequestId, this, &ChatComposerState::currentRequestIdChanged);
    assignIfChanged(m_queuedMessage, values.queuedMessage, this, &ChatComposerState::queuedMessageChanged);
    assignIfChanged(m_selectedReasoningEffort, values.selectedReasoningEffort, this,
                    &ChatComposerState::selectedReasoningEffortChanged);
    assignIfChanged(m_isReasoningEffortAvailable, values.isReasoningEffortAvailable, this,
                    &ChatComposerState::isReasoningEffortAvailableChanged);
}

void ChatComposerState::update(const Values &values, const QList<MentionItem> &availableMentionItems)
{
    update(values);
    if (mentionListsMatch(m_availableMentionItems, availableMentionItems))
        return;
    m_availableMentionItems = availableMentionItems;
    emit availableMentionItemsChanged();
}

bool ChatComposerState::mentionListsMatch(const QList<MentionItem> &a, const QList<MentionItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const MentionItem &x = a[i];
        const MentionItem &y = b[i];
        // The chat token and the type label follow from the overrides, the kind and the id.
        if (x.id != y.id || x.displayName != y.displayName || x.iconName != y.iconName
            || x.mentionSyntaxOverride != y.mentionSyntaxOverride || x.typeLabelOverride != y.typeLabelOverride
            || x.type.value.index() != y.type.value.index() || x.isEnabled != y.isEnabled)
            return false;
    }
    return true;
}

void ChatStreamState::update(const Values &values)
{
    assignIfChanged(m_values.messages, values.messages, this, &ChatStreamState::messagesChanged);
    assignIfChanged(m_values.isBusy, values.isBusy, this, &ChatStreamState::isBusyChanged);
    assignIfChanged(m_values.isRehydrating, values.isRehydrating, this, &ChatStreamState::isRehydratingChanged);
    assignIfChanged(m_values.streamingLabel, values.streamingLabel, this, &ChatStreamState::streamingLabelChanged);
    assignIfChanged(m_values.streamingThought, values.streamingThought, this, &ChatStreamState::streamingThoughtChanged);
    assignIfChanged(m_values.streamingAssistantMessageId, values.streamingAssistantMessageId, this,
                    &ChatStreamState::streamingAssistantMessageIdChanged);
    assignIfChanged(m_values.feedbackSelections, values.feedbackSelections, this,
                    &ChatStreamState::feedbackSelectionsChanged);
}

void ChatAttachmentState::setAttachedAssets(const QList<AssetModel> &assets)
{
    if (sameAssetKeys(m_attachedAssets, assets))
        return;
    m_attachedAssets = assets;
    emit attachedAssetsChanged();
}

void ChatAttachmentState::setAssetToDelete(const std::optional<AssetModel> &asset)
{
    const bool same = (!asset && !m_assetToDelete) || (asset && m_assetToDelete && asset->assetKey == m_assetToDelete->assetKey);
    if (same)
        return;
    m_assetToDelete = asset;
    emit assetToDeleteChanged();
}

} // namespace quorvel
