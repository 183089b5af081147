/*
 * Does the non-template part of reading a tape: strings, UUIDs, an object's distinct members, and
 * values passed on to a document codec. The functions share one JsonReadState, whose keys give
 * errors their path and whose scratch buffer is reused from string to string. JsonTapeDecoder
 * builds its document and context only when asked.
 */
#include "platform/foundation/JsonTapeDecoding.h"

#include <map>

namespace quorvel::coding {

namespace detail {

void throwTapeMismatch(const QString &typeName, const JsonTape::Value &found, const JsonReadState &state)
{
    throwTypeMismatchFound(typeName, tapeKindDescription(found.kind), state.path());
}

void readDocument(std::uint32_t index, JsonReadState &state,
                  const std::function<void(const nlohmann::json &value, CodingContext &context)> &decode)
{
    // The state's own context holds only the path above the first value read, so the codec gets a
    // new one with the full path.
    CodingContext context{state.context.dates, state.path()};
    decode(state.tape.document(index), context);
}

QString readString(const JsonTape::Value &value, JsonReadState &state)
{
    if (value.kind != JsonTape::Kind::string)
        throwTapeMismatch(QStringLiteral("String"), value, state);
    // The view may point into scratch, which a later string can overwrite, so the text is copied
    // out at once.
    const std::string_view text = state.tape.string(value, state.scratch);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void readUuid(const JsonTape::Value &value, QUuid &out, JsonReadState &state)
{
    if (value.kind != JsonTape::Kind::string)
        throwTapeMismatch(QStringLiteral("String"), value, state);
    const std::optional<QUuid> parsed = uuidFromText(state.tape.string(value, state.scratch));
    if (!parsed)
        throwInvalidUuid(state.path());
    out = *parsed;
}

void throwInvalidRawValue(const QString &typeName, const QString &raw, const JsonReadState &state)
{
    // Codec<E>'s words: raw values are short labels; readers rely on seeing the rejected one.
    throw DecodingError::dataCorrupted(
        state.path(), QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName, raw));
}

std::vector<std::pair<std::string, std::uint32_t>> mapMembers(std::uint32_t object, JsonReadState &state)
{
    const JsonTape &tape = state.tape;
    std::map<std::string, std::uint32_t> members;
    const std::uint32_t end = tape.at(object).next;
    // Steps from key to key, passing over whatever each value holds. With {"b":[1,2],"a":3} at
    // index 0, the keys are at 1 and 5, and the result is a at 6, then b at 2.
    for (std::uint32_t at = JsonTape::first(object); at < end; at = tape.after(at + 1))
        members.insert_or_assign(std::string(tape.string(tape.at(at), state.scratch)), at + 1);
    return {members.begin(), members.end()};
}

} // namespace detail

const nlohmann::json &JsonTapeDecoder::object()
{
    if (!m_document)
        m_document = std::make_unique<nlohmann::json>(m_state.tape.document(m_object));
    return *m_document;
}

CodingContext &JsonTapeDecoder::context()
{
    // The path is fixed at the first call; later calls return the same context.
    if (!m_context)
        m_context = std::make_unique<CodingContext>(CodingContext{m_state.context.dates, m_state.path()});
    return *m_context;
}

} // namespace quorvel::coding
