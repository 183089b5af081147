/*
 * Groups loose clips into tracks, hashes tracks and timelines, and converts both to and from JSON.
 * Rows built by make() or decoded from JSON have their segments sorted by start, so other code can
 * treat list neighbours as neighbours in time. Grouping sorts the clips first, collects them by
 * type and track name, and passes each group to make(), which fills in the default layer height.
 */
#include "Quorvel/editor/timeline-model/TrackRowModel.h"

#include "Quorvel/editor/timeline-model/TimelineModel.h"
#include "Quorvel/editor/timeline-model/HashSupport.h"
#include "platform/foundation/JsonCoding.h"

namespace quorvel {

namespace {


// Type and name together identify a track, so a video clip and a text clip with the same track
// name end up on separate tracks.
struct TrackGroupingKey {
    AssetModelType type;
    QString trackName;
    bool operator==(const TrackGroupingKey &) const = default;
};

size_t qHash(const TrackGroupingKey &key, size_t seed = 0)
{
    return qHashMulti(seed, toRaw(key.type), key.trackName);
}

} // namespace

// The z-index and volume maps given to groupSegmentsIntoTracks() are looked up by this text, so
// their keys have to be built in the same form.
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
    row.zIndex = zIndex.value_or(defaultZIndex(type));
    row.volume = volume;
    // The sort is stable, so clips with equal starts keep the order in which they were passed in.
    sortSegmentsByStart(segments);
    row.segments = std::move(segments);
    return row;
}

// Video and untyped tracks sit at 0, audio below them at -1, and everything else above at 1.
double TrackRowModel::defaultZIndex(std::optional<AssetModelType> type)
{
    if (!type || *type == AssetModelType::video)
        return 0;
    return *type == AssetModelType::audio ? -1 : 1;
}

// Sorts within each track and then joins the tracks in their given order. The whole list is not
// sorted by time: tracks starting at 5 and at 1 give 5, then 1.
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
    QList<SegmentModel> sorted = segments;
    sortSegmentsForTimeline(sorted);
    // QHash has no dependable iteration order, so this list remembers the order of first
    // appearance. As the clips are already sorted, tracks come out by their earliest clip.
    QList<TrackGroupingKey> keys;
    QHash<TrackGroupingKey, QList<SegmentModel>> grouped;
    for (const SegmentModel &segment : sorted) {
        const TrackGroupingKey key{segment.type, segment.trackName};
        auto found = grouped.find(key);
        if (found == grouped.end()) {
            keys.append(key);
            found = grouped.insert(key, {});
        }
        found->append(segment);
    }
    TimelineModel timeline;
    for (const TrackGroupingKey &key : keys) {
        const QString layer = trackLayerKey(key.type, key.trackName);
        const auto zIndex = zIndexByLayer.constFind(layer);
        const auto volume = volumeByLayer.constFind(layer);
        // Each track gets a new random id, so ids do not carry over from one call to the next. A
        // layer missing from a map passes no value: make() then picks the default z-index, and the
        // volume stays unset.
        timeline.tracks.append(make(QUuid::createUuid(), key.type, key.trackName,
                                    zIndex == zIndexByLayer.constEnd() ? std::nullopt : std::optional(*zIndex),
                                    volume == volumeByLayer.constEnd() ? std::nullopt : std::optional(*volume),
                                    grouped.value(key)));
    }
    timeline.assets = assets;
    return timeline;
}

size_t qHash(const TrackRowModel &track, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, track.id);
    // As with the volume below, the 1 or 0 keeps a missing value distinct from a present one.
    seed = track.type ? combine(combine(seed, 1), toRaw(*track.type)) : combine(seed, 0);
    seed = combine(seed, track.trackName);
    seed = hashDouble(track.zIndex, seed);
    seed = track.volume ? hashDouble(*track.volume, combine(seed, 1)) : combine(seed, 0);
    seed = combine(seed, track.isMuted);
    seed = combine(seed, track.isHidden);
    // The count goes in before the elements, and the elements are combined in order, so rearranged
    // segments normally change the hash.
    seed = combine(seed, track.segments.size());
    for (const SegmentModel &segment : track.segments)
        seed = combine(seed, qHash(segment));
    return seed;
}

size_t qHash(const TimelineModel &timeline, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, timeline.tracks.size());
    for (const TrackRowModel &track : timeline.tracks)
        seed = combine(seed, qHash(track));
    seed = combine(seed, timeline.assets.size());
    // An asset contributes only its key here, so changes to its other fields leave the timeline's
    // hash as it is.
    for (const AssetModel &asset : timeline.assets)
        seed = combine(seed, qHash(asset));
    return seed;
}

} // namespace quorvel

namespace quorvel::coding {

// isMuted and isHidden take part in the hash but are not written to the JSON.
nlohmann::json Codec<TrackRowModel>::encode(const TrackRowModel &track, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("id", track.id);
    c.optional("type", track.type);
    c.required("trackName", track.trackName);
    c.required("zIndex", track.zIndex);
    c.optional("volume", track.volume);
    c.required("segments", track.segments);
    return object;
}

void Codec<TrackRowModel>::decode(const nlohmann::json &value, TrackRowModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    TrackRowModel track;
    c.required("id", track.id);
    c.optional("type", track.type);
    c.required("trackName", track.trackName);
    c.required("zIndex", track.zIndex);
    c.optional("volume", track.volume);
    // An absent list reads as an empty track, whereas id, trackName and zIndex are required.
    c.optionalOr("segments", track.segments, {});
    // Restores the start order that make() also sets up, whatever order the JSON held.
    sortSegmentsByStart(track.segments);
    out = std::move(track);
}

nlohmann::json Codec<TimelineModel>::encode(const TimelineModel &timeline, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("tracks", timeline.tracks);
    c.required("assets", timeline.assets);
    return object;
}

// Both lists are required, even when empty. The result is moved out only after both have been
// read.
void Codec<TimelineModel>::decode(const nlohmann::json &value, TimelineModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    TimelineModel timeline;
    c.required("tracks", timeline.tracks);
    c.required("assets", timeline.assets);
    out = std::move(timeline);
}

} // namespace quorvel::coding
