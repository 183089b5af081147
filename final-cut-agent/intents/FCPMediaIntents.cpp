/*
 * Installs four intent handlers that pass their work to the broker and turn its answers into
 * replies for the panel. An import is a coroutine in two stages: the broker's import on the import
 * queue, then a read of the files section on a blocking thread. Thumbnails and opening an asset
 * are answered directly, while library discovery runs through a flight object shared by its
 * callers. A failed broker answer becomes a refusal carrying the broker's own text where it has
 * one.
 */
#include "final-cut-agent/intents/FCPMediaIntents.h"

#include "final-cut-agent/broker/BrokerDocumentImport.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerImportDocumentsQueue.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/SingleFlight.h"
#include "shared/protocol/FCPContextRequests.h"

namespace quorvel {

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;

FCPIntentReply succeeded()
{
    FCPIntentReply reply;
    reply.success = true;
    return reply;
}

// Copies the request into the queued closure, because the caller's reference may be gone by the
// time the import gets its turn.
QCoro::Task<QuorvelFCPImportDocumentsReply> queuedImport(const FCPImportDocumentsRequest &request)
{
    return FCPBrokerImportDocumentsQueue::run([request] { return Broker::importDocuments(request); });
}

// The files section is read on a blocking thread: the awaiting thread serves other calls.
QCoro::Task<FCPIntentReply> filesPatchReply(std::shared_ptr<const FCPViewReader> reader, QString workspacePath,
                                            QuorvelFCPImportDocumentsReply imported)
{
    return BlockingExecutor::shared().runBlocking(
        [reader = std::move(reader), workspacePath = std::move(workspacePath), imported = std::move(imported)] {
            // The closure owns the reader, the path and the import result, so nothing here depends
            // on the awaiting coroutine's locals.
            FCPIntentReply reply = succeeded();
            reply.patch = reader->sectionPatch(workspacePath, std::nullopt, std::nullopt, {.files = true});
            reply.documentImport = imported;
            return reply;
        });
}

// The import waits its turn on the import queue without holding a thread.
QCoro::Task<FCPIntentReply> importDocumentsReply(std::shared_ptr<const FCPViewReader> reader,
                                                 FCPImportDocumentsRequest request)
{
    // The request is a by-value parameter and so lives in the coroutine frame; its workspacePath
    // is still valid after the wait.
    QCoro::Task<QuorvelFCPImportDocumentsReply> importing = queuedImport(request);
    QuorvelFCPImportDocumentsReply imported = co_await std::move(importing);
    // An import that took nothing is a failure with its summary, also when sources were looked
    // at: the panel shows that one line, never a success with nothing added.
    if (!imported.success)
        co_return FCPIntentReply::refusal(imported.statusText);
    // The patch is read only after the import has finished, so it can show the imported files.
    QCoro::Task<FCPIntentReply> patching = filesPatchReply(std::move(reader), request.workspacePath, std::move(imported));
    FCPIntentReply reply = co_await std::move(patching);
    co_return reply;
}

// A successful discovery that found nothing still succeeds, with an empty list;
// selectedLibraryPath is set only when discovery chose a library.
FCPIntentReply discoveryReply(const QuorvelFinalCutOpenLibraryDiscoveryReply &discovery)
{
    if (!discovery.success)
        return FCPIntentReply::refusal(discovery.statusText);
    FCPView::Libraries libraries;
    for (const auto &library : discovery.libraries)
        libraries.libraries.append({library.path, library.openFileCount, library.modifiedAt});
    if (discovery.selectedLibrary)
        libraries.selectedLibraryPath = discovery.selectedLibrary->path;
    FCPIntentReply reply = succeeded();
    // The patch is optional and must be given a value before its libraries can be assigned through
    // the arrow.
    reply.patch = FCPViewPatch{};
    reply.patch->libraries = std::move(libraries);
    return reply;
}

} // namespace

void installMediaIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader)
{
    // The coroutine gets its own copy of the reader handle, so it doesn't rely on this closure
    // while suspended.
    handler.installAwaitingCase<FCPIntent::ImportDocuments>([reader](FCPImportDocumentsRequest request) {
        return importDocumentsReply(reader, std::move(request));
    });
    handler.installCase<FCPIntent::AssetThumbnail>([](const FCPAssetThumbnailRequest &request) {
        const QuorvelFinalCutAssetThumbnailReply thumbnail = Broker::assetThumbnail(request);
        // Both are needed: a success without image data is refused too, so a successful reply has
        // thumbnail bytes.
        if (!thumbnail.success || !thumbnail.imageData)
            return FCPIntentReply::refusal(thumbnail.statusText);
        FCPIntentReply reply = succeeded();
        reply.thumbnailData = thumbnail.imageData;
        reply.thumbnailCacheKey = thumbnail.cacheKey;
        return reply;
    });
    handler.installCase<FCPIntent::OpenAssetInExternalApp>([](const FCPAssetOpenRequest &request) {
        const WorkspaceFileActionResult opened = Broker::openAssetInExternalApp(
            request.workspacePath, request.assetID, QString::fromLatin1(assetPlayerApplicationIdentifier));
        if (opened.success)
            return succeeded();
        return FCPIntentReply::refusal(opened.message.value_or(QStringLiteral("Final Cut file action failed.")));
    });
    // One discovery at a time, shared by every caller that asks while it runs.
    auto discovery = std::make_shared<SingleFlight<QuorvelFinalCutOpenLibraryDiscoveryReply>>();
    // Handler calls share the flight through the captured pointer, and each builds its own reply
    // from the result.
    handler.install(QStringLiteral("discoverOpenLibraries"),
                    [discovery](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
                        return discoveryReply(discovery->run(&Broker::discoverOpenLibraries));
                    });
}

} // namespace quorvel
