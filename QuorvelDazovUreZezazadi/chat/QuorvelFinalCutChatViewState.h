#pragma once

// The chat view's own state, shared by the parts that make up the view (transcript, composer,
// mention list, sheets, layout bridge). It is view state: never persisted, and every new panel
// starts from the values below. The panel model is not owned here.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;
struct SlashCommandDefinition;

#define QUORVEL_CHAT_VIEW_STATE_FIELDS(X)                                                          \
    X(bool, isComposerFocused, IsComposerFocused, false)                                          \
    X(std::optional<MentionTriggerState>, mentionTrigger, MentionTrigger, std::nullopt)           \
    X(int, selectedMentionIndex, SelectedMentionIndex, 0)                                         \
    X(std::optional<PanelMentionItem>, pendingMentionInsert, PendingMentionInsert, std::nullopt)  \
    X(int, emptyStateHintIndex, EmptyStateHintIndex, 0)                                           \
    X(bool, isTranscriptJumpToBottomButtonVisible, IsTranscriptJumpToBottomButtonVisible, false)  \
    X(bool, isTranscriptHitTestingSuspended, IsTranscriptHitTestingSuspended, false)              \
    X(bool, isSkillsModalPresented, IsSkillsModalPresented, false)                                \
    X(bool, isSettingsPresented, IsSettingsPresented, false)                                      \
    X(bool, showsDiagnosticsPopover, ShowsDiagnosticsPopover, false)                              \
    X(std::optional<bool>, chatsExpandedOverride, ChatsExpandedOverride, std::nullopt)            \
    X(std::optional<bool>, assetsExpandedOverride, AssetsExpandedOverride, std::nullopt)

class QuorvelFinalCutChatViewState : public QObject {
    Q_OBJECT

public:
    enum class Field {
#define QUORVEL_CHAT_VIEW_FIELD_ENUM(Type, name, Name, initial) name,
        QUORVEL_CHAT_VIEW_STATE_FIELDS(QUORVEL_CHAT_VIEW_FIELD_ENUM)
#undef QUORVEL_CHAT_VIEW_FIELD_ENUM
    };
    Q_ENUM(Field)

    explicit QuorvelFinalCutChatViewState(QuorvelDazovUreZezazadiModel &model, QObject *parent = nullptr);
    ~QuorvelFinalCutChatViewState() override;

    QuorvelDazovUreZezazadiModel &model() const { return m_model; }

    // The texts the empty transcript rotates through, in order.
    static const QStringList &emptyStateHints();

    // Setters write and notify only when the value differs.
#define QUORVEL_CHAT_VIEW_FIELD_ACCESSORS(Type, name, Name, initial)                               \
    const Type &name() const { return m_##name; }                                                 \
    void set##Name(Type value);
    QUORVEL_CHAT_VIEW_STATE_FIELDS(QUORVEL_CHAT_VIEW_FIELD_ACCESSORS)
#undef QUORVEL_CHAT_VIEW_FIELD_ACCESSORS

    // The mention list of the composer. The suggestions are the composer's items filtered and
    // ranked by the open trigger; the selection is clamped into them.
    QList<PanelMentionItem> mentionSuggestions() const;
    int clampedMentionSelection() const;
    void insertMention(const PanelMentionItem &item);
    void hoverMention(int index);
    void dismissMentionAutocomplete();
    // Whether the composer's text box takes input now.
    bool isComposerEditable() const;
    // Replaces the draft with the skill's command and a space.
    void insertSkillIntoComposer(const SlashCommandDefinition &skill);

    // The composer's picker entries: the playhead, then Final Cut objects, then workspace items.
    QList<PanelMentionItem> composerMentionItems() const;
    // The composer's answers to the text box's keys while a trigger is open.
    void handleMentionNavigation(MentionNavigationAction action);
    bool canTabCompleteSingleMention() const;
    void tabCompleteSingleMention();
    void resetMentionSelection();
    // Turns a picked timeline-clip entry into the clips' tokens, unless the text moved on meanwhile.
    QCoro::Task<> resolvePickedTimelineClipMention(PanelMentionItem item, MentionTriggerState trigger,
                                                   QString draftSnapshot);

    // The composer's buttons. Every way of sending (the action button, Command-Return, Return in
    // the text box) goes through the same guard, and a send waits for the model to take it.
    void presentSkillsModal();
    void insertFinalCutContextReference();
    void performComposerAction();
    void submitFromComposer();

signals:
    void fieldChanged(QuorvelFinalCutChatViewState::Field field);

private:
    // Follows the open trigger, its query and the suggestion count.
    void connectMentionObservers();
    void handleMentionTriggerChange();
    void loadMentionInventoryForTrigger();
    void handleMentionQueryChange();
    void clampMentionSelection();
    void observeMentionState();
    // Sends or queues when the composer allows it now and no send of ours is still untaken.
    void submitDraftIfAllowed();

    QuorvelDazovUreZezazadiModel &m_model;
    std::optional<QUuid> m_observedTriggerID;
    std::optional<QString> m_observedQuery;
    qsizetype m_observedSuggestionCount = 0;
    bool m_isSendAwaitingModel = false;
#define QUORVEL_CHAT_VIEW_FIELD_MEMBER(Type, name, Name, initial) Type m_##name = initial;
    QUORVEL_CHAT_VIEW_STATE_FIELDS(QUORVEL_CHAT_VIEW_FIELD_MEMBER)
#undef QUORVEL_CHAT_VIEW_FIELD_MEMBER
};

} // namespace quorvel
