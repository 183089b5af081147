/*
 * Sends the chosen target to the agent and fetches the project inventory, writing outcomes to the
 * field store. Both coroutines copy what they need before they suspend, then check that this
 * object still exists before touching its members. A target reply goes through the operation
 * runner, which applies its patch, while an inventory reply is written to the store directly.
 */
#include "QuorvelDazovUreZezazadi/model/PanelTurnTarget.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/model/PanelOperationRunner.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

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

PanelTurnTarget::PanelTurnTarget(PanelFieldStore &store, PanelOperationRunner &operations,
                                 std::shared_ptr<FCPClientBrokerClient> broker)
    : m_store(store), m_fields(store.fields()), m_operations(operations), m_broker(std::move(broker))
{
}

QCoro::Task<> PanelTurnTarget::selectLibraryScopeTarget()
{
    QCoro::Task<> sending = sendTurnTarget({m_fields.activeWorkspacePath, FCPTurnTargetSelectRequest::LibraryScope{}});
    co_await std::move(sending);
}

void PanelTurnTarget::selectTurnTargetProject(const QString &projectName,
                                              const QuorvelFinalCutLibraryInventoryReply::Event &event)
{
    // A missing path and one of only whitespace both end as empty, so one test refuses both before
    // anything is sent.
    const QString eventPath = Text::trimmingWhitespaceAndNewlines(event.path.value_or(QString()));
    if (eventPath.isEmpty()) {
        m_store.setLastActionNote(QStringLiteral("Cannot target ") + projectName
                                  + QStringLiteral(": its Final Cut Event path is unknown."));
        return;
    }
    // The returned task is not awaited. QCoro starts a coroutine at once and lets it finish after
    // its task object is dropped, so the outcome shows only through the store.
    sendTurnTarget({m_fields.activeWorkspacePath,
                    FCPTurnTargetSelectRequest::Project{m_fields.committedLibraryPath,
                                                        Text::trimmingWhitespaceAndNewlines(event.name), eventPath,
                                                        projectName}});
}

QCoro::Task<> PanelTurnTarget::sendTurnTarget(FCPTurnTargetSelectRequest request)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Read before the wait, so that it names the workspace the request was sent for. If it is 3
    // here and 4 when the reply arrives, applyReplyPatch drops the patch.
    const quint64 generation = m_operations.workspaceGeneration();
    // The local copy keeps the broker alive during the call even if this object is destroyed
    // meanwhile.
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->setTurnTarget(std::move(request)));
    auto [patch, failure] = co_await std::move(call);
    if (alive.expired())
        co_return;
    if (failure)
        m_store.setLastActionNote(QStringLiteral("Set target failed: ") + errorText(failure));
    else if (patch)
        m_operations.applyReplyPatch(*patch, generation);
}

void PanelTurnTarget::refreshProjectTargetInventory()
{
    // Raised before the coroutine starts, because that runs at once: if it finished without
    // suspending, raising the flag afterwards would leave it set.
    m_store.setIsRefreshingProjectTargetInventory(true);
    runProjectTargetInventoryRefresh();
}

QCoro::Task<> PanelTurnTarget::runProjectTargetInventoryRefresh()
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->readProjectTargetInventory({m_fields.activeWorkspacePath, std::nullopt}));
    auto [inventory, failure] = co_await std::move(call);
    if (alive.expired())
        co_return;
    // A failure leaves the events fetched earlier in the store and only adds a note.
    if (failure)
        m_store.setLastActionNote(QStringLiteral("Chip inventory failed: ") + errorText(failure));
    else
        m_store.setProjectTargetInventoryEvents(inventoryEvents(*inventory));
    // Reached after success and failure alike, so a failed fetch does not leave the refresh
    // showing as running.
    m_store.setIsRefreshingProjectTargetInventory(false);
}

} // namespace quorvel
