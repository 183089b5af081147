/*
 * Draws a text whose leading registered slash command, if it has one, is coloured and semi-bold.
 * The constructor fills a QTextDocument once; painting wraps it at the widget's width, and the
 * size methods measure clones of it so that layout queries leave the drawn document alone.
 */
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"

#include "shared/workspace/SlashCommandRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>

#include <cmath>
#include <memory>

namespace quorvel {

std::optional<RegisteredSlashCommandParts> registeredSlashCommandParts(const QString &text)
{
    const auto prefix = SlashCommandRegistry::registeredCommandPrefix(text);
    // A text without a registered command in front gives no parts, and the constructor then
    // inserts it whole in the plain format.
    if (!prefix)
        return std::nullopt;
    return RegisteredSlashCommandParts{prefix->first, prefix->second};
}

RegisteredSlashCommandText::RegisteredSlashCommandText(const QString &text, const QColor &commandColor,
                                                       const QColor &textColor, double pointSize, QWidget *parent)
    : QWidget(parent)
{
    QFont base = font();
    base.setPixelSize(qRound(pointSize));
    m_document.setDefaultFont(base);
    m_document.setDocumentMargin(0);
    QTextCharFormat plain;
    plain.setForeground(textColor);
    QTextCursor cursor(&m_document);
    if (const auto parts = registeredSlashCommandParts(text)) {
        // Copied from the plain format, so the command differs only in colour and weight. The
        // cursor moves along with each insertion, which puts the rest right behind the command.
        QTextCharFormat command = plain;
        command.setForeground(commandColor);
        command.setFontWeight(QFont::DemiBold);
        cursor.insertText(parts->command, command);
        cursor.insertText(parts->rest, plain);
    } else {
        cursor.insertText(text, plain);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int RegisteredSlashCommandText::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> measured(m_document.clone());
    // A negative text width would mean no wrapping in Qt, so the width is held at 1 or more. The
    // height is rounded up to keep the last line whole: 35.2 gives 36.
    measured->setTextWidth(qMax(1, width));
    return int(std::ceil(measured->size().height()));
}

QSize RegisteredSlashCommandText::sizeHint() const
{
    std::unique_ptr<QTextDocument> measured(m_document.clone());
    // With wrapping off, the ideal width is that of the longest line. Rounding it up keeps that
    // line from wrapping when the widget gets exactly this width.
    measured->setTextWidth(-1);
    const int ideal = int(std::ceil(measured->idealWidth()));
    return QSize(ideal, heightForWidth(ideal));
}

// Narrow widths only wrap more: the height that goes with a width comes from heightForWidth.
QSize RegisteredSlashCommandText::minimumSizeHint() const { return QSize(1, sizeHint().height()); }

void RegisteredSlashCommandText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_document.setTextWidth(width());
}

void RegisteredSlashCommandText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before drawing so that the lines break at the widget's present width. The formats carry
    // their own colours, so the default paint context is enough.
    m_document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    m_document.documentLayout()->draw(&painter, context);
}

} // namespace quorvel
