#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvel::coding {

// One step of a coding path: an object key, or an array position (whose text is
// "Index <n>", as Foundation names it, so joined paths read the same).
struct CodingKey {
    QString stringValue;
    std::optional<int> intValue;

    static CodingKey key(const QString &name) { return {name, std::nullopt}; }
    // The key of a record's member, named by its text in UTF-8: the same key as key(), made
    // once per thread for each name rather than at every member coded.
    static CodingKey named(const char *name);
    static CodingKey index(int position);

    bool operator==(const CodingKey &) const = default;
};

using CodingPath = QList<CodingKey>;

// The keys' texts joined by `separator` ("a.Index 0.b" for "."), empty for the root.
QString codingPathText(const CodingPath &path, const QString &separator = QStringLiteral("."));

// A value that could not be read. Texts never carry the offending value itself except
// where a reader needs it to explain the failure (an enumeration raw value, a number
// that does not fit): a rejected value may be a token.
class DecodingError : public QuorvelError {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, QString debugDescription,
                  QString typeName = {}, std::optional<CodingKey> key = std::nullopt);

    static DecodingError typeMismatch(const QString &typeName, const CodingPath &path,
                                      const QString &debugDescription);
    static DecodingError valueNotFound(const QString &typeName, const CodingPath &path);
    static DecodingError keyNotFound(const QString &key, const CodingPath &path);
    static DecodingError dataCorrupted(const CodingPath &path, const QString &debugDescription);

    Kind kind() const { return m_kind; }
    // The path to the value that failed; for keyNotFound, the path of the object that
    // lacks the key (the key itself is `key()`), as Foundation reports it.
    const CodingPath &codingPath() const { return m_codingPath; }
    const QString &debugDescription() const { return m_debugDescription; }
    // The expected type's unqualified name (typeMismatch, valueNotFound), else empty.
    const QString &typeName() const { return m_typeName; }
    // The missing key (keyNotFound only).
    const std::optional<CodingKey> &key() const { return m_key; }
    // The coding path with the missing key appended for keyNotFound; else codingPath().
    CodingPath fullPath() const;

    // "typeMismatch", "valueNotFound", "keyNotFound" or "dataCorrupted".
    static QString kindName(Kind kind);

    // One line: "<kind>: <debug description>" and, when the path is not empty,
    // " (coding path: <keys joined with '.'>)".
    QString description() const;

    const char *what() const noexcept override;

private:
    Kind m_kind;
    CodingPath m_codingPath;
    QString m_debugDescription;
    QString m_typeName;
    std::optional<CodingKey> m_key;
    std::string m_what;
};

// A value that cannot be written (a non-finite number, an invalid date).
class EncodingError : public QuorvelError {
public:
    EncodingError(CodingPath codingPath, QString debugDescription);

    const CodingPath &codingPath() const { return m_codingPath; }
    const QString &debugDescription() const { return m_debugDescription; }
    QString description() const;
    const char *what() const noexcept override;

private:
    CodingPath m_codingPath;
    QString m_debugDescription;
    std::string m_what;
};

} // namespace quorvel::coding
