#include "platform/xpc/XpcWire.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <array>
#include <cstring>

namespace quorvel::XpcWire {

namespace {

enum class MessageKind : quint8 { hello = 0x01, call = 0x02, reply = 0x03, refusal = 0x04 };
enum class ArgumentType : quint8 { data = 0x01, text = 0x02 };

// Bytes of a message before its variable parts.
constexpr qsizetype helloHead = 1 + 4;
constexpr qsizetype callHead = 1 + 8 + 1 + 4 + 4;
constexpr qsizetype replyHead = 1 + 8 + 4;
constexpr qsizetype refusalSize = 1 + 8;
constexpr qsizetype argumentHead = 1 + 4;

// Room for the UTF-8 form of a text: at most three bytes per UTF-16 code unit, and the
// converter's own margin of one unit.
qsizetype utf8Bound(QStringView text)
{
    return (text.size() + 1) * 3;
}

bool isAscii(const char *bytes, quint32 length)
{
    unsigned char seen = 0;
    for (quint32 index = 0; index < length; ++index)
        seen |= static_cast<unsigned char>(bytes[index]);
    return seen < 0x80;
}

// Writes one message into a buffer sized once, up front, for its longest form: no growth, no
// intermediate copies of the values.
class MessageWriter {
public:
    explicit MessageWriter(qsizetype bound) : m_out(bound, Qt::Uninitialized), m_at(m_out.data()) {}

    void byte(quint8 value) { *m_at++ = char(value); }

    void integer(qint64 value)
    {
        qToBigEndian<qint64>(value, m_at);
        m_at += 8;
    }

    void count(quint32 value)
    {
        qToBigEndian<quint32>(value, m_at);
        m_at += 4;
    }

    // The length goes in front once the text is written, as UTF-8 is not known before.
    void text(QStringView value)
    {
        char *length = m_at;
        m_at += 4;
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char *end = encoder.appendToBuffer(m_at, value);
        qToBigEndian<quint32>(quint32(end - m_at), length);
        m_at = end;
    }

    void bytes(const QByteArray &value)
    {
        count(quint32(value.size()));
        if (!value.isEmpty())
            std::memcpy(m_at, value.constData(), size_t(value.size()));
        m_at += value.size();
    }

    void arguments(const XpcArguments &values)
    {
        count(quint32(values.size()));
        for (const XpcArgument &value : values) {
            if (const auto *data = std::get_if<QByteArray>(&value)) {
                byte(quint8(ArgumentType::data));
                bytes(*data);
            } else {
                byte(quint8(ArgumentType::text));
                text(std::get<QString>(value));
            }
        }
    }

    QByteArray take()
    {
        m_out.truncate(m_at - m_out.constData());
        return std::move(m_out);
    }

    static qsizetype argumentsBound(const XpcArguments &values)
    {
        qsizetype size = 4;
        for (const XpcArgument &value : values) {
            if (const auto *data = std::get_if<QByteArray>(&value))
                size += argumentHead + data->size();
            else
                size += argumentHead + utf8Bound(std::get<QString>(value));
        }
        return size;
    }

private:
    QByteArray m_out;
    char *m_at;
};

// The name, shared with a copy this thread made when it last read the same name: a connection's
// frames name the same few selectors and protocols over and over, and a shared copy costs no
// allocation.
QString recentName(QLatin1String name)
{
    constexpr std::size_t kept = 4;
    thread_local std::array<QString, kept> recent;
    thread_local std::size_t next = 0;
    for (const QString &known : recent) {
        if (known == name)
            return known;
    }
    QString made(name);
    recent[next] = made;
    next = (next + 1) % kept;
    return made;
}

// Reads one message, checking every length and count against what is left of the frame
// before it is used. The first fault stops the reading and names itself in one line.
class MessageReader {
public:
    explicit MessageReader(QByteArray payload)
        : m_payload(std::move(payload)), m_data(m_payload.constData()), m_size(m_payload.size())
    {
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    bool atEnd() const { return m_at == m_size; }

    std::optional<quint8> byte(const char *what)
    {
        if (!have(1, what))
            return std::nullopt;
        return quint8(m_data[m_at++]);
    }

    std::optional<qint64> integer(const char *what)
    {
        if (!have(8, what))
            return std::nullopt;
        const qint64 value = qFromBigEndian<qint64>(m_data + m_at);
        m_at += 8;
        return value;
    }

    // A count or length, at most `cap`.
    std::optional<quint32> count(const char *what, quint32 cap)
    {
        if (!have(4, what))
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(m_data + m_at);
        m_at += 4;
        if (value > cap)
            return fail(QStringLiteral("%1 of %2 is over the cap of %3").arg(QLatin1String(what)).arg(value).arg(cap));
        return value;
    }

    // `isName`: a selector or a protocol's name, which most frames share with the last ones.
    std::optional<QString> text(const char *what, quint32 cap, bool isName = false)
    {
        const auto length = count(what, cap);
        if (!length || !have(*length, what))
            return std::nullopt;
        const char *bytes = m_data + m_at;
        QString value;
        if (isAscii(bytes, *length)) {
            // Selectors and most text: ASCII is its own UTF-8, and needs no decoder.
            const QLatin1String latin1(bytes, qsizetype(*length));
            value = isName ? recentName(latin1) : QString(latin1);
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            value = decoder.decode(QByteArrayView(bytes, *length));
            if (decoder.hasError())
                return fail(QStringLiteral("%1 is not UTF-8").arg(QLatin1String(what)));
        }
        m_at += *length;
        return value;
    }

    std::optional<XpcArguments> arguments()
    {
        const auto total = count("the argument count", maximumArguments);
        if (!total)
            return std::nullopt;
        XpcArguments values;
        values.reserve(qsizetype(*total));
        for (quint32 index = 0; index < *total; ++index) {
            const auto type = byte("an argument's type");
            if (!type)
                return std::nullopt;
            if (*type == quint8(ArgumentType::text)) {
                auto value = text("a text argument", quint32(maximumFrameSize));
                if (!value)
                    return std::nullopt;
                values.append(std::move(*value));
            } else if (*type == quint8(ArgumentType::data)) {
                auto value = data();
                if (!value)
                    return std::nullopt;
                values.append(std::move(*value));
            } else {
                return fail(QStringLiteral("an argument of unknown type 0x%1").arg(uint(*type), 2, 16, QLatin1Char('0')));
            }
        }
        return values;
    }

    std::nullopt_t fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return std::nullopt;
    }

private:
    // Whether `count` more bytes are there; bounds are compared as what is left, so no sum of
    // a hostile length and an offset can overflow.
    bool have(quint64 count, const char *what)
    {
        if (failed())
            return false;
        if (count > quint64(m_size - m_at)) {
            fail(QStringLiteral("the frame ends inside %1").arg(QLatin1String(what)));
            return false;
        }
        return true;
    }

    std::optional<QByteArray> data()
    {
        const auto length = count("a data argument", quint32(maximumFrameSize));
        if (!length || !have(*length, "a data argument"))
            return std::nullopt;
        const qsizetype start = m_at;
        m_at += *length;
        if (m_at != m_size || m_payload.isEmpty() || qsizetype(*length) * 2 < m_size)
            return QByteArray(m_data + start, qsizetype(*length));
        // The last value of the frame, when it is most of it, keeps the frame's buffer: dropping
        // its front moves no byte. A small value is copied, so it never pins a large frame.
        QByteArray value = std::move(m_payload);
        value.remove(0, start);
        return value;
    }

    QByteArray m_payload;
    const char *m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
    QString m_error;
};

std::optional<Message> readHello(MessageReader &reader)
{
    const auto total = reader.count("the export count", maximumExports);
    if (!total)
        return std::nullopt;
    Hello hello;
    for (quint32 index = 0; index < *total; ++index) {
        auto name = reader.text("an exported protocol's name", maximumNameSize, true);
        if (!name)
            return std::nullopt;
        hello.exports.append(std::move(*name));
    }
    return hello;
}

std::optional<Message> readCall(MessageReader &reader)
{
    Call call;
    const auto id = reader.integer("a call's id");
    const auto flag = id ? reader.byte("a call's reply flag") : std::nullopt;
    if (!flag)
        return std::nullopt;
    if (*flag > 1)
        return reader.fail(QStringLiteral("a reply flag of %1, neither 0 nor 1").arg(uint(*flag)));
    auto selector = reader.text("a selector", maximumNameSize, true);
    auto arguments = selector ? reader.arguments() : std::nullopt;
    if (!arguments)
        return std::nullopt;
    call.id = *id;
    call.wantsReply = *flag == 1;
    call.selector = std::move(*selector);
    call.arguments = std::move(*arguments);
    return call;
}

std::optional<Message> readReply(MessageReader &reader)
{
    const auto replyTo = reader.integer("a reply's call id");
    auto arguments = replyTo ? reader.arguments() : std::nullopt;
    if (!arguments)
        return std::nullopt;
    return Reply{*replyTo, std::move(*arguments)};
}

std::optional<Message> readRefusal(MessageReader &reader)
{
    const auto refusedCall = reader.integer("a refusal's call id");
    if (!refusedCall)
        return std::nullopt;
    return Refusal{*refusedCall};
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
    qsizetype bound = helloHead;
    for (const QString &name : exports)
        bound += 4 + utf8Bound(name);
    MessageWriter writer(bound);
    writer.byte(quint8(MessageKind::hello));
    writer.count(quint32(exports.size()));
    for (const QString &name : exports)
        writer.text(name);
    return writer.take();
}

QByteArray encodeCall(qint64 id, const QString &selector, const XpcArguments &arguments, bool wantsReply)
{
    MessageWriter writer(callHead + utf8Bound(selector) + MessageWriter::argumentsBound(arguments));
    writer.byte(quint8(MessageKind::call));
    writer.integer(id);
    writer.byte(wantsReply ? 1 : 0);
    writer.text(selector);
    writer.arguments(arguments);
    return writer.take();
}

QByteArray encodeReply(qint64 replyTo, const XpcArguments &arguments)
{
    MessageWriter writer(replyHead + MessageWriter::argumentsBound(arguments));
    writer.byte(quint8(MessageKind::reply));
    writer.integer(replyTo);
    writer.arguments(arguments);
    return writer.take();
}

QByteArray encodeRefusal(qint64 refusedCall)
{
    MessageWriter writer(refusalSize);
    writer.byte(quint8(MessageKind::refusal));
    writer.integer(refusedCall);
    return writer.take();
}

Parsed parseMessage(QByteArray payload)
{
    if (payload.isEmpty())
        return {std::nullopt, QStringLiteral("an empty frame")};
    const auto kind = quint8(payload.front());
    if (kind == quint8('{'))
        return {std::nullopt, QStringLiteral("a JSON frame, the wire format of an earlier version")};
    MessageReader reader(std::move(payload));
    reader.byte("the message kind");
    std::optional<Message> message;
    if (kind == quint8(MessageKind::hello))
        message = readHello(reader);
    else if (kind == quint8(MessageKind::call))
        message = readCall(reader);
    else if (kind == quint8(MessageKind::reply))
        message = readReply(reader);
    else if (kind == quint8(MessageKind::refusal))
        message = readRefusal(reader);
    else
        reader.fail(QStringLiteral("an unknown message kind 0x%1").arg(uint(kind), 2, 16, QLatin1Char('0')));
    if (message && !reader.atEnd())
        reader.fail(QStringLiteral("bytes after the end of the message"));
    if (reader.failed())
        return {std::nullopt, reader.error()};
    return {std::move(message), {}};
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
