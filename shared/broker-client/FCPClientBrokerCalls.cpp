/*
 * Turns typed panel requests into intents sent through a shared broker client, and hands back the
 * one part of the reply the caller wants. Except for the streaming sign-in, the calls go through
 * send(), which fixes the envelope and deadline. Calls that want a patch or no result simply
 * return the task of sendForPatch() or sendForNothing(), while the others await send() themselves
 * and unpack the reply. No state is kept between calls, and an exception from the client passes
 * through the awaits to the caller.
 */
#include "shared/broker-client/FCPClientBrokerCalls.h"

#include "shared/protocol/BrokerCallHolders.h"

namespace quorvel::FCPClientBrokerCalls {

namespace {

// The checked reply; the reply check has made sure that the part the intent exists for is there.
QCoro::Task<FCPIntentReply> send(Client client, FCPIntent intent)
{
    // The client is dereferenced untested, so callers must pass a non-null pointer. The call has
    // to be made before the reset below, which may drop the last reference.
    QCoro::Task<FCPIntentReply> call =
        client->send(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPBrokerChannel::defaultTimeoutNanoseconds);
    // The call in flight needs nothing more of the client. Held here, it would keep its own
    // transport alive, and a transport ends the calls in flight only when it goes.
    client.reset();
    co_return co_await std::move(call);
}

// An absent patch is not an error here: the caller gets nullopt and must allow for it.
QCoro::Task<std::optional<FCPViewPatch>> sendForPatch(Client client, FCPIntent intent)
{
    // The client is moved, not copied, down to send(). A copy left in this frame would live until
    // the reply arrived and defeat the reset there.
    QCoro::Task<FCPIntentReply> call = send(std::move(client), std::move(intent));
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

// The reply's content is dropped, but awaiting it still matters: the task finishes only after the
// agent has answered, and a failed call throws here.
QCoro::Task<> sendForNothing(Client client, FCPIntent intent)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), std::move(intent));
    co_await std::move(call);
}

} // namespace

QCoro::Task<std::optional<FCPViewPatch>> sensorReport(std::shared_ptr<const FCPClientBrokerClient> client,
                                                      FCPSensorReport report)
{
    // Not a coroutine itself: the arguments are moved into the helper's frame, so nothing in the
    // returned task refers to this function's parameters.
    return sendForPatch(std::move(client), FCPIntent::SensorReport{std::move(report)});
}

QCoro::Task<std::optional<FCPViewPatch>> discoverOpenLibraries(std::shared_ptr<const FCPClientBrokerClient> client)
{
    return sendForPatch(std::move(client), FCPIntent::DiscoverOpenLibraries{});
}

QCoro::Task<std::optional<FCPViewPatch>> bindLibrary(std::shared_ptr<const FCPClientBrokerClient> client,
                                                     FCPBindLibraryRequest request)
{
    return sendForPatch(std::move(client), FCPIntent::BindLibrary{std::move(request)});
}

} // namespace quorvel::FCPClientBrokerCalls

namespace quorvel::FCPClientBrokerCalls {

QCoro::Task<std::optional<FCPViewPatch>> setEventPolicy(Client client, FCPEventPolicyRequest request)
{
    return sendForPatch(std::move(client), FCPIntent::SetEventPolicy{std::move(request)});
}

QCoro::Task<FCPImportedDocuments> importDocuments(Client client, FCPImportDocumentsRequest request)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::ImportDocuments{std::move(request)});
    FCPIntentReply reply = co_await std::move(call);
    // Both parts stay optional and are passed on untested, so a reply with neither yields two
    // empty members, not an exception.
    co_return FCPImportedDocuments{std::move(reply.documentImport), std::move(reply.patch)};
}

QCoro::Task<> abortAnalysis(Client client, QString workspacePath)
{
    return sendForNothing(std::move(client), FCPIntent::AbortAnalysis{std::move(workspacePath)});
}

QCoro::Task<FCPProjectTargetInventoryReply> readProjectTargetInventory(Client client,
                                                                      FCPProjectTargetInventoryRequest request)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::ReadProjectTargetInventory{std::move(request)});
    FCPIntentReply reply = co_await std::move(call);
    // Dereferencing without a test relies on the reply check behind send(): a reply lacking the
    // inventory has already thrown at the await above. A new call that unpacks a part this way
    // needs that part to be required for its intent.
    co_return std::move(*reply.projectTargetInventory);
}

QCoro::Task<> openFileInDefaultApp(Client client, FCPWorkspaceFileRequest request)
{
    return sendForNothing(std::move(client), FCPIntent::OpenFileInDefaultApp{std::move(request)});
}

QCoro::Task<> revealInFinder(Client client, FCPWorkspaceFileRequest request)
{
    return sendForNothing(std::move(client), FCPIntent::RevealInFinder{std::move(request)});
}

QCoro::Task<> copyFilePath(Client client, FCPWorkspaceFileRequest request)
{
    return sendForNothing(std::move(client), FCPIntent::CopyFilePath{std::move(request)});
}

QCoro::Task<> openAssetInExternalApp(Client client, FCPAssetOpenRequest request)
{
    return sendForNothing(std::move(client), FCPIntent::OpenAssetInExternalApp{std::move(request)});
}

QCoro::Task<QString> readWorkspaceTextFile(Client client, FCPWorkspaceFileRequest request)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::ReadWorkspaceTextFile{std::move(request)});
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.textContent);
}

QCoro::Task<AssetThumbnail> assetThumbnail(Client client, FCPAssetThumbnailRequest request)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::AssetThumbnail{std::move(request)});
    FCPIntentReply reply = co_await std::move(call);
    // Only the image data is required; the cache key may be empty and is handed on as it came.
    co_return AssetThumbnail{std::move(*reply.thumbnailData), std::move(reply.thumbnailCacheKey)};
}

QCoro::Task<FCPChatGPTAuthStatusReply> chatGPTAuthStatus(Client client)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::ChatGPTAuthStatus{});
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.chatGPTAuth);
}

QCoro::Task<FCPChatGPTAuthStatusReply> authenticateChatGPT(Client client, FCPChatGPTAuthRequest request,
                                                           FCPClientBrokerClient::EventHandler onEvent)
{
    // Copied out first because the next statement moves the request into the envelope, and the
    // order in which call arguments are evaluated is not fixed. The intent and the event stream
    // thus carry the same job id.
    const QUuid jobID = request.jobID;
    QCoro::Task<FCPIntentReply> call = client->sendStreaming(
        FCPIntentEnvelope{FCPIntent::AuthenticateChatGPT{std::move(request)}, std::nullopt}, jobID, std::move(onEvent));
    FCPIntentReply reply = co_await std::move(call);
    // Same reply part as chatGPTAuthStatus() reads, so a finished sign-in reports its status in
    // the same form.
    co_return std::move(*reply.chatGPTAuth);
}

// Pass the job id given in the request to authenticateChatGPT(). This is a separate call with its
// own reply, and it does not touch the task of the sign-in.
QCoro::Task<> cancelChatGPTAuthentication(Client client, QUuid jobID)
{
    return sendForNothing(std::move(client), FCPIntent::CancelChatGPTAuthentication{jobID});
}

QCoro::Task<FCPClaudeCodeAvailabilityReply> claudeCodeAvailabilityStatus(Client client)
{
    QCoro::Task<FCPIntentReply> call = send(std::move(client), FCPIntent::ClaudeCodeAvailabilityStatus{});
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(*reply.claudeCodeAvailability);
}

} // namespace quorvel::FCPClientBrokerCalls
