#pragma once

// The JSON coding layer's reading without a document: a record's code() member drives a
// JsonTapeDecoder that finds each member on the document's tape (JsonTape.h) and reads it from
// the document's own bytes, instead of building nlohmann values that the document decoder then
// walks. Values, errors and their paths are those of decodeJson through the document.
//
// A streaming codec (QUORVEL_DECLARE_STREAMING_CODEC) reads this way; a value whose codec is
// declared elsewhere without streaming, or is written by hand (dates, Base64, maps keyed by
// UUIDs, enumerations with values), is read through its own document, parsed from its bytes.

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonTape.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::coding {

struct JsonReadState {
    const JsonTape &tape;
    CodingContext &context;  // its path: the path above the first value read
    std::vector<StreamKey> keys;
    std::string scratch;  // a string's unescaped text, while it is read

    CodingPath path() const { return pathWithKeys(context.path, keys); }
};

template <class T>
void readAt(std::uint32_t index, T &out, JsonReadState &state);

namespace detail {
[[noreturn]] void throwTapeMismatch(const QString &typeName, const JsonTape::Value &found, const JsonReadState &state);
// A value through its document codec, with the context's path set to the value's for its errors.
void readDocument(std::uint32_t index, JsonReadState &state,
                  const std::function<void(const nlohmann::json &value, CodingContext &context)> &decode);
QString readString(const JsonTape::Value &value, JsonReadState &state);
void readUuid(const JsonTape::Value &value, QUuid &out, JsonReadState &state);
[[noreturn]] void throwInvalidRawValue(const QString &typeName, const QString &raw, const JsonReadState &state);
// An object's members with the keys the document reader keeps (the last of a repeated key), in
// the order it walks them (the byte order of the keys).
std::vector<std::pair<std::string, std::uint32_t>> mapMembers(std::uint32_t object, JsonReadState &state);
} // namespace detail

// What a record's code() reads from while reading a tape; the same members as JsonDecoder.
class JsonTapeDecoder : public DecoderOptionals<JsonTapeDecoder> {
public:
    static constexpr bool decoding = true;

    JsonTapeDecoder(JsonReadState &state, std::uint32_t object) : m_state(state), m_object(object) {}

    template <class V>
    void required(const char *key, V &value)
    {
        const std::optional<std::uint32_t> found = m_state.tape.member(m_object, key);
        if (!found)
            throw DecodingError::keyNotFound(QString::fromUtf8(key), m_state.path());
        const StreamKeyScope scope(m_state, StreamKey{key});
        readAt(*found, value, m_state);
    }

    template <class V>
    void optional(const char *key, std::optional<V> &value)
    {
        const std::optional<std::uint32_t> found = m_state.tape.member(m_object, key);
        if (!found || m_state.tape.at(*found).kind == JsonTape::Kind::null) {
            value.reset();
            return;
        }
        const StreamKeyScope scope(m_state, StreamKey{key});
        V decoded{};
        readAt(*found, decoded, m_state);
        value = std::move(decoded);
    }

    bool hasValue(const char *key) const
    {
        const std::optional<std::uint32_t> found = m_state.tape.member(m_object, key);
        return found && m_state.tape.at(*found).kind != JsonTape::Kind::null;
    }

    [[noreturn]] void fail(const QString &debugDescription) const
    {
        throw DecodingError::dataCorrupted(m_state.path(), debugDescription);
    }
    [[noreturn]] void failAt(const char *key, const QString &debugDescription) const
    {
        CodingPath path = m_state.path();
        path.append(CodingKey::named(key));
        throw DecodingError::dataCorrupted(path, debugDescription);
    }

    // The object as the document reader gives it, made on first use.
    const nlohmann::json &object();
    CodingPath codingPath() const { return m_state.path(); }
    // A context whose path is this object's, for codecs called by hand.
    CodingContext &context();

private:
    JsonReadState &m_state;
    std::uint32_t m_object;
    std::unique_ptr<nlohmann::json> m_document;
    std::unique_ptr<CodingContext> m_context;
};

template <Record T>
void readRecord(std::uint32_t index, T &out, JsonReadState &state)
{
    const JsonTape::Value &value = state.tape.at(index);
    if (value.kind != JsonTape::Kind::object)
        detail::throwTapeMismatch(QStringLiteral("Dictionary<String, Any>"), value, state);
    JsonTapeDecoder decoder(state, index);
    out.code(decoder);
}

template <class T>
void readAt(std::uint32_t index, T &out, JsonReadState &state)
{
    const JsonTape &tape = state.tape;
    const JsonTape::Value &value = tape.at(index);
    if constexpr (!detail::AcceptsNull<T>) {
        if (value.kind == JsonTape::Kind::null)
            throw DecodingError::valueNotFound(typeName<T>(), state.path());
    }
    if constexpr (requires { Codec<T>::read(index, out, state); }) {
        Codec<T>::read(index, out, state);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.kind != JsonTape::Kind::boolean)
            detail::throwTapeMismatch(QStringLiteral("Bool"), value, state);
        out = value.flag;
    } else if constexpr (std::is_same_v<T, QString>) {
        out = detail::readString(value, state);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.kind != JsonTape::Kind::string)
            detail::throwTapeMismatch(QStringLiteral("String"), value, state);
        out = std::string(tape.string(value, state.scratch));
    } else if constexpr (std::is_integral_v<T>) {
        if (value.kind != JsonTape::Kind::number)
            detail::throwTapeMismatch(typeName<T>(), value, state);
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(detail::signedIntegerFrom(tape.number(value), std::numeric_limits<T>::min(),
                                                           std::numeric_limits<T>::max(), typeName<T>(), state.path()));
        } else {
            out = static_cast<T>(detail::unsignedIntegerFrom(tape.number(value), std::numeric_limits<T>::max(),
                                                             typeName<T>(), state.path()));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (value.kind != JsonTape::Kind::number)
            detail::throwTapeMismatch(typeName<T>(), value, state);
        out = static_cast<T>(detail::doubleFrom(tape.number(value)));
    } else if constexpr (std::is_same_v<T, QUuid>) {
        detail::readUuid(value, out, state);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value.kind == JsonTape::Kind::null) {
            out.reset();
            return;
        }
        typename T::value_type decoded{};
        readAt(index, decoded, state);
        out = std::move(decoded);
    } else if constexpr (detail::IsSequence<T>::value) {
        if (value.kind != JsonTape::Kind::array)
            detail::throwTapeMismatch(QStringLiteral("Array<Any>"), value, state);
        T decoded;
        decoded.reserve(static_cast<qsizetype>(tape.count(index)));
        int position = 0;
        for (std::uint32_t at = JsonTape::first(index); at < value.next; at = tape.after(at)) {
            const StreamKeyScope scope(state, StreamKey{nullptr, nullptr, position++});
            typename detail::IsSequence<T>::Element item{};
            readAt(at, item, state);
            decoded.push_back(std::move(item));
        }
        out = std::move(decoded);
    } else if constexpr (detail::IsStringMap<T>::value) {
        if (value.kind != JsonTape::Kind::object)
            detail::throwTapeMismatch(QStringLiteral("Dictionary<String, Any>"), value, state);
        T decoded;
        for (const auto &[name, at] : detail::mapMembers(index, state)) {
            const QString key = QString::fromStdString(name);
            const StreamKeyScope scope(state, StreamKey{nullptr, &key});
            typename detail::IsStringMap<T>::Element item{};
            readAt(at, item, state);
            decoded[key] = std::move(item);
        }
        out = std::move(decoded);
    } else if constexpr (StringEnumeration<T>) {
        const QString raw = detail::readString(value, state);
        const std::optional<T> parsed = fromRaw<T>(raw);
        if (!parsed)
            detail::throwInvalidRawValue(typeName<T>(), raw, state);
        out = *parsed;
    } else if constexpr (Record<T> && requires { Codec<T>::throughCodeMember; }) {
        readRecord(index, out, state);
    } else {
        detail::readDocument(index, state, [&out](const nlohmann::json &document, CodingContext &context) {
            Codec<T>::decode(document, out, context);
        });
    }
}

template <class T>
void decodeWireBytes(const QByteArray &bytes, T &out, const DecodeLimits &limits, DateStrategy dates)
{
    if (bytes.size() > JsonTape::maximumBytes) {
        out = decodeValue<T>(readJson(bytes, limits), dates);
        return;
    }
    const JsonTape tape = JsonTape::read(bytes, limits);
    CodingContext context{dates, {}};
    JsonReadState state{tape, context, {}, {}};
    readAt(0, out, state);
}

} // namespace quorvel::coding

// The reading half of a streaming record codec, through code(); QUORVEL_DEFINE_STREAMING_RECORD_CODEC
// defines it with the rest.
#define QUORVEL_DEFINE_TAPE_RECORD_READER(Type)                                                          \
    void quorvel::coding::Codec<Type>::read(std::uint32_t index, Type &out, JsonReadState &state)       \
    {                                                                                                    \
        readRecord(index, out, state);                                                                   \
    }                                                                                                    \
    void quorvel::coding::Codec<Type>::decodeWire(const QByteArray &bytes, Type &out,                    \
                                                  const DecodeLimits &limits, DateStrategy dates)        \
    {                                                                                                    \
        decodeWireBytes(bytes, out, limits, dates);                                                      \
    }
