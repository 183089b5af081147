#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The value rules that the switches share: a flag that takes a value accepts it after an equals
// sign in the same argument or as the next argument, and a value that does not parse is passed
// over so the walk (and then the next source) can go on.
namespace quorvel::ConfigParsing {

// Trimmed of white space and newlines (Unicode spaces included).
QString trimmed(const QString &text);

// A decimal integer: one optional sign, ASCII digits only, no white space, no 64-bit overflow.
std::optional<qint64> decimalInteger(const QString &text);

// The text as a URL when it parses and has both a scheme and a host; used as given otherwise
// (no trimming, no scheme added, any scheme accepted).
std::optional<QUrl> urlWithSchemeAndHost(const QString &text);

// The first value of flag, in argument order, that is a URL with a scheme and a host.
std::optional<QUrl> urlArgument(const QStringList &arguments, const QString &flag);

// The first value of flag, in argument order, that is a port from 1 to 65535.
std::optional<int> portArgument(const QStringList &arguments, const QString &flag);

// The first value of flag, in argument order, that is non-empty after trimming, trimmed.
std::optional<QString> trimmedTextArgument(const QStringList &arguments, const QString &flag);

} // namespace quorvel::ConfigParsing
