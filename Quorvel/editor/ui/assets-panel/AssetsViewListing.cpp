/*
 * Builds the panel's list in one pass: displayedAssets merges the project's assets with the
 * store's copies, drops those that are not ready or do not match the search, and sorts the rest.
 * Each step works on value lists, so the project and the store are only read. The timeline order
 * takes its start times from timelineSegments, which first decides whose tracks count.
 * gridItemSnapshot is separate and derives the flags of a single tile from one asset and the
 * lookup sets its caller passes in.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsViewListing.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/process/Utils.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::AssetsViewListing {

namespace {

// Only what is compared here can make the project's copy win. A difference elsewhere, such as in
// type or originalFileName, still counts as agreement, so the store's value of that field is then
// listed.
bool agreesForListing(const AssetModel &projectCopy, const AssetModel &storeCopy)
{
    return projectCopy.isRuntimeUsable() == storeCopy.isRuntimeUsable() && projectCopy.gcsUri == storeCopy.gcsUri
           && projectCopy.preprocessingCompleted == storeCopy.preprocessingCompleted
           && projectCopy.fileURL == storeCopy.fileURL;
}

// Ranks of the type order; lower first.
int typeRank(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return 0;
    case AssetModelType::image: return 1;
    case AssetModelType::sticker: return 2;
    case AssetModelType::audio: return 3;
    case AssetModelType::text: return 4;
    case AssetModelType::subtitle: return 5;
    case AssetModelType::caption: return 6;
    }
    // Reached only by a value outside the enumerators above; it sorts after every known type.
    return 99;
}

// Sorts stably by a primary key, names breaking ties.
template <class Key>
void sortByKeyThenName(QList<AssetModel> &assets, const QCollator &collator, const Key &key)
{
    // Equal keys are found with `<` alone, tried both ways, so a key type needs no other operator.
    // The key is worked out anew for every comparison, so it should be cheap and must not change
    // during the sort. With type ranks, a video "b" (0) comes before an image "a" (1); names are
    // compared only between two videos or two images.
    std::stable_sort(assets.begin(), assets.end(), [&](const AssetModel &a, const AssetModel &b) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka < kb)
            return true;
        if (kb < ka)
            return false;
        return collator.compare(a.displayFileName(), b.displayFileName()) < 0;
    });
}

} // namespace

bool showsSpinner(const AssetModel &asset)
{
    const auto &state = asset.runtimeCheckpointState;
    // An asset uploaded but not yet preprocessed gives true. One that is not yet converted gives
    // false, as does one with all four checkpoints reached.
    return state.converted && state.finalized && !(state.uploaded && state.preprocessed);
}

QList<AssetModel> mergedProjectAssets(const std::optional<Project> &project, const QList<AssetModel> &storeAssets)
{
    if (!project)
        return {};
    // Holds pointers into storeAssets, which outlives this hash, so no asset is copied just for
    // the lookup. If two store assets share a key, the later one replaces the earlier.
    QHash<QUuid, const AssetModel *> storeByKey;
    for (const AssetModel &asset : storeAssets)
        storeByKey.insert(asset.assetKey, &asset);
    QList<AssetModel> merged;
    merged.reserve(project->draft.timeline.assets.size());
    for (const AssetModel &asset : project->draft.timeline.assets) {
        // A key the store does not know gives a null pointer, and the project's copy is kept. The
        // result therefore has one entry for each project asset, and assets found only in the
        // store never appear.
        const AssetModel *storeCopy = storeByKey.value(asset.assetKey);
        merged.append(storeCopy && agreesForListing(asset, *storeCopy) ? *storeCopy : asset);
    }
    return merged;
}

bool assetMatchesSearch(const AssetModel &asset, const QString &query)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(query);
    if (trimmed.isEmpty())
        return true;
    const QString name = asset.displayFileName();
    if (Text::containsIgnoringCase(name, trimmed))
        return true;
    // Second chance for names that differ only in separators: "clip-01" is not literally in "clip
    // 01", but both reduce to "clip01".
    const QString needle = Utils::normalizedAlphanumeric(trimmed);
    // A query of punctuation only has nothing left to look for, so only the literal test above can
    // match it.
    if (needle.isEmpty())
        return false;
    // A missing original file name becomes an empty string, which cannot hold the non-empty
    // needle.
    const QString candidates[] = {name, QFileInfo(asset.filePath()).fileName(), asset.originalFileName.value_or(QString())};
    return std::any_of(std::begin(candidates), std::end(candidates), [&](const QString &text) {
        return Text::containsCharacters(Utils::normalizedAlphanumeric(text), needle);
    });
}

bool isListed(const AssetModel &asset, const QString &query)
{
    return asset.isRuntimeUsable() && assetMatchesSearch(asset, query);
}

QList<SegmentModel> timelineSegments(const std::optional<Project> &project, const QList<TrackRowModel> &tracks)
{
    if (!project)
        return {};
    QSet<QUuid> projectKeys;
    for (const AssetModel &asset : project->draft.timeline.assets)
        projectKeys.insert(asset.assetKey);
    // One foreign key rejects the store's tracks as a whole; they are never mixed with the saved
    // ones. Segments without an asset key do not count against them, and an empty track list
    // passes, so it gives an empty timeline rather than the saved one.
    bool storeTracksBelong = true;
    for (const TrackRowModel &track : tracks) {
        for (const SegmentModel &segment : track.segments) {
            if (segment.assetKey && !projectKeys.contains(*segment.assetKey))
                storeTracksBelong = false;
        }
    }
    QList<SegmentModel> segments;
    for (const TrackRowModel &track : storeTracksBelong ? tracks : project->draft.timeline.tracks)
        segments.append(track.segments);
    return segments;
}

QList<QUuid> timelineAssetKeys(const QList<SegmentModel> &segments)
{
    // Keys keep segment order and are not made unique: an asset used by three segments appears
    // three times.
    QList<QUuid> keys;
    for (const SegmentModel &segment : segments) {
        if (segment.assetKey)
            keys.append(*segment.assetKey);
    }
    return keys;
}

QList<AssetModel> sortedAssets(QList<AssetModel> assets, AssetSortOrder order, const std::optional<Project> &project,
                               const QList<TrackRowModel> &tracks)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    switch (order) {
    case AssetSortOrder::starred: {
        // Without a project nothing is starred, every asset gets rank 1 and the names alone
        // decide.
        const QSet<QUuid> starred = project ? project->starredAssetKeys : QSet<QUuid>();
        sortByKeyThenName(assets, collator, [&](const AssetModel &asset) { return starred.contains(asset.assetKey) ? 0 : 1; });
        break;
    }
    case AssetSortOrder::type:
        sortByKeyThenName(assets, collator, [](const AssetModel &asset) { return typeRank(asset.type); });
        break;
    case AssetSortOrder::alphabetical:
        std::stable_sort(assets.begin(), assets.end(), [&](const AssetModel &a, const AssetModel &b) {
            return collator.compare(a.displayFileName(), b.displayFileName()) < 0;
        });
        break;
    case AssetSortOrder::timeline: {
        // Stands for "not on the timeline", so such assets come last, ordered among themselves by
        // name.
        constexpr double never = std::numeric_limits<double>::max();
        QHash<QUuid, double> firstAppearance;
        for (const SegmentModel &segment : timelineSegments(project, tracks)) {
            if (!segment.assetKey)
                continue;
            auto first = firstAppearance.find(*segment.assetKey);
            if (first == firstAppearance.end())
                first = firstAppearance.insert(*segment.assetKey, never);
            // Keeps the earliest start: segments at 4.0 and 1.5 leave 1.5. A NaN must not become a
            // key, because it compares false with everything and would break the ordering
            // std::stable_sort relies on.
            if (!std::isnan(segment.targetStart) && segment.targetStart < *first)
                *first = segment.targetStart;
        }
        sortByKeyThenName(assets, collator, [&](const AssetModel &asset) { return firstAppearance.value(asset.assetKey, never); });
        break;
    }
    case AssetSortOrder::ingestion: {
        // Dates are read once per key before sorting rather than in every comparison. Where a key
        // occurs twice, the first asset's date counts for both.
        QHash<QUuid, QDateTime> dates;
        for (const AssetModel &asset : assets) {
            if (!dates.contains(asset.assetKey))
                dates.insert(asset.assetKey, asset.chronologicalDate());
        }
        const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        sortByKeyThenName(assets, collator, [&](const AssetModel &asset) { return dates.value(asset.assetKey, distantPast); });
        break;
    }
    }
    return assets;
}

QList<AssetModel> displayedAssets(const std::optional<Project> &project, const QList<AssetModel> &storeAssets,
                                  const QList<TrackRowModel> &tracks, const QString &searchText, AssetSortOrder order)
{
    QList<AssetModel> listed;
    // The merged list is a temporary that lives until the loop ends, so its elements can be moved
    // out. Filtering before sorting spares the name comparisons for assets that are not shown.
    for (AssetModel &asset : mergedProjectAssets(project, storeAssets)) {
        if (isListed(asset, searchText))
            listed.append(std::move(asset));
    }
    return sortedAssets(std::move(listed), order, project, tracks);
}

AssetGridItemSnapshot gridItemSnapshot(const AssetModel &asset, const QSet<QUuid> &timelineAssetKeys,
                                       const QSet<QUuid> &starredAssetKeys,
                                       const QHash<QUrl, UploadUIStatusModel> &uploadStatus,
                                       const std::optional<QUuid> &assetKeyBeingConvertedToVideo)
{
    AssetGridItemSnapshot snapshot;
    snapshot.asset = asset;
    // Upload status is looked up by file URL, unlike the flags below, which go by asset key.
    // Without an entry the field stays empty.
    const auto status = uploadStatus.constFind(asset.fileURL);
    if (status != uploadStatus.constEnd())
        snapshot.uploadStatus = *status;
    snapshot.showsSpinner = showsSpinner(asset);
    // Narrower than being listed: an asset that is usable but still uploading is shown with a
    // spinner and is not ready.
    snapshot.isReady = asset.isRuntimeUsable() && !snapshot.showsSpinner;
    // Here timelineAssetKeys is the set passed in, which hides the function of the same name.
    snapshot.isOnTimeline = timelineAssetKeys.contains(asset.assetKey);
    // An empty optional equals no key, so no tile is marked while nothing is being converted.
    snapshot.isConvertingToVideo = assetKeyBeingConvertedToVideo == asset.assetKey;
    snapshot.isStarred = starredAssetKeys.contains(asset.assetKey);
    return snapshot;
}

} // namespace quorvel::AssetsViewListing
