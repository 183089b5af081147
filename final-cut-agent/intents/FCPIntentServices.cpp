/*
 * Builds a ready intent handler and, on request, the channel around it. Services the caller left
 * empty are replaced by defaults, a view reader is created on the process's shared data store, and
 * the handler groups are installed one after another on the same object. The caller's own
 * installers run last.
 */
#include "final-cut-agent/intents/FCPIntentServices.h"

#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/broker/WorkspaceFileActions.h"
#include "final-cut-agent/intents/FCPContextIntents.h"
#include "final-cut-agent/intents/FCPEventPolicyWriter.h"
#include "final-cut-agent/intents/FCPFileIntents.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPMediaIntents.h"
#include "final-cut-agent/intents/FCPMentionIntents.h"
#include "final-cut-agent/intents/FCPQueueIntents.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/FCPWorkspaceIntents.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"

namespace quorvel {

namespace {

// Stands in when the caller supplied no export, so the mention handlers are given something
// callable in every case and a clear error comes out when they use it.
TimelineProjectExportRun noProjectExport(const QString &, const QString &, const std::optional<QString> &, const QString &,
                                         const QString &)
{
    throw FinalCutAgentBrokerError::invalidRequest(
        QStringLiteral("This Final Cut agent cannot export projects, so timeline clips cannot be mentioned."));
}

} // namespace

std::shared_ptr<FCPIntentHandler> makeFCPIntentHandler(FCPIntentServices services)
{
    if (!services.viewSources)
        services.viewSources = std::make_shared<WorkspaceViewSources>();
    if (!services.eventPolicy)
        services.eventPolicy = makeFCPEventPolicyWriter();
    // The store is shared by the whole process: two handlers made here have separate readers but
    // work on the same runtime data.
    auto &store = FCPBrokerRuntimeDataStore::shared();
    auto reader = std::make_shared<const FCPViewReader>(std::move(services.viewSources), store);
    // The lambda holds a shared pointer to the reader, so the reader lives at least as long as the
    // handler that calls it.
    auto handler = std::make_shared<FCPIntentHandler>(
        [reader](const QString &workspacePath, const std::optional<QString> &libraryPath,
                 const std::optional<QUuid> &threadID) { return reader->readView(workspacePath, libraryPath, threadID); });
    installThreadIntents(*handler, reader, store);
    installQueueIntents(*handler, reader, store);
    installWorkspaceSettingIntents(*handler, reader, std::move(services.eventPolicy));
    installWorkspaceFileIntents(*handler, services.desktop ? *services.desktop : DesktopFileActions::system());
    installMediaIntents(*handler, reader);
    installContextIntents(*handler, reader,
                          services.visibleProjectProbe ? *services.visibleProjectProbe
                                                       : QuorvelFCPBrokerAXProbeCoordinator::shared());
    if (!services.timelineMentions)
        services.timelineMentions = std::make_shared<const FinalCutTimelineMentionService>();
    if (!services.timelineProjectExport)
        services.timelineProjectExport = &noProjectExport;
    installMentionIntents(*handler, reader, std::move(services.timelineMentions),
                          std::move(services.timelineProjectExport));
    installProviderIntents(*handler, std::move(services.providers));
    // Installing a case replaces any earlier handler of the same name, so an installer run here
    // can override one of the handlers above. as_const keeps the loop from detaching the QList.
    for (const FCPIntentInstaller &install : std::as_const(services.installers))
        install(*handler, reader, store);
    return handler;
}

std::shared_ptr<FCPIntentChannel> makeFCPIntentChannel(FCPIntentServices services)
{
    // The handler is fully assembled before the channel exists, so no call can reach a half-filled
    // handler table.
    return std::make_shared<FCPIntentChannel>(makeFCPIntentHandler(std::move(services)));
}

} // namespace quorvel
