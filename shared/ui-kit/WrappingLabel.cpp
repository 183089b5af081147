/*
 * Replaces QLabel's text drawing with a QTextDocument that can also break inside a long word.
 * Measuring, painting and link lookup share that one document, m_document, which is brought up to
 * date only when needed. They reach it through laidOut(), since the previous caller may have left
 * it at another width.
 */
#include "shared/ui-kit/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel {

namespace {

// The width a label asks for when nothing constrains it: its whole text on one line, up to
// about 80 characters, as a wrapping label does.
constexpr int kPreferredCharacters = 80;

} // namespace

WrappingLabel::WrappingLabel(const QString &text, Qt::TextFormat format, QWidget *parent) : QLabel(parent)
{
    setTextFormat(format);
    setWordWrap(true);
    setText(text);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);
    // The document's default margin would otherwise add to every measured height and shift the
    // text off textArea().
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    m_document.setDefaultFont(font());
    syncDocument();
    // Lets move events arrive with no button held, which the link cursor depends on.
    setMouseTracking(true);
}

// Compares with the text last loaded, so repeated calls cost no new layout. Formats other than
// Qt::RichText load as plain text, with any markup shown as typed.
void WrappingLabel::syncDocument() const
{
    const QString current = text();
    if (current == m_documentText)
        return;
    m_documentText = current;
    if (textFormat() == Qt::RichText)
        m_document.setHtml(current);
    else
        m_document.setPlainText(current);
}

QRect WrappingLabel::textArea() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QTextDocument &WrappingLabel::laidOut(qreal width) const
{
    syncDocument();
    // A negative text width means no wrapping to QTextDocument. A label 10 wide with 20 of margins
    // would ask for -10, and gets 1 instead.
    width = std::max<qreal>(width, 1);
    if (m_document.textWidth() != width)
        m_document.setTextWidth(width);
    return m_document;
}

// Has to match what textArea() takes off: contents margins of 4 and a margin() of 2 make 4 + 4 + 2
// * 2 = 12 in each direction.
QSize WrappingLabel::chrome() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right() + 2 * margin(), margins.top() + margins.bottom() + 2 * margin()};
}

int WrappingLabel::heightForWidth(int width) const
{
    const QSize around = chrome();
    return int(std::ceil(laidOut(width - around.width()).size().height())) + around.height();
}

QSize WrappingLabel::sizeHint() const
{
    syncDocument();
    // Lifts the wrapping so that idealWidth() gives the longest line. With an average character of
    // 7 the cap is 560: an ideal of 900 becomes 560 and one of 200 stays. heightForWidth() then
    // sets a real width again.
    m_document.setTextWidth(-1);
    const int ideal = int(std::ceil(m_document.idealWidth()));
    const int width = std::min(ideal, fontMetrics().averageCharWidth() * kPreferredCharacters) + chrome().width();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width holds the text, one character a line at worst; the height follows the width the
    // layout gives.
    return QSize(fontMetrics().averageCharWidth(), fontMetrics().height()) + chrome();
}

void WrappingLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // The document holds its own font and does not follow the widget's; the changed height
        // then has to reach the layout.
        m_document.setDefaultFont(font());
        updateGeometry();
    }
    QLabel::changeEvent(event);
}

void WrappingLabel::paintEvent(QPaintEvent *event)
{
    // The frame and a style sheet's box, then the text in place of the label's own.
    QFrame::paintEvent(event);
    const QRect area = textArea();
    QTextDocument &document = laidOut(area.width());
    QPainter painter(this);
    painter.translate(area.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws in the Text colour, whereas a label's colour is that of its
    // foreground role.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, area.width(), area.height());
    painter.setClipRect(context.clip);
    document.documentLayout()->draw(&painter, context);
}

QString WrappingLabel::anchorAt(const QPoint &position) const
{
    if (textFormat() != Qt::RichText)
        return {};
    const QRect area = textArea();
    // Uses the same width and origin as paintEvent(), so a point finds the link drawn under it.
    return laidOut(area.width()).documentLayout()->anchorAt(QPointF(position - area.topLeft()));
}

void WrappingLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (anchorAt(event->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    // Passed on even over a link, so the parent still sees the movement.
    event->ignore();
}

void WrappingLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    if (m_pressedAnchor.isEmpty())
        event->ignore();
}

void WrappingLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared on any release, before the signal goes out, so a press counts once. Pressing on one
    // link and releasing on another emits nothing.
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    // A link opens when the press and the release fall on it.
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() && anchorAt(event->position().toPoint()) == pressed)
        emit linkActivated(pressed);
    else
        event->ignore();
}

} // namespace quorvel
