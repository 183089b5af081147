#include "final-cut-agent/intents/FCPIntentServices.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/broker/WorkspaceFileActions.h"
#include "final-cut-agent/intents/FCPEventPolicyWriter.h"
#include "final-cut-agent/intents/FCPFileIntents.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPMediaIntents.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/FCPWorkspaceIntents.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"

namespace quorvel {

std::shared_ptr<FCPIntentHandler> makeFCPIntentHandler(FCPIntentServices services)
{
    if (!services.viewSources)
        services.viewSources = std::make_shared<WorkspaceViewSources>();
    if (!services.eventPolicy)
        services.eventPolicy = makeFCPEventPolicyWriter();
    auto &store = FCPBrokerRuntimeDataStore::shared();
    auto reader = std::make_shared<const FCPViewReader>(std::move(services.viewSources), store);
    auto handler = std::make_shared<FCPIntentHandler>(
        [reader](const QString &workspacePath, const std::optional<QString> &libraryPath,
                 const std::optional<QUuid> &threadID) { return reader->readView(workspacePath, libraryPath, threadID); });
    installThreadIntents(*handler, reader, store);
    installWorkspaceSettingIntents(*handler, reader, std::move(services.eventPolicy));
    installWorkspaceFileIntents(*handler, services.desktop ? *services.desktop : DesktopFileActions::system());
    installMediaIntents(*handler, reader);
    for (const FCPIntentInstaller &install : std::as_const(services.installers))
        install(*handler, reader, store);
    return handler;
}

std::shared_ptr<FCPIntentChannel> makeFCPIntentChannel(FCPIntentServices services)
{
    return std::make_shared<FCPIntentChannel>(makeFCPIntentHandler(std::move(services)));
}

} // namespace quorvel
