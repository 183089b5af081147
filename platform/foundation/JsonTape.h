#pragma once

#include "platform/foundation/JsonCoding.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::coding {

// One JSON document read once into a flat list of its values, each naming its bytes in the
// document: a reader finds a record's members by walking the list and reads strings and numbers
// straight from the document, with no tree of values in between. It accepts exactly what
// readJson() accepts and refuses the rest with readJson()'s errors.
class JsonTape {
public:
    enum class Kind : std::uint8_t { null, boolean, string, number, array, object };

    struct Value {
        Kind kind = Kind::null;
        // A boolean's value; a string with escapes; a number without fraction or exponent.
        bool flag = false;
        std::uint32_t start = 0;   // a string's first byte inside its quotes, else the value's first
        std::uint32_t length = 0;  // a string's bytes inside its quotes, else the value's bytes
        std::uint32_t next = 0;    // the index of the value after this one and everything it holds
    };

    // The largest document it reads; a larger one is for the document reader.
    static constexpr qsizetype maximumBytes = 0x7FFFFFFF;

    // The document after readJson()'s checks; throws their DecodingError.
    static JsonTape read(const QByteArray &bytes, const DecodeLimits &limits);

    const Value &at(std::uint32_t index) const { return m_values[index]; }
    // An object's member named `key` (the last when the key is repeated, as the document reader
    // keeps it): the index of its value.
    std::optional<std::uint32_t> member(std::uint32_t object, std::string_view key) const;
    // The first element of an array or key of an object, and the one after `index` (an element,
    // or a member's value); an index at the container's own `next` means the end.
    static std::uint32_t first(std::uint32_t container) { return container + 1; }
    std::uint32_t after(std::uint32_t index) const { return m_values[index].next; }
    std::uint32_t count(std::uint32_t container) const;

    // A string's text in UTF-8, unescaped into `scratch` when it has escapes.
    std::string_view string(const Value &value, std::string &scratch) const;
    detail::JsonNumber number(const Value &value) const;
    // The value as the document reader gives it, for codecs that read documents.
    nlohmann::json document(std::uint32_t index) const;

private:
    friend class JsonTapeReader;
    QByteArray m_bytes;
    std::vector<Value> m_values;
};

// Foundation's words for the kind of a value, as jsonKindDescription() gives them.
QString tapeKindDescription(JsonTape::Kind kind);

} // namespace quorvel::coding
