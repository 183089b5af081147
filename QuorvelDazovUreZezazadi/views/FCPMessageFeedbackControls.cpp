/*
 * Draws the controls under a message and files written reports through the panel model. Each
 * button lets FCPStyledButton paint its chrome and then draws its glyph on top, and a change of
 * state replaces the button's tooltip. The note button builds a new form in its popover on each
 * click. The form keeps its state in a few flags, and refresh() copies them into the widgets after
 * each change. send() checks the note and starts the sendReport() coroutine, which waits for
 * delivery and then either shows an error or dismisses the form after a short delay.
 */
#include "QuorvelDazovUreZezazadi/views/FCPMessageFeedbackControls.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"
#include "QuorvelDazovUreZezazadi/views/FCPPopoverPlacement.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TypedText.h"
#include "platform/foundation/TextUtilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quorvel {

using Sentiment = QuorvelFCPFeedbackClient::Sentiment;
using Category = QuorvelFCPFeedbackClient::ReportCategory;

namespace {

// Shared by the thumbs and the note button, which both show it in place of their own tooltip while
// disabled.
const QString signInTooltip = QStringLiteral("Sign in to send feedback");

// Opens its own painter on the widget, so a caller must run it after the base class's paintEvent
// has returned; that order also puts the glyph above the chrome. QFont accepts only pixel sizes
// above zero, hence the floor: 0.4 rounds to 0 and is raised to 1.
void paintSymbol(QWidget *widget, const QString &symbol, double pixelSize, QFont::Weight weight, const QColor &color,
                 double opacity)
{
    QPainter painter(widget);
    painter.setOpacity(opacity);
    QFont font;
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(widget->rect(), Qt::AlignCenter, symbolGlyph(symbol));
}

QColor accentAt(double opacity)
{
    QColor color = panelAccent();
    color.setAlphaF(float(opacity));
    return color;
}

// The send button's face: a leading mark (a check once sent, a turning indicator while sending)
// and the word, on a rounded fill that turns green once the report is delivered.
class SendFace : public QWidget {
public:
    // The labels and spinner become children of the face through its layout. The word stays empty
    // until the first show(bool, bool), which the form triggers at the end of its constructor.
    SendFace()
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(5);
        m_check = makePanelLabel(symbolGlyph(QStringLiteral("checkmark")), 10, QFont::Bold, panelPrimary());
        m_spinner = new FCPMiniSpinner(10);
        m_word = makePanelLabel(QString(), 11, QFont::DemiBold, panelPrimary());
        row->addWidget(m_check);
        row->addWidget(m_spinner);
        row->addWidget(m_word);
        // Lets clicks fall through to the button that carries this face.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Takes the place of QWidget::show() for this type and leaves the face's own visibility alone.
    // Delivery wins over sending: with both flags true the check and "Sent" appear and the spinner
    // is hidden. While sending, the spinner stands beside the unchanged word "Send".
    void show(bool isSubmitting, bool didSubmit)
    {
        m_didSubmit = didSubmit;
        m_check->setVisible(didSubmit);
        m_spinner->setVisible(!didSubmit && isSubmitting);
        m_word->setText(didSubmit ? QStringLiteral("Sent") : QStringLiteral("Send"));
        update();
    }
    QLabel *word() const { return m_word; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_didSubmit ? SystemColors::green() : panelAccent();
        fill.setAlphaF(m_didSubmit ? 0.28f : 0.32f);
        painter.fillPath(roundedRectPath(rect(), 7), fill);
    }

private:
    QLabel *m_check;
    FCPMiniSpinner *m_spinner;
    QLabel *m_word;
    bool m_didSubmit = false;
};

// The note editor's box: black at 22 % in a rounded frame outlined white at 10 %.
// One segment of the category picker: the chosen one stands out on a lighter rounded fill, as a
// segmented control's selected segment does; all share the picker's width.
class CategorySegment : public QAbstractButton {
public:
    explicit CategorySegment(const QString &title)
    {
        setText(title);
        setObjectName(title);
        setCheckable(true);
        // Auto-exclusion works among buttons with the same parent, so the segments must all sit in
        // one track, with no other auto-exclusive buttons beside them.
        setAutoExclusive(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(panelFont(11, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Eight pixels of room on each side of the title: a title 40 pixels wide asks for 56 by 22.
    // The fixed vertical policy holds the height at 22, while the width may grow to the segment's
    // share of the picker.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 16, 22}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 leaves a rim of the track visible around the chosen segment, and radius 5
        // keeps its corners parallel to the track's radius of 7.
        if (isChecked())
            painter.fillPath(roundedRectPath(QRectF(rect()).adjusted(2, 2, -2, -2), 5), whiteAt(0.2));
        painter.setPen(isChecked() ? panelPrimary() : panelSecondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The picker's track behind its segments.
class CategoryTrack : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(QRectF(rect()), 7), whiteAt(0.07));
    }
};

class EditorBox : public QWidget {
public:
    // Adding the editor to the layout makes it a child of the box, which then owns it.
    explicit EditorBox(QPlainTextEdit *editor)
    {
        auto *pad = new QVBoxLayout(this);
        pad->setContentsMargins(6, 6, 6, 6);
        editor->setFrameShape(QFrame::NoFrame);
        editor->viewport()->setAutoFillBackground(false);
        editor->setAutoFillBackground(false);
        // The box's own fill shows through the text area.
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        editor->setPalette(palette);
        pad->addWidget(editor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole outline
        // inside the widget. In a box 100 wide the path runs from 0.5 to 99.5 and the line covers
        // 0 to 100.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
        painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.22f));
        painter.setPen(QPen(whiteAt(0.10), 1));
        painter.drawPath(shape);
    }
};

} // namespace

// Selection and sign-in state are independent except in the tooltip, where being disabled wins. A
// selected but disabled thumbs-up gives "hand.thumbsup.fill", the accent, opacity 0.4 and the
// sign-in text. FCPMessageThumbButton paints with drawnOpacity() rather than look.opacity, so the
// 0.4 here and the one it passes to setDisabledOpacity() have to change together.
FCPThumbLook thumbLook(Sentiment sentiment, bool isSelected, bool isEnabled)
{
    const bool up = sentiment == Sentiment::up;
    FCPThumbLook look;
    look.symbol = QString(up ? "hand.thumbsup" : "hand.thumbsdown") + (isSelected ? ".fill" : "");
    look.accent = isSelected;
    look.opacity = isEnabled ? 1 : 0.4;
    if (!isEnabled)
        look.tooltip = signInTooltip;
    else if (up)
        look.tooltip = isSelected ? QStringLiteral("Remove thumbs up") : QStringLiteral("Good response");
    else
        look.tooltip = isSelected ? QStringLiteral("Remove thumbs down") : QStringLiteral("Bad response");
    return look;
}

// Decides whether Send is enabled; send() repeats the same conditions on the trimmed note before
// it acts.
bool canSendFeedbackNote(const QString &noteText, bool isSubmitting, bool didSubmit)
{
    return !isSubmitting && !didSubmit && !Text::isBlank(noteText);
}

// The base class gets an empty action because copying is connected to clicked instead.
FCPClipboardFeedbackButton::FCPClipboardFeedbackButton(QString text, QString tooltip, QString copiedTooltip, double size,
                                                       double iconFontSize, QFont::Weight iconWeight, QWidget *parent)
    : FCPStyledButton(FCPButtonStyle::icon(size, 8), nullptr, {}, parent)
    , m_text(std::move(text))
    , m_tooltip(std::move(tooltip))
    , m_copiedTooltip(std::move(copiedTooltip))
    , m_iconFontSize(iconFontSize)
    , m_iconWeight(iconWeight)
    , m_reset(this)
{
    connect(this, &QAbstractButton::clicked, this, &FCPClipboardFeedbackButton::copy);
    retooltip();
}

// The tooltip is replaced, not edited, so this must run after m_showCopiedState has changed, since
// tooltipText() picks the text from it. On the first call the pointer is null and the delete does
// nothing.
void FCPClipboardFeedbackButton::retooltip()
{
    delete m_tooltipModifier;
    m_tooltipModifier = hoverTooltip(this, tooltipText());
}

// Confirms a copy only after reading the clipboard back and finding the expected text there, so a
// failed write leaves the button's look as it was.
void FCPClipboardFeedbackButton::copy()
{
    copyPlainText(m_text);
    // The clipboard reports no failure of its own: a write that did not take changes nothing.
    if (QApplication::clipboard()->text() != copiedPlainText(m_text))
        return;
    // Each successful copy gets its own token, and a timed reset acts only if its token is still
    // the current one. With clicks at 0 and 800 ms, a reset left over from the first would fire at
    // 1100 ms, find a newer token and do nothing, so the check stays until 1900 ms.
    const QUuid token = QUuid::createUuid();
    m_feedbackToken = token;
    m_showCopiedState = true;
    retooltip();
    update();
    m_reset.start(confirmation, [this, token] {
        if (m_feedbackToken != token)
            return;
        m_showCopiedState = false;
        retooltip();
        update();
    });
}

void FCPClipboardFeedbackButton::paintEvent(QPaintEvent *event)
{
    FCPStyledButton::paintEvent(event);
    paintSymbol(this, m_showCopiedState ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), m_iconFontSize,
                m_iconWeight, m_showCopiedState ? SystemColors::green() : panelSecondary(), 1);
}

FCPMessageThumbButton::FCPMessageThumbButton(Sentiment sentiment, bool isSelected, bool isEnabled,
                                             std::function<void()> action, QWidget *parent)
    : FCPStyledButton(FCPButtonStyle::icon(22, 8), nullptr, std::move(action), parent)
    , m_sentiment(sentiment)
{
    setDisabledOpacity(0.4);
    // Also creates the first tooltip, since m_tooltip is still null here.
    setState(isSelected, isEnabled);
}

// Can be called repeatedly with the same values: the tooltip object is replaced only when its text
// differs or none exists yet.
void FCPMessageThumbButton::setState(bool isSelected, bool isEnabled)
{
    const FCPThumbLook look = thumbLook(m_sentiment, isSelected, isEnabled);
    setEnabled(isEnabled);
    if (!m_tooltip || look.tooltip != m_look.tooltip) {
        delete m_tooltip;
        m_tooltip = hoverTooltip(this, look.tooltip);
    }
    // Stored after the comparison above, which needs the previous look to tell whether the tooltip
    // text changed.
    m_look = look;
    update();
}

void FCPMessageThumbButton::paintEvent(QPaintEvent *event)
{
    FCPStyledButton::paintEvent(event);
    paintSymbol(this, m_look.symbol, 11, QFont::Medium, m_look.accent ? accentAt(0.9) : panelSecondary(), drawnOpacity());
}

// Builds the form from top to bottom: title, category picker, note editor, error line and buttons.
// `dismiss` is kept for both Cancel and the delayed close after delivery, and may be empty.
FCPMessageFeedbackNoteForm::FCPMessageFeedbackNoteForm(QuorvelDazovUreZezazadiModel *model, QUuid messageID,
                                                       std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_messageID(messageID)
    , m_dismiss(std::move(dismiss))
    , m_editor(new QPlainTextEdit)
    , m_error(makePanelLabel(QString(), 10, QFont::Medium, SystemColors::orange()))
    , m_sendFace(new SendFace)
    , m_close(this)
{
    setFixedWidth(260);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(makePanelLabel(QStringLiteral("Leave feedback"), 12, QFont::DemiBold, panelPrimary()));
    // "Category", a segmented picker whose title is hidden.
    auto *track = new CategoryTrack;
    track->setAccessibleName(QStringLiteral("Category"));
    auto *picker = new QHBoxLayout(track);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(0);
    // refresh() turns a segment's index into a Category, so this order must match the values of
    // the enumerators.
    for (const auto &[category, title] : {std::pair{Category::general, QStringLiteral("General")},
                                         std::pair{Category::bug, QStringLiteral("Bug")}}) {
        auto *segment = new CategorySegment(title);
        // The init-capture copies the category, because the pair it is bound to is gone once the
        // loop ends.
        connect(segment, &QAbstractButton::clicked, this, [this, category = category] { setCategory(category); });
        m_categoryButtons.append(segment);
        picker->addWidget(segment, 1);
    }
    column->addWidget(track);
    m_editor->setFixedHeight(76);
    QFont editorFont = m_editor->font();
    editorFont.setPixelSize(12);
    m_editor->setFont(editorFont);
    TypedText::typeLineFeedOnShiftReturn(m_editor);
    // refresh() uses m_cancel and m_send, so the editor's text must not change between this
    // connection and the creation of both buttons below.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FCPMessageFeedbackNoteForm::refresh);
    column->addWidget(new EditorBox(m_editor));
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new FCPStyledButton(FCPButtonStyle::action(), makePanelLabel(QStringLiteral("Cancel"), 11, QFont::DemiBold,
                                                                            panelPrimary()),
                                   [this] {
                                       if (m_dismiss)
                                           m_dismiss();
                                   });
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_send = new FCPStyledButton(FCPButtonStyle::action(), m_sendFace, [this] { send(); });
    m_send->setObjectName(QStringLiteral("Send"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    column->addLayout(buttons);
    // Sets the starting state: "General" checked, the error line hidden and Send disabled because
    // the note is empty.
    refresh();
}

void FCPMessageFeedbackNoteForm::setCategory(Category category)
{
    m_category = category;
    refresh();
}

// The one place where the form's state reaches its widgets. It reads everything anew, so a method
// that changes a flag only has to call it afterwards.
void FCPMessageFeedbackNoteForm::refresh()
{
    // Qt refuses to uncheck the checked button of an exclusive set, yet the loop still ends right.
    // Going from General to Bug, unchecking General is ignored, then checking Bug unchecks it.
    for (qsizetype i = 0; i < m_categoryButtons.size(); ++i)
        m_categoryButtons[i]->setChecked(Category(i) == m_category);
    m_error->setVisible(m_submitErrorText.has_value());
    m_error->setText(m_submitErrorText.value_or(QString()));
    m_cancel->setEnabled(!m_isSubmitting);
    m_send->setEnabled(canSendFeedbackNote(TypedText::of(*m_editor->document()), m_isSubmitting, m_didSubmit));
    // The cast is needed because m_sendFace is declared as a plain QWidget, SendFace being local
    // to this source file; without it the two-argument show() could not be called.
    static_cast<SendFace *>(m_sendFace)->show(m_isSubmitting, m_didSubmit);
}

// Checks everything again, whatever the button's enabled state, and does nothing if the model has
// been destroyed. The note is sent without its leading and trailing whitespace and newlines.
void FCPMessageFeedbackNoteForm::send()
{
    const QString note = Text::trimmingWhitespaceAndNewlines(TypedText::of(*m_editor->document()));
    if (note.isEmpty() || m_isSubmitting || m_didSubmit || !m_model)
        return;
    // Set before the report starts, so a second click during sending returns early. Clearing the
    // old error here hides it while the retry runs.
    m_isSubmitting = true;
    m_submitErrorText.reset();
    refresh();
    // A QCoro task starts at once and keeps running after its Task object is destroyed, so letting
    // `sending` go out of scope does not cancel the report.
    auto sending = sendReport(note);
}

// Runs in send()'s call up to the co_await, so the model checked there is still valid when it is
// used here. The note is taken by value and therefore lives in the coroutine's own frame.
QCoro::Task<> FCPMessageFeedbackNoteForm::sendReport(QString note)
{
    // The form can be deleted during the wait, for instance when the note button opens a new one.
    // After the co_await no member may be touched until this pointer has been checked.
    QPointer<FCPMessageFeedbackNoteForm> self(this);
    auto delivery = m_model->feedback().sendFeedbackReport(std::move(note), m_category, m_messageID);
    const bool delivered = co_await std::move(delivery);
    if (!self)
        co_return;
    // On failure both flags end up false, so the refresh below enables Send again with the note
    // still in the editor. On success m_didSubmit stays true, which blocks a second report during
    // the 900 ms before the form is dismissed.
    m_isSubmitting = false;
    if (delivered) {
        m_didSubmit = true;
        m_close.start(closeDelay, [this] {
            if (m_dismiss)
                m_dismiss();
        });
    } else {
        m_submitErrorText = QStringLiteral("Could not send feedback. Check your connection and try again.");
    }
    refresh();
}

FCPMessageFeedbackNoteButton::FCPMessageFeedbackNoteButton(QuorvelDazovUreZezazadiModel *model, QUuid messageID,
                                                           bool isEnabled, QWidget *parent)
    : FCPStyledButton(FCPButtonStyle::icon(22, 8), nullptr, {}, parent)
    , m_model(model)
    , m_messageID(messageID)
    , m_popover(new QFrame(this, Qt::Popup))
{
    setDisabledOpacity(0.4);
    setFeedbackEnabled(isEnabled);
    auto *layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(this, &QAbstractButton::clicked, this, &FCPMessageFeedbackNoteButton::present);
}

// Depends on the current enabled state, so it has to be read after setEnabled().
QString FCPMessageFeedbackNoteButton::tooltipText() const
{
    return isEnabled() ? QStringLiteral("Leave feedback on this response") : signInTooltip;
}

void FCPMessageFeedbackNoteButton::setFeedbackEnabled(bool isEnabled)
{
    // The early return needs an existing tooltip: a new button is already enabled, and without
    // that test a first call with true would leave it with no tooltip.
    if (m_tooltip && isEnabled == this->isEnabled())
        return;
    setEnabled(isEnabled);
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, tooltipText());
}

// Asks the popover rather than m_form, because a dismissed form stays alive, hidden, until the
// next opening.
bool FCPMessageFeedbackNoteButton::isPresentingForm() const { return m_popover->isVisible(); }

// The form's dismiss callback only hides the popover. Cancel can therefore run it from its own
// click without deleting itself; the old form goes at the next opening. Deleting one whose report
// is still under way is allowed for by the check in sendReport().
void FCPMessageFeedbackNoteButton::present()
{
    // A fresh form each time: an empty note, "General" and no error line.
    delete m_form;
    m_form = new FCPMessageFeedbackNoteForm(m_model, m_messageID, [this] { m_popover->hide(); });
    m_popover->layout()->addWidget(m_form);
    // The popover takes its new form's size before it is placed and shown.
    m_popover->adjustSize();
    placePopover(m_popover, this, FCPPopoverEdge::below);
    m_popover->show();
}

void FCPMessageFeedbackNoteButton::paintEvent(QPaintEvent *event)
{
    FCPStyledButton::paintEvent(event);
    paintSymbol(this, QStringLiteral("text.bubble"), 11, QFont::Medium, panelSecondary(), drawnOpacity());
}

} // namespace quorvel
