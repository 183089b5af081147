/*
 * Turns changes in a QTextEdit into reports for the host, and the host's requests into changes of
 * the text. An edit or a caret move by the user ends in updateMentionTrigger(), which publishes
 * the trigger found at the caret; insertMention() later replaces that trigger's range. Changes the
 * code makes itself run under m_isProgrammaticChange or m_isSettingSelection, so the Qt signals
 * they raise are not taken for typing. Insertions, focus requests and focus losses wait for the
 * next turn of the event loop and check there that they still hold.
 */
#include "shared/chat-widgets/input/MentionTextView.h"

#include "shared/chat-widgets/MentionTriggerDetection.h"

#include "platform/foundation/LogSink.h"
#include "shared/ui-kit/TypedText.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>

namespace quorvel {

// Draws the tokens over the text without touching the document's own formats, so styling never
// enters the undo history and never reports a text change. The tokens are found in the whole
// text, so one that runs over a line break is styled on both lines, as it is deleted as one.
//
// A user's edit restyles the text only while it is at most `fullPassLimit` units long; a longer
// text keeps the styling it had, moved along with its characters, and the characters typed into
// it are plain, until the host replaces the text or a token goes in or out (`edited` with
// `force`).
class MentionTextView::TokenHighlighter : public QSyntaxHighlighter {
public:
    static constexpr qsizetype fullPassLimit = 2048;

    TokenHighlighter(QTextDocument *document, MentionStyling styling)
        : QSyntaxHighlighter(document), m_styling(std::move(styling))
    {
        restyle();
    }

    // A host that sets the box's font restyles the command in it, so it stays the text's size.
    void setBaseFont(const QFont &font)
    {
        m_styling.baseFont = font;
        restyle();
        rehighlight();
    }

    // Called for every change of the document, before the blocks it touched are drawn again.
    void edited(int position, int removed, int added, bool force)
    {
        // characterCount() includes the document's closing paragraph separator, hence the 1 taken
        // off.
        if (force || document()->characterCount() - 1 <= fullPassLimit) {
            const QList<MentionFormatSpan> before = m_spans;
            restyle();
            // A token may reach lines the change did not touch.
            if (m_spans != before)
                rehighlight();
            return;
        }
        // Each span keeps the part before the change and the part after the removed text, the
        // latter shifted by added - removed. With a span over 10..20 and an edit at 12 that
        // removes 3 and adds 5, 10..12 stays and 15..20 becomes 17..22. A span wholly inside the
        // removed text leaves nothing.
        QList<MentionFormatSpan> kept;
        const int end = position + removed;
        for (const MentionFormatSpan &span : std::as_const(m_spans)) {
            const int from = span.range.location;
            const int to = from + span.range.length;
            if (from < position)
                kept.append({{from, std::min(to, position) - from}, span.format});
            if (to > end) {
                const int start = std::max(from, end);
                kept.append({{start + added - removed, to - start}, span.format});
            }
        }
        m_spans = kept;
    }

protected:
    // Spans count from the start of the document and setFormat() from the start of the block, so
    // each span is clipped to the block and then shifted. A span over 8..14 with a first line of
    // 10 characters styles 8..10 there; the next block starts at 11, after the separator, and gets
    // its first 3 characters styled.
    void highlightBlock(const QString &text) override
    {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(text.size());
        for (const MentionFormatSpan &span : std::as_const(m_spans)) {
            const int from = std::max(span.range.location, blockStart);
            const int to = std::min(span.range.location + span.range.length, blockEnd);
            if (from >= to)
                continue;
            QTextCharFormat merged = format(from - blockStart);
            merged.merge(span.format);
            setFormat(from - blockStart, to - from, merged);
        }
    }

private:
    void restyle() { m_spans = mentionTokenFormats(TypedText::of(*document()), m_styling); }

    MentionStyling m_styling;
    QList<MentionFormatSpan> m_spans; // positions in the whole text
};

namespace {

const QString kLogCategory = QStringLiteral("MentionTextView");

// Runs `work` on the next turn of the event loop while `view` still exists.
template <class Work> void nextTurn(MentionTextView *view, Work work)
{
    // With `view` as the timer's context object, the call runs in its thread and is dropped when
    // it is destroyed.
    QTimer::singleShot(0, view, [guard = QPointer<MentionTextView>(view), work = std::move(work)]() mutable {
        if (guard)
            work();
    });
}

} // namespace

MentionTextView::MentionTextView(MentionTextViewOptions options, QWidget *parent)
    : QTextEdit(parent), m_options(std::move(options))
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QFont font = this->font();
    font.setPixelSize(15); // the system font at 15 points, which are pixels here
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, m_options.textColor);
    setPalette(palette);
    // Connected before the highlighter, so the styling has followed a change when the highlighter
    // draws the blocks it touched.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        // The pointer is still null while the highlighter is being constructed. Changes made by
        // setText() and replaceRange() pass `force`, so they restyle a text of any length.
        if (m_highlighter)
            m_highlighter->edited(position, removed, added, m_isProgrammaticChange);
    });
    m_highlighter = new TokenHighlighter(
        document(), MentionStyling{font, m_options.commandColor, m_options.flavor, m_options.leadingCommandLength});
    connect(this, &QTextEdit::textChanged, this, &MentionTextView::handleTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &MentionTextView::handleSelectionChanged);
}

QString MentionTextView::text() const
{
    return TypedText::of(*document());
}

void MentionTextView::setText(const QString &text)
{
    // A host that echoes textEdited() back ends here, so its echo neither moves the caret nor
    // clears the undo history, as setPlainText() would.
    if (this->text() == text)
        return;
    m_isProgrammaticChange = true;
    setPlainText(text);
    setCaret(int(this->text().size()));
    m_lastText = this->text();
    m_isProgrammaticChange = false;
    resetTypingFormat();
    nextTurn(this, [this] { updateMentionTrigger(); });
}

void MentionTextView::setMentionTrigger(std::optional<MentionTriggerState> trigger)
{
    // The id is taken over with the trigger, so later updates of a restored trigger are published
    // under the id the host knows. Nothing is emitted: the change came from the host.
    m_currentMentionID = trigger ? std::optional<QUuid>(trigger->id) : std::nullopt;
    m_trigger = std::move(trigger);
}

void MentionTextView::setPendingMention(std::optional<PendingMentionInsert> pending)
{
    m_pending = pending;
    if (!pending) {
        m_scheduledMentionID.reset();
        return;
    }
    // A host may pass the same request again before its turn comes; it is scheduled once.
    if (m_scheduledMentionID == pending->id)
        return;
    m_scheduledMentionID = pending->id;
    // The request is compared again when its turn comes, so one that was withdrawn or replaced in
    // the meantime inserts nothing.
    nextTurn(this, [this, item = *pending] {
        m_scheduledMentionID.reset();
        if (m_pending == item)
            insertMention(item);
    });
}

void MentionTextView::setFocusedFlag(bool focused)
{
    m_isFocused = focused;
    nextTurn(this, [this] { syncFocusIfNeeded(); });
}

void MentionTextView::setEditable(bool editable)
{
    if (m_isEditable != editable) {
        m_isEditable = editable;
        setReadOnly(!editable);
        // setReadOnly() sets interaction flags of its own, which leave text selectable with the
        // mouse in a read-only box. This call must follow it to turn that off too.
        setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    }
    nextTurn(this, [this] { syncFocusIfNeeded(); });
}

void MentionTextView::handleTextChanged()
{
    if (m_isProgrammaticChange)
        return;
    const QString typed = text();
    if (typed == m_lastText)
        return; // a restyle, not an edit
    // The text is reported before the trigger, so the host already has the text that the trigger's
    // range refers to.
    m_lastText = typed;
    emit textEdited(typed);
    updateMentionTrigger();
}

void MentionTextView::handleSelectionChanged()
{
    if (m_isProgrammaticChange || m_isSettingSelection)
        return;
    // Qt takes the typing format from the text beside the caret, so it is set back after each move
    // of the user's caret.
    resetTypingFormat();
    updateMentionTrigger();
}

QTextCharFormat MentionTextView::baseCharFormat() const
{
    QTextCharFormat base;
    base.setFont(font());
    base.setForeground(m_options.textColor);
    return base;
}

void MentionTextView::resetTypingFormat()
{
    // With a selection, Qt applies the format to the selected text and raises textChanged;
    // handleTextChanged() drops that because the characters are the same.
    setCurrentCharFormat(baseCharFormat());
}

void MentionTextView::updateMentionTrigger()
{
    const QTextCursor cursor = textCursor();
    // The popup's anchor is the caret in a window on screen; a box that was never shown has none.
    // A slash command then gives way to the mention search, and a mention closes.
    const bool hasAnchor = window()->windowHandle() != nullptr;
    auto detected = detectMentionTrigger(text(), cursor.position(), cursor.hasSelection());
    if (detected && detected->kind == MentionTriggerKind::slashCommand && !hasAnchor)
        detected = detectMentionTrigger(text(), cursor.position(), cursor.hasSelection(), false);
    if (!detected) {
        clearMentionTrigger();
        return;
    }
    if (!hasAnchor) {
        LogSink::info(kLogCategory, QStringLiteral("[MentionTextView] Unable to compute cursor position for mention popup."));
        clearMentionTrigger();
        return;
    }
    // The id is made when a trigger opens and kept until clearMentionTrigger(), so the host sees
    // one trigger whose query and range change as the user types.
    if (!m_currentMentionID)
        m_currentMentionID = QUuid::createUuid();
    // cursorRect() is in viewport coordinates, and QRect::bottom() is the last row inside the
    // rectangle: a caret at top 20 and 18 high has bottom 37, so the anchor is at 38.
    const QRect caret = cursorRect(cursor);
    publishTrigger(MentionTriggerState{*m_currentMentionID, detected->kind, detected->query,
                                       QPointF(caret.left(), caret.bottom() + 1), detected->range});
}

void MentionTextView::clearMentionTrigger()
{
    m_currentMentionID.reset();
    publishTrigger(std::nullopt);
}

void MentionTextView::publishTrigger(std::optional<MentionTriggerState> trigger)
{
    // Both edits and caret moves lead here, often for one keystroke; an equal trigger is reported
    // once.
    if (m_trigger == trigger)
        return;
    m_trigger = std::move(trigger);
    emit mentionTriggerChanged(m_trigger);
}

void MentionTextView::insertMention(const PendingMentionInsert &pending)
{
    // Every way out clears the request and tells the host, a failed insertion included, so it does
    // not stay pending. `pending` is the scheduled call's own copy and outlives the reset.
    const auto dropPending = [this] {
        m_pending.reset();
        emit pendingMentionChanged(m_pending);
    };
    const bool logs = m_options.flavor == MentionTokenFlavor::editor;
    if (!m_trigger) {
        if (logs)
            LogSink::info(kLogCategory, QStringLiteral("[MentionTextView] Cannot insert mention: missing trigger state."));
        dropPending();
        return;
    }
    const MentionTextRange range = m_trigger->range;
    // The range was measured when the trigger was published or set by the host, and the text may
    // have become shorter since.
    if (range.location < 0 || range.location + range.length > text().size()) {
        if (logs)
            LogSink::info(kLogCategory, QStringLiteral("[MentionTextView] Cannot insert mention: range out of bounds."));
        dropPending();
        return;
    }
    // The caret goes behind the token: a range at 6 and a token of 7 units put it at 13. Since
    // both steps are silent, m_lastText and textEdited() are handled here, and the trigger is
    // closed explicitly.
    replaceRange(range, pending.token);
    setCaret(range.location + int(pending.token.size()));
    m_lastText = text();
    emit textEdited(m_lastText);
    clearMentionTrigger();
    emit mentionInserted(pending.id);
    dropPending();
    if (window() && m_isEditable)
        setFocus(Qt::OtherFocusReason);
}

bool MentionTextView::deleteMentionToken(bool forward)
{
    // Returns false when the caret or selection calls for no token deletion, and keyPressEvent()
    // then goes on with the key. Otherwise the caret ends where the token began and the trigger is
    // looked up again, as the text around it has changed.
    const QTextCursor cursor = textCursor();
    const MentionTextRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const auto range = mentionTokenDeletionRange(text(), selection, forward, m_options.flavor);
    if (!range)
        return false;
    replaceRange(*range, QString());
    setCaret(range->location);
    m_lastText = text();
    emit textEdited(m_lastText);
    updateMentionTrigger();
    return true;
}

void MentionTextView::replaceRange(MentionTextRange range, const QString &replacement)
{
    // The flag must be up during insertText(), which raises the change signals: it keeps
    // handleTextChanged() quiet and forces the restyle. A cursor of its own leaves the box's
    // selection alone until the caller sets the caret, and replacing the selected range is one
    // undo step.
    m_isProgrammaticChange = true;
    QTextCursor cursor(document());
    cursor.setPosition(range.location);
    cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
    cursor.insertText(replacement, baseCharFormat());
    m_isProgrammaticChange = false;
}

void MentionTextView::setCaret(int position)
{
    // Setting the position also drops any selection. The callers look up or close the trigger
    // themselves, so the caret move must not do it here.
    m_isSettingSelection = true;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(position, 0, int(text().size())));
    setTextCursor(cursor);
    m_isSettingSelection = false;
}

void MentionTextView::keyPressEvent(QKeyEvent *event)
{
    // While the input method is composing, keys belong to it; Return, for example, must not submit
    // the text.
    if (m_hasMarkedText) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const bool canComplete = m_canTabComplete && m_canTabComplete();
    const MentionKeyAction action = mentionKeyAction(event->key(), event->modifiers(), m_trigger.has_value(),
                                                     canComplete, m_submitEnabled && m_isEditable);
    switch (action.kind) {
    case MentionKeyActionKind::navigate:
        emit navigateSelection(action.navigation);
        return;
    case MentionKeyActionKind::swallow:
        return;
    case MentionKeyActionKind::complete:
        emit tabCompleteSingleMatch();
        return;
    case MentionKeyActionKind::submit:
        emit submitRequested();
        return;
    case MentionKeyActionKind::standard:
        break;
    }
    // Combinations such as deleting a word are left to QTextEdit. Shift is not in the mask, so
    // Shift+Backspace still removes a whole token.
    const bool plainKey = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plainKey && m_isEditable && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
        deleteMentionToken(event->key() == Qt::Key_Delete))
        return;
    if (m_isEditable && TypedText::isShiftReturn(*event)) {
        // QTextEdit's own Shift+Return would insert a line separator; a newline starts a new block
        // instead.
        insertPlainText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MentionTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Updated before the base call: a committing event has no preedit text, so composition already
    // counts as over when the committed text is inserted.
    m_hasMarkedText = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

bool MentionTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void MentionTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || !m_isEditable)
        return;
    // No flag is set, so a paste or drop is reported through handleTextChanged() like typing.
    textCursor().insertText(source->text(), baseCharFormat());
    ensureCursorVisible();
}

void MentionTextView::mousePressEvent(QMouseEvent *event)
{
    // Set before the base call, so a focus loss during the press already counts as part of the
    // gesture.
    m_isInSelectionGesture = true;
    QTextEdit::mousePressEvent(event);
}

void MentionTextView::mouseReleaseEvent(QMouseEvent *event)
{
    // The gesture ends after the base class has handled the release. Focus lost on the way is then
    // taken back if the flag still asks for it; otherwise the loss that focusOutEvent() held is
    // scheduled.
    QTextEdit::mouseReleaseEvent(event);
    m_isInSelectionGesture = false;
    if (!restoreFocusAfterSelectionGestureIfNeeded() && m_pendingFocusLossToken)
        scheduleFocusLossCommit(m_pendingFocusLossToken);
}

void MentionTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    // Focus that returns before a loss is committed cancels it, so the host hears of neither.
    m_pendingFocusLossToken.reset();
    setFocusFlag(true);
}

void MentionTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    if (m_isInSelectionGesture)
        m_pendingFocusLossToken = QUuid::createUuid(); // held until the gesture ends
    else
        scheduleFocusLossCommit(std::nullopt);
}

bool MentionTextView::isFirstResponder() const
{
    // Its window's focused field, whether or not that window is in front: a window going behind
    // another, or a menu opening over it, is no focus loss of the box.
    return window()->focusWidget() == this;
}

void MentionTextView::syncFocusIfNeeded()
{
    if (!window())
        return;
    if (!m_isFocused) {
        if (isFirstResponder())
            clearFocus();
        return;
    }
    // While a loss waits for its commit, m_isFocused is still true; taking focus now would pull it
    // back from the field the user moved to.
    if (!m_isEditable || m_pendingFocusLossToken || isFirstResponder())
        return;
    setFocus(Qt::OtherFocusReason);
}

void MentionTextView::scheduleFocusLossCommit(std::optional<QUuid> expectedToken)
{
    QUuid token;
    // Without a token this is a new loss, which replaces any that is waiting; with one, a held
    // loss goes on only if it is still the current one.
    if (!expectedToken) {
        token = QUuid::createUuid();
        m_pendingFocusLossToken = token;
    } else {
        if (m_pendingFocusLossToken != expectedToken)
            return;
        token = *expectedToken;
    }
    nextTurn(this, [this, token] { commitFocusLossIfStillValid(token); });
}

void MentionTextView::commitFocusLossIfStillValid(const QUuid &token)
{
    // A newer loss or a return of focus has changed the token, which makes this commit void.
    if (m_pendingFocusLossToken != token)
        return;
    if (!isVisible())
        setFocusFlag(false);
    else if (m_isInSelectionGesture) {
        // still selecting: the loss is dropped and the gesture's end restores focus if needed
    } else if (!isFirstResponder())
        setFocusFlag(false);
    // Compared again because focusedChanged() may have led the host to cause another loss, whose
    // token must stay.
    if (m_pendingFocusLossToken == token)
        m_pendingFocusLossToken.reset();
}

bool MentionTextView::restoreFocusAfterSelectionGestureIfNeeded()
{
    // Returns true only when focus was requested here; the caller then has no loss left to commit.
    if (!m_isFocused || !m_isEditable || !isVisible() || isFirstResponder())
        return false;
    m_pendingFocusLossToken.reset();
    setFocus(Qt::OtherFocusReason);
    return true;
}

void MentionTextView::setFocusFlag(bool focused)
{
    // Changes that merely carry out setFocusedFlag() find the flag already set and are not
    // reported back.
    if (m_isFocused == focused)
        return;
    m_isFocused = focused;
    emit focusedChanged(focused);
}

void MentionTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // setFont() in the constructor can arrive here before the highlighter exists.
    if (event->type() == QEvent::FontChange && m_highlighter)
        m_highlighter->setBaseFont(font());
}

} // namespace quorvel
