/*
 * Puts a symbol and a text into one plain-text label and paints the plate behind it. The
 * constructor and setNote() both build the shown string through symbolTitle(), which other code
 * can also call for titles.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

InspectorSymbolNote::InspectorSymbolNote(const QString &symbolName, const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_symbolName(symbolName)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QFont callout = font();
    callout.setPixelSize(int(12));
    setFont(callout);
    // The colour is written into the style sheet once, here, so a later change of the system
    // colour does not reach an existing note.
    const QColor ink = SystemColors::secondaryText();
    setStyleSheet(QStringLiteral("QLabel { background: transparent; padding: 8px 12px;"
                                 " color: rgba(%1,%2,%3,%4); }")
                      .arg(ink.red())
                      .arg(ink.green())
                      .arg(ink.blue())
                      .arg(ink.alpha()));
    setNote(text);
}

void InspectorSymbolNote::paintEvent(QPaintEvent *event)
{
    // The plate's corners are continuous ones, which a style sheet's radius cannot draw.
    {
        // This inner block ends the painter before QLabel opens its own on the same widget; two
        // painters may not be active on it at once.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), QColor(255, 255, 255, 10));
    }
    QLabel::paintEvent(event);
}

void InspectorSymbolNote::setNote(const QString &text)
{
    m_note = text;
    setText(symbolTitle(m_symbolName, text));
}

QString symbolTitle(const QString &symbolName, const QString &title)
{
    return symbolGlyph(symbolName) + QStringLiteral("  ") + title;
}

} // namespace quorvel
