/*
 * Copies the store's values into the objects the chat views read and emits a signal for a value
 * only when it differs from the one held. Scalars go through one compare-and-assign helper, while
 * mention and asset lists have comparisons of their own. The transcript keeps a row index beside
 * its messages, and both the full update and the single-message change rebuild it before they
 * announce new rows. Signals are emitted after the value is stored, so a slot that reads the
 * getter finds the new one.
 */
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"

#include <utility>

namespace quorvel {

namespace {

// The signal is emitted on the owner, which need not hold the field directly: the stream state
// passes members of its values struct.
template <typename T, typename Signal, typename Owner>
void assignIfChanged(T &held, const T &value, Owner *owner, Signal signal)
{
    if (held == value)
        return;
    held = value;
    (owner->*signal)();
}

// Order counts: keys a, b against b, a do not match. Other fields of an asset are not looked at.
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
    // The text lives in the nested input object, so typing emits that object's signal and none of
    // the composer's own.
    m_inputState.setText(values.text);
    // Fields are stored and announced one by one, so a slot run directly by this signal still
    // reads the previous request id and queued message.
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
    // The plain values go first, so a slot on the mention list's signal finds them already
    // updated.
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
        // The chat token and the type label are compared as written: an asset keeps its key and
        // file name when it moves into the workspace, yet its token names the new path.
        if (x.id != y.id || x.displayName != y.displayName || x.iconName != y.iconName
            || mentionSyntax(x) != mentionSyntax(y) || typeLabel(x) != typeLabel(y) || x.isEnabled != y.isEnabled)
            return false;
    }
    return true;
}

void ChatStreamState::update(const Values &values)
{
    // Messages come before the streaming fields, so a slot on the streaming message's id can
    // already look up its row.
    setMessages(values.messages);
    assignIfChanged(m_values.isBusy, values.isBusy, this, &ChatStreamState::isBusyChanged);
    assignIfChanged(m_values.isRehydrating, values.isRehydrating, this, &ChatStreamState::isRehydratingChanged);
    assignIfChanged(m_values.streamingLabel, values.streamingLabel, this, &ChatStreamState::streamingLabelChanged);
    assignIfChanged(m_values.streamingThought, values.streamingThought, this, &ChatStreamState::streamingThoughtChanged);
    assignIfChanged(m_values.streamingAssistantMessageId, values.streamingAssistantMessageId, this,
                    &ChatStreamState::streamingAssistantMessageIdChanged);
    assignIfChanged(m_values.feedbackSelections, values.feedbackSelections, this,
                    &ChatStreamState::feedbackSelectionsChanged);
}

void ChatStreamState::setMessages(const QList<ChatMessageModel> &messages)
{
    if (m_values.messages == messages) // at once when both are the store's list
        return;
    // The new list is in place before the comparison, and the old one lives on here to be compared
    // with.
    const QList<ChatMessageModel> before = std::exchange(m_values.messages, messages);
    bool sameRows = before.size() == messages.size();
    QList<QUuid> changed;
    for (qsizetype i = 0; sameRows && i < messages.size(); ++i) {
        if (before[i].id != messages[i].id)
            sameRows = false;
        else if (!(before[i] == messages[i]) && m_firstIndexById.value(messages[i].id) == i)
            changed.append(messages[i].id);
    }
    if (!sameRows) {
        indexRows();
        emit messagesChanged();
        return;
    }
    // Announced after the loop, so a slot that updates this state again cannot disturb the
    // comparison.
    for (const QUuid &id : std::as_const(changed))
        emit messageChanged(id);
}

void ChatStreamState::changeMessage(QList<ChatMessageModel> &messages, qsizetype index,
                                    const std::function<void(ChatMessageModel &)> &change)
{
    if (index < 0 || index >= messages.size())
        return;
    if (!m_values.messages.isSharedWith(messages) || m_values.messages.isEmpty()) {
        // The state does not share this list, so the change is made first and the whole list is
        // then compared with the one shown.
        change(messages[index]);
        setMessages(messages);
        return;
    }
    const ChatMessageModel before = std::as_const(messages)[index]; // a read: no copy of the list yet
    m_values.messages = {}; // the store's list is now the only holder: changed in place
    // The state's own list is empty while this runs, so the change must work on the message it is
    // given and not read the state.
    change(messages[index]);
    // Shares the list again before any signal, so slots see the full transcript.
    m_values.messages = messages;
    const ChatMessageModel &after = std::as_const(messages)[index];
    // A new id alters the rows even though the length is the same, so the index must be rebuilt.
    if (after.id != before.id) {
        indexRows();
        emit messagesChanged();
    } else if (!(after == before) && m_firstIndexById.value(after.id) == index) {
        emit messageChanged(after.id);
    }
}

void ChatStreamState::indexRows()
{
    m_rowIDs.clear();
    m_rowMessageIndexes.clear();
    m_firstIndexById.clear();
    const QList<ChatMessageModel> &messages = m_values.messages;
    m_rowIDs.reserve(messages.size());
    m_rowMessageIndexes.reserve(messages.size());
    m_firstIndexById.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QUuid &id = messages[i].id;
        // Ids A, A, B give rows A, B with message indexes 0, 2: a row's position can differ from
        // its message's.
        if (m_firstIndexById.contains(id))
            continue;
        m_firstIndexById.insert(id, i);
        m_rowIDs.append(id);
        m_rowMessageIndexes.append(i);
    }
}

void ChatAttachmentState::setAttachedAssets(const QList<AssetModel> &assets)
{
    // With equal keys the held models stay, even if other fields of the new ones differ.
    if (sameAssetKeys(m_attachedAssets, assets))
        return;
    m_attachedAssets = assets;
    emit attachedAssetsChanged();
}

void ChatAttachmentState::setAssetToDelete(const std::optional<AssetModel> &asset)
{
    // One present and the other absent counts as a change, so clearing a pending asset is
    // announced.
    const bool same = (!asset && !m_assetToDelete) || (asset && m_assetToDelete && asset->assetKey == m_assetToDelete->assetKey);
    if (same)
        return;
    m_assetToDelete = asset;
    emit assetToDeleteChanged();
}

} // namespace quorvel
