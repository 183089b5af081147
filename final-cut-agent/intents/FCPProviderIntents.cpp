/*
 * Answers the sign-in and Claude Code intents from one shared, constant set of services. Status
 * requests look up the current state on each call, while authentication runs to its result inside
 * the handler and sends progress to the client's event sink. Sign-in and cancel find each other by
 * the job ID, which both turn into text in the same way.
 */
#include "final-cut-agent/intents/FCPProviderIntents.h"

#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "platform/foundation/UuidText.h"
#include "shared/agents/ClaudeCodeInstaller.h"

#include <memory>

namespace quorvel {

namespace {

// Signed out is still a successful reply: success says that the question was answered, isSignedIn
// what the answer is.
FCPIntentReply chatGPTAuthReply(bool isSignedIn)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.chatGPTAuth = FCPChatGPTAuthStatusReply{isSignedIn, std::nullopt};
    return reply;
}

// A missing binary is likewise an answer and not a refusal; the path appears only in the message
// text.
FCPIntentReply claudeCodeAvailabilityReply(const std::optional<QString> &path)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.claudeCodeAvailability = path ? FCPClaudeCodeAvailabilityReply{true, QStringLiteral("Claude Code detected at ")
                                                                                   + *path + QLatin1Char('.')}
                                        : FCPClaudeCodeAvailabilityReply{false, QStringLiteral("Claude Code binary not detected.")};
    return reply;
}

} // namespace

void installProviderIntents(FCPIntentHandler &handler, FCPProviderServices services)
{
    // Fills in the default search before the services become constant, so the handlers can call
    // the function without testing it for empty.
    if (!services.locateClaudeBinary)
        services.locateClaudeBinary = [] { return ClaudeCodeInstaller::locateClaudeBinary(); };
    // The closures share this one object, which keeps the services alive after this function
    // returns.
    const auto shared = std::make_shared<const FCPProviderServices>(std::move(services));

    // Expired, unreadable and missing credentials all read as signed out; the reason stays here.
    handler.install(QString::fromLatin1(FCPIntent::ChatGPTAuthStatus::caseName),
                    [shared](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
                        return chatGPTAuthReply(shared->signIn.credentialStatus().kind == ChatGPTAuthStatus::Kind::valid);
                    });
    handler.install(QString::fromLatin1(FCPIntent::AuthenticateChatGPT::caseName),
                    [shared](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) {
                        // The handler is installed under this alternative's caseName, so the
                        // envelope must hold the same alternative; std::get throws for another
                        // one.
                        const auto &request = std::get<FCPIntent::AuthenticateChatGPT>(envelope.intent.value).value;
                        FinalCutChatGPTSignIn::ProgressSink progress;
                        // Without a sink, send stays empty and the sign-in runs without reporting
                        // progress. The closure copies the sink handle so that it stays usable for
                        // as long as send does.
                        if (sink)
                            progress.send = [sink](const QByteArray &event) { sink->receiveEvent(event); };
                        const FinalCutChatGPTAuthResult result =
                            FinalCutChatGPTSignIn::authenticate(uuidText(request.jobID), progress, shared->signIn);
                        if (!result.success)
                            return FCPIntentReply::refusal(result.message);
                        // Success and being signed in are separate results: a run that succeeds
                        // without authentication is reported as signed out.
                        return chatGPTAuthReply(result.isAuthenticated);
                    });
    handler.install(QString::fromLatin1(FCPIntent::CancelChatGPTAuthentication::caseName),
                    [shared](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
                        const auto &request = std::get<FCPIntent::CancelChatGPTAuthentication>(envelope.intent.value);
                        // The refusal below is chosen by the words "No active" in the message, so
                        // that wording and this test must change together.
                        const FinalCutChatGPTAuthResult result =
                            FinalCutChatGPTSignIn::cancel(uuidText(request.jobID), shared->signIn);
                        // A stopped sign-in also answers success false; only an unknown job fails.
                        if (!result.success && result.message.contains(QLatin1String("No active")))
                            return FCPIntentReply::refusal(result.message);
                        FCPIntentReply reply;
                        reply.success = true;
                        return reply;
                    });
    handler.install(QString::fromLatin1(FCPIntent::ClaudeCodeAvailabilityStatus::caseName),
                    [shared](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
                        // Searches again on each request, so an installation made meanwhile is
                        // noticed without a restart.
                        return claudeCodeAvailabilityReply(shared->locateClaudeBinary());
                    });
}

} // namespace quorvel
