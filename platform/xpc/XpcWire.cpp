#include "platform/xpc/XpcWire.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonWriter.h"

#include <QtEndian>

#include <charconv>
#include <cstring>
#include <string_view>

namespace quorvel::XpcWire {

namespace {

using nlohmann::json;

// Calls and replies carry flat argument lists; anything nested deeper is not ours.
constexpr int maximumDepth = 8;

// Arguments as the wire carries them: data as standard Base64, text as it is.
void writeArguments(JsonWriter &writer, const XpcArguments &arguments)
{
    writer.beginArray();
    for (const XpcArgument &argument : arguments) {
        if (const auto *bytes = std::get_if<QByteArray>(&argument)) {
            const QByteArray text = bytes->toBase64(QByteArray::Base64Encoding);
            writer.string(std::string_view(text.constData(), std::size_t(text.size())));
        } else {
            writer.string(std::get<QString>(argument));
        }
    }
    writer.endArray();
}

std::optional<qint64> integerMember(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned())
        return found->get<qint64>();
    if (found->is_number_unsigned() && found->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(found->get<quint64>());
    return std::nullopt;
}

json *member(json &object, const char *key, json::value_t type)
{
    const auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}

std::optional<Message> parseHello(json &object)
{
    if (integerMember(object, "hello") != 1)
        return std::nullopt;
    const json *exports = member(object, "exports", json::value_t::array);
    if (!exports)
        return std::nullopt;
    Hello hello;
    for (const json &name : *exports) {
        if (!name.is_string())
            return std::nullopt;
        hello.exports.append(QString::fromStdString(name.get<std::string>()));
    }
    return hello;
}

// The arguments move out of the parsed frame, which is dropped afterwards.
std::optional<Message> parseCall(json &object)
{
    const auto id = integerMember(object, "id");
    const json *selector = member(object, "selector", json::value_t::string);
    json *arguments = member(object, "args", json::value_t::array);
    const json *wantsReply = member(object, "reply", json::value_t::boolean);
    if (!id || !selector || !arguments || !wantsReply)
        return std::nullopt;
    return Call{*id, QString::fromStdString(selector->get_ref<const std::string &>()), std::move(*arguments),
                wantsReply->get<bool>()};
}

std::optional<Message> parseReply(json &object)
{
    const auto replyTo = integerMember(object, "replyTo");
    json *arguments = member(object, "args", json::value_t::array);
    if (!replyTo || !arguments)
        return std::nullopt;
    return Reply{*replyTo, std::move(*arguments)};
}

// Reads calls and replies in exactly the shape encodeCall() and encodeReply() write: members in
// their order, no spaces, ids of up to 18 digits, strings of printable ASCII without escapes.
// Every frame it accepts is valid JSON that the document parser reads to the same message, so
// it only spares a peer that speaks our own encoder the document; anything else it turns down
// and the document parser decides.
class EncoderShapeReader {
public:
    explicit EncoderShapeReader(const QByteArray &payload)
        : m_at(payload.constData()), m_end(payload.constData() + payload.size())
    {
    }

    std::optional<Message> read()
    {
        if (literal(R"({"id":)"))
            return readCall();
        if (literal(R"({"replyTo":)"))
            return readReply();
        return std::nullopt;
    }

private:
    std::optional<Message> readCall()
    {
        Call call;
        std::string_view selector;
        const auto id = integer();
        if (!id || !literal(R"(,"selector":)") || !string(selector) || !literal(R"(,"args":)")
            || !strings(call.arguments) || !literal(R"(,"reply":)"))
            return std::nullopt;
        if (literal("true"))
            call.wantsReply = true;
        else if (!literal("false"))
            return std::nullopt;
        if (!literal("}") || m_at != m_end)
            return std::nullopt;
        call.id = *id;
        call.selector = QString::fromLatin1(selector.data(), qsizetype(selector.size()));
        return call;
    }

    std::optional<Message> readReply()
    {
        Reply reply;
        const auto replyTo = integer();
        if (!replyTo || !literal(R"(,"args":)") || !strings(reply.arguments) || !literal("}") || m_at != m_end)
            return std::nullopt;
        reply.replyTo = *replyTo;
        return reply;
    }

    bool literal(std::string_view text)
    {
        if (std::size_t(m_end - m_at) < text.size() || std::memcmp(m_at, text.data(), text.size()) != 0)
            return false;
        m_at += text.size();
        return true;
    }

    // 0, or a digit other than 0 and up to 17 more: JSON's form, and never past qint64.
    std::optional<qint64> integer()
    {
        const char *start = m_at;
        while (m_at != m_end && m_at - start < 19 && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        const auto digits = m_at - start;
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0'))
            return std::nullopt;
        qint64 value = 0;
        for (const char *digit = start; digit != m_at; ++digit)
            value = value * 10 + (*digit - '0');
        return value;
    }

    bool string(std::string_view &text)
    {
        if (!literal("\""))
            return false;
        const char *start = m_at;
        while (m_at != m_end && *m_at != '"') {
            const auto byte = static_cast<unsigned char>(*m_at);
            if (byte < 0x20 || byte > 0x7e || byte == '\\')
                return false;
            ++m_at;
        }
        if (m_at == m_end)
            return false;
        text = std::string_view(start, std::size_t(m_at - start));
        ++m_at;
        return true;
    }

    bool strings(json &array)
    {
        if (!literal("["))
            return false;
        if (literal("]"))
            return true;
        do {
            std::string_view text;
            if (!string(text))
                return false;
            array.push_back(std::string(text));
        } while (literal(","));
        return literal("]");
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    bytes.append(payload);
    return bytes;
}

// A call or reply whose strings JSON carries as they are (printable ASCII without a quote or a
// backslash: selectors, Base64, most text), written straight into one buffer: the bytes the
// writer gives, without its bookkeeping.
class PlainFrameWriter {
public:
    static bool isPlain(QStringView text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\')
                return false;
        }
        return true;
    }

    static bool arePlain(const XpcArguments &arguments)
    {
        for (const XpcArgument &argument : arguments) {
            if (const auto *text = std::get_if<QString>(&argument); text && !isPlain(*text))
                return false;
        }
        return true;
    }

    explicit PlainFrameWriter(const XpcArguments &arguments, qsizetype extra)
    {
        qsizetype size = extra + 48;
        for (const XpcArgument &argument : arguments) {
            if (const auto *bytes = std::get_if<QByteArray>(&argument))
                size += (bytes->size() + 2) / 3 * 4 + 3;
            else
                size += std::get<QString>(argument).size() + 3;
        }
        m_out.reserve(size);
    }

    void raw(std::string_view text) { m_out.append(text.data(), qsizetype(text.size())); }

    void integer(qint64 value)
    {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof(digits), value);
        m_out.append(digits, qsizetype(written.ptr - digits));
    }

    void text(QStringView plain)
    {
        const qsizetype start = m_out.size();
        m_out.resize(start + plain.size() + 2);
        char *at = m_out.data() + start;
        *at++ = '"';
        for (const QChar c : plain)
            *at++ = char(c.unicode());
        *at = '"';
    }

    void arguments(const XpcArguments &arguments)
    {
        m_out.append('[');
        for (const XpcArgument &argument : arguments) {
            if (&argument != &arguments.front())
                m_out.append(',');
            if (const auto *bytes = std::get_if<QByteArray>(&argument))
                m_out.append('"').append(bytes->toBase64(QByteArray::Base64Encoding)).append('"');
            else
                text(std::get<QString>(argument));
        }
        m_out.append(']');
    }

    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// Members in declaration order, so frames read the same way in a trace as in the docs.
QByteArray encodeHello(const QStringList &exports)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("hello");
    writer.integer(1);
    writer.key("exports");
    writer.beginArray();
    for (const QString &name : exports)
        writer.string(name);
    writer.endArray();
    writer.endObject();
    return writer.bytes();
}

QByteArray encodeCall(qint64 id, const QString &selector, const XpcArguments &arguments, bool wantsReply)
{
    if (PlainFrameWriter::isPlain(selector) && PlainFrameWriter::arePlain(arguments)) {
        PlainFrameWriter frame(arguments, selector.size());
        frame.raw(R"({"id":)");
        frame.integer(id);
        frame.raw(R"(,"selector":)");
        frame.text(selector);
        frame.raw(R"(,"args":)");
        frame.arguments(arguments);
        frame.raw(wantsReply ? R"(,"reply":true})" : R"(,"reply":false})");
        return frame.take();
    }
    JsonWriter writer;
    writer.beginObject();
    writer.key("id");
    writer.integer(id);
    writer.key("selector");
    writer.string(selector);
    writer.key("args");
    writeArguments(writer, arguments);
    writer.key("reply");
    writer.boolean(wantsReply);
    writer.endObject();
    return writer.bytes();
}

QByteArray encodeReply(qint64 replyTo, const XpcArguments &arguments)
{
    if (PlainFrameWriter::arePlain(arguments)) {
        PlainFrameWriter frame(arguments, 0);
        frame.raw(R"({"replyTo":)");
        frame.integer(replyTo);
        frame.raw(R"(,"args":)");
        frame.arguments(arguments);
        frame.raw("}");
        return frame.take();
    }
    JsonWriter writer;
    writer.beginObject();
    writer.key("replyTo");
    writer.integer(replyTo);
    writer.key("args");
    writeArguments(writer, arguments);
    writer.endObject();
    return writer.bytes();
}

std::optional<Message> parseMessage(const QByteArray &payload)
{
    if (auto message = EncoderShapeReader(payload).read())
        return message;
    // The depth is judged from the brackets before the parser sees the frame.
    if (!coding::nestingWithin(payload, maximumDepth))
        return std::nullopt;
    json object = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    if (object.contains("hello"))
        return parseHello(object);
    if (object.contains("replyTo"))
        return parseReply(object);
    if (object.contains("selector"))
        return parseCall(object);
    return std::nullopt;
}

std::optional<XpcArguments> decodeArguments(const json &arguments, const QList<XpcArgumentKind> &kinds)
{
    if (!arguments.is_array() || arguments.size() != size_t(kinds.size()))
        return std::nullopt;
    XpcArguments values;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const json &value = arguments[size_t(i)];
        if (!value.is_string())
            return std::nullopt;
        const std::string &text = value.get_ref<const std::string &>();
        if (kinds[i] == XpcArgumentKind::text) {
            values.append(QString::fromStdString(text));
            continue;
        }
        auto bytes = parseBase64Utf8(text);
        if (!bytes)
            return std::nullopt;
        values.append(std::move(*bytes));
    }
    return values;
}

std::optional<QByteArray> FrameReader::next()
{
    if (m_oversized || m_buffer.size() - m_offset < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (qint64(length) > maximumFrameSize) {
        m_oversized = true;
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() - m_offset - 4 < qsizetype(length))
        return std::nullopt;
    const qsizetype frameEnd = m_offset + 4 + qsizetype(length);
    if (frameEnd == m_buffer.size() && m_buffer.capacity() <= qsizetype(length) + 65536) {
        // The last frame of a buffer not much larger takes the buffer along; dropping what
        // precedes it in a buffer of its own moves no byte.
        QByteArray payload = std::exchange(m_buffer, QByteArray());
        payload.remove(0, m_offset + 4);
        m_offset = 0;
        return payload;
    }
    QByteArray payload = m_buffer.mid(m_offset + 4, length);
    m_offset = frameEnd;
    // Drop consumed bytes once they dominate the buffer, so long streams stay small.
    if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return payload;
}

} // namespace quorvel::XpcWire
