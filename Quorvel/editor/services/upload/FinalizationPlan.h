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
    // The folder whose kind folders the names are for (the project's assets folder). Runs that
    // plan for one folder at the same time see each other's reserved names; empty: not shared.
    QString namesScope;
};

// Hands out the names of one batch run. Its assets finalise concurrently, so each plan is
// reconciled with every name reserved earlier in the run: an asset keeps the first name reserved
// for it (a retried finalisation lands under the same name), and two assets never get one name.
// The reconciliation does not suspend, so two calls never interleave within it.
//
// Two runs importing into one project at once ("x/clip.mp4" and "y/clip.mp4") would otherwise
// both plan "clip.mp4" from the same listing and write one summary folder: every name a live
// coordinator reserves is also taken for the other coordinators of the plan's `namesScope`,
// until the coordinator that reserved it goes.
class FinalizationPlanCoordinator {
public:
    using BuildPlan = std::function<QCoro::Task<FinalizationPlan>(QList<AssetModel>)>;

    explicit FinalizationPlanCoordinator(BuildPlan buildPlan);
    ~FinalizationPlanCoordinator();
    FinalizationPlanCoordinator(FinalizationPlanCoordinator &&) = delete;
    FinalizationPlanCoordinator &operator=(FinalizationPlanCoordinator &&) = delete;

    // The raw plan of `buildPlan` reconciled with this run's reservations, which it extends.
    // Throws the error of `buildPlan`; nothing is reserved then.
    QCoro::Task<FinalizationPlan> reservePlan(QList<AssetModel> assets);
    // Forgets the asset's reserved name so that its next plan resolves another; the name itself
    // stays taken (a file was found at it).
    void invalidateReservedFileName(const QUuid &assetKey);

    // The reconciliation itself, for a raw plan already built.
    FinalizationPlan reconcile(const FinalizationPlan &raw);

private:
    // Takes `name` for this coordinator in the names every coordinator of `scope` sees.
    void shareReservation(const QString &scope, const QString &subdir, const QString &name);

    BuildPlan m_buildPlan;
    // Names this coordinator added to the shared reservations, each once: "<scope>/<subdir>" and name.
    QList<std::pair<QString, QString>> m_sharedReservations;
    QHash<QUuid, QString> m_reservedFileNamesByAssetKey;
    QHash<QString, QSet<QString>> m_reservedNamesBySubdir;
};

} // namespace quorvel
