/*
 * Regroups flat segment lists into track rows, flattens rows again, and carries per-layer settings
 * across that round trip. trackLayerMetadata stores zIndex and volume under trackLayerKey, and
 * tracksOfGroups looks them up under the same key when it builds new rows through make. Row ids do
 * not survive the trip, so the layer key is what ties an old row to its successor. Nothing is
 * shared between calls; callers pass the maps along themselves.
 */
#include "shared/timeline-model/TrackRowModel.h"

#include "shared/timeline-model/TimelineModel.h"
#include "shared/timeline-model/HashSupport.h"
#include "platform/foundation/JsonCoding.h"

namespace quorvel {

namespace {


struct TrackGroupingKey {
    AssetModelType type;
    QString trackName;
    bool operator==(const TrackGroupingKey &) const = default;
};

// Hashes the same two fields that operator== compares, so equal keys land in the same bucket; a
// field added to one must be added to the other.
size_t qHash(const TrackGroupingKey &key, size_t seed = 0)
{
    return qHashMulti(seed, toRaw(key.type), key.trackName);
}

} // namespace

// Both the writing and the reading side of the layer maps build their keys here; a key put
// together differently would miss its entry and the row would fall back to defaults.
QString trackLayerKey(AssetModelType type, const QString &trackName)
{
    return toRaw(type) + QStringLiteral("::") + trackName;
}

TrackRowModel TrackRowModel::make(const QUuid &id, std::optional<AssetModelType> type, const QString &trackName,
                                  std::optional<double> zIndex, std::optional<double> volume,
                                  QList<SegmentModel> segments)
{
    TrackRowModel row;
    row.id = id;
    row.type = type;
    row.trackName = trackName;
    // Only an absent zIndex takes the default: an audio row given 0 stays at 0, one given nothing
    // gets -1.
    row.zIndex = zIndex.value_or(defaultZIndex(type));
    row.volume = volume;
    sortSegmentsByStart(segments);
    row.segments = std::move(segments);
    return row;
}

double TrackRowModel::defaultZIndex(std::optional<AssetModelType> type)
{
    if (!type || *type == AssetModelType::video)
        return 0;
    return *type == AssetModelType::audio ? -1 : 1;
}

qsizetype TrackRowModel::segmentCount(const QList<TrackRowModel> &tracks)
{
    qsizetype count = 0;
    for (const TrackRowModel &track : tracks)
        count += track.segments.size();
    return count;
}

// The result is not in time order across tracks: a segment starting at 10 s in the first track
// comes before one starting at 0 s in the second.
QList<SegmentModel> TrackRowModel::allSegmentsSorted(const QList<TrackRowModel> &tracks)
{
    QList<SegmentModel> flat;
    for (const TrackRowModel &track : tracks) {
        QList<SegmentModel> segments = track.segments;
        sortSegmentsForTimeline(segments);
        flat.append(segments);
    }
    return flat;
}

TimelineModel TrackRowModel::groupSegmentsIntoTracks(const QList<SegmentModel> &segments,
                                                     const QList<AssetModel> &assets,
                                                     const QHash<QString, double> &zIndexByLayer,
                                                     const QHash<QString, double> &volumeByLayer)
{
    // The explicit copy leaves the caller's list untouched and, being a temporary, selects the
    // rvalue overload; passing `segments` itself would call this function again without end.
    return groupSegmentsIntoTracks(QList<SegmentModel>(segments), assets, zIndexByLayer, volumeByLayer);
}

TimelineModel TrackRowModel::groupSegmentsIntoTracks(QList<SegmentModel> &&segments,
                                                     const QList<AssetModel> &assets,
                                                     const QHash<QString, double> &zIndexByLayer,
                                                     const QHash<QString, double> &volumeByLayer)
{
    QList<SegmentModel> sorted = std::move(segments);
    // Sorting comes before grouping because the first appearance of a key in this order decides
    // the order of the rows.
    sortSegmentsForTimeline(sorted);
    // QHash keeps no order, so the list remembers the keys as they first appear while the hash
    // counts their segments.
    QList<TrackGroupingKey> keys;
    QHash<TrackGroupingKey, qsizetype> counts;
    for (const SegmentModel &segment : std::as_const(sorted)) {
        const TrackGroupingKey key{segment.type, segment.trackName};
        auto found = counts.find(key);
        if (found == counts.end()) {
            keys.append(key);
            found = counts.insert(key, 0);
        }
        ++*found;
    }
    // The counts from the first pass size each list once, so that appending does not reallocate it
    // as it grows.
    QHash<TrackGroupingKey, QList<SegmentModel>> grouped;
    for (const TrackGroupingKey &key : std::as_const(keys))
        grouped[key].reserve(counts.value(key));
    for (SegmentModel &segment : sorted) {
        // The key copies the track name before the segment is moved from on the next line.
        const TrackGroupingKey key{segment.type, segment.trackName};
        grouped[key].append(std::move(segment));
    }
    // Frees the storage of the moved-from segments before the rows are built.
    sorted = {};
    QList<SegmentGroup> groups;
    for (const TrackGroupingKey &key : std::as_const(keys))
        groups.append({key.type, key.trackName, grouped.take(key)});
    return tracksOfGroups(std::move(groups), assets, zIndexByLayer, volumeByLayer);
}

TimelineModel TrackRowModel::tracksOfGroups(QList<SegmentGroup> groups, const QList<AssetModel> &assets,
                                            const QHash<QString, double> &zIndexByLayer, const QHash<QString, double> &volumeByLayer)
{
    TimelineModel timeline;
    for (SegmentGroup &group : groups) {
        const QString layer = trackLayerKey(group.type, group.trackName);
        // Looking up an iterator tells a missing layer from one stored as 0: the first becomes
        // nullopt and gets the default, the second stays 0.
        const auto zIndex = zIndexByLayer.constFind(layer);
        const auto volume = volumeByLayer.constFind(layer);
        // Each call creates fresh row ids, so regrouping the same segments gives rows that do not
        // compare equal to the earlier ones.
        timeline.tracks.append(make(QUuid::createUuid(), group.type, group.trackName,
                                    zIndex == zIndexByLayer.constEnd() ? std::nullopt : std::optional(*zIndex),
                                    volume == volumeByLayer.constEnd() ? std::nullopt : std::optional(*volume),
                                    std::move(group.segments)));
    }
    timeline.assets = assets;
    return timeline;
}

TrackRowModel::LayerMetadata TrackRowModel::trackLayerMetadata(const QList<TrackRowModel> &tracks)
{
    LayerMetadata metadata;
    for (const TrackRowModel &track : tracks) {
        if (!track.type)
            continue;
        const QString layer = trackLayerKey(*track.type, track.trackName);
        metadata.zIndexByLayer.insert(layer, track.zIndex);
        // A track without a volume writes nothing, so an earlier value under the same key stays:
        // audio rows of one name with volumes 0.5 and none leave 0.5 in the map, next to the
        // second row's zIndex.
        if ((*track.type == AssetModelType::video || *track.type == AssetModelType::audio) && track.volume)
            metadata.volumeByLayer.insert(layer, *track.volume);
    }
    return metadata;
}

std::optional<TrackRowModel::RealtimeSidebarControlKind> TrackRowModel::realtimeSidebarControlKind() const
{
    if (!type)
        return std::nullopt;
    return *type == AssetModelType::audio ? RealtimeSidebarControlKind::audio : RealtimeSidebarControlKind::visibility;
}

// On means muted or hidden, so a visible video track reports false.
bool TrackRowModel::isRealtimeSidebarControlOn() const
{
    if (!type)
        return false;
    return *type == AssetModelType::audio ? isMuted : isHidden;
}

// Flips the very flag that isRealtimeSidebarControlOn reads for this type and leaves the other one
// alone.
void TrackRowModel::toggleRealtimeSidebarControl()
{
    if (!type)
        return;
    if (*type == AssetModelType::audio)
        isMuted = !isMuted;
    else
        isHidden = !isHidden;
}

std::optional<qsizetype> TrackRowModel::indexOfSegment(const QUuid &segmentID) const
{
    for (qsizetype index = 0; index < segments.size(); ++index) {
        if (segments[index].id == segmentID)
            return index;
    }
    return std::nullopt;
}

size_t qHash(const TrackRowModel &track, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, track.id);
    // The 1 or 0 mixed in first marks whether the optional holds a value, so that an absent one is
    // hashed differently from any value; the volume below is treated the same way.
    seed = track.type ? combine(combine(seed, 1), toRaw(*track.type)) : combine(seed, 0);
    seed = combine(seed, track.trackName);
    seed = hashDouble(track.zIndex, seed);
    seed = track.volume ? hashDouble(*track.volume, combine(seed, 1)) : combine(seed, 0);
    seed = combine(seed, track.isMuted);
    seed = combine(seed, track.isHidden);
    seed = combine(seed, track.segments.size());
    for (const SegmentModel &segment : track.segments)
        seed = combine(seed, qHash(segment));
    return seed;
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::TrackRowModel)
