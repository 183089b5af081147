/*
 * Builds coding keys and the errors that report where in a coded value reading or writing failed.
 * The static makers choose the kind, wording and extra fields and pass them to one constructor,
 * which renders the message at once so that what() only hands out stored text. Key lookups go
 * through per-thread caches, so they need no lock.
 */
#include "platform/foundation/DecodingError.h"

#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel::coding {

CodingKey CodingKey::index(int position)
{
    // Every element of every array coded pushes its position, so the keys of the usual positions
    // are made once per thread and shared; few enough that a thread keeps at most some 64 KiB.
    constexpr int sharedPositions = 1024;
    thread_local std::vector<CodingKey> made;
    // A position outside 0 to 1023 gets a key built afresh; it neither grows the cache nor indexes
    // it.
    if (position < 0 || position >= sharedPositions)
        return {QStringLiteral("Index ") + QString::number(position), position};
    // Fills the gap up to the position, so that an element's index in the vector equals its
    // position. Asking for 5 on an empty cache makes 0 to 5, and a later 3 is found ready.
    while (int(made.size()) <= position) {
        const int next = int(made.size());
        made.push_back({QStringLiteral("Index ") + QString::number(next), next});
    }
    return made[std::size_t(position)];
}

CodingKey CodingKey::named(const char *name)
{
    // Names are nearly always the string literals of code() members, so the cache is keyed by
    // address and checks the text, in case an address is reused for another name. Bounded, for a
    // caller that names members with texts of its own.
    struct Entry {
        // An own copy of the characters: comparing with the caller's pointer alone could not tell
        // that its buffer now holds another name.
        std::string text;
        CodingKey key;
    };
    constexpr std::size_t cachedNames = 4096;
    thread_local std::unordered_map<const char *, Entry> made;
    if (const auto found = made.find(name); found != made.end() && found->second.text == name)
        return found->second.key;
    CodingKey key{QString::fromUtf8(name), std::nullopt};
    // Once the cache is full, a new address is no longer stored, but a known address whose text
    // has changed still has its entry replaced. The key is returned either way.
    if (made.size() < cachedNames || made.count(name))
        made.insert_or_assign(name, Entry{name, key});
    return key;
}

QString codingPathText(const CodingPath &path, const QString &separator)
{
    QStringList parts;
    parts.reserve(path.size());
    for (const CodingKey &key : path)
        parts << key.stringValue;
    return parts.join(separator);
}

// m_what must stay declared after the other members: description() reads the kind, path and text,
// which have to be initialised by then.
DecodingError::DecodingError(Kind kind, CodingPath codingPath, QString debugDescription,
                             QString typeName, std::optional<CodingKey> key)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
    , m_typeName(std::move(typeName))
    , m_key(std::move(key))
    , m_what(description().toStdString())
{
}

DecodingError DecodingError::typeMismatch(const QString &typeName, const CodingPath &path,
                                          const QString &debugDescription)
{
    return DecodingError(Kind::typeMismatch, path, debugDescription, typeName);
}

DecodingError DecodingError::valueNotFound(const QString &typeName, const CodingPath &path)
{
    return DecodingError(Kind::valueNotFound, path,
                         QStringLiteral("Expected %1 value but found null instead.").arg(typeName),
                         typeName);
}

DecodingError DecodingError::keyNotFound(const QString &key, const CodingPath &path)
{
    // The path stops at the object that was searched, and the key is kept beside it. A missing "b"
    // inside "a" has the path "a", and fullPath() gives "a.b".
    return DecodingError(Kind::keyNotFound, path,
                         QStringLiteral("No value associated with key \"%1\".").arg(key), {},
                         CodingKey::key(key));
}

DecodingError DecodingError::dataCorrupted(const CodingPath &path, const QString &debugDescription)
{
    return DecodingError(Kind::dataCorrupted, path, debugDescription);
}

CodingPath DecodingError::fullPath() const
{
    CodingPath path = m_codingPath;
    if (m_key)
        path.append(*m_key);
    return path;
}

QString DecodingError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::typeMismatch: return QStringLiteral("typeMismatch");
    case Kind::valueNotFound: return QStringLiteral("valueNotFound");
    case Kind::keyNotFound: return QStringLiteral("keyNotFound");
    case Kind::dataCorrupted: return QStringLiteral("dataCorrupted");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

static QString withPathSuffix(QString text, const CodingPath &path)
{
    if (!path.isEmpty())
        text += QStringLiteral(" (coding path: ") + codingPathText(path) + QLatin1Char(')');
    return text;
}

QString DecodingError::description() const
{
    // For a missing key the suffix shows the containing object only, as in: keyNotFound: No value
    // associated with key "b". (coding path: a)
    return withPathSuffix(kindName(m_kind) + QStringLiteral(": ") + m_debugDescription, m_codingPath);
}

const char *DecodingError::what() const noexcept
{
    // The pointer is valid only as long as this error object lives and is not assigned to.
    return m_what.c_str();
}

EncodingError::EncodingError(CodingPath codingPath, QString debugDescription)
    : m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
    , m_what(description().toStdString())
{
}

QString EncodingError::description() const
{
    return withPathSuffix(QStringLiteral("invalidValue: ") + m_debugDescription, m_codingPath);
}

const char *EncodingError::what() const noexcept
{
    return m_what.c_str();
}

} // namespace quorvel::coding
