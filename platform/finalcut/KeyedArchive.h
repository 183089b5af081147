#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <variant>

namespace quorvel::KeyedArchive {

// A URL value, kept apart from text as NSURL is kept apart from NSString in an archive.
struct Url {
    QString absoluteString;
    friend bool operator==(const Url &, const Url &) = default;
};

using Value = std::variant<QString, Url, qint64, double, QByteArray>;
using Dictionary = std::map<QString, Value>;

// The binary property list of a keyed archive (NSKeyedArchiver layout: "$archiver",
// "$version", "$top" with "root", "$objects" with UID references) whose root object is a
// dictionary of these values.
QByteArray archiveDictionary(const Dictionary &dictionary);

// A keyed archive whose root object is of the named class and holds the fields under their keys,
// as that class's encodeWithCoder: writes them with encodeObject:forKey:. NSKeyedUnarchiver
// makes the object again through the class's initWithCoder:.
QByteArray archiveObject(const QString &className, const Dictionary &fields);

// The root dictionary of an archive of a dictionary; absent when the bytes are no keyed archive
// or the root is no dictionary. Values of classes other than the above are left out.
std::optional<Dictionary> unarchiveDictionary(const QByteArray &bytes);

// A plain binary property list whose root is a dictionary of these values (no archive layout).
QByteArray propertyListDictionary(const Dictionary &dictionary);
std::optional<Dictionary> readPropertyListDictionary(const QByteArray &bytes);

} // namespace quorvel::KeyedArchive
