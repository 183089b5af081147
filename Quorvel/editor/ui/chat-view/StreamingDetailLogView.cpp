/*
 * Shows a short tail of what the agent is doing in one plain-text label. Thought and status label
 * come from the stream state, the reply text from the owner; a change to any of them runs refresh,
 * which composes the whole text anew.
 */
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"

#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString workingText = QStringLiteral("Working...");

} // namespace

StreamingDetailLogView::StreamingDetailLogView(ChatStreamState *streamState, QString messageText, QWidget *parent)
    : QWidget(parent), m_streamState(streamState), m_messageText(std::move(messageText)), m_text(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_text);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(textStylePixelSize(TextStyle::caption));
    m_text->setFont(font);
    m_text->setTextFormat(Qt::PlainText); // verbatim: Markdown and markup are shown as typed
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryText());
    m_text->setPalette(palette);
    // The state may be null; the log then shows the message text alone, or the working text.
    if (m_streamState) {
        connect(m_streamState, &ChatStreamState::streamingThoughtChanged, this, &StreamingDetailLogView::refresh);
        connect(m_streamState, &ChatStreamState::streamingLabelChanged, this, &StreamingDetailLogView::refresh);
    }
    refresh();
}

// Empty lines go before the count, so they use up none of the four places: of six filled lines a
// to f, the last four, c to f, remain.
QString StreamingDetailLogView::removingBlankLines(const QString &text)
{
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > maximumLines)
        lines = lines.mid(lines.size() - maximumLines);
    return lines.join(u'\n');
}

// The order matters because the cut keeps the end: the status comes last and so survives, while
// the thought is the first to lose lines.
QString StreamingDetailLogView::logText(const QString &thought, const QString &messageText, const QString &label)
{
    QStringList pieces;
    if (!thought.isEmpty())
        pieces << thought;
    if (!messageText.isEmpty())
        pieces << messageText;
    if (!label.isEmpty()) {
        // Both sides are trimmed before they are compared, so "  Reading clips " is left out after
        // a reply whose last line is "Reading clips". A label of blanks alone trims to nothing and
        // adds no line.
        const QString status = label.trimmed();
        const QString lastLine = pieces.isEmpty() ? QString() : pieces.last().split(u'\n').last().trimmed();
        if (!status.isEmpty() && status != lastLine)
            pieces << status;
    }
    return removingBlankLines(pieces.join(u'\n'));
}

void StreamingDetailLogView::setMessageText(const QString &messageText)
{
    m_messageText = messageText;
    refresh();
}

// Returns the label's text, so it gives the working text when there is nothing to log.
QString StreamingDetailLogView::shownText() const
{
    return m_text->text();
}

void StreamingDetailLogView::refresh()
{
    // The guarded pointer turns null when the stream state is destroyed, so a later refresh uses
    // empty strings instead of reading a dead object.
    const QString thought = m_streamState ? m_streamState->values().streamingThought : QString();
    const QString label = m_streamState ? m_streamState->values().streamingLabel : QString();
    const QString text = logText(thought, m_messageText, label);
    m_text->setText(text.isEmpty() ? workingText : text);
}

} // namespace quorvel
