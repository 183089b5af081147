#include "platform/foundation/JsonTape.h"

#include "platform/foundation/JsonWriter.h"
#include "platform/foundation/NumberParsing.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvel::coding {

namespace {

[[noreturn]] void throwNotJson()
{
    // readJson()'s words: the parser's own message quotes the input, which may hold a token.
    throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
}

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at `at`, or -1.
int hexQuad(const char *at)
{
    int value = 0;
    for (int index = 0; index < 4; ++index) {
        const int digit = hexValue(at[index]);
        if (digit < 0)
            return -1;
        value = value << 4 | digit;
    }
    return value;
}

void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A number's text as the document reader types it: a whole number that fits 64 bits, else a
// double.
detail::JsonNumber numberFromText(const char *begin, const char *end, bool integral)
{
    using Number = detail::JsonNumber;
    if (integral) {
        if (*begin == '-') {
            qint64 integer = 0;
            if (std::from_chars(begin, end, integer).ec == std::errc())
                return {Number::Kind::integer, integer, 0, 0};
        } else {
            quint64 unsignedInteger = 0;
            if (std::from_chars(begin, end, unsignedInteger).ec == std::errc())
                return {Number::Kind::unsignedInteger, 0, unsignedInteger, 0};
        }
    }
    double floating = 0;
    if (std::from_chars(begin, end, floating).ec != std::errc()) {
        // Past the range of a double: strtod's infinity or zero, as the document reader has it.
        floating = parseCLocaleDouble(QString::fromLatin1(begin, end - begin)).value_or(0);
    }
    return {Number::Kind::floating, 0, 0, floating};
}

} // namespace

// Reads one document into the tape by the grammar the document reader follows: RFC 8259 with a
// leading UTF-8 byte order mark skipped, strings of well-formed UTF-8 with paired surrogates only.
class JsonTapeReader {
public:
    JsonTapeReader(const QByteArray &bytes, std::vector<JsonTape::Value> &values)
        : m_data(bytes.constData()), m_size(std::size_t(bytes.size())), m_values(values)
    {
    }

    void readDocument()
    {
        if (m_size >= 1 && std::uint8_t(m_data[0]) == 0xEF) {
            if (m_size < 3 || std::uint8_t(m_data[1]) != 0xBB || std::uint8_t(m_data[2]) != 0xBF)
                throwNotJson();
            m_at = 3;
        }
        readValue();
        skipBlanks();
        if (m_at != m_size)
            throwNotJson();
    }

private:
    void skipBlanks()
    {
        while (m_at < m_size && isJsonBlank(m_data[m_at]))
            ++m_at;
    }

    std::uint32_t push(JsonTape::Kind kind, bool flag, std::size_t start, std::size_t length)
    {
        m_values.push_back({kind, flag, std::uint32_t(start), std::uint32_t(length), std::uint32_t(m_values.size() + 1)});
        return std::uint32_t(m_values.size() - 1);
    }

    void expectWord(const char *word, std::size_t length)
    {
        if (m_size - m_at < length || std::memcmp(m_data + m_at, word, length) != 0)
            throwNotJson();
        m_at += length;
    }

    void readValue()
    {
        skipBlanks();
        if (m_at >= m_size)
            throwNotJson();
        const std::size_t start = m_at;
        switch (m_data[m_at]) {
        case '{': return readContainer(JsonTape::Kind::object, '}');
        case '[': return readContainer(JsonTape::Kind::array, ']');
        case '"': return readString();
        case 't': expectWord("true", 4); push(JsonTape::Kind::boolean, true, start, 4); return;
        case 'f': expectWord("false", 5); push(JsonTape::Kind::boolean, false, start, 5); return;
        case 'n': expectWord("null", 4); push(JsonTape::Kind::null, false, start, 4); return;
        default: return readNumber();
        }
    }

    // The nesting was bounded before reading (nestingWithin), so the recursion is too.
    void readContainer(JsonTape::Kind kind, char close)
    {
        const std::size_t start = m_at++;
        const std::uint32_t index = push(kind, false, start, 0);
        skipBlanks();
        if (m_at < m_size && m_data[m_at] == close) {
            ++m_at;
        } else {
            for (;;) {
                if (kind == JsonTape::Kind::object) {
                    skipBlanks();
                    if (m_at >= m_size || m_data[m_at] != '"')
                        throwNotJson();
                    readString();
                    skipBlanks();
                    if (m_at >= m_size || m_data[m_at] != ':')
                        throwNotJson();
                    ++m_at;
                }
                readValue();
                skipBlanks();
                if (m_at >= m_size)
                    throwNotJson();
                const char separator = m_data[m_at++];
                if (separator == close)
                    break;
                if (separator != ',')
                    throwNotJson();
            }
        }
        m_values[index].length = std::uint32_t(m_at - start);
        m_values[index].next = std::uint32_t(m_values.size());
    }

    void readString()
    {
        const std::size_t start = ++m_at;
        bool escaped = false;
        for (;;) {
            if (m_at >= m_size)
                throwNotJson();
            const std::uint8_t c = std::uint8_t(m_data[m_at]);
            if (c == '"')
                break;
            if (c < 0x20)
                throwNotJson();
            if (c == '\\') {
                escaped = true;
                readEscape();
            } else if (c < 0x80) {
                ++m_at;
            } else {
                readMultiByte();
            }
        }
        push(JsonTape::Kind::string, escaped, start, m_at - start);
        ++m_at;
    }

    void readEscape()
    {
        if (m_size - m_at < 2)
            throwNotJson();
        const char kind = m_data[m_at + 1];
        if (std::strchr("\"\\/bfnrt", kind) != nullptr && kind != '\0') {
            m_at += 2;
            return;
        }
        if (kind != 'u')
            throwNotJson();
        const int code = m_size - m_at >= 6 ? hexQuad(m_data + m_at + 2) : -1;
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF))
            throwNotJson();
        m_at += 6;
        if (code < 0xD800 || code > 0xDBFF)
            return;
        // A high surrogate stands only before a low one.
        const int low = m_size - m_at >= 6 && m_data[m_at] == '\\' && m_data[m_at + 1] == 'u' ? hexQuad(m_data + m_at + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF)
            throwNotJson();
        m_at += 6;
    }

    // One character of two to four bytes, well formed by RFC 3629.
    void readMultiByte()
    {
        const std::size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char *>(m_data + m_at), m_size - m_at);
        if (length == 0)
            throwNotJson();
        m_at += length;
    }

    bool digitAt(std::size_t at) const { return at < m_size && m_data[at] >= '0' && m_data[at] <= '9'; }

    void skipDigits()
    {
        while (digitAt(m_at))
            ++m_at;
    }

    void readNumber()
    {
        const std::size_t start = m_at;
        if (m_data[m_at] == '-')
            ++m_at;
        if (!digitAt(m_at))
            throwNotJson();
        if (m_data[m_at] == '0')
            ++m_at;
        else
            skipDigits();
        bool integral = true;
        if (m_at < m_size && m_data[m_at] == '.') {
            integral = false;
            if (!digitAt(++m_at))
                throwNotJson();
            skipDigits();
        }
        if (m_at < m_size && (m_data[m_at] == 'e' || m_data[m_at] == 'E')) {
            integral = false;
            ++m_at;
            if (m_at < m_size && (m_data[m_at] == '+' || m_data[m_at] == '-'))
                ++m_at;
            if (!digitAt(m_at))
                throwNotJson();
            skipDigits();
        }
        // The document reader refuses a number that a double cannot hold, as a float does not
        // fit: one with a fraction or exponent, or a whole one of 20 digits or more.
        if (!integral || m_at - start > 19) {
            const detail::JsonNumber number = numberFromText(m_data + start, m_data + m_at, integral);
            if (number.kind == detail::JsonNumber::Kind::floating && !std::isfinite(number.floating))
                throwNotJson();
        }
        push(JsonTape::Kind::number, integral, start, m_at - start);
    }

    const char *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::vector<JsonTape::Value> &m_values;
};

JsonTape JsonTape::read(const QByteArray &bytes, const DecodeLimits &limits)
{
    // readJson()'s checks, in its order and with its words.
    if (bytes.size() > limits.maxBytes)
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is larger than %1 bytes.").arg(limits.maxBytes));
    if (!nestingWithin(bytes, limits.maxDepth))
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is nested deeper than %1 levels.").arg(limits.maxDepth));
    JsonTape tape;
    tape.m_bytes = bytes;
    // About one value for every eight bytes of a typical view: one allocation for most.
    tape.m_values.reserve(std::size_t(bytes.size() / 8 + 4));
    JsonTapeReader(bytes, tape.m_values).readDocument();
    return tape;
}

std::optional<std::uint32_t> JsonTape::member(std::uint32_t object, std::string_view key) const
{
    std::optional<std::uint32_t> found;
    std::string scratch;
    const std::uint32_t end = m_values[object].next;
    for (std::uint32_t at = first(object); at < end; at = m_values[at + 1].next) {
        const Value &name = m_values[at];
        const std::string_view text = name.flag ? string(name, scratch)
                                                : std::string_view(m_bytes.constData() + name.start, name.length);
        if (text == key)
            found = at + 1;
    }
    return found;
}

std::uint32_t JsonTape::count(std::uint32_t container) const
{
    const bool object = m_values[container].kind == Kind::object;
    std::uint32_t count = 0;
    const std::uint32_t end = m_values[container].next;
    for (std::uint32_t at = first(container); at < end; at = m_values[object ? at + 1 : at].next)
        ++count;
    return count;
}

std::string_view JsonTape::string(const Value &value, std::string &scratch) const
{
    const char *text = m_bytes.constData() + value.start;
    if (!value.flag)
        return {text, value.length};
    scratch.clear();
    scratch.reserve(value.length);
    for (std::uint32_t at = 0; at < value.length;) {
        const char c = text[at];
        if (c != '\\') {
            scratch += c;
            ++at;
            continue;
        }
        const char kind = text[at + 1];
        at += 2;
        switch (kind) {
        case 'b': scratch += '\b'; break;
        case 'f': scratch += '\f'; break;
        case 'n': scratch += '\n'; break;
        case 'r': scratch += '\r'; break;
        case 't': scratch += '\t'; break;
        case 'u': {
            char32_t code = char32_t(hexQuad(text + at));
            at += 4;
            if (code >= 0xD800 && code <= 0xDBFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (char32_t(hexQuad(text + at + 2)) - 0xDC00);
                at += 6;
            }
            appendUtf8(scratch, code);
            break;
        }
        default: scratch += kind; break;
        }
    }
    return scratch;
}

detail::JsonNumber JsonTape::number(const Value &value) const
{
    const char *begin = m_bytes.constData() + value.start;
    return numberFromText(begin, begin + value.length, value.flag);
}

nlohmann::json JsonTape::document(std::uint32_t index) const
{
    const Value &value = m_values[index];
    // A string's span starts inside its quotes.
    const std::size_t start = value.kind == Kind::string ? value.start - 1 : value.start;
    const std::size_t length = value.kind == Kind::string ? value.length + 2 : value.length;
    const char *begin = m_bytes.constData() + start;
    return nlohmann::json::parse(begin, begin + length);
}

QString tapeKindDescription(JsonTape::Kind kind)
{
    switch (kind) {
    case JsonTape::Kind::null: return QStringLiteral("null");
    case JsonTape::Kind::boolean: return QStringLiteral("bool");
    case JsonTape::Kind::string: return QStringLiteral("a string");
    case JsonTape::Kind::array: return QStringLiteral("an array");
    case JsonTape::Kind::object: return QStringLiteral("a dictionary");
    case JsonTape::Kind::number: break;
    }
    return QStringLiteral("a number");
}

} // namespace quorvel::coding
