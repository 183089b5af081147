/*
 * Turns a flat list of segments back into the store's tracks, with z-index and volume looked up by
 * track key. load() and applyTimeline() go either through a transaction or into
 * loadFromStepsInternal(), which normalizes the input and calls setSegments() for one kind of
 * track after another. setSegments() groups the segments by track name and writes to the store
 * only when the result differs from what it holds. Segments carry no track toggles, so
 * applyTimeline() has to read mute and hide before the rebuild and put them back after it.
 */
#include "Quorvel/editor/store/TimelineLoading.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString kTimelineLoadingCategory = QStringLiteral("EditorStore");

// Callers build the text before the switch is tested here, so a costly line needs its own test
// first, as in loadFromStepsInternal().
void timelineLoadingLog(const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, kTimelineLoadingCategory, line);
}

// The ids named to the store with a labelled edit, in the order of the segments.
QList<QUuid> segmentIDs(const QList<SegmentModel> &segments)
{
    QList<QUuid> ids;
    for (const SegmentModel &segment : segments)
        ids.append(segment.id);
    return ids;
}

// Name order: code points after canonical composition, stable.
void sortByName(QList<TrackRowModel> &tracks)
{
    // Normalizing makes an accented letter stored as one code point equal to the same letter
    // stored as base plus accent, so both spellings sort to the same place.
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackRowModel &a, const TrackRowModel &b) {
        return a.trackName.normalized(QString::NormalizationForm_C) < b.trackName.normalized(QString::NormalizationForm_C);
    });
}

// A track's mute and hide toggles, kept by track key across a rebuild from a draft.
struct TransientTrackState {
    bool isMuted = false;
    bool isHidden = false;
};

// Tracks without a type have no key and are left out. If two tracks share a key, the later one's
// toggles replace the earlier one's.
QHash<QString, TransientTrackState> transientTrackStatesOf(const QList<TrackRowModel> &tracks)
{
    QHash<QString, TransientTrackState> states;
    for (const TrackRowModel &track : tracks)
        if (track.type)
            states.insert(trackLayerKey(*track.type, track.trackName), {track.isMuted, track.isHidden});
    return states;
}

void applyTransientTrackStates(const QHash<QString, TransientTrackState> &states, QList<TrackRowModel> &tracks)
{
    for (TrackRowModel &track : tracks) {
        if (!track.type)
            continue;
        const auto state = states.constFind(trackLayerKey(*track.type, track.trackName));
        // A track with no saved state, such as one that is new in the draft, keeps the toggles the
        // rebuild gave it.
        if (state == states.cend())
            continue;
        track.isMuted = state->isMuted;
        track.isHidden = state->isHidden;
    }
}

} // namespace

// Id, mute and hide are not compared, so a track that differs only in these counts as unchanged
// and does not cause a rebuild.
bool TimelineLoading::hasSameContent(const TrackRowModel &a, const TrackRowModel &b)
{
    return a.type == b.type && a.trackName == b.trackName && a.zIndex == b.zIndex && a.volume == b.volume
           && a.segments == b.segments;
}

// ---- Loading ----------------------------------------------------------------------------------

void TimelineLoading::load(const QList<SegmentModel> &segments, const std::optional<QString> &actionLabel,
                       const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey,
                       bool isProjectLoad)
{
    timelineLoadingLog(QStringLiteral("[EditorStore.load] Called with %1 segments, isProjectLoad=%2, actionLabel=%3")
                 .arg(segments.size())
                 .arg(isProjectLoad ? QStringLiteral("true") : QStringLiteral("false"), actionLabel.value_or(QStringLiteral("nil"))));
    // Tested before the label: a project load never becomes an undoable edit, even when a label is
    // passed. The history is reset after the rebuild, so that it starts from the new tracks and
    // not from the old ones.
    if (isProjectLoad) {
        timelineLoadingLog(QStringLiteral("[EditorStore.load] Project load: rebuilding and resetting history"));
        loadFromStepsInternal(segments, zIndexByTrackKey, volumeByTrackKey);
        m_store.history().resetYAMLHistory();
    } else if (actionLabel) {
        timelineLoadingLog(QStringLiteral("[EditorStore.load] Labelled load through perform"));
        m_store.perform(*actionLabel, segmentIDs(segments), {}, [&](EditorTransaction &transaction) {
            transaction.loadFromSteps(segments, zIndexByTrackKey, volumeByTrackKey);
        });
    } else {
        timelineLoadingLog(QStringLiteral("[EditorStore.load] Direct load without history"));
        loadFromStepsInternal(segments, zIndexByTrackKey, volumeByTrackKey);
    }
    timelineLoadingLog(QStringLiteral("[EditorStore.load] Done with %1 tracks").arg(m_store.tracks().size()));
}

void TimelineLoading::loadFromStepsInternal(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                                        const QHash<QString, double> &volumeByTrackKey)
{
    timelineLoadingLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Loading %1 segments").arg(segments.size()));
    // Counting walks the whole segment list once per type, so the switch is tested here too and
    // the work is skipped when nothing would be logged.
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState)) {
        for (AssetModelType type : TrackNormalization::loadTypeOrder()) {
            const qsizetype count = std::count_if(segments.cbegin(), segments.cend(),
                                                  [type](const SegmentModel &segment) { return segment.type == type; });
            if (count > 0)
                timelineLoadingLog(QStringLiteral("[EditorStore.loadFromStepsInternal]   %1: %2").arg(toRaw(type)).arg(count));
        }
    }
    // From here on the prepared segments and maps are used together. Normalization may rename a
    // track, and the caller's maps could then still hold its former key.
    const TrackNormalization::MainTrackNormalization prepared = TrackNormalization::prepareLoad(
        segments, zIndexByTrackKey, volumeByTrackKey, kTimelineLoadingCategory,
        QStringLiteral("[EditorStore.loadFromStepsInternal] ⚠️ main-track normalization: "));
    if (prepared.canonicalizedTrackKey)
        timelineLoadingLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Renamed track ") + *prepared.canonicalizedTrackKey
                 + QStringLiteral(" → 'main'"));
    // setSegments() runs for each type in the load order, also with an empty list: that is how
    // tracks of a type the new content no longer has are removed. Each changed type is a write of
    // its own, so they are gathered in one batch.
    m_store.withShimPublisherBatch([&] {
        for (AssetModelType type : TrackNormalization::loadTypeOrder())
            setSegments(TrackNormalization::segmentsOfType(prepared.segments, type), type, prepared.zIndexByTrackKey,
                        prepared.volumeByTrackKey);
    });
    timelineLoadingLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Total tracks: %1").arg(m_store.tracks().size()));
}

void TimelineLoading::setSegments(const QList<SegmentModel> &segments, AssetModelType type,
                              const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey)
{
    // A track exists here only through its segments: a name without any gets no track, even if the
    // maps hold a z-index or volume for it.
    QMap<QString, QList<SegmentModel>> byName;
    for (const SegmentModel &segment : segments)
        byName[segment.trackName].append(segment);
    QList<TrackRowModel> rebuilt;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        rebuilt.append(EditorTransaction::makeLoadedTrack(it.key(), it.value(), type, zIndexByTrackKey, volumeByTrackKey));
    sortByName(rebuilt);

    // Both lists are sorted by name, so tracks are compared in matching pairs whatever their order
    // on the timeline.
    QList<TrackRowModel> existing;
    for (const TrackRowModel &track : m_store.tracks())
        if (track.type == type)
            existing.append(track);
    sortByName(existing);
    // The sizes must be compared first: std::equal is given no end for the second list and would
    // read past it if that list were shorter.
    const bool unchanged = existing.size() == rebuilt.size()
                           && std::equal(existing.cbegin(), existing.cend(), rebuilt.cbegin(), &TimelineLoading::hasSameContent);
    if (unchanged) {
        timelineLoadingLog(QStringLiteral("[EditorStore.setSegments] ⏭️ Skipped: content unchanged for type %1 (%2 tracks)")
                     .arg(toRaw(type))
                     .arg(existing.size()));
        // Leaving here keeps the held tracks as they are, with their ids and toggles, and causes
        // no write.
        return;
    }
    // The type's tracks are replaced in one write, already in display order: an observer of a
    // write in between (and whatever runs while it is told) would find the timeline without them,
    // and a save or snapshot taken then would write the project without them.
    QList<TrackRowModel> next = m_store.tracks();
    // A track without a type never equals a type, so it stays in the list.
    next.removeIf([type](const TrackRowModel &track) { return track.type == type; });
    next.append(rebuilt);
    TrackNormalization::sortInDisplayOrder(next);
    m_store.setTracks(next);
    for (const TrackRowModel &track : std::as_const(rebuilt))
        timelineLoadingLog(QStringLiteral("[EditorStore.setSegments]   Created '%1': %2 segments, zIndex %3, volume %4")
                               .arg(track.trackName, QString::number(track.segments.size()), formatDouble(track.zIndex),
                                    track.volume ? formatDouble(*track.volume) : QStringLiteral("nil")));
    timelineLoadingLog(QStringLiteral("[EditorStore.setSegments] %1: %2 segments, removed %3 tracks, created %4; total %5")
                 .arg(toRaw(type))
                 .arg(segments.size())
                 .arg(existing.size())
                 .arg(rebuilt.size())
                 .arg(m_store.tracks().size()));
}

void TimelineLoading::applyTimeline(const Draft &draft, const std::optional<QString> &actionLabel)
{
    // Read before anything is loaded, because the rebuild replaces the tracks that hold the
    // toggles.
    const QHash<QString, TransientTrackState> states = transientTrackStatesOf(m_store.tracks());
    QHash<QString, double> zIndices;
    QHash<QString, double> volumes;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        if (!track.type)
            continue;
        const QString key = trackLayerKey(*track.type, track.trackName);
        // The z-index is recorded for every typed track, the volume only where one is set, so a
        // track without a volume stays different from one at volume zero.
        zIndices.insert(key, track.zIndex);
        if (track.volume)
            volumes.insert(key, *track.volume);
    }
    const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(draft.timeline.tracks);
    if (actionLabel) {
        m_store.perform(*actionLabel, segmentIDs(segments), {}, [&](EditorTransaction &transaction) {
            transaction.loadFromSteps(segments, zIndices, volumes);
            // The toggles and the draft's size are set inside the same transaction as the tracks,
            // so they belong to the one labelled edit.
            applyTransientTrackStates(states, transaction.tracks);
            transaction.draftWidth = draft.width;
            transaction.draftHeight = draft.height;
            transaction.draftFPS = draft.fps;
            transaction.draftFrameDuration = draft.frameDuration;
        });
        return;
    }
    // Without a label or the project flag this is the direct rebuild, which adds nothing to the
    // history. The toggles follow in a second write, since load() has no parameter for them.
    load(segments, std::nullopt, zIndices, volumes, false);
    QList<TrackRowModel> restored = m_store.tracks();
    applyTransientTrackStates(states, restored);
    m_store.setTracks(restored);
    m_store.setDraftSize(draft.width, draft.height, draft.fps, draft.frameDuration);
}

} // namespace quorvel
