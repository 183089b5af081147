// Operations on windows rather than chats: opening an analysed asset in an outside player,
// docking the panel as a column beside Final Cut's main window, and choosing the pane.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::openAsset(const QString &assetID)
{
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_filesWorkspacePath.value_or(QString()));
    if (workspacePath.isEmpty()) {
        setLastActionNote(QStringLiteral("Open a Final Cut Library before opening assets."));
        return;
    }
    const QString trimmedID = Text::trimmingWhitespaceAndNewlines(assetID);
    if (trimmedID.isEmpty())
        return;
    // The agent is not sandboxed and opens the file itself; the panel only names it.
    sendOpenAsset({workspacePath, trimmedID});
}

QCoro::Task<> Model::sendOpenAsset(FCPAssetOpenRequest request)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->openAssetInExternalApp(std::move(request)));
    auto [failure] = co_await std::move(call);
    if (self && failure)
        setLastActionNote(QStringLiteral("Could not open asset in QuickTime: ") + errorText(failure));
}

void Model::setPanelWindowLocator(PanelWindowLocator locator)
{
    m_panelWindowLocator = std::move(locator);
}

double Model::rightColumnWidth(double visibleWidth)
{
    return std::min(std::max(visibleWidth * 0.9, 120.0), 180.0);
}

QuorvelFinalCutArrangeRightColumnRequest Model::rightColumnRequest(const FCPPanelDisplay &display)
{
    const QuorvelFinalCutWindowRect &visible = display.visibleFrame;
    const double width = rightColumnWidth(visible.width);
    QuorvelFinalCutArrangeRightColumnRequest request;
    request.screenFrame = display.frame;
    request.screenVisibleFrame = visible;
    request.finalCutFrame = {visible.x, visible.y, visible.width - width, visible.height};
    request.extensionFrame = {visible.x + visible.width - width, visible.y, width, visible.height};
    request.rightColumnWidth = width;
    return request;
}

void Model::dockToRightSide()
{
    if (m_isArrangingWindows)
        return; // one arrangement at a time
    const FCPPanelWindowLookup lookup = m_panelWindowLocator ? m_panelWindowLocator() : FCPPanelWindowLookup{};
    if (!lookup.hasWindow) {
        setLastActionNote(QStringLiteral("Error: Could not find the Quorvel Final Cut window to resize."));
        return;
    }
    if (!lookup.display) {
        setLastActionNote(QStringLiteral("Error: Could not determine which display contains Quorvel Final Cut."));
        return;
    }
    QuorvelFinalCutArrangeRightColumnRequest request = rightColumnRequest(*lookup.display);
    setIsArrangingWindows(true);
    setLastActionNote(QStringLiteral("Docking Quorvel to the right side of Final Cut."));
    sendRightColumnArrangement(std::move(request));
}

QCoro::Task<> Model::sendRightColumnArrangement(QuorvelFinalCutArrangeRightColumnRequest request)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->arrangeRightColumn(std::move(request)));
    auto [reply, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure) {
        setLastActionNote(QStringLiteral("Error: Could not arrange Final Cut windows: ") + errorText(failure));
    } else if (reply->success) {
        setLastActionNote(reply->statusText);
    } else {
        QString note = QStringLiteral("Error: ") + reply->statusText;
        const QString detail = Text::trimmingWhitespaceAndNewlines(reply->detailText);
        if (!detail.isEmpty())
            note += QLatin1Char(' ') + detail;
        setLastActionNote(note);
    }
    setIsArrangingWindows(false);
}

void Model::selectPaneTab(QuorvelFCPPaneTab tab)
{
    setSelectedPaneTab(tab);
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_activeWorkspacePath);
    if (!workspacePath.isEmpty())
        m_selectedPaneTabByWorkspacePath.insert(workspacePath, tab);
}

} // namespace quorvel
