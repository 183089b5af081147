/*
 * Funnels the named intent calls through send(), which encodes the envelope, awaits the transport
 * and passes the reply through checkedReply() before a field of it is read. Calls that want only a
 * view patch go through sendForPatch(), while the others unpack their own part of the reply.
 * sendStreaming() takes the same path but also decodes and filters the events that come in while
 * the call is pending. arrangeRightColumn() stands apart, with its own transport call and its own
 * decoding. Errors thrown inside these coroutines are held in the task and surface where the
 * caller awaits it.
 */
#include "shared/broker-client/FCPClientBrokerClient.h"

#include "shared/protocol/BrokerCallHolders.h"
#include "shared/protocol/FCPEventFold.h"
#include "shared/protocol/FCPReplyCheck.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"

namespace quorvel {

namespace {

// The named calls send their envelopes with this second member empty; a caller with a token to
// pass builds the envelope itself and uses send() or sendStreaming().
FCPIntentEnvelope envelopeWithoutToken(FCPIntent intent)
{
    return {std::move(intent), std::nullopt};
}

// Turns the either-or result of readIntentReply() into a return or a throw, so that later code can
// rely on the reply's contents. The intent is passed along because the part that must be present
// differs between intents: a view for one, mention syntaxes for another.
FCPIntentReply checkedReply(const FCPIntent &intent, const QByteArray &replyData)
{
    auto result = readIntentReply(intent, replyData);
    if (auto *failure = std::get_if<FCPClientBrokerClientError>(&result))
        throw *failure;
    return std::move(std::get<FCPIntentReply>(result));
}

} // namespace

FCPClientBrokerClient::FCPClientBrokerClient(std::shared_ptr<FCPBrokerTransport> transport)
    : m_transport(std::move(transport))
{
}

// The envelope is taken by value because the coroutine outlives the call expression; a reference
// could dangle by the time the co_await resumes.
QCoro::Task<FCPIntentReply> FCPClientBrokerClient::send(FCPIntentEnvelope envelope,
                                                        std::uint64_t timeoutNanoseconds) const
{
    // Encoding leaves the envelope intact, since its intent is needed again for the reply check.
    QByteArray requestData = coding::encodeJson(envelope, coding::JsonStyle::wire);
    QCoro::Task<QByteArray> call = m_transport->request(std::move(requestData), timeoutNanoseconds);
    const QByteArray replyData = co_await std::move(call);
    co_return checkedReply(envelope.intent, replyData);
}

QCoro::Task<FCPIntentReply> FCPClientBrokerClient::sendStreaming(FCPIntentEnvelope envelope, QUuid jobID,
                                                                 EventHandler onEvent) const
{
    QByteArray requestData = coding::encodeJson(envelope, coding::JsonStyle::wire);
    // This callback runs later, on the transport's thread, so it owns the job id and onEvent and
    // captures neither this nor a local by reference. That works because decodeEvent() is static.
    auto onEventData = [jobID, onEvent = std::move(onEvent)](const QByteArray &eventData) {
        const auto event = decodeEvent(eventData);
        if (event && eventBelongsToJob(*event, jobID))
            onEvent(*event);
    };
    QCoro::Task<QByteArray> call = m_transport->requestStreaming(
        std::move(requestData), FCPBrokerChannel::defaultInactivityTimeoutNanoseconds, std::move(onEventData));
    const QByteArray replyData = co_await std::move(call);
    co_return checkedReply(envelope.intent, replyData);
}

std::optional<FCPClientEvent> FCPClientBrokerClient::decodeEvent(const QByteArray &eventData)
{
    // Only a DecodingError is swallowed: a bad event costs that one event, not the running call,
    // whose outcome still comes with the final reply.
    try {
        return coding::decodeJson<FCPClientEvent>(eventData, brokerMessageLimits());
    } catch (const coding::DecodingError &error) {
        LogSink::warning(QStringLiteral("QuorvelFCPClient"),
                         QStringLiteral("dropping undecodable broker event: ") + error.description());
        return std::nullopt;
    }
}

// For intents whose caller needs nothing but the optional patch. An empty result means that the
// reply passed the check without carrying a patch; a refusal throws instead, so empty is not a
// failure.
QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::sendForPatch(FCPIntent intent) const
{
    QCoro::Task<FCPIntentReply> call =
        send(envelopeWithoutToken(std::move(intent)), FCPBrokerChannel::defaultTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

QCoro::Task<FCPView> FCPClientBrokerClient::viewRequest(FCPViewRequest request) const
{
    QCoro::Task<FCPIntentReply> call = send(envelopeWithoutToken(FCPIntent::ViewRequest{std::move(request)}),
                                            FCPBrokerChannel::defaultTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.view); // present: the reply check requires it
}

QCoro::Task<> FCPClientBrokerClient::cancelTurn(QUuid jobID) const
{
    QCoro::Task<FCPIntentReply> call =
        send(envelopeWithoutToken(FCPIntent::CancelTurn{jobID}), FCPBrokerChannel::defaultTimeoutNanoseconds);
    // The reply is discarded, yet awaiting it matters: a refusal or failed call is rethrown here,
    // and the caller's task ends only once the answer is in.
    co_await std::move(call);
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::queueMessage(FCPQueueMessageRequest request) const
{
    // Hands back the inner task without awaiting it, so no second coroutine is needed and errors
    // come straight from sendForPatch(). The other calls that return a patch work the same way.
    return sendForPatch(FCPIntent::QueueMessage{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::clearQueuedMessages(FCPQueueClearRequest request) const
{
    return sendForPatch(FCPIntent::ClearQueuedMessages{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::createThread(FCPThreadCreateRequest request) const
{
    return sendForPatch(FCPIntent::CreateThread{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::renameThread(FCPThreadRenameRequest request) const
{
    return sendForPatch(FCPIntent::RenameThread{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::deleteThread(FCPThreadDeleteRequest request) const
{
    return sendForPatch(FCPIntent::DeleteThread{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::setActiveThread(FCPThreadActivateRequest request) const
{
    return sendForPatch(FCPIntent::SetActiveThread{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::setAgentOption(FCPAgentOptionRequest request) const
{
    return sendForPatch(FCPIntent::SetAgentOption{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::setTurnTarget(FCPTurnTargetSelectRequest request) const
{
    return sendForPatch(FCPIntent::SetTurnTarget{std::move(request)});
}

QCoro::Task<std::optional<FCPViewPatch>>
FCPClientBrokerClient::readMentionInventory(FCPMentionInventoryRequest request) const
{
    return sendForPatch(FCPIntent::ReadMentionInventory{std::move(request)});
}

QCoro::Task<QList<QString>>
FCPClientBrokerClient::resolveTimelineMentions(FCPTimelineMentionResolutionRequest request) const
{
    QCoro::Task<FCPIntentReply> call =
        send(envelopeWithoutToken(FCPIntent::ResolveTimelineMentions{std::move(request)}),
             FCPBrokerChannel::timelineMentionTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.mentionSyntaxes); // present: the reply check requires it
}

QCoro::Task<FCPProjectTargetInventoryReply>
FCPClientBrokerClient::readProjectTargetInventory(FCPProjectTargetInventoryRequest request) const
{
    QCoro::Task<FCPIntentReply> call =
        send(envelopeWithoutToken(FCPIntent::ReadProjectTargetInventory{std::move(request)}),
             FCPBrokerChannel::defaultTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.projectTargetInventory); // present: the reply check requires it
}

QCoro::Task<FCPClientBrokerClient::AssetThumbnail>
FCPClientBrokerClient::assetThumbnail(FCPAssetThumbnailRequest request) const
{
    QCoro::Task<FCPIntentReply> call = send(envelopeWithoutToken(FCPIntent::AssetThumbnail{std::move(request)}),
                                            FCPBrokerChannel::defaultTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    // Only the image data is guaranteed by the check; the cache key stays optional and may be
    // empty.
    co_return AssetThumbnail{std::move(*reply.thumbnailData), std::move(reply.thumbnailCacheKey)}; // checked present
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::discoverOpenLibraries() const
{
    return sendForPatch(FCPIntent::DiscoverOpenLibraries{});
}

QCoro::Task<> FCPClientBrokerClient::abortAnalysis(QString workspacePath) const
{
    // A patch in the reply is dropped here, so the caller learns only of success or of an error.
    QCoro::Task<std::optional<FCPViewPatch>> call = sendForPatch(FCPIntent::AbortAnalysis{std::move(workspacePath)});
    co_await std::move(call);
}

QCoro::Task<std::optional<FCPViewPatch>> FCPClientBrokerClient::setEventPolicy(FCPEventPolicyRequest request) const
{
    return sendForPatch(FCPIntent::SetEventPolicy{std::move(request)});
}

QCoro::Task<> FCPClientBrokerClient::openAssetInExternalApp(FCPAssetOpenRequest request) const
{
    QCoro::Task<std::optional<FCPViewPatch>> call =
        sendForPatch(FCPIntent::OpenAssetInExternalApp{std::move(request)});
    co_await std::move(call);
}

QCoro::Task<QuorvelFinalCutWindowArrangementReply>
FCPClientBrokerClient::arrangeRightColumn(QuorvelFinalCutArrangeRightColumnRequest request) const
{
    // There is no intent here, so checkedReply() cannot be used and a decoding error has to be
    // translated below.
    QByteArray requestData = coding::encodeJson(request, coding::JsonStyle::wire);
    QCoro::Task<QByteArray> call =
        m_transport->arrangeRightColumn(std::move(requestData), FCPBrokerChannel::defaultTimeoutNanoseconds);
    const QByteArray replyData = co_await std::move(call);
    // Covers the decoding alone: a failed transport call has already thrown at the co_await above
    // and keeps its own type.
    try {
        co_return coding::decodeJson<QuorvelFinalCutWindowArrangementReply>(replyData);
    } catch (const coding::DecodingError &error) {
        throw FCPClientBrokerClientError::undecodableReply(error.description());
    }
}

} // namespace quorvel
