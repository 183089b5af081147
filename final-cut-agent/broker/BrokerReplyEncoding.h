#pragma once

// The encoders of the broker's replies and events, and of the turn request the agent host sends:
// compact JSON with "/" left unescaped and the keys in the order the record declares them. An
// encoder throws coding::EncodingError when a record cannot be written (a double that is not
// finite).

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <QByteArray>

namespace quorvel {

QByteArray encodeBrokerEvent(const QuorvelFinalCutAgentBrokerEvent &event);
QByteArray encodeBrokerReply(const QuorvelFinalCutAgentBrokerReply &reply);
QByteArray encodeWindowArrangementReply(const QuorvelFinalCutWindowArrangementReply &reply);
QByteArray encodeWorkspaceSnapshotReply(const QuorvelFinalCutWorkspaceSnapshotReply &reply);
QByteArray encodeAgentOptionsReply(const QuorvelFinalCutAgentOptionsReply &reply);
QByteArray encodeLocalAPISmokeReply(const QuorvelFinalCutLocalAPISmokeReply &reply);
QByteArray encodeTurnRequest(const QuorvelFinalCutAgentTurnRequest &request);

// The bytes a request-and-reply method sends: the record, else a failed generic reply whose
// message names the record, else a fixed text, so that every method answers with JSON.
QByteArray brokerReplyBytes(const QuorvelFinalCutAgentBrokerReply &reply);
QByteArray brokerReplyBytes(const QuorvelFinalCutWindowArrangementReply &reply);
QByteArray brokerReplyBytes(const QuorvelFinalCutWorkspaceSnapshotReply &reply);
QByteArray brokerReplyBytes(const QuorvelFinalCutAgentOptionsReply &reply);
QByteArray brokerReplyBytes(const QuorvelFinalCutLocalAPISmokeReply &reply);

// The last fallback: {"success":false,"message":"Encoding failed"}.
QByteArray encodingFailedReplyBytes();

// The fallback chain itself, for records whose encoder is given: the encoder's bytes, else a
// failed generic reply carrying failureMessage, else the fixed text.
template <class Record, class Encoder>
QByteArray replyBytesOrFallback(const Record &record, Encoder encode, const QString &failureMessage,
                                QByteArray (*encodeFallback)(const QuorvelFinalCutAgentBrokerReply &) = &encodeBrokerReply)
{
    try {
        return encode(record);
    } catch (const std::exception &) {
    }
    try {
        return encodeFallback(QuorvelFinalCutAgentBrokerReply{false, std::nullopt, failureMessage});
    } catch (const std::exception &) {
    }
    return encodingFailedReplyBytes();
}

} // namespace quorvel
