/*
 * Turns the broker's records into JSON bytes through one streaming template, so the encoders share
 * a date strategy and a key order. Each brokerReplyBytes overload pairs its record type with the
 * matching encoder and a message, and hands both to replyBytesOrFallback. The plain encode
 * functions let an encoding error through to their caller; the overloads turn it into a failure
 * reply.
 */
#include "final-cut-agent/broker/BrokerReplyEncoding.h"

#include "platform/foundation/JsonStreamCoding.h"

namespace quorvel {

namespace {

// Each record, and every record nested in it, goes out with its keys in the order its fields are
// declared, as the callers' own encoders write them; the document route would sort them.
template <class Record>
QByteArray wireJson(const Record &record)
{
    return coding::detail::writeStreamed(coding::DateStrategy::iso8601, [&record](coding::JsonStreamState &state) {
        coding::writeInCodeOrder(record, state);
    });
}

} // namespace

QByteArray encodeBrokerEvent(const QuorvelFinalCutAgentBrokerEvent &event) { return wireJson(event); }
QByteArray encodeBrokerReply(const QuorvelFinalCutAgentBrokerReply &reply) { return wireJson(reply); }
QByteArray encodeWindowArrangementReply(const QuorvelFinalCutWindowArrangementReply &reply) { return wireJson(reply); }
QByteArray encodeWorkspaceSnapshotReply(const QuorvelFinalCutWorkspaceSnapshotReply &reply) { return wireJson(reply); }
QByteArray encodeAgentOptionsReply(const QuorvelFinalCutAgentOptionsReply &reply) { return wireJson(reply); }
QByteArray encodeLocalAPISmokeReply(const QuorvelFinalCutLocalAPISmokeReply &reply) { return wireJson(reply); }
QByteArray encodeTurnRequest(const QuorvelFinalCutAgentTurnRequest &request) { return wireJson(request); }

QByteArray encodingFailedReplyBytes()
{
    // Written as a literal because it is used after two encodings have thrown: nothing here runs
    // an encoder, so this step cannot fail as they did.
    return QByteArrayLiteral(R"({"success":false,"message":"Encoding failed"})");
}

QByteArray brokerReplyBytes(const QuorvelFinalCutAgentBrokerReply &reply)
{
    // This record already has the fallback's type, so a failure runs the same encoder a second
    // time, on a fresh record holding only false and this message.
    return replyBytesOrFallback(reply, &encodeBrokerReply, QStringLiteral("Failed to encode broker reply."));
}

QByteArray brokerReplyBytes(const QuorvelFinalCutWindowArrangementReply &reply)
{
    // On failure the receiver gets the generic reply's keys, not those of a window-arrangement
    // reply.
    return replyBytesOrFallback(reply, &encodeWindowArrangementReply,
                                QStringLiteral("Failed to encode broker window-arrangement reply."));
}

QByteArray brokerReplyBytes(const QuorvelFinalCutWorkspaceSnapshotReply &reply)
{
    return replyBytesOrFallback(reply, &encodeWorkspaceSnapshotReply,
                                QStringLiteral("Failed to encode broker workspace snapshot reply."));
}

QByteArray brokerReplyBytes(const QuorvelFinalCutAgentOptionsReply &reply)
{
    return replyBytesOrFallback(reply, &encodeAgentOptionsReply,
                                QStringLiteral("Failed to encode broker agent-options reply."));
}

QByteArray brokerReplyBytes(const QuorvelFinalCutLocalAPISmokeReply &reply)
{
    return replyBytesOrFallback(reply, &encodeLocalAPISmokeReply,
                                QStringLiteral("Failed to encode broker Local API smoke reply."));
}

} // namespace quorvel
