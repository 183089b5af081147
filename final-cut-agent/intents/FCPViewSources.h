#pragma once

// What the panel view reads from a workspace's files and from the services of the other
// subsystems: workspace.json, the chat threads file and its dangling-turn repair, the turn
// target, the media manifest, the document scan and the mention inventory. The view reader
// composes the view from these; each read that fails throws an error whose what() is its
// one-line description, and the reader turns it into a warning line.

#include "shared/protocol/FCPView.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quorvel {

// The host block of workspace.json, as the settings section shows it.
struct FCPViewHostFields {
    QString assetScope;
    QString contextKind;
    QString libraryPath;
    QString projectName;
    QString eventName;
};

struct FCPViewTurnTarget {
    QString kind;
    QString projectName;
    QString eventName;
    QString source;
};

// The chat threads file as the chat section shows it; hasActiveTurn is left false.
struct FCPChatThreadsRead {
    QList<FCPView::Chat::Thread> threads;
    std::optional<QUuid> activeThreadId;
    // The messages of the first record of each thread id.
    QHash<QUuid, QList<FCPView::Chat::Message>> messagesByThread;
};

class FCPViewSources {
public:
    virtual ~FCPViewSources() = default;

    // Reads and decodes workspace.json (a quorvel profile is accepted); throws on failure.
    virtual FCPViewHostFields readMetadataHost(const QString &workspaceDirectory) = 0;
    // Marks threads left mid-turn, under the chat threads lock; the number repaired. Throws.
    virtual int reconcileDanglingTurns(const QString &workspaceDirectory, const QSet<QUuid> &liveThreadIDs,
                                       int minimumAgeSeconds) = 0;
    // Loads the chat threads file under its lock. Throws.
    virtual FCPChatThreadsRead loadChatThreads(const QString &workspaceDirectory) = 0;
    // The turn target of the workspace for a library. Throws.
    virtual FCPViewTurnTarget resolveTurnTarget(const QString &workspaceDirectory,
                                                const std::optional<QString> &boundLibraryPath,
                                                const std::optional<FCPViewHostFields> &host) = 0;
    // The assets section; appends its warnings and clears manifestReadable when the analysis
    // items cannot be produced. Never throws.
    virtual FCPView::Assets readAssets(const QString &workspaceDirectory, QStringList &warnings,
                                       bool &manifestReadable) = 0;
    // The files section for the request's path. Never throws.
    virtual FCPView::Files readFiles(const QString &workspaceDirectory, const QString &workspacePath,
                                     QStringList &warnings) = 0;
    // The workspace's mention items; empty on failure. Never throws.
    virtual QList<FCPMentionItem> workspaceMentionItems(const QString &workspaceDirectory) = 0;
};

} // namespace quorvel
