#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>

namespace quorvel {

// The workspace file names decided for a list of assets before their files move into the
// workspace. Names are kept exactly as found on disk or as chosen; letter case is ignored only
// when looking a name up on a volume that ignores it.
struct FinalizationPlan {
    QList<AssetModel> assets;
    // The names on disk in each kind folder ("video", "audio", "image", "sticker", "other") the
    // assets need; a folder that does not exist maps to an empty set.
    QHash<QString, QSet<QString>> existingNamesBySubdir;
    bool caseSensitive = false;
    // The final file name (no folder) of every listed asset.
    QHash<QUuid, QString> resolvedFileNamesByAssetKey;
};

// Hands out the names of one batch run. Its assets finalise concurrently, so each plan is
// reconciled with every name reserved earlier in the run: an asset keeps the first name reserved
// for it (a retried finalisation lands under the same name), and two assets never get one name.
// The reconciliation does not suspend, so two calls never interleave within it.
class FinalizationPlanCoordinator {
public:
    using BuildPlan = std::function<QCoro::Task<FinalizationPlan>(QList<AssetModel>)>;

    explicit FinalizationPlanCoordinator(BuildPlan buildPlan);

    // The raw plan of `buildPlan` reconciled with this run's reservations, which it extends.
    // Throws the error of `buildPlan`; nothing is reserved then.
    QCoro::Task<FinalizationPlan> reservePlan(QList<AssetModel> assets);
    // Forgets the asset's reserved name so that its next plan resolves another; the name itself
    // stays taken (a file was found at it).
    void invalidateReservedFileName(const QUuid &assetKey);

    // The reconciliation itself, for a raw plan already built.
    FinalizationPlan reconcile(const FinalizationPlan &raw);

private:
    BuildPlan m_buildPlan;
    QHash<QUuid, QString> m_reservedFileNamesByAssetKey;
    QHash<QString, QSet<QString>> m_reservedNamesBySubdir;
};

} // namespace quorvel
