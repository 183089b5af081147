#pragma once

// The JSON coding layer: records describe their keys once, in a template member
//
//   template <class C> void code(C &c)
//   {
//       c.required("id", id);                 // present and non-null
//       c.optional("title", title);           // std::optional: left out when empty
//       c.optionalOr("items", items, {});     // always written; missing or null reads the default
//       c.optionalNonEmpty("tags", tags);     // written when not empty; missing or null reads empty
//   }
//
// and the same member serves JsonEncoder and JsonDecoder. Unknown keys are ignored.
// `C::decoding` tells the two apart where a record reads differently than it writes.

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/StringEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::coding {

// wire: compact, "/" unescaped (broker messages). file: pretty-printed with two-space
// indentation, "key" : value, keys sorted, "/" unescaped (files other processes read).
enum class JsonStyle { wire, file };

// How QDateTime values are written and read.
enum class DateStrategy {
    iso8601,                     // "2025-01-31T23:59:59Z"; a fraction fails the read
    iso8601WithFractionalSeconds, // "2025-01-31T23:59:59.123Z"; a fraction is required
    secondsSinceReferenceDate,   // a number of seconds since 2001-01-01T00:00:00Z
};

// Caps for input that comes from another process; checked before any parsing.
struct DecodeLimits {
    qsizetype maxBytes = 64 * 1024 * 1024;
    int maxDepth = 128;
};

// A name for types whose C++ name would make a poor error text (variant aliases):
//   template <> struct coding::CodingTypeName<FCPIntent> { static constexpr const char *value = "FCPIntent"; };
template <class T>
struct CodingTypeName {
    static constexpr const char *value = nullptr;
};

// Compile-time string for the case helpers below.
template <std::size_t N>
struct FixedString {
    char value[N];
    constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, value); }
};

// A case of an enumeration with values whose one unlabelled value travels under "_0".
// The case name is part of the type's symbol name, one mangled character at a time, and so of
// every symbol of a variant that holds the case: a variant of many cases names them through
// short types of its own, `struct ViewRequest : PayloadCase<"viewRequest", Request> { using
// PayloadCase::PayloadCase; };`, which is why the case takes its value through a constructor.
template <FixedString Name, class Payload>
struct PayloadCase {
    static constexpr const char *caseName = Name.value;
    Payload value{};

    PayloadCase() = default;
    explicit PayloadCase(Payload payload) : value(std::move(payload)) {}

    template <class C>
    void code(C &c) { c.required("_0", value); }
    bool operator==(const PayloadCase &) const = default;
};

// A case without values: an empty object under its case name.
template <FixedString Name>
struct EmptyCase {
    static constexpr const char *caseName = Name.value;

    template <class C>
    void code(C &) {}
    bool operator==(const EmptyCase &) const = default;
};

struct CodingContext {
    DateStrategy dates = DateStrategy::iso8601;
    CodingPath path;
};

// One step of the path of a value being written or read without a document, kept without
// building its text; the CodingPath is made only when an error or a document codec needs it.
struct StreamKey {
    const char *name = nullptr;   // a record's key
    const QString *text = nullptr; // a map's key
    int index = -1;                // an array position
};

// The base path followed by the keys.
CodingPath pathWithKeys(const CodingPath &base, const std::vector<StreamKey> &keys);

// Pushes one key onto a streaming writer's or reader's keys for the lifetime of the scope.
template <class State>
class StreamKeyScope {
public:
    StreamKeyScope(State &state, StreamKey key) : m_state(state) { m_state.keys.push_back(key); }
    ~StreamKeyScope() { m_state.keys.pop_back(); }
    StreamKeyScope(const StreamKeyScope &) = delete;
    StreamKeyScope &operator=(const StreamKeyScope &) = delete;

private:
    State &m_state;
};

// Pushes one key onto the context's path for the lifetime of the scope.
class CodingPathScope {
public:
    CodingPathScope(CodingContext &context, CodingKey key) : m_context(context)
    {
        m_context.path.append(std::move(key));
    }
    ~CodingPathScope() { m_context.path.removeLast(); }
    CodingPathScope(const CodingPathScope &) = delete;
    CodingPathScope &operator=(const CodingPathScope &) = delete;

private:
    CodingContext &m_context;
};

// Per-type coding; specialise for a type with a JSON form of its own.
// encode(value, context) -> json; decode(json, value&, context) never sees null unless
// the specialisation declares `static constexpr bool acceptsNull = true`.
template <class T>
struct Codec;

class JsonEncoder;
class JsonDecoder;

template <class T>
concept Record = std::is_class_v<T> && requires(T &value, JsonEncoder &encoder, JsonDecoder &decoder) {
    value.code(encoder);
    value.code(decoder);
};

template <class T>
concept EnumCase = Record<T> && requires { { T::caseName } -> std::convertible_to<const char *>; };

namespace detail {

// A JSON number as the document reader types it: a whole number that fits 64 bits signed
// (negative) or unsigned, else a double.
struct JsonNumber {
    enum class Kind { integer, unsignedInteger, floating } kind = Kind::integer;
    qint64 integer = 0;
    quint64 unsignedInteger = 0;
    double floating = 0;
};

QString unqualifiedTypeName(const char *mangledName);
QString jsonKindDescription(const nlohmann::json &value);
[[noreturn]] void throwTypeMismatch(const QString &typeName, const nlohmann::json &found,
                                    const CodingPath &path);
// The same, with the found value's kind in Foundation's words.
[[noreturn]] void throwTypeMismatchFound(const QString &typeName, const QString &foundDescription,
                                         const CodingPath &path);
qint64 signedIntegerFrom(const JsonNumber &number, qint64 min, qint64 max, const QString &typeName,
                         const CodingPath &path);
quint64 unsignedIntegerFrom(const JsonNumber &number, quint64 max, const QString &typeName, const CodingPath &path);
double doubleFrom(const JsonNumber &number);
// A hyphenated UUID in either case, or nothing.
std::optional<QUuid> uuidFromText(std::string_view text);
[[noreturn]] void throwInvalidUuid(const CodingPath &path);
[[noreturn]] void throwNumberDoesNotFit(const nlohmann::json &found, const QString &typeName,
                                        const CodingPath &path);
qint64 decodeSignedInteger(const nlohmann::json &value, qint64 min, qint64 max,
                           const QString &typeName, const CodingPath &path);
quint64 decodeUnsignedInteger(const nlohmann::json &value, quint64 max, const QString &typeName,
                              const CodingPath &path);
double decodeDouble(const nlohmann::json &value, const QString &typeName, const CodingPath &path);
void checkFinite(double value, const CodingPath &path);
const nlohmann::json &expectObject(const nlohmann::json &value, const CodingPath &path);
const nlohmann::json &expectArray(const nlohmann::json &value, const CodingPath &path);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept AcceptsNull = requires { requires Codec<T>::acceptsNull; };

template <class T> struct IsSequence : std::false_type {};
template <class T> struct IsSequence<std::vector<T>> : std::true_type { using Element = T; };
template <class T> struct IsSequence<QList<T>> : std::true_type { using Element = T; };

template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<QString, T>> : std::true_type { using Element = T; };
template <class T> struct IsStringMap<QMap<QString, T>> : std::true_type { using Element = T; };
template <class T> struct IsStringMap<QHash<QString, T>> : std::true_type { using Element = T; };

} // namespace detail

// The unqualified type name that errors use, in Swift's spelling for the basic types
// ("String", "Int", "Array<String>") so texts read the same on every side.
template <class T>
QString typeName()
{
    if constexpr (CodingTypeName<T>::value != nullptr) {
        return QString::fromUtf8(CodingTypeName<T>::value);
    } else if constexpr (requires { T::codingTypeName; }) {
        return QString::fromUtf8(T::codingTypeName);
    } else if constexpr (requires { StringEnum<T>::typeName; }) {
        return QString::fromUtf8(StringEnum<T>::typeName);
    } else if constexpr (std::is_same_v<T, bool>) {
        return QStringLiteral("Bool");
    } else if constexpr (std::is_same_v<T, double>) {
        return QStringLiteral("Double");
    } else if constexpr (std::is_same_v<T, float>) {
        return QStringLiteral("Float");
    } else if constexpr (std::is_integral_v<T>) {
        const QString base = std::is_signed_v<T> ? QStringLiteral("Int") : QStringLiteral("UInt");
        return sizeof(T) == 8 ? base : base + QString::number(sizeof(T) * 8);
    } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::string>) {
        return QStringLiteral("String");
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return QStringLiteral("UUID");
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return QStringLiteral("Data");
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return QStringLiteral("Date");
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return QStringLiteral("JSON");
    } else if constexpr (detail::IsOptional<T>::value) {
        return QStringLiteral("Optional<%1>").arg(typeName<typename T::value_type>());
    } else if constexpr (detail::IsSequence<T>::value) {
        return QStringLiteral("Array<%1>").arg(typeName<typename detail::IsSequence<T>::Element>());
    } else if constexpr (detail::IsStringMap<T>::value) {
        return QStringLiteral("Dictionary<String, %1>")
            .arg(typeName<typename detail::IsStringMap<T>::Element>());
    } else {
        return detail::unqualifiedTypeName(typeid(T).name());
    }
}

// Encodes one value (any supported type) to a JSON value.
template <class T>
nlohmann::json encodeAt(const T &value, CodingContext &context)
{
    return Codec<T>::encode(value, context);
}

// Decodes one JSON value into `out`; null fails with valueNotFound unless T takes null.
template <class T>
void decodeAt(const nlohmann::json &value, T &out, CodingContext &context)
{
    if constexpr (!detail::AcceptsNull<T>) {
        if (value.is_null())
            throw DecodingError::valueNotFound(typeName<T>(), context.path);
    }
    Codec<T>::decode(value, out, context);
}

// The members a writing container offers besides required(), which they all come down to.
template <class Encoder>
class EncoderOptionals {
public:
    // Left out when empty, never written as null.
    template <class V>
    void optional(const char *key, const std::optional<V> &value)
    {
        if (value)
            encoder().required(key, *value);
    }

    // Always written; the default matters only to the reader.
    template <class V>
    void optionalOr(const char *key, const V &value, const std::type_identity_t<V> &)
    {
        encoder().required(key, value);
    }

    // A collection left out when empty; missing or null reads as empty.
    template <class V>
    void optionalNonEmpty(const char *key, const V &values)
    {
        if (!values.isEmpty())
            encoder().required(key, values);
    }

private:
    Encoder &encoder() { return static_cast<Encoder &>(*this); }
};

// The container a record's code() writes into.
class JsonEncoder : public EncoderOptionals<JsonEncoder> {
public:
    static constexpr bool decoding = false;

    JsonEncoder(nlohmann::json &object, CodingContext &context) : m_object(object), m_context(context) {}

    template <class V>
    void required(const char *key, const V &value)
    {
        CodingPathScope scope(m_context, CodingKey::named(key));
        m_object[key] = encodeAt(value, m_context);
    }

    nlohmann::json &object() { return m_object; }
    const CodingPath &codingPath() const { return m_context.path; }
    CodingContext &context() { return m_context; }

private:
    nlohmann::json &m_object;
    CodingContext &m_context;
};

// The members a reading container offers besides required() and optional(), which they come
// down to.
template <class Decoder>
class DecoderOptionals {
public:
    // Missing or null gives `defaultValue`; a present value of the wrong type still fails.
    template <class V>
    void optionalOr(const char *key, V &value, const std::type_identity_t<V> &defaultValue)
    {
        std::optional<V> read;
        static_cast<Decoder &>(*this).optional(key, read);
        value = read ? std::move(*read) : defaultValue;
    }

    // A collection left out when empty; missing or null reads as empty.
    template <class V>
    void optionalNonEmpty(const char *key, V &values)
    {
        optionalOr(key, values, V{});
    }
};

// The container a record's code() reads from.
class JsonDecoder : public DecoderOptionals<JsonDecoder> {
public:
    static constexpr bool decoding = true;

    JsonDecoder(const nlohmann::json &object, CodingContext &context) : m_object(object), m_context(context) {}

    // Present and not null, else keyNotFound / valueNotFound.
    template <class V>
    void required(const char *key, V &value)
    {
        const auto it = m_object.find(key);
        if (it == m_object.end())
            throw DecodingError::keyNotFound(QString::fromUtf8(key), m_context.path);
        CodingPathScope scope(m_context, CodingKey::named(key));
        decodeAt(*it, value, m_context);
    }

    // Missing or null gives no value; a present value of the wrong type still fails.
    template <class V>
    void optional(const char *key, std::optional<V> &value)
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null()) {
            value.reset();
            return;
        }
        CodingPathScope scope(m_context, CodingKey::named(key));
        V decoded{};
        decodeAt(*it, decoded, m_context);
        value = std::move(decoded);
    }

    // The key is present with a value other than null.
    bool hasValue(const char *key) const
    {
        const auto it = m_object.find(key);
        return it != m_object.end() && !it->is_null();
    }

    // Fails the read as corrupted data at this object's path, or at one of its keys.
    [[noreturn]] void fail(const QString &debugDescription) const
    {
        throw DecodingError::dataCorrupted(m_context.path, debugDescription);
    }
    [[noreturn]] void failAt(const char *key, const QString &debugDescription) const
    {
        CodingPath path = m_context.path;
        path.append(CodingKey::named(key));
        throw DecodingError::dataCorrupted(path, debugDescription);
    }

    const nlohmann::json &object() const { return m_object; }
    const CodingPath &codingPath() const { return m_context.path; }
    CodingContext &context() { return m_context; }

private:
    const nlohmann::json &m_object;
    CodingContext &m_context;
};

// ---- Codecs of the basic types (JsonCoding.cpp) ----

template <>
struct Codec<bool> {
    static nlohmann::json encode(bool value, CodingContext &);
    static void decode(const nlohmann::json &value, bool &out, CodingContext &context);
};

template <>
struct Codec<QString> {
    static nlohmann::json encode(const QString &value, CodingContext &);
    static void decode(const nlohmann::json &value, QString &out, CodingContext &context);
};

template <>
struct Codec<std::string> {
    static nlohmann::json encode(const std::string &value, CodingContext &);
    static void decode(const nlohmann::json &value, std::string &out, CodingContext &context);
};

// Upper-case hyphenated out; either case in; anything else is corrupted data.
template <>
struct Codec<QUuid> {
    static nlohmann::json encode(const QUuid &value, CodingContext &);
    static void decode(const nlohmann::json &value, QUuid &out, CodingContext &context);
};

// Standard Base64 with padding, no line breaks; "" is present, empty data.
template <>
struct Codec<QByteArray> {
    static nlohmann::json encode(const QByteArray &value, CodingContext &);
    static void decode(const nlohmann::json &value, QByteArray &out, CodingContext &context);
};

// By the context's date strategy.
template <>
struct Codec<QDateTime> {
    static nlohmann::json encode(const QDateTime &value, CodingContext &context);
    static void decode(const nlohmann::json &value, QDateTime &out, CodingContext &context);
};

// Any JSON value, passed through as it is.
template <>
struct Codec<nlohmann::json> {
    static constexpr bool acceptsNull = true;
    static nlohmann::json encode(const nlohmann::json &value, CodingContext &) { return value; }
    static void decode(const nlohmann::json &value, nlohmann::json &out, CodingContext &) { out = value; }
};

// 64-bit (and narrower) integers: a number without fraction; 2.0 reads as 2 like
// Foundation's reader, 1.5 or an out-of-range number is corrupted data.
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static nlohmann::json encode(T value, CodingContext &) { return value; }
    static void decode(const nlohmann::json &value, T &out, CodingContext &context)
    {
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(detail::decodeSignedInteger(value, std::numeric_limits<T>::min(),
                                                             std::numeric_limits<T>::max(),
                                                             typeName<T>(), context.path));
        } else {
            out = static_cast<T>(detail::decodeUnsignedInteger(value, std::numeric_limits<T>::max(),
                                                               typeName<T>(), context.path));
        }
    }
};

// Any JSON number; writing a value that is not finite is an encoding error.
template <class T>
    requires std::is_floating_point_v<T>
struct Codec<T> {
    static nlohmann::json encode(T value, CodingContext &context)
    {
        detail::checkFinite(static_cast<double>(value), context.path);
        return static_cast<double>(value);
    }
    static void decode(const nlohmann::json &value, T &out, CodingContext &context)
    {
        out = static_cast<T>(detail::decodeDouble(value, typeName<T>(), context.path));
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr bool acceptsNull = true;
    static nlohmann::json encode(const std::optional<T> &value, CodingContext &context)
    {
        return value ? encodeAt(*value, context) : nlohmann::json();
    }
    static void decode(const nlohmann::json &value, std::optional<T> &out, CodingContext &context)
    {
        if (value.is_null()) {
            out.reset();
            return;
        }
        T decoded{};
        decodeAt(value, decoded, context);
        out = std::move(decoded);
    }
};

template <class T>
    requires detail::IsSequence<T>::value
struct Codec<T> {
    using Element = typename detail::IsSequence<T>::Element;

    static nlohmann::json encode(const T &values, CodingContext &context)
    {
        nlohmann::json array = nlohmann::json::array();
        int position = 0;
        for (const Element &element : values) {
            CodingPathScope scope(context, CodingKey::index(position++));
            array.push_back(encodeAt(element, context));
        }
        return array;
    }
    static void decode(const nlohmann::json &value, T &out, CodingContext &context)
    {
        const nlohmann::json &array = detail::expectArray(value, context.path);
        T decoded;
        decoded.reserve(static_cast<qsizetype>(array.size()));
        int position = 0;
        for (const nlohmann::json &element : array) {
            CodingPathScope scope(context, CodingKey::index(position++));
            Element item{};
            decodeAt(element, item, context);
            decoded.push_back(std::move(item));
        }
        out = std::move(decoded);
    }
};

template <class T>
    requires detail::IsStringMap<T>::value
struct Codec<T> {
    using Element = typename detail::IsStringMap<T>::Element;

    static nlohmann::json encode(const T &values, CodingContext &context)
    {
        nlohmann::json object = nlohmann::json::object();
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString &key = keyOf(it);
            CodingPathScope scope(context, CodingKey::key(key));
            object[key.toStdString()] = encodeAt(valueOf(it), context);
        }
        return object;
    }
    static void decode(const nlohmann::json &value, T &out, CodingContext &context)
    {
        const nlohmann::json &object = detail::expectObject(value, context.path);
        T decoded;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            CodingPathScope scope(context, CodingKey::key(key));
            Element item{};
            decodeAt(it.value(), item, context);
            decoded[key] = std::move(item);
        }
        out = std::move(decoded);
    }

private:
    template <class It>
    static const QString &keyOf(const It &it)
    {
        if constexpr (requires { it->first; })
            return it->first;
        else
            return it.key();
    }
    template <class It>
    static const Element &valueOf(const It &it)
    {
        if constexpr (requires { it->second; })
            return it->second;
        else
            return it.value();
    }
};

// A set: an array in no defined order; duplicates read collapse into one element.
template <class T>
struct Codec<QSet<T>> {
    static nlohmann::json encode(const QSet<T> &values, CodingContext &context)
    {
        return Codec<QList<T>>::encode(QList<T>(values.begin(), values.end()), context);
    }
    static void decode(const nlohmann::json &value, QSet<T> &out, CodingContext &context)
    {
        QList<T> list;
        Codec<QList<T>>::decode(value, list, context);
        out = QSet<T>(list.begin(), list.end());
    }
};

namespace detail {
[[noreturn]] void throwOddLengthKeyValueArray(const CodingPath &path);
}

// A map keyed by UUIDs: Foundation's form for keys that are neither strings nor integers, one
// array that alternates a key and its value, pairs in no defined order. An odd length fails; a
// key given twice keeps the value that comes last.
template <class T>
struct Codec<QHash<QUuid, T>> {
    static nlohmann::json encode(const QHash<QUuid, T> &values, CodingContext &context)
    {
        nlohmann::json array = nlohmann::json::array();
        int position = 0;
        for (auto it = values.begin(); it != values.end(); ++it) {
            {
                CodingPathScope scope(context, CodingKey::index(position++));
                array.push_back(encodeAt(it.key(), context));
            }
            CodingPathScope scope(context, CodingKey::index(position++));
            array.push_back(encodeAt(it.value(), context));
        }
        return array;
    }
    static void decode(const nlohmann::json &value, QHash<QUuid, T> &out, CodingContext &context)
    {
        const nlohmann::json &array = detail::expectArray(value, context.path);
        if (array.size() % 2 != 0)
            detail::throwOddLengthKeyValueArray(context.path);
        QHash<QUuid, T> decoded;
        for (std::size_t position = 0; position < array.size(); position += 2) {
            QUuid key;
            {
                CodingPathScope scope(context, CodingKey::index(static_cast<int>(position)));
                decodeAt(array[position], key, context);
            }
            CodingPathScope scope(context, CodingKey::index(static_cast<int>(position + 1)));
            T item{};
            decodeAt(array[position + 1], item, context);
            decoded.insert(key, std::move(item));
        }
        out = std::move(decoded);
    }
};

template <StringEnumeration E>
struct Codec<E> {
    static nlohmann::json encode(E value, CodingContext &) { return toRaw(value).toStdString(); }
    static void decode(const nlohmann::json &value, E &out, CodingContext &context)
    {
        QString raw;
        Codec<QString>::decode(value, raw, context);
        const std::optional<E> parsed = fromRaw<E>(raw);
        if (!parsed) {
            // Raw values are short labels; readers rely on seeing the rejected one.
            throw DecodingError::dataCorrupted(
                context.path, QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                  .arg(typeName<E>(), raw));
        }
        out = *parsed;
    }
};

// A record's object through its code() member.
template <Record T>
nlohmann::json encodeRecord(const T &value, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder encoder(object, context);
    // code() is shared with the decoder, so it cannot be const; the encoder only reads.
    const_cast<T &>(value).code(encoder);
    return object;
}

template <Record T>
void decodeRecord(const nlohmann::json &value, T &out, CodingContext &context)
{
    JsonDecoder decoder(detail::expectObject(value, context.path), context);
    out.code(decoder);
}

template <Record T>
struct Codec<T> {
    static constexpr bool throughCodeMember = true;
    static nlohmann::json encode(const T &value, CodingContext &context) { return encodeRecord(value, context); }
    static void decode(const nlohmann::json &value, T &out, CodingContext &context) { decodeRecord(value, out, context); }
};

// Defines, in a record's own source file, the codec that QUORVEL_DECLARE_CODEC declared for it,
// through the record's code() member: the heavy coding templates are built there alone.
#define QUORVEL_DEFINE_RECORD_CODEC(Type)                                                                    \
    nlohmann::json quorvel::coding::Codec<Type>::encode(const Type &value, CodingContext &context)           \
    {                                                                                                        \
        return encodeRecord(value, context);                                                                 \
    }                                                                                                        \
    void quorvel::coding::Codec<Type>::decode(const nlohmann::json &value, Type &out, CodingContext &context) \
    {                                                                                                        \
        decodeRecord(value, out, context);                                                                   \
    }

// An enumeration with values: one key, the case name, holding the case's object.
// Only keys that are case names count; any other count than one fails.
template <EnumCase... Cases>
struct Codec<std::variant<Cases...>> {
    using Variant = std::variant<Cases...>;

    static nlohmann::json encode(const Variant &value, CodingContext &context)
    {
        nlohmann::json object = nlohmann::json::object();
        std::visit(
            [&](const auto &selected) {
                using Case = std::decay_t<decltype(selected)>;
                CodingPathScope scope(context, CodingKey::named(Case::caseName));
                object[Case::caseName] = Codec<Case>::encode(selected, context);
            },
            value);
        return object;
    }

    static void decode(const nlohmann::json &value, Variant &out, CodingContext &context)
    {
        const nlohmann::json &object = detail::expectObject(value, context.path);
        static constexpr const char *caseNames[] = {Cases::caseName...};
        std::size_t found = 0;
        std::size_t selected = 0;
        for (std::size_t index = 0; index < sizeof...(Cases); ++index) {
            if (object.contains(caseNames[index])) {
                ++found;
                selected = index;
            }
        }
        if (found != 1) {
            throw DecodingError::typeMismatch(typeName<Variant>(), context.path,
                                              QStringLiteral("Invalid number of keys found, expected one."));
        }
        decodeCase(object, out, context, selected, std::index_sequence_for<Cases...>{});
    }

private:
    template <std::size_t... I>
    static void decodeCase(const nlohmann::json &object, Variant &out, CodingContext &context,
                           std::size_t selected, std::index_sequence<I...>)
    {
        ((I == selected ? (decodeAlternative<I>(object, out, context), 0) : 0), ...);
    }

    template <std::size_t I>
    static void decodeAlternative(const nlohmann::json &object, Variant &out, CodingContext &context)
    {
        using Case = std::variant_alternative_t<I, Variant>;
        CodingPathScope scope(context, CodingKey::named(Case::caseName));
        // A case's value must be an object; null included, as Foundation reads nested containers.
        const nlohmann::json &inner = detail::expectObject(object.at(Case::caseName), context.path);
        Case decoded{};
        Codec<Case>::decode(inner, decoded, context);
        out = std::move(decoded);
    }
};

// ---- Entry points ----

template <class T>
nlohmann::json encodeValue(const T &value, DateStrategy dates = DateStrategy::iso8601)
{
    CodingContext context{dates, {}};
    return encodeAt(value, context);
}

template <class T>
T decodeValue(const nlohmann::json &value, DateStrategy dates = DateStrategy::iso8601)
{
    CodingContext context{dates, {}};
    T out{};
    decodeAt(value, out, context);
    return out;
}

// The bytes of one JSON document in the given style.
QByteArray writeJson(const nlohmann::json &value, JsonStyle style);

// Whether the arrays and objects of a document nest at most maxDepth deep, judged from its
// brackets outside strings without parsing it, so that a hostile document is refused before a
// parser or a reader walks it (and before a copy or a re-serialisation recurses through it).
bool nestingWithin(const QByteArray &bytes, int maxDepth);

// Parses one JSON document after checking the limits; failures are dataCorrupted errors
// with an empty coding path, as Foundation reports unreadable data.
nlohmann::json readJson(const QByteArray &bytes, const DecodeLimits &limits = {});

// A value whose codec streams (QUORVEL_DECLARE_STREAMING_CODEC) is written in the wire style
// without a document in between, by the codec's own source file; the bytes are the same.
template <class T>
QByteArray encodeJson(const T &value, JsonStyle style, DateStrategy dates = DateStrategy::iso8601)
{
    if constexpr (requires { Codec<T>::wireBytes(value, dates); }) {
        if (style == JsonStyle::wire)
            return Codec<T>::wireBytes(value, dates);
    }
    return writeJson(encodeValue(value, dates), style);
}

// A value whose codec streams is read without a document too (JsonTapeDecoding.h), by the
// codec's own source file, with the same results and errors.
template <class T>
T decodeJson(const QByteArray &bytes, DateStrategy dates, const DecodeLimits &limits = {})
{
    if constexpr (requires(T &out) { Codec<T>::decodeWire(bytes, out, limits, dates); }) {
        T out{};
        Codec<T>::decodeWire(bytes, out, limits, dates);
        return out;
    } else {
        return decodeValue<T>(readJson(bytes, limits), dates);
    }
}

template <class T>
T decodeJson(const QByteArray &bytes, const DecodeLimits &limits = {})
{
    return decodeJson<T>(bytes, DateStrategy::iso8601, limits);
}

} // namespace quorvel::coding
