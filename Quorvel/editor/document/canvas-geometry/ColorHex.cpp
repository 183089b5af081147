#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvel::Color {

namespace {

int hexDigit(QChar character)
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

// FFmpeg knows the SVG colour names but these spellings.
bool ffmpegKnowsName(QStringView name)
{
    static const QStringList unknown = {QStringLiteral("darkgrey"),  QStringLiteral("darkslategrey"),  QStringLiteral("dimgrey"),
                                        QStringLiteral("grey"),      QStringLiteral("lightgray"),      QStringLiteral("lightslategrey"),
                                        QStringLiteral("slategrey"), QStringLiteral("transparent")};
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; })
           && QColor::isValidColorName(name) && !unknown.contains(name.toString().toLower());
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
            const int next = hexDigit(digit);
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

std::optional<QColor> fromFFmpegText(const QString &text)
{
    if (auto colour = fromHex(text))
        return colour;
    const QStringView trimmed = QStringView(text).trimmed();
    const qsizetype at = trimmed.indexOf(u'@');
    const QStringView base = at < 0 ? trimmed : trimmed.left(at);
    std::optional<QColor> colour;
    if (base.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && (base.size() == 8 || base.size() == 10))
        colour = fromHex(base.mid(2).toString());
    else if (ffmpegKnowsName(base))
        colour = QColor::fromString(base);
    else if (at >= 0)
        colour = fromHex(base.toString());
    if (!colour || at < 0)
        return colour;
    const std::optional<int> opacity = opacityText(trimmed.mid(at + 1));
    if (!opacity)
        return std::nullopt;
    colour->setAlpha(*opacity);
    return colour;
}

std::optional<QColor> fromHex(const QString &text)
{
    QStringView digits = QStringView(text).trimmed();
    while (digits.startsWith(u'#'))
        digits = digits.mid(1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    const qsizetype count = digits.size();
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    int values[8] = {};
    for (qsizetype i = 0; i < count; ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0)
            return std::nullopt;
    }
    const auto component = [&](int index) {
        return count == 3 ? values[index] * 17 : values[2 * index] * 16 + values[2 * index + 1];
    };
    return QColor(component(0), component(1), component(2), count == 8 ? component(3) : 255);
}

} // namespace quorvel::Color
