#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TimelineModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/AssetSortOrder.h"
#include "shared/workspace/Project.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// What the assets panel lists and in which order, derived afresh from the open project and the
// editor store each time the panel is drawn: nothing here keeps state.
namespace quorvel::AssetsViewListing {

// The values one tile of the grid shows.
struct AssetGridItemSnapshot {
    AssetModel asset;
    std::optional<UploadUIStatusModel> uploadStatus;
    bool showsSpinner = false;
    bool isReady = false;
    bool isOnTimeline = false;
    bool isConvertingToVideo = false;
    bool isStarred = false;
};

// Converted and finalized but not yet both uploaded and preprocessed.
bool showsSpinner(const AssetModel &asset);

// The project's assets in project order, each replaced by the store's copy only where both agree
// on readiness, cloud URI, preprocessing and file: the project's copy wins on any difference.
QList<AssetModel> mergedProjectAssets(const std::optional<Project> &project, const QList<AssetModel> &storeAssets);

// An empty (trimmed) query matches everything; otherwise the display name holding the query
// case-insensitively, or the letters and digits of the query inside those of the display name,
// the file name or the original file name.
bool assetMatchesSearch(const AssetModel &asset, const QString &query);
// Ready (converted and finalized) and matching the query.
bool isListed(const AssetModel &asset, const QString &query);

// The segments that count as the timeline: the store's tracks while every asset they reference
// is the project's, else the project's own saved tracks; none without a project.
QList<SegmentModel> timelineSegments(const std::optional<Project> &project, const QList<TrackRowModel> &tracks);
QList<QUuid> timelineAssetKeys(const QList<SegmentModel> &segments);

// The assets in the chosen order; a stable sort, so what the order does not separate keeps its
// input order. Names compare case-insensitively under the user's locale.
QList<AssetModel> sortedAssets(QList<AssetModel> assets, AssetSortOrder order, const std::optional<Project> &project,
                               const QList<TrackRowModel> &tracks);

// The panel's list: merged, filtered by readiness and the search text, sorted.
QList<AssetModel> displayedAssets(const std::optional<Project> &project, const QList<AssetModel> &storeAssets,
                                  const QList<TrackRowModel> &tracks, const QString &searchText, AssetSortOrder order);

AssetGridItemSnapshot gridItemSnapshot(const AssetModel &asset, const QSet<QUuid> &timelineAssetKeys,
                                       const QSet<QUuid> &starredAssetKeys,
                                       const QHash<QUrl, UploadUIStatusModel> &uploadStatus,
                                       const std::optional<QUuid> &assetKeyBeingConvertedToVideo);

} // namespace quorvel::AssetsViewListing
