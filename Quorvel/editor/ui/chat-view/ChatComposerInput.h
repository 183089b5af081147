#pragma once

// The editor chat's composer: the mention-aware text input on its dock and, along the bottom,
// the model picker with its help button, the Quick/Deep selector, the voice button and one
// action button that sends, queues or cancels. It owns no chat data: it shows the chat store's
// composer state and reports every action through its host's callbacks. The full chat view and
// the editor's chat column both embed it.

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerRules.h"
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace quorvel {

class ChatComposerState;
class ChatStore;
class ChatVoiceInputButton;
class HoverTooltipModifier;
class MentionTextView;

// The composer's round action button: the action's symbol on a tinted action shape.
class ChatComposerActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatComposerActionButton(QWidget *parent = nullptr);
    void setLook(ChatComposerAction action, bool isVoiceActive, int iconSize);
    ChatComposerAction action() const { return m_action; }
    // 0.8 while voice input is active on the send button, else 1.
    double scale() const;
    QColor tint() const;
    // The hover help the button shows, drawn by the kit's tooltip layer.
    HoverTooltipModifier *tooltip() const;
    QSize sizeHint() const override;
    // A change of voice activity eases the send button's size and its dimming over 0.15 s.
    static KitTiming voiceTiming() { return {KitCurve::easeInOut, 0.15}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ChatComposerAction m_action = ChatComposerAction::send;
    bool m_isVoiceActive = false;
    bool m_hasLook = false;
    // Set by a look whose voice activity changed: the enabling that follows eases too.
    bool m_easesNextEnabling = false;
    int m_iconSize = 16;
    AnimatedValue m_voice{0};     // 0 idle, 1 voice input active
    AnimatedValue m_opacity{1};   // 1 enabled, 0.5 disabled
    FrameTicker *m_frames;
    QPointer<HoverTooltipModifier> m_tooltip;
};

class ChatComposerInput : public QWidget {
    Q_OBJECT
public:
    // The host's side, in the order the composer reports.
    struct Callbacks {
        std::function<std::optional<MentionItem>()> getSingleMentionCompletionItem;
        std::function<void(MentionNavigationAction)> onNavigateSelection;
        std::function<void(const MentionItem &)> onTabCompleteSingleMatch;
        std::function<void()> onMentionSelect;
        std::function<void(bool)> onBusyChanged;
        std::function<void(const QString &)> onSubmitText;
        std::function<void(const QString &)> onQueueText;
        std::function<void()> onCancel;
        std::function<void()> onMicButtonTapped;
        std::function<void(ChatReasoningEffortOption)> onReasoningEffortSelected;
        std::function<void(const QString &)> setChatInput;
    };

    static constexpr int dockInset = 8;
    static constexpr int controlRowHeight = 28;
    static constexpr int inputTopInset = 8;
    static constexpr int inputBottomInset = 40;

    // `voiceInputController` may be null: voice input then counts as idle.
    ChatComposerInput(ChatStore &chatStore, ChatVoiceInputCoordinator *voiceInputController, ComposerVariant variant,
                      Callbacks callbacks, QWidget *parent = nullptr);
    ~ChatComposerInput() override;

    // The dock's rounded slab in the composer's coordinates (the rest is its shadow's room).
    QRectF dockSlabRect() const;

    ComposerVariant variant() const { return m_variant; }
    void setInputHeight(int height);
    int inputHeight() const { return m_inputHeight; }
    void setVoiceLocked(bool locked);
    bool isVoiceLocked() const { return m_isVoiceLocked; }
    void setChatInputOverlayText(std::optional<QString> text);

    // The two-way focus flag of the text input.
    void setTextInputFocused(bool focused);
    bool isTextInputFocused() const;
    // The open trigger (the host may close it) and the mention the host wants inserted at it.
    void setMentionTrigger(std::optional<MentionTriggerState> trigger);
    const std::optional<MentionTriggerState> &mentionTrigger() const;
    void setPendingMentionInsert(const std::optional<MentionItem> &item);

    // The send button and Return share one guard: after a submit nothing more is sent until the
    // store answers (the busy flag or the queued message changes) or the host releases it; the
    // second click of a double click on send never cancels or queues.
    void releaseSubmitGuard();
    bool isAwaitingStoreAnswer() const { return m_isAwaitingStoreAnswer; }

    // The button's action as the composer state says; and the submit of the send button.
    ChatComposerAction currentAction() const;
    void submit();
    void queueCurrentText();

    // What the composer shows (for its hosts and tests).
    std::optional<QString> shownOverlayText() const;
    std::optional<QString> shownVoiceStatusText() const;
    bool showsModelControls() const;
    bool showsHelpButton() const;
    bool showsReasoningSelector() const;
    QStringList modelPickerLabels() const;

    MentionTextView *textView() const { return m_textView; }
    ChatComposerActionButton *actionButton() const { return m_actionButton; }
    ChatVoiceInputButton *voiceButton() const { return m_voiceButton; }
    QToolButton *modelPicker() const { return m_modelPicker; }
    QAbstractButton *helpButton() const { return m_helpButton; }
    QAbstractButton *reasoningButton(ChatReasoningEffortOption option) const;
    ChatModelHelpModalView *modelHelp() const { return m_modelHelp; }
    void presentModelHelp();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A start or end of recording or processing cross-fades the text input and the voice status,
    // and eases the status's red, over 0.15 s.
    static KitTiming inputAreaTiming() { return {KitCurve::easeInOut, 0.15}; }

signals:
    void mentionTriggerChanged(const std::optional<MentionTriggerState> &trigger);
    void textInputFocusChanged(bool focused);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class VoiceLockCover;

    ChatComposerState &composerState() const;
    ChatVoiceInputCoordinator::State::Kind voiceState() const;
    bool isVoiceActive() const { return voiceState() != ChatVoiceInputCoordinator::State::Kind::idle; }
    bool usesClaudeCode() const;
    void syncTextFromState();
    void refresh();
    void refreshInputArea(const std::optional<QString> &voiceStatus);
    bool applyInputAreaFade();
    void refreshModelControls();
    void rebuildModelMenu();
    void layoutParts();

    ChatStore &m_store;
    QPointer<ChatVoiceInputCoordinator> m_voice;
    ComposerVariant m_variant;
    Callbacks m_callbacks;
    int m_inputHeight = 82;
    bool m_isVoiceLocked = false;
    bool m_isAwaitingStoreAnswer = false;
    QElapsedTimer m_sinceSubmit;
    bool m_lastBusy = false;
    std::optional<QString> m_hostOverlay;

    ChatComposerDockChrome *m_dock;
    ChatComposerContentChrome *m_contentChrome;
    MentionTextView *m_textView;
    QLabel *m_overlay;
    QLabel *m_voiceStatus;
    VoiceLockCover *m_voiceLockCover;
    QWidget *m_controlRow;
    QToolButton *m_modelPicker;
    QAbstractButton *m_helpButton;
    QWidget *m_reasoningSelector;
    QAbstractButton *m_quickButton;
    QAbstractButton *m_deepButton;
    ChatVoiceInputButton *m_voiceButton = nullptr;
    ChatComposerActionButton *m_actionButton;
    QPointer<ChatModelHelpModalView> m_modelHelp;

    // The input area: 0 shows the text input, 1 the voice status; the status's red, 1 recording.
    AnimatedValue m_voiceShown{0};
    AnimatedValue m_voiceRed{0};
    bool m_hasInputAreaLook = false;
    bool m_showsVoiceStatus = false;
    bool m_showsRecording = false;
    bool m_hasOverlayText = false;
    QGraphicsOpacityEffect *m_textFade;
    QGraphicsOpacityEffect *m_overlayFade;
    QGraphicsOpacityEffect *m_voiceStatusFade;
    FrameTicker *m_inputAreaFrames;
    // The stored agent settings and the backend-changed notice, which rebuild the model controls.
    quint64 m_settingsObserver = 0;
    quint64 m_backendObserver = 0;
};

} // namespace quorvel
