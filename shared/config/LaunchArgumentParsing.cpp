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
    const QString prefix = flag + u'=';
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &element = arguments.at(index);
        if (element.startsWith(prefix)) {
            if (auto url = urlWithSchemeAndHost(element.mid(prefix.size())))
                return url;
        } else if (element == flag && index + 1 < arguments.size()) {
            // The value element is examined in turn by the next iteration when it fails here.
            if (auto url = urlWithSchemeAndHost(arguments.at(index + 1)))
                return url;
        }
    }
    return std::nullopt;
}

std::optional<int> portArgument(const QStringList &arguments, const QString &flag)
{
    const QString prefix = flag + u'=';
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &element = arguments.at(index);
        if (element.startsWith(prefix)) {
            // Every occurrence of the prefix goes, not only the leading one.
            const QString remainder = QString(element).remove(prefix);
            if (!remainder.isEmpty()) {
                if (auto port = portFromText(remainder))
                    return port;
            }
        } else if (element == flag && index + 1 < arguments.size()) {
            if (auto port = portFromText(arguments.at(index + 1)))
                return port;
        }
    }
    return std::nullopt;
}

std::optional<QString> trimmedTextArgument(const QStringList &arguments, const QString &flag)
{
    const QString prefix = flag + u'=';
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &element = arguments.at(index);
        std::optional<QString> value;
        if (element.startsWith(prefix))
            value = element.mid(prefix.size());
        else if (element == flag && index + 1 < arguments.size())
            value = arguments.at(index + 1);
        if (value) {
            const QString text = trimmed(*value);
            if (!text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

} // namespace quorvel::ConfigParsing
