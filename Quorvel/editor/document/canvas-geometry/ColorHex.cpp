/*
 * Reads colours from text in two forms: plain hexadecimal with 3 or 6 digits, and what FFmpeg
 * accepts, a name or hexadecimal number with an optional opacity after "@". fromFFmpegText tries
 * fromHex first and turns to the FFmpeg rules only when that fails. Both ways get their numbers
 * from unsignedHexNumber, which reads digit by digit through hexDigitValue. Text that cannot be
 * read gives no value, never a default colour.
 */
#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

#include "platform/foundation/TextUtilities.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel::Color {

// Only ASCII digits count; other Unicode digits, such as the fullwidth ones, give -1.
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

std::optional<quint64> unsignedHexNumber(QStringView text)
{
    // One leading plus is accepted here, so a caller that must refuse it has to test for it before
    // calling.
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar character : text) {
        const int digit = hexDigitValue(character);
        // Shifting a larger value would push its top four bits out. Sixteen significant digits fit
        // and a seventeenth is refused, while leading zeros cost nothing.
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    return value;
}

namespace {

// FFmpeg knows the SVG colour names but these spellings.
bool ffmpegKnowsName(QStringView name)
{
    static const QStringList unknown = {QStringLiteral("darkgrey"),  QStringLiteral("darkslategrey"),  QStringLiteral("dimgrey"),
                                        QStringLiteral("grey"),      QStringLiteral("lightgray"),      QStringLiteral("lightslategrey"),
                                        QStringLiteral("slategrey"), QStringLiteral("transparent")};
    // The letters-only test matters because Qt also takes "#" forms as valid colour names, and
    // those must go through the hexadecimal path.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; })
           && QColor::isValidColorName(name) && !unknown.contains(name.toString().toLower());
}

// FFmpeg's hexadecimal colour: "#", "0x" or nothing, then 6 digits or 8 with the opacity last.
std::optional<QColor> ffmpegHexColour(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    // The plus is refused here because "+12345" has six characters and unsignedHexNumber would
    // accept it.
    if ((text.size() != 6 && text.size() != 8) || text.startsWith(u'+'))
        return std::nullopt;
    const std::optional<quint64> value = unsignedHexNumber(text);
    if (!value)
        return std::nullopt;
    // Six digits get an opaque last byte so both lengths unpack alike: "336699" becomes
    // 0x336699ff, while "33669980" keeps its opacity of 128.
    const quint64 rgba = text.size() == 6 ? (*value << 8) | 0xff : *value;
    return QColor(int((rgba >> 24) & 0xff), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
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
            // Tested after each digit, so value never exceeds 4095 and cannot overflow however
            // long the text is; "0x00ff" still gives 255.
            if (value > 255)
                return std::nullopt;
        }
        return digits.isEmpty() ? std::nullopt : std::optional(value);
    }
    QByteArray number = text.toLatin1().trimmed();
    // std::from_chars takes neither leading blanks nor a plus sign, so both are removed first.
    if (number.startsWith('+'))
        number.remove(0, 1);
    double value = 0;
    const char *const end = number.constData() + number.size();
    const auto [stop, error] = std::from_chars(number.constData(), end, value); // never the locale's
    // stop must reach the end, which refuses trailing characters such as a percent sign; the
    // negated range also refuses NaN, which from_chars can parse.
    if (number.isEmpty() || error != std::errc() || stop != end || !(value >= 0 && value <= 1))
        return std::nullopt;
    // Halves round up: 0.5 gives 127.5 and so 128.
    return int(std::lround(value * 255));
}

} // namespace

std::optional<QColor> fromFFmpegText(const QString &text)
{
    // This comes first because three-digit forms such as "#fa0" are read only by fromHex;
    // ffmpegHexColour wants 6 or 8 digits.
    if (auto colour = fromHex(text))
        return colour;
    const QStringView trimmed = QStringView(text).trimmed();
    const qsizetype at = trimmed.indexOf(u'@');
    const QStringView base = at < 0 ? trimmed : trimmed.left(at);
    std::optional<QColor> colour = ffmpegKnowsName(base) ? std::optional(QColor::fromString(base)) : ffmpegHexColour(base);
    if (!colour || at < 0)
        return colour;
    const std::optional<int> opacity = opacityText(trimmed.mid(at + 1));
    // An unreadable opacity refuses the whole colour instead of falling back to opaque.
    if (!opacity)
        return std::nullopt;
    // The opacity after "@" replaces the one that an 8-digit base brought along.
    colour->setAlpha(*opacity);
    return colour;
}

std::optional<QColor> fromHex(const QString &text)
{
    QString digits = Text::trimmingCharacter(Text::trimmingWhitespaceAndNewlines(text), QLatin1Char('#'));
    // Characters as a reader sees them: "e" and a combining accent are one, and no digit.
    const qsizetype count = Text::graphemeCount(digits);
    // Three visible characters must also be three UTF-16 units, since the loop doubles unit by
    // unit: "fa0" becomes "ffaa00".
    if (count == 3 && digits.size() == 3) {
        QString doubled;
        for (const QChar character : digits)
            doubled += QString(2, character);
        digits = doubled;
    } else if (count != 6) {
        return std::nullopt;
    }
    // Six visible characters may still hold letters that are no digits or combining marks; those
    // are refused here.
    const std::optional<quint64> value = unsignedHexNumber(digits);
    if (!value)
        return std::nullopt;
    return QColor::fromRgbF(float(((*value >> 16) & 0xff) / 255.0), float(((*value >> 8) & 0xff) / 255.0),
                            float((*value & 0xff) / 255.0), 1.0f);
}

} // namespace quorvel::Color
