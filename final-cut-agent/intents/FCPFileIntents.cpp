/*
 * Connects the workspace file intents to the broker service: one reads a text preview, the others
 * open, reveal or copy the path of a file through the desktop actions. The broker does the work,
 * and the helpers here turn its results into replies, with failures becoming refusals that carry a
 * message.
 */
#include "final-cut-agent/intents/FCPFileIntents.h"

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"

namespace quorvel {

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;

FCPIntentReply actionReply(const WorkspaceFileActionResult &result)
{
    if (result.success) {
        FCPIntentReply reply;
        reply.success = true;
        return reply;
    }
    return FCPIntentReply::refusal(result.message.value_or(QStringLiteral("Final Cut file action failed.")));
}

FCPIntentReply previewReply(const FCPWorkspaceFileRequest &request, const WorkspaceTextFileReadResult &result)
{
    // Both conditions are needed: a loaded result without text falls through to a refusal, while
    // an empty but present text is a successful preview.
    if (result.status == WorkspaceTextFileReadStatus::loaded && result.text) {
        FCPIntentReply reply;
        reply.success = true;
        reply.textContent = result.text;
        return reply;
    }
    // The size refusal uses this fixed text even if the result carries a message.
    if (result.status == WorkspaceTextFileReadStatus::tooLarge)
        return FCPIntentReply::refusal(QStringLiteral("Preview is size-capped."));
    return FCPIntentReply::refusal(
        result.message.value_or(QStringLiteral("Could not read '") + request.relativePath + QStringLiteral("'.")));
}

} // namespace

void installWorkspaceFileIntents(FCPIntentHandler &handler, const DesktopFileActions &desktop)
{
    // The request is taken by value so that the default limit can be filled in on a copy.
    handler.installCase<FCPIntent::ReadWorkspaceTextFile>([](FCPWorkspaceFileRequest request) {
        if (!request.byteLimit)
            request.byteLimit = defaultPreviewByteLimit;
        return previewReply(request, Broker::readWorkspaceTextFile(request));
    });
    // The desktop actions are captured by reference here and below, so they must outlive the
    // handler.
    handler.installCase<FCPIntent::OpenFileInDefaultApp>([&desktop](const FCPWorkspaceFileRequest &request) {
        return actionReply(Broker::openFileInDefaultApp(request, desktop));
    });
    handler.installCase<FCPIntent::RevealInFinder>([&desktop](const FCPWorkspaceFileRequest &request) {
        return actionReply(Broker::revealInFinder(request, desktop));
    });
    handler.installCase<FCPIntent::CopyFilePath>([&desktop](const FCPWorkspaceFileRequest &request) {
        return actionReply(Broker::copyFilePath(request, desktop));
    });
}

} // namespace quorvel
