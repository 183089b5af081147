#pragma once

// The picker's drawing vocabulary: it is drawn for a dark backdrop, with white at low opacity
// for surfaces and outlines and the platform's cyan, purple, green and red for accents.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace quorvel::PickerPainting {

inline QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
inline QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
QColor cyan(double opacity = 1);
QColor purple(double opacity = 1);
QColor green(double opacity = 1);
QColor red(double opacity = 1);

// The system font at `pointSize` points (pixels on this desktop), in a weight.
QFont pickerFont(double pointSize, QFont::Weight weight = QFont::Normal);
// The glyph drawn for a system symbol name.
QString glyph(const QString &symbolName);
// A symbol centred in `rect`.
void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbolName, double pointSize, const QColor &color,
                QFont::Weight weight = QFont::DemiBold);
// An indeterminate spinner's ring in `rect` (three quarters of a circle).
void drawSpinner(QPainter &painter, const QRectF &rect, const QColor &color);
// A plain-text label in the picker's look.
QLabel *pickerLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                    QWidget *parent = nullptr);
void setLabelColor(QLabel *label, const QColor &color);

} // namespace quorvel::PickerPainting
