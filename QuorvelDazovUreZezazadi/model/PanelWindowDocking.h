#pragma once

// Docking the panel as a column beside Final Cut's main window: where the panel's window stands,
// the frames the agent is asked to give both windows, and the one arrangement under way.

#include "shared/broker-protocol/BrokerRequestRecords.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FCPClientBrokerClient;

// The display under the panel's window, in the platform's screen coordinates: its full frame
// and the part of it that windows may cover.
struct FCPPanelDisplay {
    QuorvelFinalCutWindowRect frame;
    QuorvelFinalCutWindowRect visibleFrame;
};

// Where the panel's window stands: whether there is one, and the display it is on (its own
// screen, else the main one).
struct FCPPanelWindowLookup {
    bool hasWindow = false;
    std::optional<FCPPanelDisplay> display;
};

class PanelWindowDocking {
public:
    using PanelWindowLocator = std::function<FCPPanelWindowLookup()>;
    // The panel's published busy flag and its action note, which the docking reads and writes.
    struct Published {
        std::function<bool()> isArranging;
        std::function<void(bool)> setArranging;
        std::function<void(const QString &)> noteAction;
    };

    PanelWindowDocking(std::shared_ptr<FCPClientBrokerClient> broker, Published published);

    // The host's view of the panel's window; without one there is no window to dock.
    void setPanelWindowLocator(PanelWindowLocator locator);
    static double rightColumnWidth(double visibleWidth);
    static QuorvelFinalCutArrangeRightColumnRequest rightColumnRequest(const FCPPanelDisplay &display);
    // Asks the agent to arrange both windows; a second ask while one runs is ignored.
    void dockToRightSide();

private:
    QCoro::Task<> sendRightColumnArrangement(QuorvelFinalCutArrangeRightColumnRequest request);

    std::shared_ptr<FCPClientBrokerClient> m_broker;
    Published m_published;
    PanelWindowLocator m_panelWindowLocator;
    // Last: the arrangement's wait ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("PanelWindowDocking")};
};

} // namespace quorvel
