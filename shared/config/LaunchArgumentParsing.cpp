#include "shared/config/LaunchArgumentParsing.h"

#include <limits>

namespace quorvel::ConfigParsing {

namespace {

bool isValidPort(qint64 value)
{
    return value > 0 && value < 65536;
}

std::optional<int> portFromText(const QString &text)
{
    const auto value = decimalInteger(text);
    if (value && isValidPort(*value))
        return static_cast<int>(*value);
    return std::nullopt;
}

// Walks the arguments from first to last and gives the first value that parse accepts: the
// rest of an element "flag=value" (joined) or the element after one equal to flag. A value
// element that parse refuses is examined in turn as the walk goes on.
template <class Parse>
auto firstFlagValue(const QStringList &arguments, const QString &flag, Parse parse) -> decltype(parse(QString(), true))
{
    const QString prefix = flag + u'=';
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &element = arguments.at(index);
        if (element.startsWith(prefix)) {
            if (auto value = parse(element.mid(prefix.size()), true))
                return value;
        } else if (element == flag && index + 1 < arguments.size()) {
            if (auto value = parse(arguments.at(index + 1), false))
                return value;
        }
    }
    return std::nullopt;
}

} // namespace

QString trimmed(const QString &text)
{
    // QChar::isSpace covers the Unicode separators, tab, the line breaks and U+0085.
    return text.trimmed();
}

std::optional<qint64> decimalInteger(const QString &text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        index = 1;
    }
    if (index == text.size())
        return std::nullopt;
    // Accumulate toward the negative side, which has room for the minimum value.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; index < text.size(); ++index) {
        const char16_t c = text.at(index).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QUrl> urlWithSchemeAndHost(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> urlArgument(const QStringList &arguments, const QString &flag)
{
    return firstFlagValue(arguments, flag, [](const QString &value, bool) { return urlWithSchemeAndHost(value); });
}

std::optional<int> portArgument(const QStringList &arguments, const QString &flag)
{
    const QString prefix = flag + u'=';
    return firstFlagValue(arguments, flag, [&prefix](const QString &value, bool joined) -> std::optional<int> {
        if (!joined)
            return portFromText(value);
        // Every further occurrence of the prefix goes too, not only the leading one.
        const QString remainder = QString(value).remove(prefix);
        return remainder.isEmpty() ? std::nullopt : portFromText(remainder);
    });
}

std::optional<QString> trimmedTextArgument(const QStringList &arguments, const QString &flag)
{
    return firstFlagValue(arguments, flag, [](const QString &value, bool) -> std::optional<QString> {
        const QString text = trimmed(value);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    });
}

} // namespace quorvel::ConfigParsing
