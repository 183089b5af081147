/*
 * Places Final Cut and the panel side by side by splitting the visible area of the panel's display
 * into two frames that share an edge. The checks and the frame arithmetic run at once; the request
 * then goes to the agent in a coroutine. The published busy flag spans both parts, raised before
 * the coroutine starts and lowered when the outcome is known. Refusals, progress and results all
 * reach the user through the action note.
 */
#include "QuorvelDazovUreZezazadi/model/PanelWindowDocking.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "shared/broker-client/FCPClientBrokerClient.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace quorvel {

PanelWindowDocking::PanelWindowDocking(std::shared_ptr<FCPClientBrokerClient> broker, Published published)
    : m_broker(std::move(broker)), m_published(std::move(published))
{
}

void PanelWindowDocking::setPanelWindowLocator(PanelWindowLocator locator)
{
    m_panelWindowLocator = std::move(locator);
}

double PanelWindowDocking::rightColumnWidth(double visibleWidth)
{
    // Nine tenths of the width, held between 120 and 180: 100 gives 120, 150 gives 135, and
    // anything from 200 up gives 180.
    return std::min(std::max(visibleWidth * 0.9, 120.0), 180.0);
}

QuorvelFinalCutArrangeRightColumnRequest PanelWindowDocking::rightColumnRequest(const FCPPanelDisplay &display)
{
    const QuorvelFinalCutWindowRect &visible = display.visibleFrame;
    const double width = rightColumnWidth(visible.width);
    QuorvelFinalCutArrangeRightColumnRequest request;
    request.screenFrame = display.frame;
    request.screenVisibleFrame = visible;
    // With a visible area at x 0 and 1440 wide, the column takes 180: Final Cut gets 0 to 1260 and
    // the panel starts at 1260. Neither gap nor overlap remains.
    request.finalCutFrame = {visible.x, visible.y, visible.width - width, visible.height};
    request.extensionFrame = {visible.x + visible.width - width, visible.y, width, visible.height};
    request.rightColumnWidth = width;
    return request;
}

void PanelWindowDocking::dockToRightSide()
{
    if (m_published.isArranging())
        return; // one arrangement at a time
    // Calling an empty std::function throws, so an unset locator is answered with a default
    // lookup, which reports no window.
    const FCPPanelWindowLookup lookup = m_panelWindowLocator ? m_panelWindowLocator() : FCPPanelWindowLookup{};
    if (!lookup.hasWindow) {
        m_published.noteAction(QStringLiteral("Error: Could not find the Quorvel Final Cut window to resize."));
        return;
    }
    if (!lookup.display) {
        m_published.noteAction(QStringLiteral("Error: Could not determine which display contains Quorvel Final Cut."));
        return;
    }
    QuorvelFinalCutArrangeRightColumnRequest request = rightColumnRequest(*lookup.display);
    // Raised before the task starts, so a second call made while the agent works already meets the
    // guard above.
    m_published.setArranging(true);
    m_published.noteAction(QStringLiteral("Docking Quorvel to the right side of Final Cut."));
    m_tasks.start([this, request = std::move(request)] { return sendRightColumnArrangement(request); });
}

QCoro::Task<> PanelWindowDocking::sendRightColumnArrangement(QuorvelFinalCutArrangeRightColumnRequest request)
{
    const auto broker = m_broker;
    // The call is the agent's: it goes on if the panel goes first, and only the wait ends.
    auto call = unlessCancelled(panelmodel::outcomeOf(broker->arrangeRightColumn(std::move(request))), m_tasks.token());
    auto [reply, failure] = co_await std::move(call);
    // A failure means the call itself did not complete, so the reply is read only in the other
    // branches. A completed call can still report that the arrangement did not succeed.
    if (failure) {
        m_published.noteAction(QStringLiteral("Error: Could not arrange Final Cut windows: ") + errorText(failure));
    } else if (reply->success) {
        m_published.noteAction(reply->statusText);
    } else {
        QString note = QStringLiteral("Error: ") + reply->statusText;
        const QString detail = Text::trimmingWhitespaceAndNewlines(reply->detailText);
        // Blank detail adds nothing, which avoids a trailing space after the status text.
        if (!detail.isEmpty())
            note += QLatin1Char(' ') + detail;
        m_published.noteAction(note);
    }
    // All three outcomes come through here; a branch that returned early would leave docking
    // blocked.
    m_published.setArranging(false);
}

} // namespace quorvel
