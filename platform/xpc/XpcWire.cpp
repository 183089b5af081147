#include "platform/xpc/XpcWire.h"

#include "platform/foundation/Base64.h"

#include <QtEndian>

namespace quorvel::XpcWire {

namespace {

using nlohmann::json;

// Calls and replies carry flat argument lists; anything nested deeper is not ours.
constexpr int maximumDepth = 8;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Written in declaration order, so frames read the same way in a trace as in the docs.
using ordered = nlohmann::ordered_json;

ordered encodeArguments(const XpcArguments &arguments)
{
    ordered list = ordered::array();
    for (const XpcArgument &argument : arguments) {
        if (const auto *bytes = std::get_if<QByteArray>(&argument))
            list.push_back(utf8(base64Text(*bytes)));
        else
            list.push_back(utf8(std::get<QString>(argument)));
    }
    return list;
}

QByteArray dump(const ordered &object)
{
    return QByteArray::fromStdString(object.dump());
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

const json *member(const json &object, const char *key, json::value_t type)
{
    const auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}

std::optional<Message> parseHello(const json &object)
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

std::optional<Message> parseCall(const json &object)
{
    const auto id = integerMember(object, "id");
    const json *selector = member(object, "selector", json::value_t::string);
    const json *arguments = member(object, "args", json::value_t::array);
    const json *wantsReply = member(object, "reply", json::value_t::boolean);
    if (!id || !selector || !arguments || !wantsReply)
        return std::nullopt;
    return Call{*id, QString::fromStdString(selector->get<std::string>()), *arguments, wantsReply->get<bool>()};
}

std::optional<Message> parseReply(const json &object)
{
    const auto replyTo = integerMember(object, "replyTo");
    const json *arguments = member(object, "args", json::value_t::array);
    if (!replyTo || !arguments)
        return std::nullopt;
    return Reply{*replyTo, *arguments};
}

} // namespace

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    bytes.append(payload);
    return bytes;
}

QByteArray encodeHello(const QStringList &exports)
{
    ordered names = ordered::array();
    for (const QString &name : exports)
        names.push_back(utf8(name));
    ordered object = ordered::object();
    object["hello"] = 1;
    object["exports"] = std::move(names);
    return dump(object);
}

QByteArray encodeCall(qint64 id, const QString &selector, const XpcArguments &arguments, bool wantsReply)
{
    ordered object = ordered::object();
    object["id"] = id;
    object["selector"] = utf8(selector);
    object["args"] = encodeArguments(arguments);
    object["reply"] = wantsReply;
    return dump(object);
}

QByteArray encodeReply(qint64 replyTo, const XpcArguments &arguments)
{
    ordered object = ordered::object();
    object["replyTo"] = replyTo;
    object["args"] = encodeArguments(arguments);
    return dump(object);
}

std::optional<Message> parseMessage(const QByteArray &payload)
{
    bool tooDeep = false;
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t, json &) {
        if (depth > maximumDepth)
            tooDeep = true;
        return !tooDeep;
    };
    const json object = json::parse(payload.begin(), payload.end(), limitDepth, false);
    if (tooDeep || !object.is_object())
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
