#include "shared/protocol/FCPIntentReply.h"

#include "platform/foundation/JsonStreamCoding.h"

// Written in the order of its fields, as the fixed refusal below is.
QUORVEL_DEFINE_IN_ORDER_STREAMING_RECORD_CODEC(quorvel::FCPIntentReply)

namespace quorvel {

FCPIntentReply FCPIntentReply::fullView(FCPView view)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.view = std::move(view);
    return reply;
}

FCPIntentReply FCPIntentReply::refusal(QString errorText)
{
    FCPIntentReply reply;
    reply.success = false;
    reply.errorText = std::move(errorText);
    return reply;
}

FCPIntentReply FCPIntentReply::envelopeDecodeFailure(const std::exception &error)
{
    // Every error type of this system answers its one-line description through what().
    return refusal(QStringLiteral("Failed to decode FCPIntentEnvelope: ") + QString::fromUtf8(error.what()));
}

QByteArray encodeIntentReply(const FCPIntentReply &reply)
{
    try {
        return coding::encodeJson(reply, coding::JsonStyle::wire);
    } catch (...) {
        return QByteArray(kFCPIntentReplyEncodeFailureText);
    }
}

} // namespace quorvel
