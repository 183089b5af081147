#pragma once

// Builds the panel's whole view and its patches from a workspace folder and a snapshot of
// the runtime data store. Nothing is cached between calls and no read fails: a missing source
// gives its section's empty value, an unreadable one the empty value and a "⚠️ " line at the
// end of the workspace summary. The reader itself writes nothing; the chat threads store may,
// through its load and the dangling-turn repair, and only once workspace.json exists.

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"
#include "final-cut-agent/intents/FCPViewSources.h"

#include "shared/protocol/FCPViewPatch.h"

#include <memory>

namespace quorvel {

class FCPBrokerRuntimeDataStore;

class FCPViewReader {
public:
    struct Sections {
        bool chat = false, settings = false, assets = false, workspace = false, mentions = false,
             libraries = false, files = false;
    };

    static constexpr int danglingTurnMinimumAgeSeconds = 5;

    FCPViewReader(std::shared_ptr<FCPViewSources> sources, FCPBrokerRuntimeDataStore &store);

    FCPView readView(const QString &workspacePath, const std::optional<QString> &libraryPath,
                     const std::optional<QUuid> &threadID) const;
    FCPViewPatch sectionPatch(const QString &workspacePath, const std::optional<QString> &libraryPath,
                              const std::optional<QUuid> &threadID, Sections sections) const;
    FCPViewPatch workspaceAndAssetsPatch(const QString &workspacePath) const;
    // The assets section alone, for progress reports that refresh only it: nothing else of the
    // view is read or repaired. Problems reading it are appended to warnings.
    FCPView::Assets readAssets(const QString &workspacePath, QStringList &warnings) const;
    // The workspace's own mentionable items, read without assembling (or repairing) the view.
    QList<FCPMentionItem> workspaceMentionItems(const QString &workspacePath) const;
    FCPViewPatch threadPatch(const QString &workspacePath, const std::optional<QString> &libraryPath,
                             const QUuid &threadID) const;
    FCPViewPatch liveTurnStartPatch(const QString &workspacePath, const QUuid &threadID,
                                    const FCPView::Chat::ActiveTurn &activeTurn, const QList<QString> &queuedMessages,
                                    const QHash<QUuid, FCPTurnRecord> &turnRecords) const;

private:
    FCPView::Chat readChat(const QString &workspaceDirectory, const std::optional<QUuid> &hydratedThread,
                           QStringList &warnings) const;
    FCPView::Settings readSettings(const QString &workspaceDirectory, const std::optional<QString> &libraryPath,
                                   const std::optional<FCPViewHostFields> &host, const FCPView::Chat &chat,
                                   QStringList &warnings) const;

    std::shared_ptr<FCPViewSources> m_sources;
    FCPBrokerRuntimeDataStore &m_store;
};

} // namespace quorvel
