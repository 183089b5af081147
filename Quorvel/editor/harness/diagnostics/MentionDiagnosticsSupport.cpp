/*
 * Binds a mention text box to host fields in both directions and drives it for suites. What
 * happens in the box reaches the fields through the coordinator's write-back functions. In the
 * focus harness, a changed field signals and the coordinator shows it in the box again; comparing
 * old and new values stops that circle. The insertion harness has plain fields without signals, so
 * pick() must tell the coordinator itself, while press() and type() feed key events to the box.
 */
#include "Quorvel/editor/harness/diagnostics/MentionDiagnosticsSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace quorvel {

// ---- Coordinator -------------------------------------------------------------------------

MentionTextCoordinator::MentionTextCoordinator(MentionTextView &textView, WriteBack writeBack)
    : m_textView(textView), m_writeBack(std::move(writeBack))
{
    // The text, trigger, pending and focus functions are called without a check, so a host must
    // supply them: calling an empty std::function throws. Only mentionInserted may be left empty,
    // as the focus harness does.
    connect(&textView, &MentionTextView::textEdited, this, [this](const QString &text) { m_writeBack.text(text); });
    connect(&textView, &MentionTextView::mentionTriggerChanged, this,
            [this](const std::optional<MentionTriggerState> &trigger) { m_writeBack.mentionTrigger(trigger); });
    connect(&textView, &MentionTextView::pendingMentionChanged, this,
            [this](const std::optional<PendingMentionInsert> &pending) {
                // Only the clearing is written back. A value that is set came from the host
                // through showPendingMention(), so the host already has it.
                if (!pending)
                    m_writeBack.pendingMentionCleared();
            });
    connect(&textView, &MentionTextView::focusedChanged, this, [this](bool focused) { m_writeBack.isFocused(focused); });
    connect(&textView, &MentionTextView::mentionInserted, this, [this](const QUuid &id) {
        if (m_writeBack.mentionInserted)
            m_writeBack.mentionInserted(id);
    });
}

void MentionTextCoordinator::showText(const QString &text)
{
    m_textView.setText(text);
}

void MentionTextCoordinator::showMentionTrigger(const std::optional<MentionTriggerState> &trigger)
{
    // A trigger that the box itself reported comes back here by way of the host's signal; the
    // comparison ends that round trip.
    if (m_textView.mentionTrigger() != trigger)
        m_textView.setMentionTrigger(trigger);
}

void MentionTextCoordinator::showPendingMention(const std::optional<MentionItem> &item)
{
    // A null item clears the box's pending mention; otherwise the box gets the id and the token
    // text made from the item, not the item itself.
    m_textView.setPendingMention(item ? std::optional<PendingMentionInsert>(PendingMentionInsert{item->id, mentionSyntax(*item)})
                                      : std::nullopt);
}

void MentionTextCoordinator::showFocused(bool focused)
{
    // Two things can be out of step: the box's flag and the real keyboard focus. With the flag
    // true but hasFocus() false, showFocused(true) still sets the flag again, which a check of the
    // flag alone would skip.
    if (m_textView.isFocusedFlag() != focused || focused != m_textView.hasFocus())
        m_textView.setFocusedFlag(focused);
}

// ---- Focus state --------------------------------------------------------------------------

void MentionFocusTestState::setText(const QString &text)
{
    // std::exchange stores the new text and returns the old one, so slots that read text() during
    // the signal see the new value. Setting an equal text emits nothing, which ends the loop
    // between box and state.
    if (std::exchange(m_text, text) != text)
        emit textChanged();
}

void MentionFocusTestState::setMentionTrigger(const std::optional<MentionTriggerState> &trigger)
{
    if (std::exchange(m_mentionTrigger, trigger) != trigger)
        emit mentionTriggerChanged();
}

void MentionFocusTestState::setPendingMention(const std::optional<MentionItem> &item)
{
    // Items are compared by id alone, and before the assignment overwrites the old one. The ids
    // are read only when both sides hold an item. A null after an item, or id B after id A, is
    // announced; the same id with other fields is stored silently.
    const bool changed = m_pendingMention.has_value() != item.has_value() || (item && m_pendingMention->id != item->id);
    m_pendingMention = item;
    if (changed)
        emit pendingMentionChanged();
}

void MentionFocusTestState::setFocused(bool focused)
{
    if (std::exchange(m_isFocused, focused) != focused)
        emit isFocusedChanged();
}

// ---- Focus harness ------------------------------------------------------------------------

MentionFocusHarnessView::MentionFocusHarnessView(MentionFocusTestState &state, QWidget *parent)
    : QWidget(parent), state(state)
{
    // This is the class's own 420 x 120 constant, which hides QWidget::size().
    setFixedSize(size);
    // A child widget paints no background of its own by default; with this set, Qt fills it from
    // the palette's Window colour chosen below.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background());
    setPalette(colours);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    m_textView = new MentionTextView(MentionTextViewOptions{}, this);
    m_textView->setEditable(true);
    m_textView->setCanTabCompleteSingleMatch([] { return false; });
    m_textView->setSubmitEnabled(false);
    layout->addWidget(m_textView);

    // The lambdas keep a plain pointer to the state, so the state must outlive this view.
    MentionFocusTestState *bound = &state;
    m_coordinator = std::make_unique<MentionTextCoordinator>(
        *m_textView, MentionTextCoordinator::WriteBack{
                         [bound](const QString &text) { bound->setText(text); },
                         [bound](const std::optional<MentionTriggerState> &trigger) { bound->setMentionTrigger(trigger); },
                         [bound] { bound->setPendingMention(std::nullopt); },
                         [bound](bool focused) { bound->setFocused(focused); },
                         {},
                     });
    // The coordinator is a member and the box a child widget, so the coordinator is destroyed
    // first and nothing the box emits while going away is written back.
    MentionTextCoordinator *coordinator = m_coordinator.get();
    connect(&state, &MentionFocusTestState::textChanged, this, [coordinator, bound] { coordinator->showText(bound->text()); });
    connect(&state, &MentionFocusTestState::mentionTriggerChanged, this,
            [coordinator, bound] { coordinator->showMentionTrigger(bound->mentionTrigger()); });
    connect(&state, &MentionFocusTestState::pendingMentionChanged, this,
            [coordinator, bound] { coordinator->showPendingMention(bound->pendingMention()); });
    connect(&state, &MentionFocusTestState::isFocusedChanged, this,
            [coordinator, bound] { coordinator->showFocused(bound->isFocused()); });
    // The signals report later changes only, so the text and focus the state already holds are
    // shown once by hand.
    coordinator->showText(state.text());
    coordinator->showFocused(state.isFocused());
}

MentionFocusWindowHarness::MentionFocusWindowHarness(MentionFocusTestState &state) : m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(QStringLiteral("Mention input"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MentionFocusHarnessView(state);
    layout->addWidget(m_view, 0, Qt::AlignCenter);
    m_window->show();
    // The window is activated after it is shown, because a widget gets keyboard focus only in an
    // active window.
    m_window->activateWindow();
}

MentionFocusWindowHarness::~MentionFocusWindowHarness() = default;

// ---- Insertion harness --------------------------------------------------------------------

MentionInsertionHarness::MentionInsertionHarness()
    : textView(MentionTextViewOptions{}),
      coordinator(textView, MentionTextCoordinator::WriteBack{
                                [this](const QString &text) { state.text = text; },
                                [this](const std::optional<MentionTriggerState> &trigger) { state.mentionTrigger = trigger; },
                                [this] { state.pendingMention.reset(); },
                                [this](bool focused) { state.isFocused = focused; },
                                [this](const QUuid &id) { state.selectedMentionIDs.append(id); },
                            })
{
    // A user types into a box on screen: the mention popup anchors at the caret of a shown window.
    textView.resize(360, 80);
    textView.show();
}

void MentionInsertionHarness::pick(const MentionItem &item)
{
    // The field is set before the box is told. If the box clears its pending mention during the
    // call, the write-back resets the field; in the other order the assignment would put the item
    // back.
    state.pendingMention = item;
    coordinator.showPendingMention(item);
}

void MentionInsertionHarness::press(int key, const QString &text)
{
    // sendEvent() delivers straight to the box before it returns, whichever widget has focus, and
    // does not take ownership, so the events can live on the stack and their direct effects are
    // done when press() ends.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&textView, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&textView, &up);
}

void MentionInsertionHarness::type(const QString &text)
{
    // Each UTF-16 unit is one press and release without modifiers: 'a' is sent as key 65 with text
    // "a", 'A' as key 65 with text "A", and '@' as key 64.
    for (const QChar character : text)
        press(character.toUpper().unicode(), QString(character)); // printable keys carry their upper-case code
}

} // namespace quorvel
