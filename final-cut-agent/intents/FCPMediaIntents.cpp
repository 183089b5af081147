#include "final-cut-agent/intents/FCPMediaIntents.h"

#include "final-cut-agent/broker/BrokerDocumentImport.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPViewReader.h"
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

// Imports run one at a time: two imports into one "docs" must not pick the same free name.
std::mutex &importQueue()
{
    static std::mutex queue;
    return queue;
}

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
    reply.patch = FCPViewPatch{};
    reply.patch->libraries = std::move(libraries);
    return reply;
}

} // namespace

void installMediaIntents(FCPIntentHandler &handler, std::shared_ptr<const FCPViewReader> reader)
{
    handler.installCase<FCPIntent::ImportDocuments>([reader](const FCPImportDocumentsRequest &request) {
        QuorvelFCPImportDocumentsReply imported;
        {
            std::lock_guard queue(importQueue());
            imported = Broker::importDocuments(request);
        }
        // A request that could not be taken at all is refused; once sources were looked at, the
        // panel gets what happened to each of them, also when none could be imported.
        if (!imported.success && imported.results.isEmpty())
            return FCPIntentReply::refusal(imported.statusText);
        FCPIntentReply reply = succeeded();
        reply.patch = reader->sectionPatch(request.workspacePath, std::nullopt, std::nullopt, {.files = true});
        reply.documentImport = std::move(imported);
        return reply;
    });
    handler.installCase<FCPIntent::AssetThumbnail>([](const FCPAssetThumbnailRequest &request) {
        const QuorvelFinalCutAssetThumbnailReply thumbnail = Broker::assetThumbnail(request);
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
    handler.install(QStringLiteral("discoverOpenLibraries"),
                    [discovery](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
                        return discoveryReply(discovery->run(&Broker::discoverOpenLibraries));
                    });
}

} // namespace quorvel
