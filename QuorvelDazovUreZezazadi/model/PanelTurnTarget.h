#pragma once

// What the next turn works on: the whole library or one project of an event, chosen from the
// inventory of the bound library's events and projects that the target menu fetches on request.
// The agent's reply patch then shows the target chosen.

#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"

#include "shared/protocol/FCPContextRequests.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace quorvel {

class FCPClientBrokerClient;
class PanelOperationRunner;

class PanelTurnTarget {
public:
    PanelTurnTarget(PanelFieldStore &store, PanelOperationRunner &operations,
                    std::shared_ptr<FCPClientBrokerClient> broker);

    QCoro::Task<> selectLibraryScopeTarget();
    // Refused in words when the event's path is unknown: the agent finds a project by it.
    void selectTurnTargetProject(const QString &projectName, const QuorvelFinalCutLibraryInventoryReply::Event &event);
    void refreshProjectTargetInventory();

private:
    QCoro::Task<> sendTurnTarget(FCPTurnTargetSelectRequest request);
    QCoro::Task<> runProjectTargetInventoryRefresh();

    PanelFieldStore &m_store;
    const PanelObservedFields &m_fields;
    PanelOperationRunner &m_operations;
    std::shared_ptr<FCPClientBrokerClient> m_broker;
    // Expires with the unit: a call that resumes later leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel
