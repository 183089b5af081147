#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/FoundationJson.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"

#include <QStringEncoder>

#include <cxxabi.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvel::coding {

using nlohmann::json;

namespace detail {

QString unqualifiedTypeName(const char *mangledName)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangledName, nullptr, nullptr, &status), std::free);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangledName);
    // Drop the namespaces of the outermost name only; template arguments stay as they are.
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        const QChar c = name[i];
        if (c == u'<')
            ++depth;
        else if (c == u'>')
            --depth;
        else if (depth == 0 && c == u':' && name[i + 1] == u':')
            start = i + 2;
    }
    return name.mid(start);
}

// Foundation's words for what was found instead.
QString jsonKindDescription(const json &value)
{
    switch (value.type()) {
    case json::value_t::null: return QStringLiteral("null");
    case json::value_t::boolean: return QStringLiteral("bool");
    case json::value_t::string: return QStringLiteral("a string");
    case json::value_t::array: return QStringLiteral("an array");
    case json::value_t::object: return QStringLiteral("a dictionary");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return QStringLiteral("a number");
    default: return QStringLiteral("an unsupported value");
    }
}

void throwTypeMismatchFound(const QString &typeName, const QString &foundDescription, const CodingPath &path)
{
    throw DecodingError::typeMismatch(
        typeName, path, QStringLiteral("Expected to decode %1 but found %2 instead.").arg(typeName, foundDescription));
}

void throwTypeMismatch(const QString &typeName, const json &found, const CodingPath &path)
{
    throwTypeMismatchFound(typeName, jsonKindDescription(found), path);
}

static JsonNumber numberOf(const json &value)
{
    switch (value.type()) {
    case json::value_t::number_integer: return {JsonNumber::Kind::integer, value.get<qint64>(), 0, 0};
    case json::value_t::number_unsigned: return {JsonNumber::Kind::unsignedInteger, 0, value.get<quint64>(), 0};
    default: return {JsonNumber::Kind::floating, 0, 0, value.get<double>()};
    }
}

static QString numberText(const JsonNumber &number)
{
    switch (number.kind) {
    case JsonNumber::Kind::integer: return QString::number(number.integer);
    case JsonNumber::Kind::unsignedInteger: return QString::number(number.unsignedInteger);
    case JsonNumber::Kind::floating: break;
    }
    return formatShortest(number.floating);
}

[[noreturn]] static void throwNumberDoesNotFit(const JsonNumber &found, const QString &typeName, const CodingPath &path)
{
    throw DecodingError::dataCorrupted(
        path, QStringLiteral("Parsed JSON number <%1> does not fit in %2.").arg(numberText(found), typeName));
}

void throwNumberDoesNotFit(const json &found, const QString &typeName, const CodingPath &path)
{
    throwNumberDoesNotFit(numberOf(found), typeName, path);
}

// A float that holds a whole number within [min, max]; 2.0 counts, 1.5 does not.
static bool integralFloatInRange(double value, long double min, long double max)
{
    return std::isfinite(value) && std::trunc(value) == value && value >= min && value <= max;
}

qint64 signedIntegerFrom(const JsonNumber &found, qint64 min, qint64 max, const QString &typeName, const CodingPath &path)
{
    switch (found.kind) {
    case JsonNumber::Kind::integer:
        if (found.integer < min || found.integer > max)
            throwNumberDoesNotFit(found, typeName, path);
        return found.integer;
    case JsonNumber::Kind::unsignedInteger:
        if (found.unsignedInteger > quint64(max))
            throwNumberDoesNotFit(found, typeName, path);
        return qint64(found.unsignedInteger);
    case JsonNumber::Kind::floating: break;
    }
    // Both bounds are exclusive in double terms. 2^63 itself does not fit, and neither does
    // -2^63 as a float: the parser reads a whole number only just below INT64_MIN (such as
    // -9223372036854775809) as a float that rounds to -2^63, so taking that as INT64_MIN
    // would accept a number out of range on one side and refuse its mirror on the other.
    const double number = found.floating;
    if (!integralFloatInRange(number, min, max) || number >= 9223372036854775808.0 || number <= -9223372036854775808.0)
        throwNumberDoesNotFit(found, typeName, path);
    return qint64(number);
}

quint64 unsignedIntegerFrom(const JsonNumber &found, quint64 max, const QString &typeName, const CodingPath &path)
{
    switch (found.kind) {
    case JsonNumber::Kind::integer:
        if (found.integer < 0 || quint64(found.integer) > max)
            throwNumberDoesNotFit(found, typeName, path);
        return quint64(found.integer);
    case JsonNumber::Kind::unsignedInteger:
        if (found.unsignedInteger > max)
            throwNumberDoesNotFit(found, typeName, path);
        return found.unsignedInteger;
    case JsonNumber::Kind::floating: break;
    }
    const double number = found.floating;
    if (!integralFloatInRange(number, 0, max) || number >= 18446744073709551616.0)
        throwNumberDoesNotFit(found, typeName, path);
    return quint64(number);
}

double doubleFrom(const JsonNumber &number)
{
    switch (number.kind) {
    case JsonNumber::Kind::integer: return double(number.integer);
    case JsonNumber::Kind::unsignedInteger: return double(number.unsignedInteger);
    case JsonNumber::Kind::floating: break;
    }
    return number.floating;
}

qint64 decodeSignedInteger(const json &value, qint64 min, qint64 max, const QString &typeName,
                           const CodingPath &path)
{
    if (!value.is_number())
        throwTypeMismatch(typeName, value, path);
    return signedIntegerFrom(numberOf(value), min, max, typeName, path);
}

quint64 decodeUnsignedInteger(const json &value, quint64 max, const QString &typeName, const CodingPath &path)
{
    if (!value.is_number())
        throwTypeMismatch(typeName, value, path);
    return unsignedIntegerFrom(numberOf(value), max, typeName, path);
}

double decodeDouble(const json &value, const QString &typeName, const CodingPath &path)
{
    if (!value.is_number())
        throwTypeMismatch(typeName, value, path);
    return value.get<double>();
}

void checkFinite(double value, const CodingPath &path)
{
    if (!std::isfinite(value))
        throw EncodingError(path, QStringLiteral("Unable to encode %1 directly in JSON.").arg(formatDouble(value)));
}

const json &expectObject(const json &value, const CodingPath &path)
{
    if (!value.is_object())
        throwTypeMismatch(QStringLiteral("Dictionary<String, Any>"), value, path);
    return value;
}

const json &expectArray(const json &value, const CodingPath &path)
{
    if (!value.is_array())
        throwTypeMismatch(QStringLiteral("Array<Any>"), value, path);
    return value;
}

void throwOddLengthKeyValueArray(const CodingPath &path)
{
    throw DecodingError::dataCorrupted(
        path, QStringLiteral("Expected collection of key-value pairs; encountered odd-length array instead."));
}

} // namespace detail

// ---- basic codecs ----

json Codec<bool>::encode(bool value, CodingContext &)
{
    return value;
}

void Codec<bool>::decode(const json &value, bool &out, CodingContext &context)
{
    if (!value.is_boolean())
        detail::throwTypeMismatch(QStringLiteral("Bool"), value, context.path);
    out = value.get<bool>();
}

// Straight into the JSON string, without the intermediate byte array of toStdString(). A text
// with a lone surrogate is left to toStdString(), which writes it its own way.
json Codec<QString>::encode(const QString &value, CodingContext &)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    std::string text(std::size_t(encoder.requiredSpace(value.size())), '\0');
    const char *end = encoder.appendToBuffer(text.data(), value);
    if (encoder.hasError())
        return value.toStdString();
    text.resize(std::size_t(end - text.data()));
    // The room reserved is three bytes a character; a long text gives back what it did not use.
    if (text.size() > 4096 && text.capacity() > text.size() + text.size() / 2)
        text.shrink_to_fit();
    return text;
}

void Codec<QString>::decode(const json &value, QString &out, CodingContext &context)
{
    if (!value.is_string())
        detail::throwTypeMismatch(QStringLiteral("String"), value, context.path);
    out = QString::fromStdString(value.get_ref<const std::string &>());
}

json Codec<std::string>::encode(const std::string &value, CodingContext &)
{
    return value;
}

void Codec<std::string>::decode(const json &value, std::string &out, CodingContext &context)
{
    if (!value.is_string())
        detail::throwTypeMismatch(QStringLiteral("String"), value, context.path);
    out = value.get<std::string>();
}

// Upper-case hyphenated, written straight into the JSON string.
json Codec<QUuid>::encode(const QUuid &value, CodingContext &)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    const auto hex = [&](quint64 number, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text += digits[(number >> shift) & 0xF];
    };
    hex(value.data1, 8);
    text += '-';
    hex(value.data2, 4);
    text += '-';
    hex(value.data3, 4);
    text += '-';
    hex(quint64(value.data4[0]) << 8 | value.data4[1], 4);
    text += '-';
    for (int index = 2; index < 8; ++index)
        hex(value.data4[index], 2);
    return text;
}

// A string that a text reader turns into T; a text it refuses is corrupted data, and the
// error does not quote it.
template <class T, class Parse>
static void decodeText(const json &value, T &out, CodingContext &context, Parse parse, const char *failure)
{
    QString text;
    Codec<QString>::decode(value, text, context);
    std::optional<T> parsed = parse(text);
    if (!parsed)
        throw DecodingError::dataCorrupted(context.path, QString::fromUtf8(failure));
    out = std::move(*parsed);
}

// The value of each hex digit, 0xFF for every other byte.
static constexpr std::array<unsigned char, 256> hexDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(0xFF);
    for (int c = 0; c < 10; ++c)
        values[std::size_t('0' + c)] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) {
        values[std::size_t('a' + c)] = static_cast<unsigned char>(10 + c);
        values[std::size_t('A' + c)] = static_cast<unsigned char>(10 + c);
    }
    return values;
}();

// The same form check as parseUuid, on the JSON string's own bytes, reading the 16 bytes on the
// way; nothing when the text is not a hyphenated UUID in either case.
std::optional<QUuid> detail::uuidFromText(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<uchar, 16> bytes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23)
            ++at;
        const unsigned char high = hexDigitValues[static_cast<unsigned char>(text[at])];
        const unsigned char low = hexDigitValues[static_cast<unsigned char>(text[at + 1])];
        if ((high | low) & 0xF0)
            return std::nullopt;
        bytes[i] = uchar(high << 4 | low);
        at += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), 16));
}

void Codec<QUuid>::decode(const json &value, QUuid &out, CodingContext &context)
{
    if (!value.is_string())
        detail::throwTypeMismatch(QStringLiteral("String"), value, context.path);
    const std::optional<QUuid> parsed = detail::uuidFromText(value.get_ref<const std::string &>());
    if (!parsed)
        detail::throwInvalidUuid(context.path);
    out = *parsed;
}

void detail::throwInvalidUuid(const CodingPath &path)
{
    throw DecodingError::dataCorrupted(path, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

json Codec<QByteArray>::encode(const QByteArray &value, CodingContext &)
{
    return base64Text(value).toStdString();
}

void Codec<QByteArray>::decode(const json &value, QByteArray &out, CodingContext &context)
{
    decodeText(value, out, context, parseBase64, "Encountered Data is not valid Base64.");
}

// 2001-01-01T00:00:00Z, Foundation's reference date, in seconds since 1970.
static constexpr qint64 referenceDateEpochSeconds = 978307200;

json Codec<QDateTime>::encode(const QDateTime &value, CodingContext &context)
{
    if (!value.isValid())
        throw EncodingError(context.path, QStringLiteral("Invalid date."));
    switch (context.dates) {
    case DateStrategy::iso8601: return iso8601Text(value).toStdString();
    case DateStrategy::iso8601WithFractionalSeconds: return iso8601MillisecondsText(value).toStdString();
    case DateStrategy::secondsSinceReferenceDate:
        return double(value.toMSecsSinceEpoch() - referenceDateEpochSeconds * 1000) / 1000.0;
    }
    return {};
}

void Codec<QDateTime>::decode(const json &value, QDateTime &out, CodingContext &context)
{
    if (context.dates == DateStrategy::secondsSinceReferenceDate) {
        const double seconds = detail::decodeDouble(value, QStringLiteral("Double"), context.path);
        const double milliseconds = std::round((seconds + double(referenceDateEpochSeconds)) * 1000.0);
        if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.64e18)
            throw DecodingError::dataCorrupted(context.path, QStringLiteral("Date is out of range."));
        out = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
        return;
    }
    decodeText(value, out, context,
               context.dates == DateStrategy::iso8601 ? parseIso8601 : parseIso8601WithFractionalSeconds,
               "Expected date string to be ISO8601-formatted.");
}

// ---- documents ----

namespace {

std::string scalarText(const json &value)
{
    // No ASCII escaping and no "/" escaping; a string that is not UTF-8 cannot come from
    // QString, but replacing beats throwing halfway through a file.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A scalar as the platform encoder writes it: "/" escaped, and a double with a whole value
// (within the range where every integer is exact) without its ".0".
std::string foundationScalarText(const json &value)
{
    std::string text = scalarText(value);
    if (value.is_string()) {
        std::string escaped;
        escaped.reserve(text.size());
        for (const char c : text) {
            if (c == '/')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
            return json(static_cast<std::int64_t>(number)).dump();
    }
    return text;
}

void appendIndent(std::string &out, int level)
{
    out.append(std::size_t(level) * 2, ' ');
}

// Foundation's pretty form: two-space indent, "key" : value, one member per line.
// Keys come sorted from the object's map (byte order of the UTF-8 keys).
void appendPretty(const json &value, int level, bool foundation, std::string &out)
{
    if (value.is_structured() && (!value.empty() || foundation)) {
        const bool object = value.is_object();
        out += object ? "{\n" : "[\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            appendIndent(out, level + 1);
            if (object) {
                out += foundation ? foundationScalarText(json(it.key())) : scalarText(json(it.key()));
                out += " : ";
            }
            appendPretty(it.value(), level + 1, foundation, out);
        }
        out += '\n';
        appendIndent(out, level);
        out += object ? '}' : ']';
    } else {
        out += foundation ? foundationScalarText(value) : scalarText(value);
    }
}

// The serializer's output, appended to a byte array.
class ByteArrayOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ByteArrayOutput(QByteArray &bytes) : m_bytes(bytes) {}
    void write_character(char character) override { m_bytes.append(character); }
    void write_characters(const char *characters, std::size_t count) override
    {
        m_bytes.append(characters, qsizetype(count));
    }

private:
    QByteArray &m_bytes;
};

} // namespace

// Whether any of eight bytes is a quote or a backslash: the bytes that end or escape inside a
// string. Exact for the word as a whole.
static bool anyQuoteOrBackslash(const char *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return (zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\'))) != 0;
}

bool nestingWithin(const QByteArray &bytes, int maxDepth)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    int depth = 0;
    for (qsizetype i = 0; i < size;) {
        const char c = data[i++];
        if (c == '"') {
            // Through the string, eight bytes at a time where none ends or escapes it.
            while (i < size) {
                if (i + 8 <= size && !anyQuoteOrBackslash(data + i)) {
                    i += 8;
                    continue;
                }
                const char inside = data[i++];
                if (inside == '\\')
                    ++i;
                else if (inside == '"')
                    break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

QByteArray writeJson(const json &value, JsonStyle style)
{
    if (style == JsonStyle::wire) {
        // Serialized straight into the bytes returned, without a whole intermediate copy.
        QByteArray bytes;
        nlohmann::detail::serializer<json> serializer(std::make_shared<ByteArrayOutput>(bytes), ' ',
                                                      json::error_handler_t::replace);
        serializer.dump(value, false, false, 0);
        return bytes;
    }
    std::string out;
    appendPretty(value, 0, false, out);
    return QByteArray::fromStdString(out);
}

QByteArray writeFoundationJson(const json &value)
{
    std::string out;
    appendPretty(value, 0, true, out);
    return QByteArray::fromStdString(out);
}

json readJson(const QByteArray &bytes, const DecodeLimits &limits)
{
    if (bytes.size() > limits.maxBytes)
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is larger than %1 bytes.").arg(limits.maxBytes));
    if (!nestingWithin(bytes, limits.maxDepth))
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is nested deeper than %1 levels.").arg(limits.maxDepth));
    json value = json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    // The parser's own message quotes the input, which may hold a token; it is not passed on.
    if (value.is_discarded())
        throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    return value;
}

} // namespace quorvel::coding
