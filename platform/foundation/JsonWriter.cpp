#include "platform/foundation/JsonWriter.h"

#include <QStringEncoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvel {

// The length of the well-formed UTF-8 sequence that starts at a byte of 0x80 or above, or 0 for
// bytes that are not one (an overlong form, a surrogate, above U+10FFFF, cut off): the same
// judgement as nlohmann's serializer.
std::size_t utf8SequenceLength(const unsigned char *bytes, std::size_t available)
{
    const unsigned char lead = bytes[0];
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
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            return 0;
    return length;
}

namespace {


// Whether any of eight bytes needs a look: below 0x20, a quote, a backslash, or 0x80 and above.
// Exact for the word as a whole, which is all the scan asks.
bool anySpecial(const unsigned char *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return (control | zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\')) | (word & highs)) != 0;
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
    const std::size_t keyStart = m_out.size();
    m_out += '"';
    const bool asGiven = appendEscaped(name);
    if (level.sorted) {
        // Keys written as they are (all of a record's) are compared where they stand.
        if (asGiven)
            m_members.push_back({keyStart, name.size(), {}, true});
        else
            m_members.push_back({keyStart, 0, std::string(name), false});
    }
    m_out += "\":";
    m_afterKey = true;
}

std::string_view JsonWriter::keyOf(const Member &member) const
{
    if (member.written)
        return std::string_view(m_out).substr(member.keyStart + 1, member.keyLength);
    return member.ownKey;
}

void JsonWriter::reorderMembers(const Level &level)
{
    const std::size_t count = m_members.size() - level.firstMember;
    if (count < 2)
        return;
    const auto first = m_members.begin() + std::ptrdiff_t(level.firstMember);
    bool ascending = true;
    for (auto it = first + 1; it != m_members.end() && ascending; ++it)
        ascending = keyOf(*(it - 1)) < keyOf(*it);
    if (ascending)
        return;
    // Each member runs from its key to the comma before the next one, the last to the end.
    std::vector<Span> &spans = m_spans;
    spans.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const Member &member = *(first + std::ptrdiff_t(i));
        const std::size_t end = i + 1 < count ? (first + std::ptrdiff_t(i + 1))->keyStart - 1 : m_out.size();
        spans.push_back({keyOf(member), member.keyStart, end});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.key < b.key; });
    std::string &region = m_scratch;
    region.clear();
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Of members with one key, the one written last stands, as assigning to a map keeps it.
        if (i + 1 < spans.size() && spans[i + 1].key == spans[i].key)
            continue;
        if (!region.empty())
            region += ',';
        region.append(m_out, spans[i].begin, spans[i].end - spans[i].begin);
    }
    m_out.replace(level.start, m_out.size() - level.start, region);
}

bool JsonWriter::appendEscaped(std::string_view utf8)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t size = utf8.size();
    const std::size_t outputStart = m_out.size();
    bool asGiven = true;
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size && !anySpecial(bytes + i)) {
            i += 8;
            continue;
        }
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(bytes + i, size - i);
            if (length == 0) {
                // The serializer's own replacement of bad bytes, quotes stripped.
                m_out.resize(outputStart);
                const std::string dumped =
                    nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                m_out.append(dumped, 1, dumped.size() - 2);
                return false;
            }
            i += length;
        } else if (needsEscape(c)) {
            m_out.append(utf8.substr(run, i - run));
            appendEscape(m_out, c);
            asGiven = false;
            run = ++i;
        } else {
            ++i;
        }
    }
    m_out.append(utf8.substr(run));
    return asGiven;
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
    beforeElement();
    m_out += '"';
    // Converted straight into the output, where text that needs no escape (nearly all) stays.
    const std::size_t start = m_out.size();
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    m_out.resize(start + std::size_t(encoder.requiredSpace(text.size())));
    const char *end = encoder.appendToBuffer(m_out.data() + start, text);
    if (encoder.hasError()) {
        // A lone surrogate: the text goes the way toStdString() writes it, as the coding
        // layer's strings do.
        m_out.resize(start);
        appendEscaped(text.toStdString());
    } else {
        m_out.resize(std::size_t(end - m_out.data()));
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_out.data() + start);
        const std::size_t size = m_out.size() - start;
        bool plain = true;
        for (std::size_t i = 0; i < size && plain;) {
            if (i + 8 <= size && !anySpecial(bytes + i)) {
                i += 8;
                continue;
            }
            plain = bytes[i] >= 0x80 || !needsEscape(bytes[i]);
            ++i;
        }
        if (!plain) {
            m_scratch.assign(m_out, start, size);
            m_out.resize(start);
            appendEscaped(m_scratch);
        }
    }
    m_out += '"';
}

template <class Integer>
void JsonWriter::decimal(Integer value)
{
    beforeElement();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    m_out.append(digits, std::size_t(result.ptr - digits));
}

void JsonWriter::integer(std::int64_t value)
{
    decimal(value);
}

void JsonWriter::unsignedInteger(std::uint64_t value)
{
    decimal(value);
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
