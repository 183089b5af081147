/*
 * Builds the panel's chat input, the mention suggestion list laid over the chat view, and the
 * skills sheet. Edits, mention triggers and focus go from the text view into the view state or the
 * panel model, and their change signals bring the values back to the widgets, so both directions
 * have to stay wired. What can be typed, sent or queued is worked out afresh by the composer rules
 * in ComposerArea::refresh. The widgets hold the state by reference, so the input area cuts its
 * incoming signals once the state is destroyed.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposer.h"

#include "QuorvelDazovUreZezazadi/chat/PanelMentionSearch.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposerRules.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/PanelMentionTexts.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/chat-widgets/skills/SkillsModalView.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using State = QuorvelFinalCutChatViewState;
using ModelField = QuorvelDazovUreZezazadiModel::Field;

// The insets of 9 above and below in layoutContent leave 64 of these 82 pixels to the text view.
constexpr int kInputHeight = 82;
constexpr double kInputCornerRadius = 14;
constexpr double kIconButtonSize = 26;
constexpr double kIconButtonRadius = 10;
constexpr int kActionButtonSize = 28;
constexpr double kActionCornerRadius = 10;

// Handed to the text view as an option, so the registry lookup stays on this side. Returns 0 when
// the text does not start with a registered command.
int leadingRegisteredCommandLength(const QString &text)
{
    const auto prefix = SlashCommandRegistry::registeredCommandPrefix(text);
    return prefix ? int(prefix->first.size()) : 0;
}

// Reduces an entry to the id and the text to insert. An empty input stays empty, so clearing the
// state's pending insert also clears it in the text view.
std::optional<PendingMentionInsert> pendingInsert(const std::optional<PanelMentionItem> &item)
{
    if (!item)
        return std::nullopt;
    return PendingMentionInsert{item->id, mentionSyntax(*item)};
}

// The rounded box behind the text: clear, with the focus ring while the text box has focus. It
// keeps the placeholder and the text box at their insets.
class ComposerInputBox : public QWidget {
public:
    explicit ComposerInputBox(QWidget *parent) : QWidget(parent) { setFixedHeight(kInputHeight); }

    void setContent(QWidget *textView, QWidget *placeholder)
    {
        m_textView = textView;
        m_placeholder = placeholder;
        // Laid out at once, because a box that already has its size may get no further resize
        // event.
        layoutContent();
    }

    void setFocused(bool focused)
    {
        // The same focus change can arrive twice, from the text view's signal and from the state,
        // and the second needs no repaint.
        if (m_focused == focused)
            return;
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = m_focused ? panelAccent() : QColor(Qt::transparent);
        ring.setAlphaF(m_focused ? 0.7f : 0.0f);
        painter.setPen(QPen(ring, 1.2));
        // Half the 1.2 pen width lies on each side of the path. Moving the path in by 0.6 keeps
        // the whole stroke inside the widget, where it would otherwise be clipped at the edges.
        painter.drawPath(roundedRectPath(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), kInputCornerRadius));
    }

    void resizeEvent(QResizeEvent *) override { layoutContent(); }

private:
    // The placeholder sits one pixel further in than the text view on every side: in a box 300
    // wide the text view gets x 10 and width 280, the placeholder x 11 and width 278. Both
    // pointers are null until setContent, and a resize before that is harmless.
    void layoutContent()
    {
        if (m_textView)
            m_textView->setGeometry(rect().adjusted(10, 9, -10, -9));
        if (m_placeholder)
            m_placeholder->setGeometry(rect().adjusted(11, 10, -11, -10));
    }

    bool m_focused = false;
    QWidget *m_textView = nullptr;
    QWidget *m_placeholder = nullptr;
};

// The face of the action button: the state's icon on the accent or gray gradient.
class ComposerActionFaceView : public QWidget {
public:
    explicit ComposerActionFaceView(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kActionButtonSize, kActionButtonSize);
        // Lets clicks fall through to the button that carries this face.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setFace(const FCPComposerActionFace &face)
    {
        // The composer sets the face on every refresh, which any model field can trigger, so an
        // equal face is dropped before it causes a repaint.
        if (m_face == face)
            return;
        m_face = face;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(0, 0, kActionButtonSize, kActionButtonSize);
        const QPainterPath shape = roundedRectPath(body, kActionCornerRadius);
        // A disabled face has the same faint fill whether it would be gray or accent, so
        // isGrayFill counts only while enabled.
        if (!m_face.isEnabled) {
            painter.fillPath(shape, whiteAt(0.08));
        } else {
            const QColor base = m_face.isGrayFill ? QColor(142, 142, 147) : panelAccent();
            QLinearGradient gradient(body.topLeft(), body.bottomRight());
            // Both ends are derived from one base colour. For the gray, the brightness of 147
            // becomes about 169 at the top left and about 128 at the bottom right.
            gradient.setColorAt(0, base.lighter(115));
            gradient.setColorAt(1, base.darker(115));
            painter.fillPath(shape, gradient);
        }
        painter.setPen(m_face.isEnabled ? QColor(Qt::white) : whiteAt(0.35));
        painter.setFont(panelFont(14, QFont::Bold));
        painter.drawText(body, Qt::AlignCenter, symbolGlyph(m_face.iconName));
    }

private:
    FCPComposerActionFace m_face;
};

QLabel *iconLabel(const QString &symbol)
{
    auto *label = new QLabel(symbolGlyph(symbol));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(panelFont(13, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAt(0.9));
    label->setPalette(palette);
    // The label covers part of its button, so it must not take the mouse events meant for the
    // button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The text box with its column of buttons. The constructor builds every widget first, then
// connects the signals, then copies the current values in and refreshes, because the handlers and
// refresh use the widgets without checking for null.
class ComposerArea : public QWidget {
public:
    ComposerArea(State &state, QWidget *parent) : QWidget(parent), m_state(state)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->setAlignment(Qt::AlignBottom);

        m_inputBox = new ComposerInputBox(this);
        m_placeholder = new QLabel(m_inputBox);
        m_placeholder->setObjectName(QStringLiteral("composerPlaceholder"));
        m_placeholder->setTextFormat(Qt::PlainText);
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_placeholder->setFont(panelFont(13));
        QPalette placeholderPalette = m_placeholder->palette();
        // Two dimming factors multiplied, an opacity of about 0.41.
        placeholderPalette.setColor(QPalette::WindowText, whiteAt(0.55 * 0.75));
        m_placeholder->setPalette(placeholderPalette);
        m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        // Created after the placeholder in the same parent, so it is stacked above it and the
        // placeholder shows through from behind.
        m_textView = new MentionTextView(
            MentionTextViewOptions{MentionTokenFlavor::finalCutPanel, leadingRegisteredCommandLength, panelAccent()},
            m_inputBox);
        // PanelMentionAutocompleteLayer finds the text view by this name. With another name the
        // list would be placed by the root instead of the caret.
        m_textView->setObjectName(QStringLiteral("composerTextView"));
        m_textView->setSubmitEnabled(true);
        // This callback reads the state directly and is not a signal connection, so
        // stopFollowingWithTheState has to clear it separately.
        m_textView->setCanTabCompleteSingleMatch([this] { return m_state.canTabCompleteSingleMention(); });
        // Dims the text while a request is running; refresh sets the value. The text view takes
        // ownership of the effect.
        m_textOpacity = new QGraphicsOpacityEffect(m_textView);
        m_textOpacity->setOpacity(1);
        m_textView->setGraphicsEffect(m_textOpacity);
        m_inputBox->setContent(m_textView, m_placeholder);
        row->addWidget(m_inputBox, 1, Qt::AlignBottom);

        auto *buttons = new QVBoxLayout;
        buttons->setSpacing(6);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_skillsButton = new FCPStyledButton(FCPButtonStyle::icon(kIconButtonSize, kIconButtonRadius),
                                             iconLabel(QStringLiteral("wand.and.rays")),
                                             [this] { m_state.presentSkillsModal(); }, this);
        m_skillsButton->setObjectName(QStringLiteral("browseSkillsButton"));
        m_skillsButton->setAccessibleName(QStringLiteral("Browse skills"));
        hoverTooltip(m_skillsButton, QStringLiteral("Browse skills"));
        m_contextButton = new FCPStyledButton(FCPButtonStyle::icon(kIconButtonSize, kIconButtonRadius),
                                              iconLabel(QStringLiteral("at")),
                                              [this] { m_state.insertFinalCutContextReference(); }, this);
        m_contextButton->setObjectName(QStringLiteral("finalCutContextButton"));
        m_contextButton->setAccessibleName(QStringLiteral("Reference Final Cut context"));
        m_contextButton->setDisabledOpacity(0.45);
        hoverTooltip(m_contextButton, QStringLiteral("Reference Final Cut context"));
        m_actionFace = new ComposerActionFaceView(nullptr);
        m_actionButton =
            new FCPStyledButton(FCPButtonStyle::action(), m_actionFace, [this] { m_state.performComposerAction(); }, this);
        m_actionButton->setObjectName(QStringLiteral("composerActionButton"));
        m_actionButton->setFixedSize(kActionButtonSize, kActionButtonSize);
        for (QWidget *button : {static_cast<QWidget *>(m_skillsButton), static_cast<QWidget *>(m_contextButton)})
            button->setFixedSize(int(kIconButtonSize), int(kIconButtonSize));
        buttons->addWidget(m_skillsButton, 0, Qt::AlignHCenter);
        buttons->addWidget(m_contextButton, 0, Qt::AlignHCenter);
        buttons->addWidget(m_actionButton, 0, Qt::AlignHCenter);
        row->addLayout(buttons);

        // Command-Return sends like the action button's send path, through the same guard.
        for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_Return),
                                           QKeyCombination(Qt::ControlModifier, Qt::Key_Enter)}) {
            // Qt treats Return and the keypad's Enter as different keys, so each needs its own
            // shortcut. On macOS Qt::ControlModifier stands for the Command key.
            auto *shortcut = new QShortcut(QKeySequence(keys), this);
            shortcut->setObjectName(QStringLiteral("composerSendShortcut"));
            // Works wherever the focus is in the window, not just in the text box, which is why
            // refresh disables it when there is nothing to submit.
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { m_state.submitFromComposer(); });
            m_shortcuts.append(shortcut);
        }

        connectTextView();
        QuorvelDazovUreZezazadiModel &model = m_state.model();
        connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](ModelField field) {
            // The draft can also change outside the text box, for example through the skill and
            // context insertions, so the text is copied back before refresh judges it.
            if (field == ModelField::draftText)
                m_textView->setText(m_state.model().draftText());
            refresh();
        });
        // The sign-in state lives in its own model and is not announced by the panel model's
        // fieldChanged, yet the composer inputs depend on it.
        connect(&model.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, [this] { refresh(); });
        connect(&m_state, &State::fieldChanged, this, [this](State::Field field) { followState(field); });
        // Signals tell only of later changes, so the values that exist at construction are copied
        // in once here.
        m_textView->setText(model.draftText());
        m_textView->setMentionTrigger(m_state.mentionTrigger());
        m_textView->setFocusedFlag(m_state.isComposerFocused());
        refresh();
        stopFollowingWithTheState();
    }

private:
    void stopFollowingWithTheState()
    {
        // Lists the objects whose signals lead into handlers that use the state. The state itself
        // is left out, because Qt drops a destroyed object's own connections. The pointers are
        // guarded since a sender may be gone before the state is.
        QList<QPointer<QObject>> senders{&m_state.model(), &m_state.model().workflowAuth(), m_textView};
        for (QShortcut *shortcut : m_shortcuts)
            senders.append(shortcut);
        stopFollowingOnceGone(m_state, this, senders);
        // Disconnecting cannot reach a stored callback, so it is replaced with an empty one;
        // otherwise the text view could call into the destroyed state.
        connect(&m_state, &QObject::destroyed, this, [this] { m_textView->setCanTabCompleteSingleMatch({}); });
    }

    void connectTextView()
    {
        connect(m_textView, &MentionTextView::textEdited, this,
                [this](const QString &text) { m_state.model().setDraftText(text); });
        connect(m_textView, &MentionTextView::mentionTriggerChanged, this,
                [this](const std::optional<MentionTriggerState> &trigger) { m_state.setMentionTrigger(trigger); });
        connect(m_textView, &MentionTextView::pendingMentionChanged, this,
                [this](const std::optional<PendingMentionInsert> &pending) {
                    // Only the clearing travels back. A pending insert starts in the state as a
                    // full entry, and the id and syntax the text view holds would not be enough to
                    // rebuild it.
                    if (!pending)
                        m_state.setPendingMentionInsert(std::nullopt);
                });
        connect(m_textView, &MentionTextView::navigateSelection, this,
                [this](MentionNavigationAction action) { m_state.handleMentionNavigation(action); });
        connect(m_textView, &MentionTextView::tabCompleteSingleMatch, this,
                [this] { m_state.tabCompleteSingleMention(); });
        connect(m_textView, &MentionTextView::mentionInserted, this, [this] { m_state.resetMentionSelection(); });
        connect(m_textView, &MentionTextView::submitRequested, this, [this] { m_state.submitFromComposer(); });
        connect(m_textView, &MentionTextView::focusedChanged, this, [this](bool focused) {
            m_state.setIsComposerFocused(focused);
            // The ring is set here directly, so it does not wait for the state to announce the
            // change.
            m_inputBox->setFocused(focused);
        });
    }

    // Carries the state's changes to the widgets. Only the fields shown by the input area are
    // handled; the selected suggestion, for one, belongs to the suggestion layer.
    void followState(State::Field field)
    {
        switch (field) {
        case State::Field::mentionTrigger:
            m_textView->setMentionTrigger(m_state.mentionTrigger());
            break;
        case State::Field::pendingMentionInsert:
            m_textView->setPendingMention(pendingInsert(m_state.pendingMentionInsert()));
            break;
        case State::Field::isComposerFocused:
            m_inputBox->setFocused(m_state.isComposerFocused());
            // When the change came from the text view its flag already matches, and the check
            // keeps the value from being sent back to where it started.
            if (m_textView->isFocusedFlag() != m_state.isComposerFocused())
                m_textView->setFocusedFlag(m_state.isComposerFocused());
            break;
        default:
            break;
        }
    }

    // Recomputes everything that depends on the model from one snapshot, so the text box, the
    // button and the shortcuts agree. It can run at any time and any number of times.
    void refresh()
    {
        const FCPComposerInputs inputs = composerInputs(m_state.model());
        const bool editable = isComposerEditable(inputs);
        m_textView->setEditable(editable);
        // Sending dims the text but does not lock it by itself: isComposerEditable ignores
        // isSending, so the next message can be typed during a request.
        m_textOpacity->setOpacity(inputs.isSending ? 0.78 : 1.0);
        m_placeholder->setText(composerPlaceholder(inputs));
        m_placeholder->setVisible(inputs.draftText.isEmpty());
        m_contextButton->setEnabled(editable);
        const FCPComposerActionFace face = composerActionFace(inputs);
        m_actionFace->setFace(face);
        m_actionButton->setEnabled(face.isEnabled);
        // The accessible name doubles as the record of the last tooltip. The tooltip is rebuilt
        // only when the text changes, say from "Send message" to "Stop current request"; on the
        // first pass the old pointer is null and deleting it does nothing.
        if (m_actionButton->accessibleName() != face.tooltip) {
            m_actionButton->setAccessibleName(face.tooltip);
            delete m_actionTooltip;
            m_actionTooltip = hoverTooltip(m_actionButton, face.tooltip);
        }
        // The two cases exclude each other through isSending. Stopping is not among them: with an
        // empty draft during a request the button stops it, while the shortcuts stay disabled.
        const bool canSubmit = canSendDraft(inputs) || canQueueDraft(inputs);
        for (QShortcut *shortcut : m_shortcuts)
            shortcut->setEnabled(canSubmit);
    }

    State &m_state;
    ComposerInputBox *m_inputBox = nullptr;
    QLabel *m_placeholder = nullptr;
    MentionTextView *m_textView = nullptr;
    QGraphicsOpacityEffect *m_textOpacity = nullptr;
    FCPStyledButton *m_skillsButton = nullptr;
    FCPStyledButton *m_contextButton = nullptr;
    FCPStyledButton *m_actionButton = nullptr;
    ComposerActionFaceView *m_actionFace = nullptr;
    // Guarded, because the tooltip object may be destroyed elsewhere and refresh deletes it by
    // hand.
    QPointer<HoverTooltipModifier> m_actionTooltip;
    QList<QShortcut *> m_shortcuts;
};

// The suggestion list over the chat view's root, at the composer's caret, fed from the panel's
// view state.
class PanelMentionAutocompleteLayer : public MentionAutocompleteLayer {
public:
    PanelMentionAutocompleteLayer(State &state, QWidget *root) : MentionAutocompleteLayer(QColor(36, 36, 38), root), m_state(state)
    {
        setObjectName(QStringLiteral("mentionAutocompleteLayer"));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 230));
        palette.setColor(QPalette::PlaceholderText, QColor(235, 235, 245, 153));
        palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
        setPalette(palette);
        connect(this, &MentionAutocompleteView::rowSelected, this, [this](int index) {
            // The suggestions are fetched again at the click, so the index is checked against the
            // list as it is now, not as it was when drawn.
            const QList<PanelMentionItem> suggestions = m_state.mentionSuggestions();
            if (index >= 0 && index < suggestions.size())
                m_state.insertMention(suggestions.at(index));
        });
        connect(this, &MentionAutocompleteView::rowHovered, this, [this](int index) { m_state.hoverMention(index); });
        connect(&state, &State::fieldChanged, this, [this](State::Field field) {
            if (field == State::Field::mentionTrigger || field == State::Field::selectedMentionIndex)
                refresh();
        });
        // These model fields feed the suggestions, so an open list has to be rebuilt when one of
        // them changes, even if the trigger stays the same.
        connect(&state.model(), &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](ModelField field) {
            if (field == ModelField::availableMentionItems || field == ModelField::finalCutObjectMentionItems ||
                field == ModelField::playheadMentionSyntax)
                refresh();
        });
        refresh();
    }

private:
    // Shows the list exactly while a trigger is open. The rows are rebuilt each time, in the order
    // of mentionSuggestions, because rowSelected maps a row back to its entry by index.
    void refresh()
    {
        const auto &trigger = m_state.mentionTrigger();
        if (!trigger) {
            dismiss();
            return;
        }
        // Looked up on each refresh rather than stored, so no pointer to a composer that has since
        // been replaced is kept.
        auto *textView = root()->findChild<MentionTextView *>(QStringLiteral("composerTextView"));
        QList<MentionAutocompleteRow> rows;
        for (const PanelMentionItem &item : m_state.mentionSuggestions())
            rows.append(panelMentionRow(item));
        // The trigger's cursor position belongs to the text view, so the list is anchored to its
        // viewport. Without a text view the root is the anchor and no position is given.
        if (textView)
            present(std::move(rows), m_state.clampedMentionSelection(), textView->viewport(), trigger->cursorPosition);
        else
            present(std::move(rows), m_state.clampedMentionSelection(), root(), {});
    }

    State &m_state;
};

} // namespace

void stopFollowingOnceGone(const State &state, QObject *follower, QList<QPointer<QObject>> senders)
{
    // The follower is the connection's context, so if it dies first the connection goes with it
    // and the captured raw pointer is not used again.
    QObject::connect(&state, &QObject::destroyed, follower, [follower, senders] {
        for (const QPointer<QObject> &sender : senders) {
            if (sender)
                QObject::disconnect(sender, nullptr, follower, nullptr);
        }
    });
}

QWidget *makeComposerArea(State &state, QWidget *parent)
{
    return new ComposerArea(state, parent);
}

QWidget *makeMentionAutocompleteLayer(State &state, QWidget *root)
{
    return new PanelMentionAutocompleteLayer(state, root);
}

QWidget *makeSkillsSheet(State &state, QWidget *parent)
{
    // Stays empty when the composer cannot be edited, which is how the sheet learns not to offer
    // insertion. This is decided once, when the sheet is made.
    std::function<void(const SlashCommandDefinition &)> insert;
    if (state.isComposerEditable())
        insert = [guard = QPointer<State>(&state)](const SlashCommandDefinition &skill) {
            if (guard)
                guard->insertSkillIntoComposer(skill);
        };
    auto *sheet = new SkillsModalView(std::move(insert), SkillsModalView::Flavor::finalCutPanel, parent);
    // Dismissal is written back to the state, so its flag does not go on saying that the sheet is
    // open.
    QObject::connect(sheet, &SkillsModalView::dismissed, &state, [guard = QPointer<State>(&state)] {
        if (guard)
            guard->setIsSkillsModalPresented(false);
    });
    return sheet;
}

} // namespace quorvel
