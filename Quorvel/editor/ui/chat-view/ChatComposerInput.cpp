/*
 * Builds the chat composer: a text view with overlays, a row of model, reasoning, voice and action
 * controls, and the action button's own drawing. The store's composer state is the source of
 * truth. An edit or click goes out through a callback, and the state's signals come back into
 * refresh(), which works out the action, the voice status and the enabled flags anew. The fades
 * and the action button's easing run apart from that, on frame tickers that are kicked when a
 * value starts to move. The constructor makes the widgets first, then connects the signals, and
 * fills everything in with its last three calls, because refresh() uses most of the widgets
 * without a null check.
 */
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatVoiceInputButton.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/workspace/SlashCommandRegistry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextUtilities.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace quorvel {

namespace {

using ComposerVoiceKind = ChatComposerRules::VoiceState;

// Gives the text view the length of a registered slash command at the start of the text, so it can
// set that part apart. Text that starts with no registered command gives 0.
int composerLeadingCommandLength(const QString &text)
{
    const auto prefix = SlashCommandRegistry::registeredCommandPrefix(text);
    return prefix ? int(prefix->first.size()) : 0;
}

// Works on a copy, so the family and the other traits of the base font stay. The size is in
// pixels, to match layout numbers that are in pixels too.
QFont composerFont(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Mixes each channel in a straight line, alpha included: a channel going from 0.2 to 1.0 at a
// fraction of 0.5 gives 0.6. The fraction is not clamped here, so the caller keeps it within 0 and
// 1.
QColor mixedColour(const QColor &from, const QColor &to, double fraction)
{
    const auto mix = [fraction](float a, float b) { return a + (b - a) * float(fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

// An opacity effect that stays out of the drawing while its widget is opaque.
QGraphicsOpacityEffect *fadeOf(QWidget *widget)
{
    auto *fade = new QGraphicsOpacityEffect(widget);
    fade->setEnabled(false);
    // The widget takes ownership of the effect here and deletes it with itself or when another
    // effect is set. The returned pointer is therefore for use only while the widget lives and
    // keeps this effect.
    widget->setGraphicsEffect(fade);
    return fade;
}

// A layer stands while it is the one shown (also at the start of its fade in) and while it
// fades out.
void setFade(QWidget *widget, QGraphicsOpacityEffect *fade, double opacity, bool isShown)
{
    fade->setOpacity(opacity);
    // An enabled effect makes Qt draw the widget through an offscreen picture, so it is switched
    // off again once the widget is fully opaque.
    fade->setEnabled(opacity < 1);
    // At the first frame of a fade in the opacity is still 0, and isShown alone keeps the widget
    // up. In a fade out isShown is already false, and the widget stays until the opacity reaches
    // 0.
    widget->setVisible(isShown || opacity > 0);
}

// Changes one role in a copy of the label's palette. WindowText is the role a QLabel draws its
// text with by default, and the other roles keep their values.
void setLabelColour(QLabel *label, QColor colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// A setting that was never stored counts as on, so the button hides only after an explicit false.
// Reading the boolean alone could not tell a missing value from a stored false.
bool showChatModelHelpButtonSetting()
{
    const QString &key = ChatComposerRules::showChatModelHelpButtonKey;
    return !StandardDefaults::hasObject(key) || StandardDefaults::boolValue(key);
}

// One option of the Quick/Deep selector: its label on a capsule that is filled while selected.
class ReasoningEffortButton : public QAbstractButton {
public:
    // Being checkable, the button flips its own check on a click. The composer's click handler
    // puts the stored choice back, so the check drawn here follows the state.
    ReasoningEffortButton(ChatReasoningEffortOption option, QWidget *parent) : QAbstractButton(parent), m_option(option)
    {
        setText(ChatComposerRules::reasoningEffortLabel(option));
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setFont(composerFont(font(), 11, QFont::DemiBold));
    }
    ChatReasoningEffortOption option() const { return m_option; }
    // The label gets 9 px on each side: a text 30 px wide asks for 48 by 26.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 18, 26}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect());
        // Only the checked option paints a ground of its own; the other lets the selector's
        // fainter capsule show through. A corner radius of half the height turns the rectangle
        // into a capsule.
        if (isChecked())
            painter.fillPath(roundedRectPath(body, body.height() / 2), SystemColors::withOpacity(Qt::white, 0.18));
        painter.setPen(isChecked() ? QColor(Qt::white) : SystemColors::withOpacity(Qt::white, 0.72));
        painter.drawText(body, Qt::AlignCenter, text());
    }

private:
    ChatReasoningEffortOption m_option;
};

// The selector's ground: white at 8 % in a capsule.
class ReasoningSelectorGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect());
        painter.fillPath(roundedRectPath(body, body.height() / 2), SystemColors::withOpacity(Qt::white, 0.08));
    }
};

} // namespace

// ---- Action button ------------------------------------------------------------------------------

ChatComposerActionButton::ChatComposerActionButton(QWidget *parent)
    : QAbstractButton(parent), m_frames(new FrameTicker(this, [this] { return !m_voice.isSettled() || !m_opacity.isSettled(); }))
{
    // The ticker's function above answers true while the voice scale or the opacity is still
    // easing, which is how it tells that more frames are needed. The size is fixed, so the row's
    // layout can neither stretch nor squeeze the button.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

QSize ChatComposerActionButton::sizeHint() const
{
    return {ChatComposerMetrics::actionButtonSize, ChatComposerMetrics::actionButtonSize};
}

// Takes the action, the voice state and the icon size together, and must run before the
// setEnabled() that belongs to the same change. It decides whether that change of enabling eases
// or jumps, and changeEvent() reads the decision.
void ChatComposerActionButton::setLook(ChatComposerAction action, bool isVoiceActive, int iconSize)
{
    // The first look never eases, as there is nothing on screen to ease from: the value is set
    // outright. A later call with the same voice state leaves a running transition alone, so
    // refreshing on each key press does not restart it.
    m_easesNextEnabling = m_hasLook && isVoiceActive != m_isVoiceActive;
    if (m_easesNextEnabling)
        transition(m_voice, isVoiceActive ? 1 : 0, voiceTiming());
    else if (!m_hasLook)
        m_voice.set(isVoiceActive ? 1 : 0);
    m_hasLook = true;
    m_action = action;
    m_isVoiceActive = isVoiceActive;
    m_iconSize = iconSize;
    m_frames->kick();
    // The help is the kit's hover bubble, one for the button, following its state.
    const QString tooltip = ChatComposerRules::actionTooltip(action, isVoiceActive);
    // The tooltip object is made once, on the first look, and later calls only change its text.
    if (m_tooltip)
        m_tooltip->setText(tooltip);
    else
        m_tooltip = hoverTooltip(this, tooltip);
    setAccessibleName(tooltip);
    update();
}

// Reports where the scale is heading, not what is drawn at this moment. When voice starts on a
// send button this gives 0.8 at once, while paintEvent() moves from 1.0 down to 0.8 with the eased
// value.
double ChatComposerActionButton::scale() const
{
    return m_action == ChatComposerAction::send ? 1.0 - 0.2 * std::clamp(m_voice.target(), 0.0, 1.0) : 1.0;
}

void ChatComposerActionButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // A disabled button is drawn at half opacity. It eases there only when the latest setLook()
    // also switched the voice state, so both changes move together; a send button that wakes up
    // because text was typed changes at once.
    const double target = isEnabled() ? 1.0 : 0.5;
    if (m_easesNextEnabling)
        transition(m_opacity, target, voiceTiming());
    else
        m_opacity.set(target);
    m_frames->kick();
    update();
}

QColor ChatComposerActionButton::tint() const
{
    switch (m_action) {
    case ChatComposerAction::send:
        return SystemColors::accent();
    case ChatComposerAction::queue:
        return SystemColors::gray();
    case ChatComposerAction::cancel:
        return SystemColors::red();
    }
    // Reached only by a value outside the three named actions; it keeps every path of the function
    // returning a colour.
    return SystemColors::gray();
}

void ChatComposerActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_opacity.value(), 0.0, 1.0));
    // The same formula as scale(), but with the moving value, so the button shrinks frame by
    // frame. The queue and cancel buttons stay at full size whatever the voice state.
    const double drawn = m_action == ChatComposerAction::send ? 1.0 - 0.2 * std::clamp(m_voice.value(), 0.0, 1.0) : 1.0;
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the button shrink around its middle instead
    // of its top left corner. At 0.8 a point 10 px from the centre is drawn 8 px from it. Only the
    // drawing shrinks; the widget and the area that takes clicks keep their size.
    painter.translate(centre);
    painter.scale(drawn, drawn);
    painter.translate(-centre);
    ChatComposerActionShape::paintShape(painter, QRectF(rect()), tint(), true);
    painter.setFont(composerFont(font(), m_iconSize, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, symbolGlyph(ChatComposerRules::actionSymbol(m_action)));
}

// ---- Voice-lock cover ---------------------------------------------------------------------------

// Black at 25 % over the input while the host's voice input runs; it takes the clicks.
class ChatComposerInput::VoiceLockCover : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), ChatComposerMetrics::contentCornerRadius),
                         QColor(0, 0, 0, int(255 * 0.25)));
    }
    // The empty body is what stops the click: QWidget's own handler would ignore the event and so
    // pass it on to the parent.
    void mousePressEvent(QMouseEvent *) override {}
};

// ---- Composer -----------------------------------------------------------------------------------

ChatComposerInput::ChatComposerInput(ChatStore &chatStore, ChatVoiceInputCoordinator *voiceInputController,
                                     ComposerVariant variant, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_store(chatStore), m_voice(voiceInputController), m_variant(variant),
      m_callbacks(std::move(callbacks))
{
    // Siblings stack in the order they are made, so the dock lies lowest, then the content chrome,
    // the text view, the overlay, the voice status, the lock cover and the control row. Making
    // them in another order changes what covers what.
    m_dock = new ChatComposerDockChrome(this);
    // The dock fills the composer; its shadow reaches past it, so it stands under the composer.
    makeDockShadow(this);
    m_contentChrome = new ChatComposerContentChrome(false, variant, this);

    m_textView = new MentionTextView(
        MentionTextViewOptions{MentionTokenFlavor::editor, composerLeadingCommandLength, SystemColors::accent()}, this);
    m_textView->setObjectName(QStringLiteral("composerTextView"));
    m_textView->setFrameShape(QFrame::NoFrame);
    // The viewport and the style sheet both leave the background undrawn, so the content chrome
    // beneath shows through the text.
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setStyleSheet(QStringLiteral("background: transparent;"));
    m_textView->setFont(composerFont(font(), 15, QFont::Normal));
    // Submitting from the text view is for the side panel. The submitRequested handler below tests
    // the variant again, along with the voice lock.
    m_textView->setSubmitEnabled(variant == ComposerVariant::sidePanel);
    // The host is asked anew each time the text view wants to know, since the matching items can
    // change with the typed text. Without the callback the answer is no.
    m_textView->setCanTabCompleteSingleMatch([this] {
        return m_callbacks.getSingleMentionCompletionItem && m_callbacks.getSingleMentionCompletionItem().has_value();
    });
    RememberPreferencesTipModifier::apply(m_textView);

    m_overlay = new QLabel(this);
    m_overlay->setObjectName(QStringLiteral("composerOverlay"));
    // Plain text keeps angle brackets in a message literal; a QLabel would otherwise guess whether
    // the text is rich text.
    m_overlay->setTextFormat(Qt::PlainText);
    m_overlay->setWordWrap(true);
    m_overlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The overlay lies over the text view, so it has to let clicks through for the input to take
    // them.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setFont(composerFont(font(), 15, QFont::Normal));
    setLabelColour(m_overlay, SystemColors::secondaryText());

    m_voiceStatus = new QLabel(this);
    m_voiceStatus->setObjectName(QStringLiteral("composerVoiceStatus"));
    m_voiceStatus->setTextFormat(Qt::PlainText);
    m_voiceStatus->setWordWrap(true);
    m_voiceStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_voiceStatus->setFont(composerFont(font(), 15, QFont::Medium));

    m_voiceLockCover = new VoiceLockCover(this);
    // The three layers get their effects here, switched off. From then on applyInputAreaFade()
    // alone sets their opacity and visibility, both from refreshInputArea() and from the ticker's
    // frames.
    m_textFade = fadeOf(m_textView);
    m_overlayFade = fadeOf(m_overlay);
    m_voiceStatusFade = fadeOf(m_voiceStatus);
    m_inputAreaFrames = new FrameTicker(this, [this] { return applyInputAreaFade(); });

    m_controlRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_controlRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_modelPicker = new QToolButton(m_controlRow);
    m_modelPicker->setObjectName(QStringLiteral("composerModelPicker"));
    m_modelPicker->setPopupMode(QToolButton::InstantPopup);
    m_modelPicker->setAutoRaise(true);
    // The menu is made once, as a child of the picker, and rebuildModelMenu() empties and refills
    // it. It has no entries until the model controls are first refreshed while shown.
    m_modelPicker->setMenu(new QMenu(m_modelPicker));
    m_modelPicker->setFont(composerFont(font(), 12, QFont::Medium));
    auto *help = new QToolButton(m_controlRow);
    help->setObjectName(QStringLiteral("composerModelHelp"));
    help->setText(symbolGlyph(QStringLiteral("questionmark.circle")));
    help->setAutoRaise(true);
    help->setFixedSize(22, 22);
    help->setFont(composerFont(font(), 13, QFont::DemiBold));
    // A plain button: the symbol alone, with no plate or outline under the pointer.
    help->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                            .arg(SystemColors::withOpacity(Qt::white, 0.78).name(QColor::HexArgb)));
    help->setToolTip(QStringLiteral("Which AI model should I use?"));
    help->setAccessibleName(QStringLiteral("Which AI model should I use?"));
    connect(help, &QToolButton::clicked, this, &ChatComposerInput::presentModelHelp);
    m_helpButton = help;
    auto *modelGroup = new QHBoxLayout;
    modelGroup->setSpacing(4);
    modelGroup->addWidget(m_modelPicker);
    modelGroup->addWidget(m_helpButton);
    row->addLayout(modelGroup);
    row->addStretch(1);

    m_reasoningSelector = new ReasoningSelectorGround(m_controlRow);
    auto *selector = new QHBoxLayout(m_reasoningSelector);
    selector->setContentsMargins(1, 1, 1, 1);
    selector->setSpacing(2);
    // Low becomes the quick button and high the deep one. Both are made even when the selector
    // will be hidden, because refresh() sets their checks without testing the pointers.
    for (ChatReasoningEffortOption option : {ChatReasoningEffortOption::low, ChatReasoningEffortOption::high}) {
        auto *button = new ReasoningEffortButton(option, m_reasoningSelector);
        // Qt has already flipped the check when clicked arrives. With low stored, a click on the
        // deep button is first undone, then the host is told high, and the deep button turns on
        // when the state announces the new effort and refresh() runs.
        connect(button, &QAbstractButton::clicked, this, [this, button, option] {
            // The selector follows the host's stored value, never its own click.
            button->setChecked(composerState().selectedReasoningEffort() == option);
            if (m_callbacks.onReasoningEffortSelected)
                m_callbacks.onReasoningEffortSelected(option);
        });
        selector->addWidget(button);
        (option == ChatReasoningEffortOption::low ? m_quickButton : m_deepButton) = button;
    }
    row->addWidget(m_reasoningSelector);

    // Without this launch argument no voice button is made, and refresh() skips it. The voice
    // status and the lock cover do not depend on it.
    if (LaunchEnvironment::arguments().contains(ChatComposerRules::enableVoiceInputArgument)) {
        m_voiceButton = new ChatVoiceInputButton(
            [this] {
                if (m_callbacks.onMicButtonTapped)
                    m_callbacks.onMicButtonTapped();
            },
            m_controlRow);
        row->addWidget(m_voiceButton->placeInRow());
    }
    m_actionButton = new ChatComposerActionButton(m_controlRow);
    m_actionButton->setObjectName(QStringLiteral("composerActionButton"));
    row->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this, [this] {
        // The second click of a double click on send lands on the cancel or queue button the
        // send has just brought: it belongs to the send and is dropped.
        if (m_actionButton->action() != ChatComposerAction::send && m_sinceSubmit.isValid() &&
            m_sinceSubmit.elapsed() < QApplication::doubleClickInterval())
            return;
        // A send gets here at any time, a queue or cancel only outside the double-click interval.
        // With an interval of 400 ms, a click on cancel 150 ms after a submit is dropped, and one
        // after 500 ms cancels. Before the first submit the timer is not valid and nothing is
        // dropped.
        switch (m_actionButton->action()) {
        case ChatComposerAction::send:
            submit();
            break;
        case ChatComposerAction::queue:
            queueCurrentText();
            break;
        case ChatComposerAction::cancel:
            if (m_callbacks.onCancel)
                m_callbacks.onCancel();
            break;
        }
    });

    // The edit is not written into the state here but handed to the host. When the state then
    // announces the text, syncTextFromState() finds it equal to the view's and leaves the view
    // alone.
    connect(m_textView, &MentionTextView::textEdited, this, [this](const QString &text) {
        if (m_callbacks.setChatInput)
            m_callbacks.setChatInput(text);
    });
    connect(m_textView, &MentionTextView::mentionTriggerChanged, this, &ChatComposerInput::mentionTriggerChanged);
    connect(m_textView, &MentionTextView::navigateSelection, this, [this](MentionNavigationAction action) {
        if (m_callbacks.onNavigateSelection)
            m_callbacks.onNavigateSelection(action);
    });
    connect(m_textView, &MentionTextView::tabCompleteSingleMatch, this, [this] {
        if (!m_callbacks.getSingleMentionCompletionItem)
            return;
        // The item is fetched once and that same one is passed on. With no single match left by
        // now, the key does nothing.
        if (auto item = m_callbacks.getSingleMentionCompletionItem(); item && m_callbacks.onTabCompleteSingleMatch)
            m_callbacks.onTabCompleteSingleMatch(*item);
    });
    connect(m_textView, &MentionTextView::mentionInserted, this, [this] {
        if (m_callbacks.onMentionSelect)
            m_callbacks.onMentionSelect();
    });
    connect(m_textView, &MentionTextView::submitRequested, this, [this] {
        if (m_variant == ComposerVariant::sidePanel && !m_isVoiceLocked)
            submit();
    });
    connect(m_textView, &MentionTextView::focusedChanged, this, [this](bool focused) {
        m_contentChrome->setFocused(focused);
        emit textInputFocusChanged(focused);
    });

    ChatComposerState &state = composerState();
    // Taken before the signal is connected, so the host hears of a change from the state the
    // composer started in, not of that state itself.
    m_lastBusy = state.isBusy();
    connect(&state.inputState(), &ChatInputState::textChanged, this, [this] {
        syncTextFromState();
        refresh();
    });
    connect(&state, &ChatComposerState::isBusyChanged, this, [this] {
        // A change of the busy state, or of the queued message below, is taken as the store's
        // answer to a submit and lets the next one through.
        m_isAwaitingStoreAnswer = false;
        const bool busy = composerState().isBusy();
        if (busy != m_lastBusy) {
            // Stored before the host is called, so a further busy signal raised inside that call
            // is compared with the new value and the same change is not reported twice.
            m_lastBusy = busy;
            if (m_callbacks.onBusyChanged)
                m_callbacks.onBusyChanged(busy);
        }
        refresh();
    });
    connect(&state, &ChatComposerState::queuedMessageChanged, this, [this] {
        m_isAwaitingStoreAnswer = false;
        refresh();
    });
    connect(&state, &ChatComposerState::selectedReasoningEffortChanged, this, &ChatComposerInput::refresh);
    connect(&state, &ChatComposerState::isReasoningEffortAvailableChanged, this, &ChatComposerInput::refresh);
    connect(&m_store, &ChatStore::selectedModelChanged, this, &ChatComposerInput::refreshModelControls);
    connect(&m_store, &ChatStore::threadModelSlugsChanged, this, &ChatComposerInput::refreshModelControls);
    connect(&m_store, &ChatStore::activeThreadChanged, this, &ChatComposerInput::refreshModelControls);
    // The settings sheet and the sign-in flows change the backend and its settings while the
    // composer shows: the controls follow on the composer's own thread, after the writer's
    // mirroring of the settings is done.
    const auto rebuildLater = [self = QPointer<ChatComposerInput>(this)] {
        // The call is queued on the application object, so it can still run after the composer is
        // gone. The guarded pointer is null by then, and the call does nothing.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->refreshModelControls();
            },
            Qt::QueuedConnection);
    };
    // Only the three keys that affect the model controls lead to a rebuild; changes to other
    // settings are passed over.
    m_settingsObserver = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification,
        [rebuildLater](const QString &, const QVariantMap &userInfo) {
            const QString key = userInfo.value(QStringLiteral("key")).toString();
            if (key == ChatComposerRules::chatAgentBackendKey ||
                key == ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey ||
                key == ChatComposerRules::showChatModelHelpButtonKey)
                rebuildLater();
        },
        this);
    m_backendObserver = NotificationCenter::defaultCenter().addObserver(
        FeatureFlags::Developer::chatAgentBackendDidChange,
        [rebuildLater](const QString &, const QVariantMap &) { rebuildLater(); }, this);
    if (m_voice) {
        connect(m_voice, &ChatVoiceInputCoordinator::stateChanged, this, &ChatComposerInput::refresh);
        connect(m_voice, &ChatVoiceInputCoordinator::statusTextChanged, this, &ChatComposerInput::refresh);
    }
    // Sends the text view's events through eventFilter(), which holds back presses while the voice
    // lock is on.
    m_textView->installEventFilter(this);

    // These calls come last because they touch widgets from all of the steps above. The first
    // refresh() finds no earlier look, so the composer appears in its present state without any
    // fade.
    syncTextFromState();
    refreshModelControls();
    refresh();
}

ChatComposerInput::~ChatComposerInput()
{
    // Both observers are taken off before the composer's members go, so no notification can reach
    // a composer that is being destroyed.
    NotificationCenter::defaultCenter().removeObserver(m_settingsObserver);
    NotificationCenter::defaultCenter().removeObserver(m_backendObserver);
}

ChatComposerState &ChatComposerInput::composerState() const
{
    return m_store.composerState();
}

ChatVoiceInputCoordinator::State::Kind ChatComposerInput::voiceState() const
{
    // A composer without a voice coordinator acts as one whose voice input is idle, so the callers
    // need no null check.
    return m_voice ? m_voice->state().kind : ChatVoiceInputCoordinator::State::Kind::idle;
}

bool ChatComposerInput::usesClaudeCode() const
{
    return FeatureFlags::Developer::usesClaudeCodeAgent() || FeatureFlags::Developer::usesClaudeCodePTYAgent();
}

void ChatComposerInput::setInputHeight(int height)
{
    if (m_inputHeight == height)
        return;
    m_inputHeight = height;
    // The size hint contains the input height, so the parent's layout has to be told to ask again.
    // The parts are also placed at once, without waiting for a resize.
    updateGeometry();
    layoutParts();
}

// The lock acts in several places: the view becomes read-only here, refresh() shows the cover, and
// the event filter and the submit handler test the flag. The control row stays above the cover and
// can still be clicked.
void ChatComposerInput::setVoiceLocked(bool locked)
{
    if (m_isVoiceLocked == locked)
        return;
    m_isVoiceLocked = locked;
    m_textView->setEditable(!locked);
    refresh();
}

void ChatComposerInput::setChatInputOverlayText(std::optional<QString> text)
{
    m_hostOverlay = std::move(text);
    refresh();
}

void ChatComposerInput::setTextInputFocused(bool focused)
{
    m_textView->setFocusedFlag(focused);
}

bool ChatComposerInput::isTextInputFocused() const
{
    return m_textView->isFocusedFlag();
}

void ChatComposerInput::setMentionTrigger(std::optional<MentionTriggerState> trigger)
{
    m_textView->setMentionTrigger(std::move(trigger));
}

const std::optional<MentionTriggerState> &ChatComposerInput::mentionTrigger() const
{
    return m_textView->mentionTrigger();
}

// No item clears a pending insert. Otherwise the view gets the item's id together with the text
// that stands for the mention.
void ChatComposerInput::setPendingMentionInsert(const std::optional<MentionItem> &item)
{
    if (!item) {
        m_textView->setPendingMention(std::nullopt);
        return;
    }
    m_textView->setPendingMention(PendingMentionInsert{item->id, mentionSyntax(*item)});
}

// Lets the next submit through without a busy or queued-message signal, for a host whose submit
// brought neither.
void ChatComposerInput::releaseSubmitGuard()
{
    m_isAwaitingStoreAnswer = false;
}

// Worked out from the state on each call. The click handler uses the action the button last showed
// instead, so a click does what the user saw.
ChatComposerAction ChatComposerInput::currentAction() const
{
    const ChatComposerState &state = composerState();
    return ChatComposerRules::action(state.isBusy(), state.inputState().text(), state.queuedMessage());
}

// Sends the text as it stands in the state, untrimmed. A second call before the store has
// answered, such as Return straight after a click, is dropped and does not send the message twice.
void ChatComposerInput::submit()
{
    if (m_isAwaitingStoreAnswer)
        return;
    const QString text = composerState().inputState().text();
    // Set before the host is called: if the store answers within that call, its signal clears the
    // flag. Setting it afterwards would leave it on with no signal left to clear it, and later
    // submits would be dropped.
    m_isAwaitingStoreAnswer = true;
    m_sinceSubmit.start();
    recordChatMessageForHelpTips(text);
    if (m_callbacks.onSubmitText)
        m_callbacks.onSubmitText(text);
}

// Queues the text without the white space around it: "  fix it \n" goes out as "fix it". Text of
// nothing but white space is not queued.
void ChatComposerInput::queueCurrentText()
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(composerState().inputState().text());
    if (!trimmed.isEmpty() && m_callbacks.onQueueText)
        m_callbacks.onQueueText(trimmed);
}

std::optional<QString> ChatComposerInput::shownOverlayText() const
{
    const ChatComposerState &state = composerState();
    return ChatComposerRules::overlayText(m_hostOverlay, state.inputState().text(), state.isBusy(),
                                          state.queuedMessage(), m_variant);
}

std::optional<QString> ChatComposerInput::shownVoiceStatusText() const
{
    return ChatComposerRules::voiceStatusText(voiceState(), m_voice ? m_voice->statusText() : std::nullopt);
}

bool ChatComposerInput::showsModelControls() const
{
    return ChatComposerRules::showsModelControls(
        usesClaudeCode(), StandardDefaults::boolValue(ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey));
}

bool ChatComposerInput::showsHelpButton() const
{
    // The help button needs both: it stays hidden whenever the model controls are, whatever its
    // own setting says.
    return showsModelControls() && showChatModelHelpButtonSetting();
}

bool ChatComposerInput::showsReasoningSelector() const
{
    return composerState().isReasoningEffortAvailable();
}

// Reads the menu as it was last built. While the model controls are hidden the menu is not
// rebuilt, so the labels can be older than the selected model, or absent.
QStringList ChatComposerInput::modelPickerLabels() const
{
    QStringList labels;
    for (const QAction *action : m_modelPicker->menu()->actions())
        labels.append(action->text());
    return labels;
}

QAbstractButton *ChatComposerInput::reasoningButton(ChatReasoningEffortOption option) const
{
    return option == ChatReasoningEffortOption::low ? m_quickButton : m_deepButton;
}

void ChatComposerInput::presentModelHelp()
{
    // One help window at a time: further clicks do nothing while it stands.
    if (m_modelHelp)
        return;
    m_modelHelp = new ChatModelHelpModalView([this](bool) { refreshModelControls(); }, this);
    m_modelHelp->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_modelHelp, &QDialog::finished, this, &ChatComposerInput::refreshModelControls);
    // open() returns at once and does not wait for the window to close, which is why the refresh
    // hangs on the finished signal above.
    m_modelHelp->open();
}

// Brings changes made outside the view, such as a draft that was cleared, into it. The comparison
// keeps text that came from the view from being set on it again.
void ChatComposerInput::syncTextFromState()
{
    const QString &text = composerState().inputState().text();
    if (m_textView->text() != text)
        m_textView->setText(text);
}

void ChatComposerInput::rebuildModelMenu()
{
    QMenu *menu = m_modelPicker->menu();
    // Clearing also deletes the actions that belong to the menu, and their connections go with
    // them, so repeated rebuilds do not pile up handlers.
    menu->clear();
    const bool claude = usesClaudeCode();
    const auto selected = m_store.models().selectedModel();
    for (const auto model : ChatComposerRules::pickerModels(claude, selected)) {
        QAction *action = menu->addAction(ChatComposerRules::modelMenuLabel(model, claude));
        action->setCheckable(true);
        action->setChecked(model == selected);
        // Each action holds its own copy of the model. The click only tells the store; the
        // picker's label and the checks follow when the store's signal brings a rebuild.
        connect(action, &QAction::triggered, this, [this, model] { m_store.models().selectModel(model); });
    }
    m_modelPicker->setText(ChatComposerRules::modelMenuLabel(selected, claude));
}

// The menu, the lock and the tooltip are brought up to date only while the controls show. The
// paths that can make them appear again come through here, so they are current by then.
void ChatComposerInput::refreshModelControls()
{
    const bool shows = showsModelControls();
    m_modelPicker->setVisible(shows);
    m_helpButton->setVisible(showsHelpButton());
    if (shows) {
        rebuildModelMenu();
        const bool locked = ChatComposerRules::isModelLocked(m_store.threads().activeThreadId(), m_store.models().threadModelSlugs());
        m_modelPicker->setEnabled(!locked);
        m_modelPicker->setToolTip(ChatComposerRules::modelPickerTooltip(locked));
    }
}

// Brings the whole composer in line with the state, and may be called as often as needed, since
// unchanged values start no animation. The model menu is left out and has its own refresh, so
// typing does not rebuild it.
void ChatComposerInput::refresh()
{
    const ChatComposerState &state = composerState();
    const bool voiceActive = isVoiceActive();
    refreshInputArea(shownVoiceStatusText());
    m_voiceLockCover->setVisible(m_isVoiceLocked);
    // The cover goes to the top here, and layoutParts() at the end raises the control row over it
    // again. With these two the other way round, a locked composer could not be cancelled with the
    // mouse.
    m_voiceLockCover->raise();

    const ChatComposerAction action = currentAction();
    // Has to come before setEnabled(), whose change event reads the easing choice made here.
    m_actionButton->setLook(action, voiceActive, m_variant == ComposerVariant::sidePanel ? 15 : 16);
    // Queue and cancel are always enabled; only send depends on the text and on the voice state.
    m_actionButton->setEnabled(action != ChatComposerAction::send ||
                               ChatComposerRules::isSendEnabled(voiceActive, state.inputState().text()));
    if (m_voiceButton) {
        m_voiceButton->setFlags(voiceState() == ComposerVoiceKind::recording, voiceState() == ComposerVoiceKind::processing,
                                ChatComposerRules::isVoiceButtonDisabled(state.isBusy(), voiceState()));
    }
    m_reasoningSelector->setVisible(showsReasoningSelector());
    m_quickButton->setChecked(state.selectedReasoningEffort() == ChatReasoningEffortOption::low);
    m_deepButton->setChecked(state.selectedReasoningEffort() == ChatReasoningEffortOption::high);
    m_helpButton->setVisible(showsHelpButton());
    layoutParts();
    update();
}

// Compares the new voice look with the last one and starts the easings, so the stored flags may
// only be overwritten after both comparisons. The first call sets the values outright.
void ChatComposerInput::refreshInputArea(const std::optional<QString> &voiceStatus)
{
    const bool showsVoiceStatus = voiceStatus.has_value();
    const bool showsRecording = voiceState() == ComposerVoiceKind::recording;
    if (!m_hasInputAreaLook) {
        m_voiceShown.set(showsVoiceStatus ? 1 : 0);
        m_voiceRed.set(showsRecording ? 1 : 0);
    }
    if (m_hasInputAreaLook && showsVoiceStatus != m_showsVoiceStatus)
        transition(m_voiceShown, showsVoiceStatus ? 1 : 0, inputAreaTiming());
    // The red eases only on a status that stays up; one that comes or goes has its own colour.
    if (m_hasInputAreaLook && showsRecording != m_showsRecording) {
        // Going from recording to another status that also has a text eases the red from 1 to 0. A
        // status that newly appears gets its colour at once. One that disappears keeps the colour
        // it had, so the text does not change colour while it fades out.
        if (showsVoiceStatus && m_showsVoiceStatus)
            transition(m_voiceRed, showsRecording ? 1 : 0, inputAreaTiming());
        else if (showsVoiceStatus)
            m_voiceRed.set(showsRecording ? 1 : 0);
    }
    m_hasInputAreaLook = true;
    m_showsVoiceStatus = showsVoiceStatus;
    m_showsRecording = showsRecording;

    // The voice status keeps its text while it fades out.
    if (voiceStatus)
        m_voiceStatus->setText(*voiceStatus);
    // While a voice status shows, the frame is drawn unfocused even if the text view still has the
    // focus.
    m_contentChrome->setFocused(!voiceStatus && m_textView->isFocusedFlag());
    // The overlay goes at once when the voice status comes: its text may be the permission
    // request's, set in the same turn, which was never drawn.
    const auto overlay = voiceStatus ? std::nullopt : shownOverlayText();
    m_hasOverlayText = overlay.has_value();
    // With no overlay the old text stays in the label, which the fade step below hides.
    if (overlay)
        m_overlay->setText(*overlay);
    // Frames only while a fade runs: typing refreshes the composer on every key.
    if (applyInputAreaFade())
        m_inputAreaFrames->kick();
}

// Applies the present point of the fade and answers whether another frame is needed. At a voice
// value of 0.25 the text view stands at 0.75 and the voice status at 0.25. The overlay drops to 0
// at once when a status comes, but fades back in with the text view when it leaves.
bool ChatComposerInput::applyInputAreaFade()
{
    const double voice = std::clamp(m_voiceShown.value(), 0.0, 1.0);
    setFade(m_textView, m_textFade, 1 - voice, !m_showsVoiceStatus);
    setFade(m_overlay, m_overlayFade, m_hasOverlayText ? 1 - voice : 0, m_hasOverlayText && !m_showsVoiceStatus);
    setFade(m_voiceStatus, m_voiceStatusFade, voice, m_showsVoiceStatus);
    setLabelColour(m_voiceStatus, mixedColour(SystemColors::secondaryText(), SystemColors::red(),
                                              std::clamp(m_voiceRed.value(), 0.0, 1.0)));
    return !m_voiceShown.isSettled() || !m_voiceRed.isSettled();
}

QSize ChatComposerInput::sizeHint() const
{
    // The mirror of layoutParts(): taking the same insets off this height leaves exactly the input
    // height for the text view. A change to the insets has to be made in both places.
    return {480, m_inputHeight + inputTopInset + inputBottomInset + 2 * dockInset};
}

QSize ChatComposerInput::minimumSizeHint() const
{
    // The width may shrink to 240, but the height is held at the full hint, so the control row and
    // the text do not run into each other.
    return {240, sizeHint().height()};
}

void ChatComposerInput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

bool ChatComposerInput::eventFilter(QObject *watched, QEvent *event)
{
    // A voice-locked input takes no clicks; the cover lies over it anyway.
    if (watched == m_textView && m_isVoiceLocked &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The slab is given in the dock's own coordinates; adding the dock's position turns it into the
// composer's.
QRectF ChatComposerInput::dockSlabRect() const { return m_dock->slabRect().translated(QPointF(m_dock->pos())); }

void ChatComposerInput::layoutParts()
{
    // This is the content's area, the composer less the inset on each side. The dock chrome itself
    // fills the whole composer, and the other parts are placed within this rectangle.
    const QRect dock = rect().adjusted(dockInset, dockInset, -dockInset, -dockInset);
    m_dock->setGeometry(rect());
    m_contentChrome->setGeometry(dock);
    const QRect text = dock.adjusted(10, inputTopInset, -10, -inputBottomInset);
    m_textView->setGeometry(text);
    m_overlay->setGeometry(dock.adjusted(12, 10, -12, -inputBottomInset));
    m_voiceStatus->setGeometry(dock.adjusted(12, 10, -12, -42));
    m_voiceLockCover->setGeometry(dock);
    // The 1 makes up for QRect::bottom(), which is the last row inside the rectangle. With a dock
    // from 0, 100 high, and a row 28 high, bottom() is 99 and the row starts at 64. It covers 64
    // to 91 and leaves 8 px free below.
    m_controlRow->setGeometry(dock.left() + 8, dock.bottom() - 8 - controlRowHeight + 1, dock.width() - 16,
                              controlRowHeight);
    // Keeps the controls above the text layers and above the lock cover, which refresh() has
    // raised just before.
    m_controlRow->raise();
}

HoverTooltipModifier *ChatComposerActionButton::tooltip() const
{
    // Unset until the first setLook(), which makes the tooltip.
    return m_tooltip;
}

} // namespace quorvel
