// Operations on windows rather than chats: opening an analysed asset in an outside player and
// choosing the pane.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::openAsset(const QString &assetID)
{
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_fields.filesWorkspacePath.value_or(QString()));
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

void Model::selectPaneTab(QuorvelFCPPaneTab tab)
{
    setSelectedPaneTab(tab);
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_fields.activeWorkspacePath);
    if (!workspacePath.isEmpty())
        m_selectedPaneTabByWorkspacePath.insert(workspacePath, tab);
}

} // namespace quorvel
