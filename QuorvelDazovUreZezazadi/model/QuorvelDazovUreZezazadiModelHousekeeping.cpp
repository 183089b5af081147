// Switching the panel to another open library, the libraries section, and the discovery of the
// open libraries that the library menu asks for.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::selectLibrary(const QString &libraryPath)
{
    const QString path = Text::trimmingWhitespaceAndNewlines(libraryPath);
    if (path.isEmpty()) {
        setLastActionNote(QStringLiteral("Cannot select library: its path is unknown."));
        return;
    }
    setShowsLibraryPicker(false);
    setIsRefreshingAssetAnalysis(true);
    setAssetAnalysisStatusText(QStringLiteral("Switching library..."));
    setAssetAnalysisItems({});
    m_hostHooks.bindLibraryRequest()(path);
}

void Model::applyLibraries(const QList<FCPView::Libraries::Entry> &entries, bool isLoading)
{
    changeField(m_fields.isLoadingLibraries, isLoading, &Model::setIsLoadingLibraries);
    panelmodel::LibraryList libraries;
    libraries.reserve(entries.size());
    for (const FCPView::Libraries::Entry &entry : entries)
        libraries.append({entry.path, PanelViewConversions::lastComponent(entry.path, true), entry.openFileCount, entry.modifiedAt});
    changeField(m_fields.discoveredLibraries, std::move(libraries), &Model::setDiscoveredLibraries);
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

} // namespace quorvel
