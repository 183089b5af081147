#pragma once

// The platform's named colours in the dark appearance the editor draws in. Linux has no system
// palette of these names; these are the values the desktop shows for them.

#include <QColor>

namespace quorvel::SystemColors {

inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

inline QColor accent() { return QColor(10, 132, 255); }
inline QColor gray() { return QColor(142, 142, 147); }
inline QColor red() { return QColor(255, 69, 58); }
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor yellow() { return QColor(255, 214, 10); }
inline QColor green() { return QColor(48, 209, 88); }
inline QColor blue() { return QColor(10, 132, 255); }
inline QColor pink() { return QColor(255, 55, 95); }
inline QColor purple() { return QColor(191, 90, 242); }
// The background of selected content (a selection rectangle, a selected row) in a focused window.
inline QColor selectedContentBackground() { return QColor(0, 88, 208); }
// The label styles: primary, secondary and tertiary text.
inline QColor primaryText() { return QColor(255, 255, 255, 217); }
inline QColor secondaryText() { return QColor(235, 235, 245, 153); }
inline QColor tertiaryText() { return QColor(235, 235, 245, 77); }
inline QColor separator() { return QColor(255, 255, 255, 26); }
inline QColor windowBackground() { return QColor(30, 30, 30); }
// The face of a selected control: a hovered or chosen row of a list.
inline QColor selectedControl() { return QColor(63, 99, 139); }

} // namespace quorvel::SystemColors
