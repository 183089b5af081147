/*
 * Rebuilds a transaction's tracks from a flat list of segments, and works out where a track
 * belongs in the list and which z-index it takes. A load runs in one pass per asset type: the pass
 * drops the tracks of its type, groups that type's segments by track name and sorts the list into
 * display order. Overlaps are pushed apart after the last pass. The placement helpers see the list
 * as three bands from top to bottom: overlays, then video and untyped tracks, then audio.
 * Insertion indices and z-indices both follow from these bands, so they expect a list already in
 * that order.
 */
#include "Quorvel/editor/store/state/EditorTransaction.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace quorvel {

namespace {

// "track" and "track_12" match, "track_" and "track_a" do not. A name that fails here is kept when
// the track later takes a type.
bool isPlaceholderName(const QString &name)
{
    // Any decimal digit counts, beyond the basic plane too; the whole name must match, so a
    // trailing line feed is no placeholder.
    static const QRegularExpression placeholder(QRegularExpression::anchoredPattern(QStringLiteral("track_\\d+")),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return name == QStringLiteral("track") || placeholder.match(name).hasMatch();
}

// A load's own progress lines, written only while the project-state debug category is on.
void loadDebugLog(const std::function<QString()> &line)
{
    // The text arrives as a callable, so with the category off the message is never built.
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorTransaction"), line());
}

} // namespace

void EditorTransaction::loadFromSteps(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                                      const QHash<QString, double> &volumeByTrackKey)
{
    loadDebugLog([&] { return QStringLiteral("[EditorTransaction.loadFromSteps] Loading %1 segments").arg(segments.size()); });
    // The passes below read the segments and maps returned here, not the arguments, so that all
    // three agree with one another.
    const TrackNormalization::MainTrackNormalization prepared = TrackNormalization::prepareLoad(
        segments, zIndexByTrackKey, volumeByTrackKey, QStringLiteral("EditorTransaction"),
        QStringLiteral("[EditorTransaction.loadFromSteps] ⚠️ main-track normalization: "));
    for (AssetModelType type : TrackNormalization::loadTypeOrder())
        rebuildTracks(type, TrackNormalization::segmentsOfType(prepared.segments, type), prepared.zIndexByTrackKey,
                      prepared.volumeByTrackKey);
    // This waits until the rebuilt tracks of all passes are in place, and it also covers tracks
    // that no pass replaced, such as untyped ones.
    for (TrackRowModel &track : tracks)
        TrackLayout::pushOverlapsApart(track);
    loadDebugLog([&] { return QStringLiteral("[EditorTransaction.loadFromSteps] ✅ Complete. Total tracks: %1").arg(tracks.size()); });
}

void EditorTransaction::rebuildTracks(AssetModelType type, const QList<SegmentModel> &segments,
                                      const QHash<QString, double> &zIndexByTrackKey,
                                      const QHash<QString, double> &volumeByTrackKey)
{
    // New tracks come only from names found in the segments, so a type without segments ends up
    // with no track.
    tracks.removeIf([type](const TrackRowModel &track) { return track.type == type; });
    QMap<QString, QList<SegmentModel>> byName; // names in plain string order
    for (const SegmentModel &segment : segments)
        byName[segment.trackName].append(segment);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        tracks.append(makeLoadedTrack(it.key(), it.value(), type, zIndexByTrackKey, volumeByTrackKey));
    TrackNormalization::sortInDisplayOrder(tracks);
}

TrackRowModel EditorTransaction::makeLoadedTrack(const QString &name, const QList<SegmentModel> &segments,
                                                 AssetModelType type, const QHash<QString, double> &zIndexByTrackKey,
                                                 const QHash<QString, double> &volumeByTrackKey)
{
    QList<SegmentModel> sorted = segments;
    TrackNormalization::sortByStart(sorted);
    // Both maps must have been filled under this same key, or the lookups below fall back to
    // defaults.
    const QString key = trackLayerKey(type, name);
    TrackRowModel track;
    // Each load makes new ids, so an id held from before it finds no rebuilt track.
    track.id = QUuid::createUuid();
    track.type = type;
    track.trackName = name;
    track.zIndex = zIndexByTrackKey.value(key, TrackRowModel::defaultZIndex(type));
    if (volumeByTrackKey.contains(key))
        track.volume = volumeByTrackKey.value(key);
    track.segments = std::move(sorted);
    return track;
}

// ---- Bands ----------------------------------------------------------------------------------

int EditorTransaction::band(const std::optional<AssetModelType> &type)
{
    // An untyped track shares the video band; a type other than video and audio is an overlay,
    // band 2.
    if (!type || *type == AssetModelType::video)
        return 1;
    return *type == AssetModelType::audio ? 0 : 2;
}

QList<qsizetype> EditorTransaction::trackIndices(int wanted, qsizetype from, qsizetype to,
                                                 const QList<TrackRowModel> &tracks)
{
    QList<qsizetype> indices;
    // The range is half open and cut to the list, so a negative `from` or a `to` past the end is
    // accepted.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(to, tracks.size()); ++i)
        if (band(tracks[i].type) == wanted)
            indices.append(i);
    return indices;
}

// The preferred index counts only within the band's own stretch. With two overlays, one video and
// one audio track, a video track wanted at 0 goes to 2, an overlay wanted at 4 goes to 2, and an
// audio track wanted at 0 goes to 3.
qsizetype EditorTransaction::insertionIndex(qsizetype preferredIndex, int wanted, const QList<TrackRowModel> &tracks)
{
    const qsizetype n = tracks.size();
    qsizetype firstBelowOverlays = n;
    qsizetype firstAudio = n;
    // Walking backwards leaves each variable at the lowest matching index, or at n when nothing
    // matches.
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (band(tracks[i].type) != 2)
            firstBelowOverlays = i;
        if (tracks[i].type == AssetModelType::audio)
            firstAudio = i;
    }
    const qsizetype clamped = std::clamp<qsizetype>(preferredIndex, 0, n);
    if (wanted == 1)
        return std::min(firstAudio, std::max(clamped, firstBelowOverlays));
    if (wanted == 2)
        return std::min(firstBelowOverlays, clamped);
    return std::max(clamped, firstAudio);
}

void EditorTransaction::renumberZIndices(int wanted, QList<TrackRowModel> &tracks)
{
    const QList<qsizetype> indices = trackIndices(wanted, 0, tracks.size(), tracks);
    const qsizetype count = indices.size();
    if (count == 0)
        return;
    const qsizetype first = indices.first();
    const qsizetype last = indices.last();
    const bool hasBelow = last + 1 < tracks.size();
    // The tracks just outside the band bound it. Where one is missing, the video band uses 1 and
    // -1, so a lone video track gets step 2 / 2 = 1 and lands on 0.
    const double upper = first >= 1 ? tracks[first - 1].zIndex : (wanted == 1 ? 1.0 : 0.0);
    const double lower = hasBelow ? tracks[last + 1].zIndex : (wanted == 1 ? -1.0 : 0.0);
    for (qsizetype m = 0; m < count; ++m) {
        double &z = tracks[indices[m]].zIndex;
        // Overlays at the top have no ceiling and are numbered upwards in whole steps: two above a
        // track at 0 get 2 and 1.
        if (wanted == 2 && first == 0) {
            z = lower + double(count - m);
        } else if (wanted != 1 && wanted != 2 && !hasBelow) {
            // Audio at the bottom has no floor: two tracks under one at 0 get -1 and -2.
            z = upper - double(m + 1);
        } else {
            // Three tracks between 1 and -1 get 0.5, 0 and -0.5. Equal or reversed bounds leave no
            // room, so whole steps down from the upper one keep the band's order.
            const double step = (upper - lower) / double(count + 1);
            z = step > 0 ? upper - step * double(m + 1) : upper - double(m + 1);
        }
    }
}

std::pair<qsizetype, double> EditorTransaction::zIndexForInsertion(const TrackRowModel &track, qsizetype preferredIndex,
                                                                   const QList<TrackRowModel> &tracks)
{
    const int wanted = band(track.type);
    const qsizetype index = insertionIndex(preferredIndex, wanted, tracks);
    // Renumbering happens on a copy, so the caller's tracks keep their values, while the returned
    // z-index assumes the whole band was spread anew.
    QList<TrackRowModel> scratch = tracks;
    scratch.insert(index, track);
    renumberZIndices(wanted, scratch);
    return {index, scratch[index].zIndex};
}

QString EditorTransaction::uniqueName(const QString &base, const QSet<QString> &existing)
{
    if (!existing.contains(base))
        return base;
    // With "video" and "video_2" taken, the result is "video_3".
    for (int counter = 2;; ++counter) {
        const QString candidate = base + QLatin1Char('_') + QString::number(counter);
        if (!existing.contains(candidate))
            return candidate;
    }
}

bool EditorTransaction::adoptTypeIfUntyped(TrackRowModel &track, AssetModelType type, const QSet<QString> &takenNames,
                                           const std::optional<QList<TrackRowModel>> &tracks)
{
    if (track.type)
        return false;
    // The type has to be set first, because zIndexForInsertion() reads the band from it.
    track.type = type;
    if (isPlaceholderName(track.trackName))
        track.trackName = uniqueName(YAMLSerialization::defaultTrackName(type), takenNames);
    if (type == AssetModelType::video || type == AssetModelType::audio)
        track.volume = 1.0;
    if (tracks) {
        for (qsizetype i = 0; i < tracks->size(); ++i)
            if ((*tracks)[i].id == track.id) {
                // The track leaves the copy before it is inserted again, or it would count twice
                // in its band.
                QList<TrackRowModel> others = *tracks;
                others.removeAt(i);
                track.zIndex = zIndexForInsertion(track, i, others).second;
                return true;
            }
    }
    // Without a list that holds the track, only a z-index of exactly 0 gives way to the type's
    // default.
    if (track.zIndex == 0)
        track.zIndex = TrackRowModel::defaultZIndex(type);
    return true;
}

} // namespace quorvel
