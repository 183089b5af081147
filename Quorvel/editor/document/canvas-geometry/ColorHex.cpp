#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::Color {

namespace {

// The standard unsigned reader: an optional leading "+", then base-16 digits, at least one.
std::optional<quint64> readHexNumber(QStringView digits)
{
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar character : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(character.toLower());
        if (digit < 0 || character.unicode() > 0x7f)
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    return value;
}

} // namespace

std::optional<QColor> fromHex(const QString &text)
{
    QString digits = Text::trimmingCharacter(Text::trimmingWhitespaceAndNewlines(text), QLatin1Char('#'));
    const qsizetype count = Text::graphemeCount(digits);
    if (count == 3 && digits.size() == 3) {
        QString doubled;
        for (const QChar character : digits)
            doubled += QString(2, character);
        digits = doubled;
    } else if (count != 6) {
        return std::nullopt;
    }
    const std::optional<quint64> value = readHexNumber(digits);
    if (!value)
        return std::nullopt;
    return QColor::fromRgbF(float(((*value >> 16) & 0xff) / 255.0), float(((*value >> 8) & 0xff) / 255.0),
                            float((*value & 0xff) / 255.0), 1.0f);
}

} // namespace quorvel::Color
