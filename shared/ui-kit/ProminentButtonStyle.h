#pragma once

// The platform's bordered prominent push button drawn on Qt's push button: its label in white
// on the accent, a darker accent while pressed, both faded while disabled.

#include "shared/ui-kit/SystemColors.h"

#include <QColor>
#include <QString>

#include <optional>

namespace quorvel {

// The style sheet of a bordered prominent button; `outline` rings it 2 points wide, rounded by 8,
// for a button that asks to be pressed. `tint` replaces the accent (a red recording button).
inline QString borderedProminentStyleSheet(const std::optional<QColor> &outline = std::nullopt,
                                           const QColor &tint = SystemColors::accent())
{
    const auto text = [](const QColor &colour) { return colour.name(QColor::HexArgb); };
    const QColor accent = tint;
    const QString border = outline ? QStringLiteral("2px solid %1; border-radius: 8px").arg(text(*outline))
                                   : QStringLiteral("none; border-radius: 5px");
    return QStringLiteral("QPushButton { background: %1; color: %2; border: %3; padding: 3px 10px; }"
                          " QPushButton:pressed { background: %4; }"
                          " QPushButton:disabled { background: %5; color: %6; }")
        .arg(text(accent), text(Qt::white), border, text(accent.darker(120)), text(SystemColors::withOpacity(accent, 0.4)),
             text(SystemColors::withOpacity(Qt::white, 0.5)));
}

} // namespace quorvel
