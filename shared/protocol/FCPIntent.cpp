/*
 * Encoding, decoding and streamed writing of an intent all pass straight to the variant it wraps,
 * so the three must keep to one shape.
 */
#include "shared/protocol/FCPIntent.h"

#include "platform/foundation/JsonStreamCoding.h"

nlohmann::json quorvel::coding::Codec<quorvel::FCPIntent>::encode(const FCPIntent &intent, CodingContext &context)
{
    return Codec<FCPIntent::Value>::encode(intent.value, context);
}

void quorvel::coding::Codec<quorvel::FCPIntent>::decode(const nlohmann::json &json, FCPIntent &intent,
                                                       CodingContext &context)
{
    Codec<FCPIntent::Value>::decode(json, intent.value, context);
}

namespace {

void writeIntentInCodeOrder(const quorvel::FCPIntent &intent, quorvel::coding::JsonStreamState &state)
{
    quorvel::coding::writeInCodeOrder(intent.value, state);
}

} // namespace

QUORVEL_DEFINE_WIRE_WRITER(quorvel::FCPIntent, writeIntentInCodeOrder)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::FCPIntentEnvelope)

namespace quorvel {

// A default intent holds the variant's first alternative, ViewRequest, so reordering the
// alternatives changes what an unset intent means.
FCPIntent::FCPIntent() = default;
FCPIntent::FCPIntent(const FCPIntent &) = default;
FCPIntent::FCPIntent(FCPIntent &&) noexcept = default;
FCPIntent &FCPIntent::operator=(const FCPIntent &) = default;
FCPIntent &FCPIntent::operator=(FCPIntent &&) noexcept = default;
FCPIntent::~FCPIntent() = default;
bool FCPIntent::operator==(const FCPIntent &) const = default;

QString FCPIntent::caseName() const
{
    // Every alternative has a static caseName, so one generic lambda serves them all; a CancelTurn
    // gives "cancelTurn".
    return std::visit([](const auto &selected) { return QString::fromUtf8(selected.caseName); }, value);
}

FCPIntentEnvelope decodeIntentEnvelope(const QByteArray &bytes)
{
    // Decoding errors are left to the caller, which can answer with
    // FCPIntentReply::envelopeDecodeFailure().
    return coding::decodeJson<FCPIntentEnvelope>(bytes);
}

} // namespace quorvel
