#include "platform/foundation/JsonWriter.h"

#include <QStringEncoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace quorvel {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF), the same judgement as nlohmann's serializer.
bool isValidUtf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

// How nlohmann escapes one byte below 0x20, a quote or a backslash.
void appendEscape(std::string &out, unsigned char c)
{
    switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
        static constexpr char digits[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
        out.append(escaped, sizeof(escaped));
    }
    }
}

bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

} // namespace

void JsonWriter::beforeElement()
{
    if (std::exchange(m_afterKey, false))
        return;
    if (m_levels.empty())
        return;
    Level &level = m_levels.back();
    if (!std::exchange(level.empty, false))
        m_out += ',';
}

void JsonWriter::beginObject()
{
    beforeElement();
    m_out += '{';
    m_levels.push_back({true, false, true, m_members.size(), m_out.size()});
}

void JsonWriter::beginSortedObject()
{
    beginObject();
    m_levels.back().sorted = true;
}

void JsonWriter::endObject()
{
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.sorted) {
        reorderMembers(level);
        m_members.resize(level.firstMember);
    }
    m_out += '}';
}

void JsonWriter::beginArray()
{
    beforeElement();
    m_out += '[';
    m_levels.push_back({false, false, true, m_members.size(), m_out.size()});
}

void JsonWriter::endArray()
{
    m_levels.pop_back();
    m_out += ']';
}

void JsonWriter::key(std::string_view name)
{
    Level &level = m_levels.back();
    if (!std::exchange(level.empty, false))
        m_out += ',';
    if (level.sorted)
        m_members.push_back({m_out.size(), std::string(name)});
    m_out += '"';
    appendEscaped(name);
    m_out += "\":";
    m_afterKey = true;
}

void JsonWriter::reorderMembers(const Level &level)
{
    const std::size_t count = m_members.size() - level.firstMember;
    if (count < 2)
        return;
    const auto first = m_members.begin() + std::ptrdiff_t(level.firstMember);
    bool ascending = true;
    for (auto it = first + 1; it != m_members.end() && ascending; ++it)
        ascending = (it - 1)->key < it->key;
    if (ascending)
        return;
    // Each member runs from its key to the comma before the next one, the last to the end.
    struct Span {
        const std::string *key;
        std::size_t begin;
        std::size_t end;
        std::size_t order;
    };
    std::vector<Span> spans;
    spans.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Member &member = *(first + std::ptrdiff_t(i));
        const std::size_t end = i + 1 < count ? (first + std::ptrdiff_t(i + 1))->keyStart - 1 : m_out.size();
        spans.push_back({&member.key, member.keyStart, end, i});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return *a.key < *b.key; });
    std::string region;
    region.reserve(m_out.size() - level.start);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Of members with one key, the one written last stands, as assigning to a map keeps it.
        if (i + 1 < spans.size() && *spans[i + 1].key == *spans[i].key)
            continue;
        if (!region.empty())
            region += ',';
        region.append(m_out, spans[i].begin, spans[i].end - spans[i].begin);
    }
    m_out.replace(level.start, m_out.size() - level.start, region);
}

void JsonWriter::appendEscaped(std::string_view utf8)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    bool plain = true;
    bool ascii = true;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        plain = plain && !needsEscape(bytes[i]);
        ascii = ascii && bytes[i] < 0x80;
    }
    if (plain && (ascii || isValidUtf8(utf8))) {
        m_out.append(utf8);
        return;
    }
    if (!ascii && !isValidUtf8(utf8)) {
        // The serializer's own replacement of bad bytes, quotes stripped.
        const std::string dumped =
            nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        m_out.append(dumped, 1, dumped.size() - 2);
        return;
    }
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (!needsEscape(bytes[i]))
            continue;
        m_out.append(utf8.substr(runStart, i - runStart));
        appendEscape(m_out, bytes[i]);
        runStart = i + 1;
    }
    m_out.append(utf8.substr(runStart));
}

void JsonWriter::string(std::string_view utf8)
{
    beforeElement();
    m_out += '"';
    appendEscaped(utf8);
    m_out += '"';
}

void JsonWriter::string(const QString &text)
{
    // Straight from UTF-16 into the output; a text with a lone surrogate goes the way
    // toStdString() writes it, as the coding layer's strings do.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    std::string converted(std::size_t(encoder.requiredSpace(text.size())), '\0');
    const char *end = encoder.appendToBuffer(converted.data(), text);
    if (encoder.hasError())
        converted = text.toStdString();
    else
        converted.resize(std::size_t(end - converted.data()));
    string(std::string_view(converted));
}

void JsonWriter::integer(std::int64_t value)
{
    beforeElement();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    m_out.append(digits, std::size_t(result.ptr - digits));
}

void JsonWriter::unsignedInteger(std::uint64_t value)
{
    beforeElement();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    m_out.append(digits, std::size_t(result.ptr - digits));
}

void JsonWriter::number(double value)
{
    beforeElement();
    m_out += nlohmann::json(value).dump();
}

void JsonWriter::boolean(bool value)
{
    beforeElement();
    m_out += value ? "true" : "false";
}

void JsonWriter::null()
{
    beforeElement();
    m_out += "null";
}

void JsonWriter::value(const nlohmann::json &value)
{
    beforeElement();
    m_out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QByteArray JsonWriter::bytes() const
{
    return QByteArray(m_out.data(), qsizetype(m_out.size()));
}

} // namespace quorvel
