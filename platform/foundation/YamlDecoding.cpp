/*
 * Reads typed values out of a composed tree by checking a node's kind and tag before converting
 * its text. Control starts at a root value, passes through a keyed or unkeyed container, and comes
 * back to child values whose path is the parent's plus one key or index. The options travel along
 * unchanged, so the rule for quoted numbers holds at any depth. Failures leave as DecodingError
 * with the path gathered so far.
 */
#include "platform/foundation/YamlDecoding.h"

#include "platform/foundation/NumberParsing.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace quorvel::yaml {

using coding::CodingKey;
using coding::CodingPath;
using coding::DecodingError;

namespace {

// Collections are named by kind and scalars by tag, so a scalar with a custom tag counts as a
// text. Callers pass a resolved node, since an alias has no case of its own here.
QString kindText(const YamlNode &node)
{
    switch (node.kind) {
    case YamlNodeKind::mapping: return QStringLiteral("a mapping");
    case YamlNodeKind::sequence: return QStringLiteral("a sequence");
    default: break;
    }
    if (node.hasTag(YamlTag::null))
        return QStringLiteral("null");
    if (node.hasTag(YamlTag::boolean))
        return QStringLiteral("a boolean");
    if (node.hasTag(YamlTag::integer) || node.hasTag(YamlTag::floating))
        return QStringLiteral("a number");
    return QStringLiteral("a text");
}

// Follows an alias once at construction, so the kind checks in YamlValue see the target and not
// the alias.
const YamlNode *resolvedOrNull(const YamlNode *node) { return node ? &node->resolved() : nullptr; }

bool isWhollyDecimalNumber(const QString &text)
{
    // Matches 30, -2, 5. and 1.5e3, but not .5, 0x1F or .inf: those stay text when quoted.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+(?:\\.[0-9]*)?(?:[eE][+-]?[0-9]+)?$"));
    return pattern.match(text).hasMatch();
}

std::optional<double> parseYamlFloat(QString text)
{
    if (text == QLatin1String(".nan") || text == QLatin1String(".NaN") || text == QLatin1String(".NAN"))
        return std::numeric_limits<double>::quiet_NaN();
    // The sign comes off a copy that serves only the infinity test; an ordinary number is parsed
    // from the whole text, sign included.
    QString body = text;
    bool negative = false;
    if (body.startsWith(u'+') || body.startsWith(u'-')) {
        negative = body.startsWith(u'-');
        body.remove(0, 1);
    }
    if (body.compare(QLatin1String(".inf"), Qt::CaseInsensitive) == 0)
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return parseCLocaleDouble(text);
}


// Gives none when the value does not fit in 64 bits. The prefixes count only at the very start:
// 0x1F gives 31 and 0o17 gives 15, while a signed text goes to the decimal parser.
std::optional<qint64> parseYamlInt(const QString &text)
{
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x")))
        value = text.mid(2).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0o")))
        value = text.mid(2).toLongLong(&ok, 8);
    else
        return parseDecimalInt64(text);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString keyPathText(const CodingPath &path)
{
    QString text;
    for (const CodingKey &key : path) {
        // An index attaches without a dot, and a key gets one unless it comes first: index 0
        // followed by key name gives "[0].name".
        if (key.intValue) {
            text += QStringLiteral("[%1]").arg(*key.intValue);
            continue;
        }
        if (!text.isEmpty())
            text += u'.';
        text += key.stringValue;
    }
    return text.isEmpty() ? QStringLiteral("root") : text;
}

// ---- YamlValue ---------------------------------------------------------------------------------

YamlValue::YamlValue(const YamlNode *node, CodingPath path, YamlDecodingOptions options, bool isMappingValue)
    : m_node(resolvedOrNull(node))
    , m_path(std::move(path))
    , m_options(options)
    , m_isMappingValue(isMappingValue)
{
}

YamlValue YamlValue::root(const YamlNodePtr &document, YamlDecodingOptions options)
{
    // Only the raw pointer is kept, here and in the containers made from this value, so the caller
    // must hold the document for as long as any of them is used.
    return YamlValue(document.get(), {}, options);
}

void YamlValue::failCorrupted(const QString &description) const { throw DecodingError::dataCorrupted(m_path, description); }

void YamlValue::failTypeMismatch(const QString &typeName) const
{
    throw DecodingError::typeMismatch(typeName, m_path,
                                      QStringLiteral("Expected to decode %1 but found %2 instead.")
                                          .arg(typeName, m_node ? kindText(*m_node) : QStringLiteral("null")));
}

const YamlNode &YamlValue::scalarNode(const QString &typeName) const
{
    // Null is tested first for two reasons: m_node may be a null pointer, and a null node is
    // itself a scalar that would pass the kind check. Once this method returns, callers may use
    // m_node directly.
    if (isNull())
        throw DecodingError::valueNotFound(typeName, m_path);
    if (m_node->kind != YamlNodeKind::scalar)
        failTypeMismatch(typeName);
    return *m_node;
}

// Throws for null and collections through scalarNode, but gives none for a scalar that does not
// qualify, so that the caller can try another tag before failing.
std::optional<QString> YamlValue::numericText(const QString &typeName, const char *wantedTag) const
{
    const YamlNode &node = scalarNode(typeName);
    if (node.hasTag(wantedTag))
        return node.value;
    if (m_options.unquoteNumericMappingValues && m_isMappingValue && node.isQuoted() && isWhollyDecimalNumber(node.value)) {
        // The tag is resolved as if the text had no quotes. With an integer wanted, '30' passes
        // and '1.5' does not.
        const QString tag = resolvePlainScalarTag(node.value);
        if (tag == QLatin1String(wantedTag))
            return node.value;
        // A whole number also serves where a float is wanted, so '30' can be decoded as 30.0.
        if (std::string_view(wantedTag) == YamlTag::floating && tag == QLatin1String(YamlTag::integer))
            return node.value;
    }
    return std::nullopt;
}

// Returns the scalar's text as written, without normalizing it: a plain 1.50 stays "1.50".
QString YamlValue::decodeString() const { return scalarNode(QStringLiteral("String")).value; }

double YamlValue::decodeDouble() const
{
    const QString typeName = QStringLiteral("Double");
    std::optional<QString> text = numericText(typeName, YamlTag::floating);
    // numericText matches the wanted tag exactly, so a plain integer such as 3 is admitted here.
    if (!text && m_node->hasTag(YamlTag::integer))
        text = m_node->value;
    if (!text)
        failTypeMismatch(typeName);
    // An integer node is converted through parseYamlInt, which knows the prefixes: 0x1F becomes
    // 31.0. One that does not fit in 64 bits goes on to the float parser, as does an unquoted
    // '30', whose node still carries the text tag.
    if (const auto integer = parseYamlInt(*text); integer && m_node->hasTag(YamlTag::integer))
        return static_cast<double>(*integer);
    const auto value = parseYamlFloat(*text);
    if (!value)
        failTypeMismatch(typeName);
    // No time, size or level of a document is NaN or infinite, and such a value turns every
    // comparison and conversion after it into nonsense: refuse it here, once for every reader.
    if (!std::isfinite(*value))
        failCorrupted(QStringLiteral("Parsed YAML number <%1> at %2 is not a finite number.").arg(*text, keyPathText(m_path)));
    return *value;
}

qint64 YamlValue::decodeInt() const
{
    const QString typeName = QStringLiteral("Int");
    const std::optional<QString> text = numericText(typeName, YamlTag::integer);
    if (!text)
        failTypeMismatch(typeName);
    const auto value = parseYamlInt(*text);
    // The tag already says integer, so a failure here is about range and is reported as corrupted
    // data, not as a type mismatch.
    if (!value)
        failCorrupted(QStringLiteral("Parsed YAML number <%1> does not fit in Int.").arg(*text));
    return *value;
}

bool YamlValue::decodeBool() const
{
    const YamlNode &node = scalarNode(QStringLiteral("Bool"));
    if (!node.hasTag(YamlTag::boolean))
        failTypeMismatch(QStringLiteral("Bool"));
    // The tag check above must come first, because this comparison turns every text other than
    // true into false.
    return node.value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

YamlKeyedContainer YamlValue::keyed() const
{
    const QString typeName = QStringLiteral("Dictionary<String, Any>");
    if (isNull())
        throw DecodingError::valueNotFound(typeName, m_path);
    if (m_node->kind != YamlNodeKind::mapping)
        failTypeMismatch(typeName);
    // All keys are checked up front, so allKeys and find can rely on key texts. The error carries
    // the mapping's own path, as a key that is not a text has no path entry. Each call walks the
    // whole mapping, so keep the container when reading several keys.
    for (const auto &[key, value] : m_node->pairs) {
        if (key->resolved().kind != YamlNodeKind::scalar) {
            throw DecodingError::typeMismatch(QStringLiteral("String"), m_path,
                                              QStringLiteral("Expected mapping keys to be texts but found %1 instead.")
                                                  .arg(kindText(key->resolved())));
        }
    }
    return YamlKeyedContainer(m_node, m_path, m_options);
}

YamlUnkeyedContainer YamlValue::unkeyed() const
{
    const QString typeName = QStringLiteral("Array<Any>");
    if (isNull())
        throw DecodingError::valueNotFound(typeName, m_path);
    if (m_node->kind != YamlNodeKind::sequence)
        failTypeMismatch(typeName);
    return YamlUnkeyedContainer(m_node, m_path, m_options);
}

// ---- YamlKeyedContainer ------------------------------------------------------------------------

YamlKeyedContainer::YamlKeyedContainer(const YamlNode *node, CodingPath path, YamlDecodingOptions options)
    : m_node(node)
    , m_path(std::move(path))
    , m_options(options)
{
}

QStringList YamlKeyedContainer::allKeys() const
{
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(m_node->pairs.size()));
    for (const auto &[key, value] : m_node->pairs)
        keys.append(key->resolved().value);
    return keys;
}

// Both ways of searching must agree: the first pair with the key wins, and an absent key gives a
// null pointer. A key whose value is a YAML null still gives its node, which is how contains and
// value tell the two apart.
const YamlNode *YamlKeyedContainer::find(const QString &key) const
{
    // A short mapping is faster to scan than to hash.
    constexpr size_t indexedFrom = 16;
    if (m_node->pairs.size() < indexedFrom)
        return m_node->valueFor(key);
    if (!m_index) {
        // Filled in a local first and then stored as const, so copies of the container made
        // afterwards share one index. It holds raw pointers into the tree, and this const method
        // writes m_index on the first lookup.
        auto index = std::make_shared<QHash<QString, const YamlNode *>>();
        index->reserve(static_cast<qsizetype>(m_node->pairs.size()));
        for (const auto &[candidate, value] : m_node->pairs) {
            const YamlNode &keyNode = candidate->resolved();
            // Skipping a text already indexed keeps the first pair, as valueFor does in a short
            // mapping.
            if (keyNode.kind == YamlNodeKind::scalar && !index->contains(keyNode.value))
                index->insert(keyNode.value, value.get());
        }
        m_index = std::move(index);
    }
    return m_index->value(key, nullptr);
}

bool YamlKeyedContainer::contains(const QString &key) const { return find(key) != nullptr; }

std::optional<YamlValue> YamlKeyedContainer::valueIfPresent(const QString &key) const
{
    const YamlNode *found = find(key);
    // An absent key and a null value, even one reached through an alias, both give none.
    if (!found || found->isNull())
        return std::nullopt;
    CodingPath path = m_path;
    path.append(CodingKey::key(key));
    // The final true marks a mapping value, which numericText requires before it unquotes a
    // number.
    return YamlValue(found, std::move(path), m_options, true);
}

YamlValue YamlKeyedContainer::value(const QString &key) const
{
    const YamlNode *found = find(key);
    // The error names the key and carries the mapping's path; the key is appended only once it is
    // found.
    if (!found)
        throw DecodingError::keyNotFound(key, m_path);
    CodingPath path = m_path;
    path.append(CodingKey::key(key));
    return YamlValue(found, std::move(path), m_options, true);
}

void YamlKeyedContainer::failCorrupted(const QString &description) const
{
    throw DecodingError::dataCorrupted(m_path, description);
}

// ---- YamlUnkeyedContainer ----------------------------------------------------------------------

YamlUnkeyedContainer::YamlUnkeyedContainer(const YamlNode *node, CodingPath path, YamlDecodingOptions options)
    : m_node(node)
    , m_path(std::move(path))
    , m_options(options)
{
}

qsizetype YamlUnkeyedContainer::count() const { return static_cast<qsizetype>(m_node->items.size()); }

YamlValue YamlUnkeyedContainer::at(qsizetype index) const
{
    CodingPath path = m_path;
    path.append(CodingKey::index(static_cast<int>(index)));
    // The mapping flag keeps its default of false, so a quoted '30' in a sequence stays text
    // whatever the options say. An index outside the sequence throws std::out_of_range and not a
    // DecodingError; a negative one does too, since the cast makes it huge.
    return YamlValue(m_node->items.at(static_cast<size_t>(index)).get(), std::move(path), m_options);
}

} // namespace quorvel::yaml
