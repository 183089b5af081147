#pragma once

// Declares the JSON codec of a record whose coding is compiled once, in the record's own source
// file, so that headers included widely stay free of JsonCoding.h and nlohmann/json.hpp:
//
//   QUORVEL_DECLARE_CODEC(quorvel::AssetModel)     // in AssetModel.h, at global scope
//
// and in AssetModel.cpp the two members Codec<AssetModel>::encode and ::decode are defined, by
// hand or, for a record with a code() member, with QUORVEL_DEFINE_RECORD_CODEC of JsonCoding.h.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

class QByteArray;

namespace quorvel::coding {
template <class T>
struct Codec;
struct CodingContext;
struct DecodeLimits;
struct JsonStreamState;
struct JsonReadState;
enum class DateStrategy;
} // namespace quorvel::coding

#define QUORVEL_DECLARE_CODEC(Type)                                                                \
    template <>                                                                                    \
    struct quorvel::coding::Codec<Type> {                                                          \
        static nlohmann::json encode(const Type &value, CodingContext &context);                   \
        static void decode(const nlohmann::json &value, Type &out, CodingContext &context);        \
    };

// The same, for a record whose wire form is also written and read without a document
// (JsonStreamCoding.h, JsonTapeDecoding.h): in its source file, QUORVEL_DEFINE_STREAMING_RECORD_CODEC.
// `wireBytes` is what encodeJson calls for the wire style and `decodeWire` what decodeJson calls,
// so that JsonCoding.h needs nothing of the streaming writer and reader.
#define QUORVEL_DECLARE_STREAMING_CODEC(Type)                                                      \
    template <>                                                                                    \
    struct quorvel::coding::Codec<Type> {                                                          \
        QUORVEL_WRITTEN_CODEC_MEMBERS(Type)                                                        \
        static void read(std::uint32_t index, Type &out, JsonReadState &state);                    \
        static void decodeWire(const QByteArray &bytes, Type &out, const DecodeLimits &limits,     \
                               DateStrategy dates);                                                \
    };

// The same, for a record whose wire form is written without a document, its members in the order
// its source file writes them rather than sorted, and read through its document: in its source
// file, QUORVEL_DEFINE_WRITTEN_RECORD_CODEC.
#define QUORVEL_DECLARE_WRITTEN_CODEC(Type)                                                        \
    template <>                                                                                    \
    struct quorvel::coding::Codec<Type> {                                                          \
        QUORVEL_WRITTEN_CODEC_MEMBERS(Type)                                                        \
    };

// The document codec and the wire writer, shared by the two declarations above.
#define QUORVEL_WRITTEN_CODEC_MEMBERS(Type)                                                        \
    static nlohmann::json encode(const Type &value, CodingContext &context);                       \
    static void decode(const nlohmann::json &value, Type &out, CodingContext &context);            \
    static void write(const Type &value, JsonStreamState &state);                                  \
    static QByteArray wireBytes(const Type &value, DateStrategy dates);
