/*
 * Supplies the picker's accent colours, fonts, symbols and labels as free functions that keep no
 * state of their own. Symbols and labels both take their font from pickerFont, so a change to its
 * rounding affects them alike.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"

#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <cmath>

namespace quorvel::PickerPainting {

QColor cyan(double opacity) { return QColor::fromRgbF(0.39f, 0.82f, 1.0f, float(opacity)); }
QColor purple(double opacity) { return QColor::fromRgbF(0.75f, 0.35f, 0.95f, float(opacity)); }
QColor green(double opacity) { return QColor::fromRgbF(0.19f, 0.82f, 0.35f, float(opacity)); }
QColor red(double opacity) { return QColor::fromRgbF(1.0f, 0.27f, 0.23f, float(opacity)); }

QFont pickerFont(double pointSize, QFont::Weight weight)
{
    QFont font;
    // QFont takes whole pixel sizes above zero: 12.5 becomes 13, and 0.3 rounds to 0 and is raised
    // to 1.
    font.setPixelSize(std::max(1, int(std::lround(pointSize))));
    font.setWeight(weight);
    return font;
}

QString glyph(const QString &symbolName) { return symbolGlyph(symbolName); }

void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbolName, double pointSize, const QColor &color,
                QFont::Weight weight)
{
    painter.save();
    painter.setPen(color);
    painter.setFont(pickerFont(pointSize, weight));
    painter.drawText(rect, Qt::AlignCenter, glyph(symbolName));
    painter.restore();
}

// The last value given to paintSpinner is a ninth of the shorter side, but at least 1.5: a side of
// 18 gives 2, a side of 12 gives 1.5 instead of 1.33.
void drawSpinner(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // The platform's turning spinner; the widget drawing it keeps its frames coming.
    paintSpinner(painter, rect, color, std::max(1.5, std::min(rect.width(), rect.height()) / 9));
}

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    // Only the text role changes; the label's other palette colours are kept.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel *pickerLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel's default format detects rich text, so a name containing tags would be rendered as
    // markup instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(pickerFont(pointSize, weight));
    setLabelColor(label, color);
    return label;
}

} // namespace quorvel::PickerPainting
