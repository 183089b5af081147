#include "platform/foundation/JsonStreamCoding.h"

#include "platform/foundation/NumberFormat.h"

namespace quorvel::coding {

CodingPath JsonStreamState::path() const
{
    return pathWithKeys(context.path, keys);
}

CodingPath pathWithKeys(const CodingPath &base, const std::vector<StreamKey> &keys)
{
    CodingPath path = base;
    for (const StreamKey &key : keys) {
        if (key.name)
            path.append(CodingKey::named(key.name));
        else if (key.text)
            path.append(CodingKey::key(*key.text));
        else
            path.append(CodingKey::index(key.index));
    }
    return path;
}

nlohmann::json &JsonStreamEncoder::object()
{
    if (!m_extra)
        m_extra = std::make_unique<nlohmann::json>(nlohmann::json::object());
    return *m_extra;
}

void JsonStreamEncoder::finish()
{
    if (!m_extra)
        return;
    for (auto it = m_extra->begin(); it != m_extra->end(); ++it) {
        m_state.writer.key(it.key());
        m_state.writer.value(it.value());
    }
}

namespace detail {

void throwNotFinite(double value, const JsonStreamState &state)
{
    // The text of checkFinite, which the document codec throws.
    throw EncodingError(state.path(), QStringLiteral("Unable to encode %1 directly in JSON.").arg(formatDouble(value)));
}

// Upper-case and hyphenated, as Codec<QUuid> writes it.
void writeUuid(const QUuid &value, JsonWriter &writer)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t at = 0;
    const auto hex = [&](quint64 number, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text[at++] = digits[(number >> shift) & 0xF];
    };
    hex(value.data1, 8);
    text[at++] = '-';
    hex(value.data2, 4);
    text[at++] = '-';
    hex(value.data3, 4);
    text[at++] = '-';
    hex(quint64(value.data4[0]) << 8 | value.data4[1], 4);
    text[at++] = '-';
    for (int index = 2; index < 8; ++index)
        hex(value.data4[index], 2);
    writer.string(std::string_view(text, sizeof(text)));
}

void writeBase64(const QByteArray &value, JsonWriter &writer)
{
    const QByteArray text = value.toBase64(QByteArray::Base64Encoding);
    writer.string(std::string_view(text.constData(), std::size_t(text.size())));
}

void writeDocument(JsonStreamState &state, const std::function<nlohmann::json(CodingContext &)> &encode)
{
    if (state.keys.empty()) {
        state.writer.value(encode(state.context));
        return;
    }
    CodingContext context{state.context.dates, state.path()};
    state.writer.value(encode(context));
}

QByteArray writeStreamed(DateStrategy dates, const std::function<void(JsonStreamState &)> &write)
{
    JsonWriter writer;
    CodingContext context{dates, {}};
    JsonStreamState state{writer, context, {}};
    write(state);
    return writer.bytes();
}

} // namespace detail

} // namespace quorvel::coding
