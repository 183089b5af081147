#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quorvel::Color {

// A colour written as 3 or 6 hexadecimal digits, as segments store their text and background
// colours: blanks trimmed, then any number of "#" trimmed from both ends; opaque sRGB. None for
// any other length (eight digits with alpha too) or a character that is not a digit. Not the
// workspace's parseHexColor, whose rules differ ("##ff8800#" reads here).
std::optional<QColor> fromHex(const QString &text);

} // namespace quorvel::Color
