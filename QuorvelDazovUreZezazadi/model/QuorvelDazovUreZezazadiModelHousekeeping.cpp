// Switching the panel to another open library, the libraries section, and the chats without a
// running turn.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "platform/foundation/TextUtilities.h"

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

} // namespace quorvel
