#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The length of the well-formed UTF-8 sequence that starts at a byte of 0x80 or above, or 0 for
// bytes that are not one (an overlong form, a surrogate, above U+10FFFF, cut off), as nlohmann
// judges it.
std::size_t utf8SequenceLength(const unsigned char *bytes, std::size_t available);

// Compact JSON written straight into one buffer, without a document in between: the bytes are
// those nlohmann's dump() gives for the same values (no spaces, "/" and non-ASCII text as they
// are, control characters escaped the same way), so a writer can stand in for building a
// document and dumping it. Text that is not valid UTF-8 is written with U+FFFD in place of the
// bad bytes, as the coding layer's documents are.
//
// Members of an object come out in the order they are written, or, for an object begun with
// beginSortedObject(), in the byte order of their keys with the last of equal keys kept, as
// nlohmann's own objects (std::map) keep them.
class JsonWriter {
public:
    JsonWriter() = default;
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void beginSortedObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; its value follows.
    void key(std::string_view name);

    void string(std::string_view utf8);
    void string(const char *utf8) { string(std::string_view(utf8)); }
    void string(const QString &text);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    // nlohmann's shortest form; a value that is not finite is written as null.
    void number(double value);
    void boolean(bool value);
    void null();
    // A whole value as dump() writes it.
    void value(const nlohmann::json &value);

    // The bytes written so far.
    QByteArray bytes() const;
    const std::string &text() const { return m_out; }

private:
    struct Member {
        std::size_t keyStart;   // offset of the key's opening quote
        std::size_t keyLength;  // of a key written as it is, read back from the output
        std::string ownKey;     // a key that escaping changed, kept as it was given
        bool written;           // true: the key is the one in the output
    };
    struct Level {
        bool object = false;
        bool sorted = false;
        bool empty = true;
        std::size_t firstMember = 0;  // index in m_members
        std::size_t start = 0;        // offset just after the opening bracket
    };

    struct Span {
        std::string_view key;
        std::size_t begin;
        std::size_t end;
    };

    // The separator before a value or member of the innermost container.
    void beforeElement();
    // True when the text went out as it was given, without an escape or a replacement.
    bool appendEscaped(std::string_view utf8);
    void reorderMembers(const Level &level);
    std::string_view keyOf(const Member &member) const;
    template <class Integer>
    void decimal(Integer value);

    std::string m_out;
    std::vector<Level> m_levels;
    std::vector<Member> m_members;  // of the open sorted objects, innermost last
    bool m_afterKey = false;
    // Reused between calls, so that writing many records allocates no more than a few times.
    std::vector<Span> m_spans;
    std::string m_scratch;
};

} // namespace quorvel
