#pragma once

#include "shared/timeline-model/TimelineModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace quorvel {

// The names a batch may take when its files are finalised into the workspace's kind folders.
// Stateless; safe on any thread.
class WorkspaceFinalizationNames {
public:
    struct WorkspaceNameScan {
        bool caseSensitive = false;
        QHash<QString, QSet<QString>> reservedNames; // kind folder -> names taken
    };
    // What the folders already hold and what the project's other assets will want. Never fails;
    // runs off the main thread.
    static WorkspaceNameScan scanWorkspaceAssetsDirectory(const QUuid &projectId, const QList<AssetModel> &assets,
                                                          const QList<AssetModel> &projectAssets);
    // One free name per asset of the batch.
    static QHash<QUuid, QString> uniqueWorkspaceFileNames(const QList<AssetModel> &assets,
                                                          QHash<QString, QSet<QString>> reservedNames,
                                                          bool caseSensitive);
};

} // namespace quorvel
