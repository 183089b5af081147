#pragma once

#include "shared/broker-client/FCPBrokerTransport.h"

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The panel model's typed calls to the background agent. Each wraps one intent in an
// envelope, encodes it, sends it through the transport, and hands back the part of the reply
// its caller needs; a refusal or a reply without that part throws FCPClientBrokerClientError,
// a failed call BrokerWireError. Stateless apart from the transport.
class FCPClientBrokerClient {
public:
    using EventHandler = std::function<void(const FCPClientEvent &event)>;

    explicit FCPClientBrokerClient(std::shared_ptr<FCPBrokerTransport> transport);

    // A complete envelope under a fixed deadline; the checked reply.
    QCoro::Task<FCPIntentReply> send(FCPIntentEnvelope envelope, std::uint64_t timeoutNanoseconds) const;
    // A complete envelope under the 1020 s sliding deadline; each decodable event of `jobID`
    // goes to onEvent (on the transport's thread), others are dropped.
    QCoro::Task<FCPIntentReply> sendStreaming(FCPIntentEnvelope envelope, QUuid jobID, EventHandler onEvent) const;

    QCoro::Task<FCPView> viewRequest(FCPViewRequest request) const;
    QCoro::Task<> cancelTurn(QUuid jobID) const;
    QCoro::Task<std::optional<FCPViewPatch>> queueMessage(FCPQueueMessageRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> clearQueuedMessages(FCPQueueClearRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> createThread(FCPThreadCreateRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> renameThread(FCPThreadRenameRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> deleteThread(FCPThreadDeleteRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> setActiveThread(FCPThreadActivateRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> setAgentOption(FCPAgentOptionRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> setTurnTarget(FCPTurnTargetSelectRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> readMentionInventory(FCPMentionInventoryRequest request) const;
    QCoro::Task<QList<QString>> resolveTimelineMentions(FCPTimelineMentionResolutionRequest request) const;
    QCoro::Task<FCPProjectTargetInventoryReply>
    readProjectTargetInventory(FCPProjectTargetInventoryRequest request) const;
    QCoro::Task<std::optional<FCPViewPatch>> discoverOpenLibraries() const;
    // An asset's still image as the agent encoded it, with the agent's cache key if it gave one.
    struct AssetThumbnail {
        QByteArray data;
        std::optional<QString> cacheKey;
    };
    QCoro::Task<AssetThumbnail> assetThumbnail(FCPAssetThumbnailRequest request) const;
    QCoro::Task<> abortAnalysis(QString workspacePath) const;
    QCoro::Task<std::optional<FCPViewPatch>> setEventPolicy(FCPEventPolicyRequest request) const;
    QCoro::Task<> openAssetInExternalApp(FCPAssetOpenRequest request) const;
    // The window arrangement call of its own (not an intent), under the ordinary deadline;
    // bytes that do not decode throw FCPClientBrokerClientError (undecodableReply). The reply's
    // success flag is the caller's to read.
    QCoro::Task<QuorvelFinalCutWindowArrangementReply>
    arrangeRightColumn(QuorvelFinalCutArrangeRightColumnRequest request) const;

    // Reads one streamed event's bytes; nothing (after a log line) when they do not decode.
    static std::optional<FCPClientEvent> decodeEvent(const QByteArray &eventData);

private:
    QCoro::Task<std::optional<FCPViewPatch>> sendForPatch(FCPIntent intent) const;

    std::shared_ptr<FCPBrokerTransport> m_transport;
};

} // namespace quorvel
