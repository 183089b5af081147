/*
 * Prepares loaded segments and the per-track zIndex and volume tables before track rows are built.
 * Tracks are not stored as objects here: a track is a distinct type and name pair among the
 * segments, and its layer key links it to both tables. prepareLoad() first lifts overlays above
 * video, then, on the magnetic timeline, lets normalizeMainTrack() rename one visual track to
 * "main" and logs its warnings. The two sort functions set the order of rows and of the clips
 * within a row.
 */
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"

#include "shared/process/LoggingService.h"

#include "shared/config/LaunchEnvironment.h"
#include "shared/config/UserSettings.h"
#include "shared/process/AssetModelType.h"

#include <algorithm>
#include <limits>

namespace quorvel::TrackNormalization {

namespace {

// An image counts as an overlay here and as visual in isVisualType(), so it can be lifted above
// video and can still become the main track. Audio is neither.
bool isOverlayType(AssetModelType type)
{
    return type != AssetModelType::video && type != AssetModelType::audio;
}

bool isVisualType(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::image;
}

struct DiscoveredTrack {
    AssetModelType type;
    QString name;
    double zIndex = 0;
    int order = 0;
    bool isVisual = false;
};

// One entry for each layer key, in the order the segments first name it. That order matters later,
// because best() settles equal zIndex values by it. A track missing from the table takes the
// default zIndex of its type.
QList<DiscoveredTrack> discoverTracks(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey)
{
    QList<DiscoveredTrack> tracks;
    QSet<QString> seen;
    for (const SegmentModel &segment : segments) {
        const QString key = trackLayerKey(segment.type, segment.trackName);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        tracks.append({segment.type, segment.trackName,
                       zIndexByTrackKey.value(key, TrackRowModel::defaultZIndex(segment.type)),
                       static_cast<int>(tracks.size()), isVisualType(segment.type)});
    }
    return tracks;
}

// Lowest zIndex wins, which is the bottom of the display order. Returns null for an empty list.
const DiscoveredTrack *best(const QList<const DiscoveredTrack *> &tracks)
{
    const DiscoveredTrack *winner = nullptr;
    for (const DiscoveredTrack *track : tracks)
        if (!winner || track->zIndex < winner->zIndex)
            winner = track; // equal zIndex keeps the earlier one
    return winner;
}

void moveEntry(QHash<QString, double> &table, const QString &from, const QString &to)
{
    // Without an entry under the old key nothing is written, so a missing value stays missing
    // instead of becoming a stored 0.
    if (!table.contains(from))
        return;
    table.insert(to, table.take(from));
}

QList<uint> codePoints(const QString &name)
{
    // NFC makes a composed and a decomposed spelling of the same name compare equal. UCS-4 gives
    // true code point order: in UTF-16 a character above U+FFFF is stored as surrogates and would
    // sort before U+FF5E.
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

bool isNamedLikeMain(const QString &trackName)
{
    // " Main " matches, "main 2" does not.
    return trackName.trimmed().compare(QStringLiteral("main"), Qt::CaseInsensitive) == 0;
}

QHash<QString, double> ensureOverlaysAboveVideo(QHash<QString, double> table, const QList<SegmentModel> &segments)
{
    double highestVideo = -std::numeric_limits<double>::infinity();
    bool sawVideo = false;
    QStringList overlays;
    QSet<QString> seen;
    for (const SegmentModel &segment : segments) {
        const QString key = trackLayerKey(segment.type, segment.trackName);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (segment.type == AssetModelType::video) {
            // A video track missing from the table counts as 0 and an overlay missing from it as
            // 1, so an empty table already has its overlays above video and comes back unchanged.
            highestVideo = sawVideo ? std::max(highestVideo, table.value(key, 0)) : table.value(key, 0);
            sawVideo = true;
        } else if (isOverlayType(segment.type)) {
            overlays.append(key);
        }
    }
    if (!sawVideo || overlays.isEmpty())
        return table;
    // top becomes the highest value among videos and overlays. With video at 3, text at 1 and a
    // sticker at 5, top is 5: the text moves to 6 and the sticker keeps 5.
    double top = highestVideo;
    bool allAbove = true;
    for (const QString &key : overlays) {
        const double z = table.value(key, 1);
        allAbove = allAbove && z > highestVideo;
        top = std::max(top, z);
    }
    if (allAbove)
        return table;
    // Overlays level with the highest video are lifted too, not just those below it. All lifted
    // ones share top + 1, so their order among themselves then falls to the name.
    for (const QString &key : overlays)
        if (!(table.value(key, 1) > highestVideo))
            table.insert(key, top + 1);
    return table;
}

MainTrackNormalization normalizeMainTrack(const QList<SegmentModel> &segments,
                                          const QHash<QString, double> &zIndexByTrackKey,
                                          const QHash<QString, double> &volumeByTrackKey)
{
    // Starts as a copy of the input, so each early return below hands the segments and tables back
    // unrenamed.
    MainTrackNormalization result{segments, zIndexByTrackKey, volumeByTrackKey, std::nullopt, {}};
    const QList<DiscoveredTrack> discovered = discoverTracks(segments, zIndexByTrackKey);
    // These lists point into discovered, which must stay alive and unchanged while they are in
    // use.
    QList<const DiscoveredTrack *> candidates, visualCandidates, visual;
    for (const DiscoveredTrack &track : discovered) {
        if (track.isVisual)
            visual.append(&track);
        if (isNamedLikeMain(track.name)) {
            candidates.append(&track);
            if (track.isVisual)
                visualCandidates.append(&track);
        }
    }
    const DiscoveredTrack *winner = nullptr;
    if (!visualCandidates.isEmpty()) {
        // A visual track already named exactly "main" settles the matter, even when another one is
        // named "Main".
        for (const DiscoveredTrack *track : visualCandidates)
            if (track->name == QStringLiteral("main"))
                return result;
        winner = best(visualCandidates);
        if (visualCandidates.size() >= 2) {
            QStringList names;
            for (const DiscoveredTrack *track : visualCandidates)
                names.append(QLatin1Char('\'') + track->name + QLatin1Char('\''));
            // The two-argument arg() fills both places in one pass, so a track name that itself
            // contains "%2" is not substituted again.
            result.warnings.append(QStringLiteral("Multiple visual tracks named like 'main' (%1); canonicalizing '%2' and leaving the rest.")
                                       .arg(names.join(QStringLiteral(", ")), winner->name));
        }
    } else if (!candidates.isEmpty()) {
        result.warnings.append(QStringLiteral("Track '%1' (type %2) is named like 'main' but is not a visual track; refusing to "
                                              "rename another track to 'main'. The primary storyline cannot be resolved "
                                              "durably for this project.")
                                   .arg(candidates.first()->name, toRaw(candidates.first()->type)));
        return result;
    } else {
        // No track is named like main, so the lowest visual track becomes the storyline. Without
        // any video or image track there is nothing to rename.
        winner = best(visual);
        if (!winner)
            return result;
    }
    // The winner's name is a copy held in discovered, so it still reads as the old name while the
    // segments are renamed. Type and name must both match: a text track that shares the name keeps
    // it. Both tables move to the new key, or the renamed track would lose its zIndex and volume.
    const QString oldKey = trackLayerKey(winner->type, winner->name);
    const QString newKey = trackLayerKey(winner->type, QStringLiteral("main"));
    for (SegmentModel &segment : result.segments)
        if (segment.type == winner->type && segment.trackName == winner->name)
            segment.trackName = QStringLiteral("main");
    moveEntry(result.zIndexByTrackKey, oldKey, newKey);
    moveEntry(result.volumeByTrackKey, oldKey, newKey);
    result.canonicalizedTrackKey = oldKey;
    return result;
}

void sortInDisplayOrder(QList<TrackRowModel> &tracks)
{
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackRowModel &left, const TrackRowModel &right) {
        if (left.zIndex != right.zIndex)
            return left.zIndex > right.zIndex;
        // Names are converted only when the zIndex values are equal.
        return codePoints(left.trackName) < codePoints(right.trackName);
    });
}

void sortByStart(QList<SegmentModel> &segments)
{
    const auto earlier = [](const SegmentModel &left, const SegmentModel &right) { return left.targetStart < right.targetStart; };
    // A track is nearly always in order already: reading it costs far less than moving its clips.
    if (std::is_sorted(std::as_const(segments).begin(), std::as_const(segments).end(), earlier))
        return;
    // The non-const begin() detaches a shared list, so a list already in order keeps its storage
    // and one out of order gets its own. Clips with equal starts keep their relative order.
    std::stable_sort(segments.begin(), segments.end(), earlier);
}

MainTrackNormalization prepareLoad(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                                   const QHash<QString, double> &volumeByTrackKey, const QString &category,
                                   const QString &warningPrefix)
{
    // Lifting comes before the choice of the main track, which goes by zIndex. With a video and an
    // image both at 0, the image is first raised to 1, so the video is picked whichever comes
    // first in the list. The lifted table is returned even when the magnetic timeline is off.
    const QHash<QString, double> lifted = ensureOverlaysAboveVideo(zIndexByTrackKey, segments);
    if (!magneticTimelineReskinEnabled())
        return {segments, lifted, volumeByTrackKey, std::nullopt, {}};
    MainTrackNormalization normalized = normalizeMainTrack(segments, lifted, volumeByTrackKey);
    for (const QString &warning : normalized.warnings)
        LoggingService::write(LoggingService::LogLevel::info, category, warningPrefix + warning);
    return normalized;
}

const QList<AssetModelType> &loadTypeOrder()
{
    // Built once, on the first call; callers share the same list by reference.
    static const QList<AssetModelType> order{AssetModelType::video,    AssetModelType::audio,   AssetModelType::image,
                                             AssetModelType::text,     AssetModelType::subtitle, AssetModelType::sticker,
                                             AssetModelType::caption};
    return order;
}

QList<SegmentModel> segmentsOfType(const QList<SegmentModel> &segments, AssetModelType type)
{
    QList<SegmentModel> ofType;
    for (const SegmentModel &segment : segments)
        if (segment.type == type)
            ofType.append(segment);
    return ofType;
}

bool magneticTimelineReskinEnabled()
{
    // The disabling switch wins over both the enabling switch and the user setting. The setting is
    // read only when neither switch is present.
    const QStringList arguments = LaunchEnvironment::arguments();
    if (arguments.contains(QStringLiteral("--disable-magnetic-timeline-reskin")))
        return false;
    return arguments.contains(QStringLiteral("--enable-magnetic-timeline-reskin"))
           || FeatureFlags::UserSettings::magneticTimelineEnabled();
}

} // namespace quorvel::TrackNormalization
