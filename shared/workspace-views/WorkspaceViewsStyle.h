#pragma once

// The few looks the workspace views share: a label in a text style or a size, weight and colour,
// in the platform's named label colours.

#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace quorvel::WorkspaceViewsStyle {

inline QColor primary() { return SystemColors::primaryText(); }
inline QColor secondary() { return SystemColors::secondaryText(); }
inline QColor accent() { return SystemColors::accent(); }

inline QLabel *styled(QLabel *label, double pixelSize, QFont::Weight weight, const QColor &color)
{
    QFont font = label->font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

inline QLabel *label(const QString &text, double pixelSize, QFont::Weight weight, const QColor &color)
{
    return styled(new QLabel(text), pixelSize, weight, color);
}

// A name or a path that keeps to one line, a long one ending in "…".
inline QLabel *oneLineLabel(const QString &text, double pixelSize, QFont::Weight weight, const QColor &color)
{
    return styled(new LineCappedLabel(text, 1), pixelSize, weight, color);
}

// A text in one of the platform's text styles, at the style's pixel size and weight.
inline QLabel *label(const QString &text, TextStyle style, const QColor &color)
{
    const QFont font = textStyleFont(QFont(), style);
    return label(text, font.pixelSize(), QFont::Weight(font.weight()), color);
}

inline QLabel *oneLineLabel(const QString &text, TextStyle style, const QColor &color)
{
    const QFont font = textStyleFont(QFont(), style);
    return oneLineLabel(text, font.pixelSize(), QFont::Weight(font.weight()), color);
}

} // namespace quorvel::WorkspaceViewsStyle
