#pragma once

// Reading typed values out of a composed YAML tree (YamlNode.h), with coding paths and the four
// DecodingError kinds: single values (YamlValue), mappings (YamlKeyedContainer) and sequences
// (YamlUnkeyedContainer). A record reads itself with a static `decodeYaml(const YamlValue &)`.

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/StringEnum.h"
#include "platform/foundation/YamlNode.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel::yaml {

struct YamlDecodingOptions {
    // A quoted mapping value that is wholly a decimal number ('30', "1.5e3") reads as that number
    // where a number is expected, as if written without quotes. Its text is never rewritten.
    bool unquoteNumericMappingValues = false;
};

class YamlKeyedContainer;
class YamlUnkeyedContainer;

// One value of the tree at its coding path. A missing document reads as null.
class YamlValue {
public:
    YamlValue(const YamlNode *node, coding::CodingPath path, YamlDecodingOptions options = {},
              bool isMappingValue = false);

    // The document's root.
    static YamlValue root(const YamlNodePtr &document, YamlDecodingOptions options = {});

    const YamlNode *node() const { return m_node; }
    const coding::CodingPath &codingPath() const { return m_path; }
    const YamlDecodingOptions &options() const { return m_options; }
    bool isNull() const { return !m_node || m_node->isNull(); }

    // Any scalar other than null reads as text.
    QString decodeString() const;
    // Integers and floats; quoted numbers per the options. A number that is not finite (".nan",
    // ".inf", or too large for a double) is dataCorrupted, with its key path in the text.
    double decodeDouble() const;
    // Integers only: 1.5 and 2.0 are type mismatches.
    qint64 decodeInt() const;
    bool decodeBool() const;
    template <coding::StringEnumeration E>
    E decodeEnum() const
    {
        const QString raw = decodeString();
        if (const auto value = coding::fromRaw<E>(raw))
            return *value;
        failCorrupted(QStringLiteral("Cannot initialize %1 from invalid String value %2")
                          .arg(QString::fromUtf8(coding::StringEnum<E>::typeName), raw));
    }

    YamlKeyedContainer keyed() const;
    YamlUnkeyedContainer unkeyed() const;

    [[noreturn]] void failCorrupted(const QString &description) const;
    [[noreturn]] void failTypeMismatch(const QString &typeName) const;

private:
    const YamlNode &scalarNode(const QString &typeName) const;
    // The text a number is read from: a plain scalar, or a quoted one the options unquote.
    std::optional<QString> numericText(const QString &typeName, const char *wantedTag) const;

    const YamlNode *m_node;
    coding::CodingPath m_path;
    YamlDecodingOptions m_options;
    bool m_isMappingValue;
};

// Reads a value of any supported type: QString, double, qint64, int, bool, string enumerations,
// QList<T>, QMap<QString, T>, std::optional<T> (null gives none) and records with decodeYaml.
template <class T>
T decodeYamlValue(const YamlValue &value);

class YamlKeyedContainer {
public:
    YamlKeyedContainer(const YamlNode *node, coding::CodingPath path, YamlDecodingOptions options);

    // Keys in document order.
    QStringList allKeys() const;
    // Present, whatever its value (null included).
    bool contains(const QString &key) const;
    // Present with a value other than null.
    bool hasValue(const QString &key) const { return valueIfPresent(key).has_value(); }
    std::optional<YamlValue> valueIfPresent(const QString &key) const;
    // The value, null included; keyNotFound when absent.
    YamlValue value(const QString &key) const;
    const coding::CodingPath &codingPath() const { return m_path; }

    template <class T>
    T decode(const QString &key) const
    {
        return decodeYamlValue<T>(value(key));
    }
    template <class T>
    void decodeIfPresent(const QString &key, std::optional<T> &out) const
    {
        const auto found = valueIfPresent(key);
        if (found)
            out = decodeYamlValue<T>(*found);
        else
            out.reset();
    }
    template <class T>
    std::optional<T> decodeIfPresent(const QString &key) const
    {
        std::optional<T> out;
        decodeIfPresent(key, out);
        return out;
    }

    [[noreturn]] void failCorrupted(const QString &description) const;

private:
    // The value under the first key of that text, or null.
    const YamlNode *find(const QString &key) const;

    const YamlNode *m_node;
    coding::CodingPath m_path;
    YamlDecodingOptions m_options;
    // Key text to value, built on the first lookup in a large mapping: reading every key of a
    // mapping of n keys then costs n lookups in a hash, not n scans of the mapping.
    mutable std::shared_ptr<const QHash<QString, const YamlNode *>> m_index;
};

class YamlUnkeyedContainer {
public:
    YamlUnkeyedContainer(const YamlNode *node, coding::CodingPath path, YamlDecodingOptions options);

    qsizetype count() const;
    YamlValue at(qsizetype index) const;
    const coding::CodingPath &codingPath() const { return m_path; }

private:
    const YamlNode *m_node;
    coding::CodingPath m_path;
    YamlDecodingOptions m_options;
};

// The path as the YAML reads: "steps[0].add_video.start", or "root" for the document itself.
QString keyPathText(const coding::CodingPath &path);

namespace detail {
template <class T> struct IsYamlOptional : std::false_type {};
template <class T> struct IsYamlOptional<std::optional<T>> : std::true_type { using Element = T; };
template <class T> struct IsYamlList : std::false_type {};
template <class T> struct IsYamlList<QList<T>> : std::true_type { using Element = T; };
template <class T> struct IsYamlStringMap : std::false_type {};
template <class T> struct IsYamlStringMap<QMap<QString, T>> : std::true_type { using Element = T; };
} // namespace detail

template <class T>
T decodeYamlValue(const YamlValue &value)
{
    if constexpr (detail::IsYamlOptional<T>::value) {
        if (value.isNull())
            return std::nullopt;
        return decodeYamlValue<typename detail::IsYamlOptional<T>::Element>(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        return value.decodeString();
    } else if constexpr (std::is_same_v<T, double>) {
        return value.decodeDouble();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value.decodeBool();
    } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>) {
        return static_cast<T>(value.decodeInt());
    } else if constexpr (coding::StringEnumeration<T>) {
        return value.template decodeEnum<T>();
    } else if constexpr (detail::IsYamlList<T>::value) {
        const YamlUnkeyedContainer items = value.unkeyed();
        T list;
        list.reserve(items.count());
        for (qsizetype i = 0; i < items.count(); ++i)
            list.append(decodeYamlValue<typename detail::IsYamlList<T>::Element>(items.at(i)));
        return list;
    } else if constexpr (detail::IsYamlStringMap<T>::value) {
        const YamlKeyedContainer entries = value.keyed();
        T map;
        for (const QString &key : entries.allKeys())
            map.insert(key, decodeYamlValue<typename detail::IsYamlStringMap<T>::Element>(entries.value(key)));
        return map;
    } else {
        return T::decodeYaml(value);
    }
}

} // namespace quorvel::yaml
