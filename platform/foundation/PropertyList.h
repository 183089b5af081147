#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// XML property lists (the format of bundle "Info.plist" files and LaunchAgent definitions):
// dictionaries become QVariantMap, arrays QVariantList, strings QString, integers qint64, reals
// double, booleans bool, data QByteArray and dates QDateTime.
namespace quorvel::PropertyList {

// The top-level value, or nothing when the bytes are no XML property list. Never expands
// entities or fetches anything.
std::optional<QVariant> parse(const QByteArray &bytes);
// The file's top-level value through the bounded reader (at most `maxBytes`); nothing when the
// file is missing, not a regular file, too large or unparsable.
std::optional<QVariant> read(const QString &path, qint64 maxBytes = 4 * 1024 * 1024);
// The top-level dictionary of a file, or nothing when its top level is no dictionary.
std::optional<QVariantMap> readDictionary(const QString &path);

QByteArray serialize(const QVariant &value);

} // namespace quorvel::PropertyList
