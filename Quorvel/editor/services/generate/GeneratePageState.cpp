/*
 * Turns the generate page's setup into JSON bytes and back. Both directions pass through one
 * envelope record, and one code template names the keys for reading and writing alike, so the two
 * cannot drift apart.
 */
#include "Quorvel/editor/services/generate/GeneratePageState.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

namespace {

struct GeneratePageStateEnvelope {
    GeneratePageState generatePageState;

    template <class C>
    void code(C &c)
    {
        c.required("generatePageState", generatePageState);
    }
};

} // namespace

const QString GeneratePageState::fileName = QStringLiteral("generate_page_state.json");

template <class C>
void GeneratePageState::code(C &c)
{
    c.required("selectedToolFamily", selectedToolFamily);
    c.optional("selectedToolId", selectedToolId);
    c.required("modelMultipliers", modelMultipliers);
}

QByteArray GeneratePageState::encode() const
{
    return coding::encodeJson(GeneratePageStateEnvelope{*this}, coding::JsonStyle::file);
}

// The state is returned whole or not at all: a DecodingError leaves through here before any value
// reaches the caller.
GeneratePageState GeneratePageState::decode(const QByteArray &bytes)
{
    return coding::decodeJson<GeneratePageStateEnvelope>(bytes).generatePageState;
}

} // namespace quorvel
