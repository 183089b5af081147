/*
 * Turns raw naming plans into plans whose file names do not clash. A coordinator remembers the
 * names of its own run, by asset and by kind folder, and also publishes them in a process-wide
 * table guarded by a mutex. Reconciling reads that table before choosing a name and adds the
 * choice afterwards; the destructor takes the coordinator's entries out again.
 */
#include "Quorvel/editor/services/upload/FinalizationPlan.h"

#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "shared/process/FileExtensionClassifier.h"

#include <mutex>

namespace quorvel {

namespace {

// The names reserved by every live coordinator, by "<scope>/<subdir>", with how many
// coordinators hold each. Only names: no file is read or written under the lock.
struct SharedFinalNameReservations {
    std::mutex mutex;
    // Folder, then name, then the number of coordinators holding it. A count is needed because two
    // coordinators can hold one name, and the first to go must not free it for others.
    QHash<QString, QHash<QString, int>> holdersByName;

    static SharedFinalNameReservations &instance()
    {
        static SharedFinalNameReservations reservations;
        return reservations;
    }

    QSet<QString> names(const QString &folder)
    {
        // The names are copied out under the lock, so the caller works on its own set and holds no
        // lock while choosing.
        const std::lock_guard lock(mutex);
        const QHash<QString, int> held = holdersByName.value(folder);
        return QSet<QString>(held.keyBegin(), held.keyEnd());
    }
};

QString reservationFolder(const QString &scope, const QString &subdir)
{
    return scope + QLatin1Char('/') + subdir;
}

} // namespace

FinalizationPlanCoordinator::FinalizationPlanCoordinator(BuildPlan buildPlan) : m_buildPlan(std::move(buildPlan)) {}

FinalizationPlanCoordinator::~FinalizationPlanCoordinator()
{
    if (m_sharedReservations.isEmpty())
        return;
    SharedFinalNameReservations &shared = SharedFinalNameReservations::instance();
    const std::lock_guard lock(shared.mutex);
    for (const auto &[folder, name] : std::as_const(m_sharedReservations)) {
        QHash<QString, int> &held = shared.holdersByName[folder];
        // With two holders the count goes from 2 to 1 and the name stays; the second coordinator's
        // end brings it to 0 and removes it.
        if (--held[name] <= 0)
            held.remove(name);
        // Comes last because `held` refers into the entry that this removes.
        if (held.isEmpty())
            shared.holdersByName.remove(folder);
    }
}

void FinalizationPlanCoordinator::shareReservation(const QString &scope, const QString &subdir, const QString &name)
{
    if (scope.isEmpty())
        return;
    const QString folder = reservationFolder(scope, subdir);
    const std::pair<QString, QString> entry{folder, name};
    // An entry is listed and counted once per coordinator, matching the single decrement in the
    // destructor. Counting a repeat would leave the name taken after the coordinator is gone.
    if (m_sharedReservations.contains(entry))
        return;
    m_sharedReservations.append(entry);
    SharedFinalNameReservations &shared = SharedFinalNameReservations::instance();
    const std::lock_guard lock(shared.mutex);
    ++shared.holdersByName[folder][name];
}

QCoro::Task<FinalizationPlan> FinalizationPlanCoordinator::reservePlan(QList<AssetModel> assets)
{
    QCoro::Task<FinalizationPlan> building = m_buildPlan(std::move(assets));
    const FinalizationPlan raw = co_await std::move(building);
    co_return reconcile(raw);
}

FinalizationPlan FinalizationPlanCoordinator::reconcile(const FinalizationPlan &raw)
{
    // Listings are only ever added, so a name seen in an earlier plan stays taken even if a later
    // listing lacks it.
    for (auto it = raw.existingNamesBySubdir.cbegin(); it != raw.existingNamesBySubdir.cend(); ++it)
        m_reservedNamesBySubdir[it.key()].unite(it.value());

    FinalizationPlan plan = raw;
    for (const AssetModel &asset : raw.assets) {
        if (const auto reserved = m_reservedFileNamesByAssetKey.constFind(asset.assetKey);
            reserved != m_reservedFileNamesByAssetKey.cend()) {
            plan.resolvedFileNamesByAssetKey.insert(asset.assetKey, *reserved);
            continue;
        }
        const QString subdir = AssetUploadPipeline::workspaceSubdirectory(asset.type);
        // This reference stays valid through the iteration because nothing below inserts into the
        // outer hash.
        QSet<QString> &taken = m_reservedNamesBySubdir[subdir];
        if (!raw.namesScope.isEmpty())
            taken.unite(SharedFinalNameReservations::instance().names(reservationFolder(raw.namesScope, subdir)));
        const QSet<QString> withoutOwnName = AssetUploadPipeline::namesTakenFrom(asset, taken);
        const auto proposed = raw.resolvedFileNamesByAssetKey.constFind(asset.assetKey);
        const QString preferred = proposed != raw.resolvedFileNamesByAssetKey.cend() ? *proposed
                                                                                        : asset.humanReadableFileName;
        const QString name = FileExtensionClassifier::destinationFileName(preferred, asset.filePath(), withoutOwnName,
                                                                          raw.caseSensitive);
        m_reservedFileNamesByAssetKey.insert(asset.assetKey, name);
        shareReservation(raw.namesScope, subdir, name);
        // Replaces the set with the one the name was chosen against, then adds the choice, so the
        // next asset in this same loop already sees it.
        taken = withoutOwnName;
        taken.insert(name);
        plan.resolvedFileNamesByAssetKey.insert(asset.assetKey, name);
    }
    return plan;
}

void FinalizationPlanCoordinator::invalidateReservedFileName(const QUuid &assetKey)
{
    // Only the asset's own entry goes. The name remains in m_reservedNamesBySubdir and in the
    // shared table, which is what steers the next plan to a different one.
    m_reservedFileNamesByAssetKey.remove(assetKey);
}

} // namespace quorvel
