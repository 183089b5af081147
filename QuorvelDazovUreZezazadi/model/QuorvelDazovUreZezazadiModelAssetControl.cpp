// The menus' lists fetched on request, and the controls of the assets pane: refreshing the
// bound library's media, starting and stopping its analysis, and the per-event policy.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

panelmodel::InventoryEvents inventoryEvents(const FCPProjectTargetInventoryReply &reply)
{
    panelmodel::InventoryEvents events;
    events.reserve(reply.events.size());
    for (const auto &event : reply.events) {
        QuorvelFinalCutLibraryInventoryReply::Event entry;
        entry.name = event.eventName;
        entry.path = event.eventPath; // an empty path stays present
        for (const auto &project : event.projects)
            entry.projects.append(project.projectName);
        events.append(std::move(entry));
    }
    return events;
}

} // namespace

// Inventory and discovery -----------------------------------------------------------------------

void Model::refreshProjectTargetInventory()
{
    setIsRefreshingProjectTargetInventory(true);
    runProjectTargetInventoryRefresh();
}

QCoro::Task<> Model::runProjectTargetInventoryRefresh()
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->readProjectTargetInventory({m_fields.activeWorkspacePath, std::nullopt}));
    auto [inventory, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure)
        setLastActionNote(QStringLiteral("Chip inventory failed: ") + errorText(failure));
    else
        setProjectTargetInventoryEvents(inventoryEvents(*inventory));
    setIsRefreshingProjectTargetInventory(false);
}

void Model::discoverLibraries(bool opensPicker)
{
    setIsLoadingLibraries(true);
    runLibraryDiscovery(opensPicker);
}

QCoro::Task<> Model::runLibraryDiscovery(bool opensPicker)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = unlessCancelled(panelmodel::outcomeOf(broker->discoverOpenLibraries()), m_tasks.token());
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure) {
        setLastActionNote(QStringLiteral("Library discovery failed: ") + errorText(failure));
    } else if (patch) {
        // The open libraries belong to the machine, not to a workspace: applied whatever is bound.
        applyPatch(*patch);
        if (opensPicker)
            setShowsLibraryPicker(true);
    }
    // Last, so that a patch saying the list is still loading does not leave the flag up.
    setIsLoadingLibraries(false);
}

// Assets pane -----------------------------------------------------------------------------------

} // namespace quorvel
