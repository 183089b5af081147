#include "platform/foundation/NumberParsing.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace quorvel {

namespace {

// One C locale object for the process; strtod_l reads with it whatever setlocale says.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<double> parseCLocaleDouble(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // strtod would skip leading white space; the texts we read must not have any.
    const QChar first = text.front();
    if (first.isSpace() || first == QLatin1Char('\0'))
        return std::nullopt;
    for (const QChar c : text) {
        // Anything outside ASCII cannot be part of a C-locale number.
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
    }
    const QByteArray bytes = text.toLatin1();
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimalDouble(QStringView text)
{
    const auto isDigit = [&](qsizetype i) { return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); };
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    for (; isDigit(i); ++i)
        ++digits;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        for (; isDigit(i); ++i)
            ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            ++i;
    }
    if (i != text.size())
        return std::nullopt;
    return parseCLocaleDouble(text);
}

std::optional<qint64> parseDecimalInt64(QStringView text, bool allowPlus)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype index = 0;
    if (text.front() == QLatin1Char('+')) {
        if (!allowPlus)
            return std::nullopt;
        index = 1;
    } else if (text.front() == QLatin1Char('-')) {
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    for (qsizetype i = index; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    // Leading zeros change no value, however many there are; what is left past them has at most
    // 19 digits if it fits at all, so the conversion's work stays small.
    qsizetype significant = index;
    while (significant + 1 < text.size() && text[significant] == QLatin1Char('0'))
        ++significant;
    if (text.size() - significant > 19)
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    QByteArray bytes = text.mid(significant).toLatin1();
    if (text.front() == QLatin1Char('-'))
        bytes.prepend('-');
    qint64 value = 0;
    const auto [next, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || next != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace quorvel
