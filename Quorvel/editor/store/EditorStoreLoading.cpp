#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/NumberFormat.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <execinfo.h>

namespace quorvel {

namespace {

const QString kLoadingCategory = QStringLiteral("EditorStore");

bool projectStateDebug()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState);
}

void loadingDebugLog(const QString &line)
{
    if (projectStateDebug())
        LoggingService::write(LoggingService::LogLevel::info, kLoadingCategory, line);
}

// The frames that called the caller of this function, innermost first: the debug line of an
// apply state says who raised or lowered it, as the pairing of the two calls is the caller's duty.
QStringList callStackLines(int count)
{
    constexpr int skipped = 1; // this function itself
    void *frames[16];
    const int depth = ::backtrace(frames, std::min(count + skipped, int(std::size(frames))));
    char **symbols = ::backtrace_symbols(frames, depth);
    QStringList lines;
    for (int index = skipped; symbols && index < depth; ++index)
        lines.append(QString::fromLocal8Bit(symbols[index]));
    std::free(symbols);
    return lines;
}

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
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackRowModel &a, const TrackRowModel &b) {
        return a.trackName.normalized(QString::NormalizationForm_C) < b.trackName.normalized(QString::NormalizationForm_C);
    });
}

// A track's mute and hide toggles, kept by track key across a rebuild from a draft.
struct TransientTrackState {
    bool isMuted = false;
    bool isHidden = false;
};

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
        if (state == states.cend())
            continue;
        track.isMuted = state->isMuted;
        track.isHidden = state->isHidden;
    }
}

} // namespace

// ---- Small track operations -------------------------------------------------------------------

void EditorStore::setAssets(const QList<AssetModel> &assets)
{
    const auto host = m_projectHost.lock();
    if (!host || !host->currentProject())
        m_fallbackAssets = assets;
    ++m_assetInvalidationToken;
    announce("_assetInvalidationToken");
}

void EditorStore::setMissingAssetKeys(const QSet<QUuid> &keys)
{
    if (keys == m_missingAssetKeys)
        return;
    m_missingAssetKeys = keys;
    incrementAssetInvalidationToken();
    publishAssetInvalidation();
}

QList<TrackRowModel> EditorStore::playbackTracks() const
{
    QList<TrackRowModel> kept;
    for (const TrackRowModel &track : m_tracks) {
        if (!track.type || (*track.type == AssetModelType::audio ? !track.isMuted : !track.isHidden))
            kept.append(track);
    }
    return kept;
}

void EditorStore::upsertTrack(const TrackRowModel &track)
{
    QList<TrackRowModel> next = m_tracks;
    auto existing = std::find_if(next.begin(), next.end(), [&](const TrackRowModel &row) { return row.id == track.id; });
    if (existing != next.end())
        *existing = track;
    else
        next.append(track);
    setTracks(next);
    sortTracksInDisplayOrder();
}

void EditorStore::sortTracksInDisplayOrder()
{
    QList<TrackRowModel> sorted = m_tracks;
    TrackNormalization::sortInDisplayOrder(sorted);
    setTracks(sorted);
}

bool EditorStore::hasSameContent(const TrackRowModel &a, const TrackRowModel &b)
{
    return a.type == b.type && a.trackName == b.trackName && a.zIndex == b.zIndex && a.volume == b.volume
           && a.segments == b.segments;
}

// ---- Loading ----------------------------------------------------------------------------------

void EditorStore::load(const QList<SegmentModel> &segments, const std::optional<QString> &actionLabel,
                       const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey,
                       bool isProjectLoad)
{
    loadingDebugLog(QStringLiteral("[EditorStore.load] Called with %1 segments, isProjectLoad=%2, actionLabel=%3")
                 .arg(segments.size())
                 .arg(isProjectLoad ? QStringLiteral("true") : QStringLiteral("false"), actionLabel.value_or(QStringLiteral("nil"))));
    if (isProjectLoad) {
        loadingDebugLog(QStringLiteral("[EditorStore.load] Project load: rebuilding and resetting history"));
        loadFromStepsInternal(segments, zIndexByTrackKey, volumeByTrackKey);
        m_history->resetYAMLHistory();
    } else if (actionLabel) {
        loadingDebugLog(QStringLiteral("[EditorStore.load] Labelled load through perform"));
        perform(*actionLabel, segmentIDs(segments), {}, [&](EditorTransaction &transaction) {
            transaction.loadFromSteps(segments, zIndexByTrackKey, volumeByTrackKey);
        });
    } else {
        loadingDebugLog(QStringLiteral("[EditorStore.load] Direct load without history"));
        loadFromStepsInternal(segments, zIndexByTrackKey, volumeByTrackKey);
    }
    loadingDebugLog(QStringLiteral("[EditorStore.load] Done with %1 tracks").arg(m_tracks.size()));
}

void EditorStore::loadFromStepsInternal(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                                        const QHash<QString, double> &volumeByTrackKey)
{
    loadingDebugLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Loading %1 segments").arg(segments.size()));
    if (projectStateDebug()) {
        for (AssetModelType type : TrackNormalization::loadTypeOrder()) {
            const qsizetype count = std::count_if(segments.cbegin(), segments.cend(),
                                                  [type](const SegmentModel &segment) { return segment.type == type; });
            if (count > 0)
                loadingDebugLog(QStringLiteral("[EditorStore.loadFromStepsInternal]   %1: %2").arg(toRaw(type)).arg(count));
        }
    }
    const TrackNormalization::MainTrackNormalization prepared = TrackNormalization::prepareLoad(
        segments, zIndexByTrackKey, volumeByTrackKey, kLoadingCategory,
        QStringLiteral("[EditorStore.loadFromStepsInternal] ⚠️ main-track normalization: "));
    if (prepared.canonicalizedTrackKey)
        loadingDebugLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Renamed track ") + *prepared.canonicalizedTrackKey
                 + QStringLiteral(" → 'main'"));
    withShimPublisherBatch([&] {
        for (AssetModelType type : TrackNormalization::loadTypeOrder())
            setSegments(TrackNormalization::segmentsOfType(prepared.segments, type), type, prepared.zIndexByTrackKey,
                        prepared.volumeByTrackKey);
    });
    loadingDebugLog(QStringLiteral("[EditorStore.loadFromStepsInternal] Total tracks: %1").arg(m_tracks.size()));
}

void EditorStore::setSegments(const QList<SegmentModel> &segments, AssetModelType type,
                              const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey)
{
    QMap<QString, QList<SegmentModel>> byName;
    for (const SegmentModel &segment : segments)
        byName[segment.trackName].append(segment);
    QList<TrackRowModel> rebuilt;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        rebuilt.append(EditorTransaction::makeLoadedTrack(it.key(), it.value(), type, zIndexByTrackKey, volumeByTrackKey));
    sortByName(rebuilt);

    QList<TrackRowModel> existing;
    for (const TrackRowModel &track : m_tracks)
        if (track.type == type)
            existing.append(track);
    sortByName(existing);
    const bool unchanged = existing.size() == rebuilt.size()
                           && std::equal(existing.cbegin(), existing.cend(), rebuilt.cbegin(), &EditorStore::hasSameContent);
    if (unchanged) {
        loadingDebugLog(QStringLiteral("[EditorStore.setSegments] ⏭️ Skipped: content unchanged for type %1 (%2 tracks)")
                     .arg(toRaw(type))
                     .arg(existing.size()));
        return;
    }
    QList<TrackRowModel> others = m_tracks;
    others.removeIf([type](const TrackRowModel &track) { return track.type == type; });
    setTracks(others);
    setTracks(others + rebuilt);
    sortTracksInDisplayOrder();
    for (const TrackRowModel &track : std::as_const(rebuilt))
        loadingDebugLog(QStringLiteral("[EditorStore.setSegments]   Created '%1': %2 segments, zIndex %3, volume %4")
                            .arg(track.trackName, QString::number(track.segments.size()), formatDouble(track.zIndex),
                                 track.volume ? formatDouble(*track.volume) : QStringLiteral("nil")));
    loadingDebugLog(QStringLiteral("[EditorStore.setSegments] %1: %2 segments, removed %3 tracks, created %4; total %5")
                 .arg(toRaw(type))
                 .arg(segments.size())
                 .arg(existing.size())
                 .arg(rebuilt.size())
                 .arg(m_tracks.size()));
}

void EditorStore::applyTimeline(const Draft &draft, const std::optional<QString> &actionLabel)
{
    const QHash<QString, TransientTrackState> states = transientTrackStatesOf(m_tracks);
    QHash<QString, double> zIndices;
    QHash<QString, double> volumes;
    for (const TrackRowModel &track : draft.timeline.tracks) {
        if (!track.type)
            continue;
        const QString key = trackLayerKey(*track.type, track.trackName);
        zIndices.insert(key, track.zIndex);
        if (track.volume)
            volumes.insert(key, *track.volume);
    }
    const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(draft.timeline.tracks);
    if (actionLabel) {
        perform(*actionLabel, segmentIDs(segments), {}, [&](EditorTransaction &transaction) {
            transaction.loadFromSteps(segments, zIndices, volumes);
            applyTransientTrackStates(states, transaction.tracks);
            transaction.draftWidth = draft.width;
            transaction.draftHeight = draft.height;
            transaction.draftFPS = draft.fps;
        });
        return;
    }
    load(segments, std::nullopt, zIndices, volumes, false);
    QList<TrackRowModel> restored = m_tracks;
    applyTransientTrackStates(states, restored);
    setTracks(restored);
    setDraftSize(draft.width, draft.height, draft.fps);
}

void EditorStore::setApplyingYAML(bool applying)
{
    loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] value=%1 thread=%2")
                 .arg(applying ? QStringLiteral("true") : QStringLiteral("false"),
                      QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("Main") : QStringLiteral("Background")));
    if (projectStateDebug()) {
        for (const QString &frame : callStackLines(5))
            loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] stack ") + frame);
    }
    m_isApplyingYAML = applying;
    announce("isApplyingYAML");
    LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("InspectorFreezeDiag"),
                          QStringLiteral("YAML apply state -> ") + (applying ? QStringLiteral("START") : QStringLiteral("END"))
                              + QLatin1Char(' ') + diagnosticStateSummary());
    if (!applying) {
        if (const auto host = m_projectHost.lock())
            host->consumePendingEditorAssetSync();
        showTimelineToast(TimelineToasts::synchronizedMessage, TimelineToasts::synchronizedDuration);
    }
    loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] now %1").arg(m_isApplyingYAML ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace quorvel
