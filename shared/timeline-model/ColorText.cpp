#include "shared/timeline-model/ColorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvel::Color {

namespace {

int hexDigitValue(QChar character)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "#" or nothing, then 3, 6 or 8 hexadecimal digits and nothing else.
std::optional<QColor> hexColour(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    if (text.size() != 3 && text.size() != 6 && text.size() != 8)
        return std::nullopt;
    quint32 value = 0;
    for (const QChar character : text) {
        const int digit = hexDigitValue(character);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | quint32(digit);
        if (text.size() == 3)
            value = (value << 4) | quint32(digit);
    }
    const quint32 rgba = text.size() == 8 ? value : (value << 8) | 0xff;
    return QColor(int((rgba >> 24) & 0xff), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
}

// FFmpeg knows the SVG colour names but these spellings, and gives two of them values of its own.
std::optional<QColor> namedColour(QStringView name)
{
    static const QStringList unknown = {QStringLiteral("darkgrey"),  QStringLiteral("darkslategrey"),  QStringLiteral("dimgrey"),
                                        QStringLiteral("grey"),      QStringLiteral("lightgray"),      QStringLiteral("lightslategrey"),
                                        QStringLiteral("slategrey"), QStringLiteral("transparent")};
    const bool letters = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; });
    const QString lower = name.toString().toLower();
    if (!letters || !QColor::isValidColorName(name) || unknown.contains(lower))
        return std::nullopt;
    if (lower == QLatin1String("mediumpurple"))
        return QColor(0x93, 0x70, 0xd8);
    if (lower == QLatin1String("palevioletred"))
        return QColor(0xd8, 0x70, 0x93);
    return QColor::fromString(name);
}

// FFmpeg's own rule: "0x" (that letter case) and hexadecimal digits alone, up to 0xff; else a
// C decimal number from 0 to 1, blanks before it allowed. Signs, blanks or a second prefix after
// the "0x" are refused, as ffmpeg refuses them ("red@0x-4").
std::optional<int> opacityText(QStringView text)
{
    if (text.startsWith(QLatin1String("0x"))) {
        const QStringView digits = text.mid(2);
        int value = 0;
        for (const QChar digit : digits) {
            const int next = hexDigitValue(digit);
            if (next < 0)
                return std::nullopt;
            value = value * 16 + next;
            if (value > 255)
                return std::nullopt;
        }
        return digits.isEmpty() ? std::nullopt : std::optional(value);
    }
    QByteArray number = text.toLatin1().trimmed();
    if (number.startsWith('+'))
        number.remove(0, 1);
    double value = 0;
    const char *const end = number.constData() + number.size();
    const auto [stop, error] = std::from_chars(number.constData(), end, value); // never the locale's
    if (number.isEmpty() || error != std::errc() || stop != end || !(value >= 0 && value <= 1))
        return std::nullopt;
    return int(std::lround(value * 255));
}

} // namespace

std::optional<QColor> fromText(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    const qsizetype at = trimmed.indexOf(u'@');
    const QStringView base = at < 0 ? QStringView(trimmed) : QStringView(trimmed).left(at);
    std::optional<QColor> colour = hexColour(base);
    if (!colour)
        colour = namedColour(base);
    if (!colour || at < 0)
        return colour;
    const std::optional<int> opacity = opacityText(QStringView(trimmed).mid(at + 1));
    if (!opacity)
        return std::nullopt;
    colour->setAlpha(*opacity);
    return colour;
}

} // namespace quorvel::Color
