#include "platform/xpc/XpcWire.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonWriter.h"

#include <QtEndian>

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

} // namespace

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    bytes.append(payload);
    return bytes;
}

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
        auto bytes = parseBase64(QString::fromStdString(text));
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
    QByteArray payload = m_buffer.mid(m_offset + 4, length);
    m_offset += 4 + qsizetype(length);
    // Drop consumed bytes once they dominate the buffer, so long streams stay small.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return payload;
}

} // namespace quorvel::XpcWire
