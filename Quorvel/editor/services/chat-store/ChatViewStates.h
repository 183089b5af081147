#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/protocol/ChatModels.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The small observable objects the chat views read. The store copies its state into them; every
// update compares before it assigns, so a streaming run that changes only the transcript never
// disturbs the tabs, the composer or the asset list.
namespace quorvel {

class ChatInputState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    const QString &text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged();

private:
    QString m_text;
};

class ChatComposerState : public QObject {
    Q_OBJECT

public:
    struct Values {
        QString text;
        bool isBusy = false;
        std::optional<QString> currentRequestId;
        std::optional<QString> queuedMessage;
        ChatReasoningEffortOption selectedReasoningEffort = ChatReasoningEffortOption::high;
        bool isReasoningEffortAvailable = false;
    };

    using QObject::QObject;

    ChatInputState &inputState() { return m_inputState; }
    const ChatInputState &inputState() const { return m_inputState; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &currentRequestId() const { return m_currentRequestId; }
    const std::optional<QString> &queuedMessage() const { return m_queuedMessage; }
    ChatReasoningEffortOption selectedReasoningEffort() const { return m_selectedReasoningEffort; }
    bool isReasoningEffortAvailable() const { return m_isReasoningEffortAvailable; }
    const QList<MentionItem> &availableMentionItems() const { return m_availableMentionItems; }

    // Leaves the mention list as it is.
    void update(const Values &values);
    void update(const Values &values, const QList<MentionItem> &availableMentionItems);

    // Same length and, position by position, the same id, name, icon, chat token, type label and
    // enabled state; tints and search fields do not count.
    static bool mentionListsMatch(const QList<MentionItem> &a, const QList<MentionItem> &b);

signals:
    void isBusyChanged();
    void currentRequestIdChanged();
    void queuedMessageChanged();
    void selectedReasoningEffortChanged();
    void isReasoningEffortAvailableChanged();
    void availableMentionItemsChanged();

private:
    ChatInputState m_inputState;
    bool m_isBusy = false;
    std::optional<QString> m_currentRequestId;
    std::optional<QString> m_queuedMessage;
    ChatReasoningEffortOption m_selectedReasoningEffort = ChatReasoningEffortOption::high;
    bool m_isReasoningEffortAvailable = false;
    QList<MentionItem> m_availableMentionItems;
};

class ChatStreamState : public QObject {
    Q_OBJECT

public:
    struct Values {
        QList<ChatMessageModel> messages;
        bool isBusy = false;
        bool isRehydrating = false;
        QString streamingLabel;
        QString streamingThought;
        std::optional<QUuid> streamingAssistantMessageId;
        QHash<QUuid, ChatFeedbackSentimentModel> feedbackSelections;
    };

    using QObject::QObject;

    const Values &values() const { return m_values; }
    // Announces the messages that changed: `messagesChanged` when messages came, went or moved,
    // else `messageChanged` once for each message whose content changed.
    void update(const Values &values);
    // Changes the message at `index` of `messages`, the list the state shows (the store's), in
    // place and announces only that message. The state lets go of its share of the list first,
    // so the change copies one message and not the thread; a list the state does not show is
    // taken as `update` would take it.
    void changeMessage(QList<ChatMessageModel> &messages, qsizetype index,
                       const std::function<void(ChatMessageModel &)> &change);

    // One row per id, the first message with it, in the messages' order: the list stays the same
    // (shared) object until messages come, go or move, so comparing it with an earlier copy
    // costs nothing while a reply streams.
    const QList<QUuid> &rowIDs() const { return m_rowIDs; }
    // The index in `messages` of each row.
    const QList<qsizetype> &rowMessageIndexes() const { return m_rowMessageIndexes; }
    // The index of the first message with `id`, or -1.
    qsizetype indexOf(const QUuid &id) const { return m_firstIndexById.value(id, -1); }

signals:
    // Messages came, went or moved.
    void messagesChanged();
    // Only the content of the message with this id changed.
    void messageChanged(const QUuid &id);
    void isBusyChanged();
    void isRehydratingChanged();
    void streamingLabelChanged();
    void streamingThoughtChanged();
    void streamingAssistantMessageIdChanged();
    void feedbackSelectionsChanged();

private:
    void setMessages(const QList<ChatMessageModel> &messages);
    void indexRows();

    Values m_values;
    QList<QUuid> m_rowIDs;
    QList<qsizetype> m_rowMessageIndexes;
    QHash<QUuid, qsizetype> m_firstIndexById;
};

class ChatAttachmentState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QList<AssetModel> &attachedAssets() const { return m_attachedAssets; }
    const std::optional<AssetModel> &assetToDelete() const { return m_assetToDelete; }
    // Assigned unless the lists hold the same asset keys in the same order.
    void setAttachedAssets(const QList<AssetModel> &assets);
    // Assigned unless both are absent or both name the same asset key.
    void setAssetToDelete(const std::optional<AssetModel> &asset);

signals:
    void attachedAssetsChanged();
    void assetToDeleteChanged();

private:
    QList<AssetModel> m_attachedAssets;
    std::optional<AssetModel> m_assetToDelete;
};

} // namespace quorvel
