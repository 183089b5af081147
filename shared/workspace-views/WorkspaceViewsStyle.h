#pragma once

// The few looks the workspace views share: a label in a size, weight and colour.

#include "shared/ui-kit/Theme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace quorvel::WorkspaceViewsStyle {

inline QColor primary() { return Theme::color(Theme::Colors::textPrimary); }
inline QColor secondary() { return Theme::color(Theme::Colors::textTertiary); }
inline QColor accent() { return Theme::color(Theme::Colors::accent); }

inline QLabel *label(const QString &text, double pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel(text);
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

} // namespace quorvel::WorkspaceViewsStyle
