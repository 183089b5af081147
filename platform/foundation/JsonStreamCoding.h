#pragma once

// The JSON coding layer's writing without a document: a record's code() member drives a
// JsonStreamEncoder that writes each member straight into a JsonWriter, instead of building
// nlohmann objects that a serializer then walks. The bytes are those of
// encodeJson(value, JsonStyle::wire) through the document: members in the byte order of their
// keys, the same escapes and numbers; a message defined "in order" below writes its members, and
// those of every record in it, in the order code() names them instead.
//
// Only the source files that define a streaming codec include this header:
//
//   QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPView)          // in FCPView.h (CodecDeclaration.h)
//   QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPView)    // in FCPView.cpp
//
// encodeJson then writes such a value, and every value inside it, this way; a value whose codec
// is declared elsewhere without streaming goes through its document and is written in place.

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonTapeDecoding.h"
#include "platform/foundation/JsonWriter.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::coding {

struct JsonStreamState {
    JsonWriter &writer;
    CodingContext &context;  // its path: the path above the first value written
    std::vector<StreamKey> keys;
    // Every record below is written with its members in the order its code() names them, instead
    // of in the byte order of their keys: set by the messages whose readers are given that order.
    bool inCodeOrder = false;

    // context.path followed by the keys.
    CodingPath path() const;
};

template <class T>
void writeAt(const T &value, JsonStreamState &state);

namespace detail {
template <class T>
struct IsVariant : std::false_type {};
template <class... Cases>
struct IsVariant<std::variant<Cases...>> : std::true_type {};

// The bytes that `write` puts into a fresh JsonWriter.
QByteArray writeStreamed(DateStrategy dates, const std::function<void(JsonStreamState &)> &write);
[[noreturn]] void throwNotFinite(double value, const JsonStreamState &state);
void writeUuid(const QUuid &value, JsonWriter &writer);
void writeBase64(const QByteArray &value, JsonWriter &writer);
// A value through its document codec, with the context's path set to the value's for its errors.
void writeDocument(JsonStreamState &state, const std::function<nlohmann::json(CodingContext &)> &encode);
} // namespace detail

// What a record's code() writes into while streaming; the same members as JsonEncoder.
class JsonStreamEncoder : public EncoderOptionals<JsonStreamEncoder> {
public:
    static constexpr bool decoding = false;

    explicit JsonStreamEncoder(JsonStreamState &state) : m_state(state) {}

    template <class V>
    void required(const char *key, const V &value)
    {
        m_state.writer.key(key);
        const StreamKeyScope scope(m_state, StreamKey{key});
        writeAt(value, m_state);
    }

    // Members put here join the record's own when it ends, as they would in its document.
    nlohmann::json &object();
    CodingPath codingPath() const { return m_state.path(); }
    CodingContext &context() { return m_state.context; }

    // Writes what object() collected; the record's writer calls it before closing the object.
    void finish();

private:
    JsonStreamState &m_state;
    std::unique_ptr<nlohmann::json> m_extra;
};

// Members in the byte order of their keys, as the record's document keeps them, or, for a record
// whose readers are given its own key order (or one inside such a message), in the order code()
// names them.
template <Record T>
void writeRecord(const T &value, JsonStreamState &state, bool sorted = true)
{
    if (sorted && !state.inCodeOrder)
        state.writer.beginSortedObject();
    else
        state.writer.beginObject();
    JsonStreamEncoder encoder(state);
    // code() is shared with the decoder, so it cannot be const; the encoder only reads.
    const_cast<T &>(value).code(encoder);
    encoder.finish();
    state.writer.endObject();
}

template <class T>
void writeAt(const T &value, JsonStreamState &state)
{
    JsonWriter &out = state.writer;
    if constexpr (requires { Codec<T>::write(value, state); }) {
        Codec<T>::write(value, state);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        out.string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.string(std::string_view(value));
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>)
            out.integer(value);
        else
            out.unsignedInteger(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(double(value)))
            detail::throwNotFinite(double(value), state);
        out.number(double(value));
    } else if constexpr (std::is_same_v<T, QUuid>) {
        detail::writeUuid(value, out);
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        detail::writeBase64(value, out);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        out.value(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value)
            writeAt(*value, state);
        else
            out.null();
    } else if constexpr (detail::IsSequence<T>::value) {
        out.beginArray();
        int position = 0;
        for (const auto &element : value) {
            const StreamKeyScope scope(state, StreamKey{nullptr, nullptr, position++});
            writeAt(element, state);
        }
        out.endArray();
    } else if constexpr (detail::IsStringMap<T>::value) {
        out.beginSortedObject();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString *key;
            if constexpr (requires { it->first; })
                key = &it->first;
            else
                key = &it.key();
            out.key(key->toStdString());
            const StreamKeyScope scope(state, StreamKey{nullptr, key});
            if constexpr (requires { it->second; })
                writeAt(it->second, state);
            else
                writeAt(it.value(), state);
        }
        out.endObject();
    } else if constexpr (StringEnumeration<T>) {
        for (const auto &[caseValue, raw] : StringEnum<T>::cases) {
            if (caseValue == value) {
                out.string(std::string_view(raw));
                return;
            }
        }
        out.string(std::string_view());
    } else if constexpr (Record<T> && requires { Codec<T>::throughCodeMember; }) {
        writeRecord(value, state);
    } else if constexpr (detail::IsVariant<T>::value) {
        // An enumeration with values: its one key, the case name, holding the case's object.
        out.beginObject();
        std::visit(
            [&state](const auto &selected) {
                using Case = std::decay_t<decltype(selected)>;
                state.writer.key(Case::caseName);
                const StreamKeyScope scope(state, StreamKey{Case::caseName});
                writeAt(selected, state);
            },
            value);
        out.endObject();
    } else {
        // Sets, maps keyed by UUIDs, enumerations with values, dates and the codecs written by
        // hand or compiled elsewhere: through their documents.
        detail::writeDocument(state, [&value](CodingContext &context) { return Codec<T>::encode(value, context); });
    }
}

} // namespace quorvel::coding

namespace quorvel::coding {

// Writes a record with its own members in the order its code() names them; the records inside it
// keep the byte order of their keys.
template <Record T>
void writeRecordInCodeOrder(const T &value, JsonStreamState &state)
{
    writeRecord(value, state, false);
}

// Writes `value` with every record in it, at any depth, in the order its code() names them.
template <class T>
void writeInCodeOrder(const T &value, JsonStreamState &state)
{
    const bool outer = state.inCodeOrder;
    state.inCodeOrder = true;
    if constexpr (Record<T>)
        writeRecord(value, state, false);
    else
        writeAt(value, state);
    state.inCodeOrder = outer;
}

} // namespace quorvel::coding

// The wire writer of a declared codec: `writer(value, state)` writes a value into the stream.
#define QUORVEL_DEFINE_WIRE_WRITER(Type, writer)                                                       \
    void quorvel::coding::Codec<Type>::write(const Type &value, JsonStreamState &state)                \
    {                                                                                                  \
        writer(value, state);                                                                          \
    }                                                                                                  \
    QByteArray quorvel::coding::Codec<Type>::wireBytes(const Type &value, DateStrategy dates)          \
    {                                                                                                  \
        return detail::writeStreamed(dates, [&value](JsonStreamState &state) { writer(value, state); }); \
    }

// Defines, in a record's own source file, the codec that QUORVEL_DECLARE_STREAMING_CODEC
// declared: the document codec through code(), and the streaming writer and reader through code()
// as well.
#define QUORVEL_DEFINE_STREAMING_RECORD_CODEC(Type)                                                    \
    QUORVEL_DEFINE_RECORD_CODEC(Type)                                                                  \
    QUORVEL_DEFINE_TAPE_RECORD_READER(Type)                                                            \
    QUORVEL_DEFINE_WIRE_WRITER(Type, writeRecord)

// Defines the codec that QUORVEL_DECLARE_WRITTEN_CODEC declared: the document codec through
// code(), and the wire writer through code() with the members in the order code() names them.
#define QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(Type)                                                      \
    QUORVEL_DEFINE_RECORD_CODEC(Type)                                                                  \
    QUORVEL_DEFINE_WIRE_WRITER(Type, writeRecordInCodeOrder)

// Defines the codec that QUORVEL_DECLARE_STREAMING_CODEC declared, for a message whose members, and
// those of every record in it, are written in the order code() names them; read as the streaming
// codec reads.
#define QUORVEL_DEFINE_IN_ORDER_STREAMING_RECORD_CODEC(Type)                                           \
    QUORVEL_DEFINE_RECORD_CODEC(Type)                                                                  \
    QUORVEL_DEFINE_TAPE_RECORD_READER(Type)                                                            \
    QUORVEL_DEFINE_WIRE_WRITER(Type, writeInCodeOrder)

// The same for a codec that QUORVEL_DECLARE_WRITTEN_CODEC declared: read through its document.
#define QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(Type)                                             \
    QUORVEL_DEFINE_RECORD_CODEC(Type)                                                                  \
    QUORVEL_DEFINE_WIRE_WRITER(Type, writeInCodeOrder)
