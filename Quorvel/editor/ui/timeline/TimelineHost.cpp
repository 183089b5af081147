/*
 * Turns the editor store's tracks into the snapshots the timeline lanes draw, and carries edits,
 * selections, scroll positions and asset picks back to the store. Store signals restart a
 * single-shot timer; when it fires, the tracks are mapped first and the snapshot is built from the
 * result, while edits made here refresh at once. The mapping remembers the rows, inputs and
 * selection of its last pass, so a row whose storage did not change is taken over whole. Scroll
 * and visibility reports reach the store through queued calls. The asset picker has one pending
 * completion, which is taken out before it is called.
 */
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"
#include "shared/config/PresentMainWindow.h"

#include <QDialog>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Zoom and scroll differences up to these two amounts count as no change and are not written to
// the store.
constexpr double kZoomTolerance = 1e-4;
constexpr double kScrollTolerance = 0.25;
constexpr double kStoryGapMinimum = 1e-4;
constexpr double kMagneticSidebarWidth = 0;
constexpr double kClassicSidebarWidth = 100;

// A text of static storage, which every lane clip of the kind shares: copying a clip's mapping
// then touches no text of its own.
QString capitalisedKind(AssetModelType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a kind added later. A value outside the enum gets an empty name.
    switch (type) {
    case AssetModelType::video: return QStringLiteral("Video");
    case AssetModelType::audio: return QStringLiteral("Audio");
    case AssetModelType::image: return QStringLiteral("Image");
    case AssetModelType::text: return QStringLiteral("Text");
    case AssetModelType::subtitle: return QStringLiteral("Subtitle");
    case AssetModelType::sticker: return QStringLiteral("Sticker");
    case AssetModelType::caption: return QStringLiteral("Caption");
    }
    return {};
}

// The picker's content reports here; it forwards to the coordinator only while that lives, so
// a window left open after its coordinator went never reaches a dead object.
class AssetPickerRelay : public QObject, public AssetPickerCoordinator {
public:
    AssetPickerRelay(TimelineHost *host, QObject *parent)
        : QObject(parent)
        , m_host(host)
    {
    }
    void assetPickerDidSelect(const AssetModel &asset) override
    {
        if (m_host)
            m_host->assetPickerDidSelect(asset);
    }
    void assetPickerDidCancel() override
    {
        if (m_host)
            m_host->assetPickerDidCancel();
    }

private:
    // Becomes null when the host is destroyed. The relay belongs to the picker window, which has
    // no parent and can outlive the host.
    QPointer<TimelineHost> m_host;
};

} // namespace

TimelineHost::TimelineHost(EditorStore &store, AssetPickerContentFactory assetPickerContent, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_assetPickerContent(std::move(assetPickerContent))
{
    // A default that can be replaced; accepting a prediction tests it before the call, so an empty
    // function means no sound.
    playSound = [](const QString &name) { SoundFeedbackService::shared().play(name); };
    m_snapshotDebounce.setSingleShot(true);
    m_snapshotDebounce.setInterval(snapshotDebounceInterval);
    connect(&m_snapshotDebounce, &QTimer::timeout, this, &TimelineHost::refreshSnapshot);
    // Takes no arguments, so it can be connected to signals with different parameters; Qt drops
    // the ones a slot does not take.
    const auto debounced = [this] { scheduleDebouncedRefresh(); };
    connect(&store, &EditorStore::tracksPublished, this, debounced);
    connect(&store, &EditorStore::selectedTimelineElementPublished, this, debounced);
    connect(&store, &EditorStore::selectedSegmentIDsPublished, this, debounced);
    connect(&store, &EditorStore::recordingOverlayPublished, this, debounced);
    connect(&store, &EditorStore::effectivePixelsPerSecondPublished, this, debounced);
    connect(&store, &EditorStore::trackHeightPublished, this, debounced);
    connect(&store, &EditorStore::zoomLevelPublished, this, debounced);
    connect(&store, &EditorStore::segmentDragModesPublished, this, debounced);
    connect(&store, &EditorStore::audioRecordingStatePublished, this, debounced);
    connect(&store, &EditorStore::assetInvalidationPublished, this, debounced);
    // The lanes draw the playhead and the playback state from here; both follow the store.
    connect(&store, &EditorStore::playheadPublished, this, [this](double seconds) {
        // While the store is not playing, its playhead signals leave the published playhead as it
        // is.
        if (m_store.playback().isPlaying())
            setPlayheadState(seconds);
    });
    connect(&store, &EditorStore::isPlayingPublished, this, [this](bool playing) { setIsPlaybackActive(playing); });
}

TimelineHost::~TimelineHost() = default;

// ---- Published state ----------------------------------------------------------------------------

void TimelineHost::setTrackSnapshots(const QList<TimelineTrackSnapshot> &tracks)
{
    // Here and in the setters below, the member is written before the signal goes out, so a slot
    // that reads the host back sees the new value. An equal value is published again too.
    m_trackSnapshots = tracks;
    emit trackSnapshotsPublished(m_trackSnapshots);
}

void TimelineHost::setLatestSnapshot(const TimelineSnapshot &snapshot)
{
    m_latestSnapshot = snapshot;
    emit latestSnapshotPublished(m_latestSnapshot);
}

void TimelineHost::setPlayheadState(double seconds)
{
    m_playheadState = seconds;
    emit playheadStatePublished(seconds);
}

void TimelineHost::setIsPlayheadSnappedToBoundary(bool snapped)
{
    m_isPlayheadSnappedToBoundary = snapped;
    emit isPlayheadSnappedToBoundaryPublished(snapped);
}

void TimelineHost::setIsPlaybackActive(bool active)
{
    m_isPlaybackActive = active;
    emit isPlaybackActivePublished(active);
}

void TimelineHost::setHasActiveTimelineInteraction(bool active)
{
    m_hasActiveTimelineInteraction = active;
    emit hasActiveTimelineInteractionPublished(active);
}

// ---- Snapshots ------------------------------------------------------------------------------------

void TimelineHost::scheduleDebouncedRefresh()
{
    // Starting a running timer begins its interval again, so a burst of store signals ends in one
    // refresh, one interval after the last of them.
    m_snapshotDebounce.start();
}

void TimelineHost::refreshSnapshot()
{
    // A direct refresh also covers the one that earlier store signals have scheduled, so the same
    // state is not mapped twice.
    m_snapshotDebounce.stop();
    // The order matters: mapping stores the rows and their ends, and buildSnapshot reads both.
    // buildSnapshot also takes over parts of the last snapshot, which is replaced once the new one
    // is complete.
    setTrackSnapshots(mapStoreTracks());
    setLatestSnapshot(buildSnapshot(m_trackSnapshots));
}

namespace {

bool equalText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // A no from sameText does not settle it; the texts are then compared by value, so equal texts
    // held apart still count as equal.
    return sameText(a, b) || a == b;
}

bool equalTransition(const std::optional<SegmentTransitionModel> &a, const std::optional<SegmentTransitionModel> &b)
{
    // With one side missing, the two are equal just when both are: none and none gives true, none
    // and a transition gives false.
    if (!a || !b)
        return !a == !b;
    return a->duration == b->duration && (sameText(a->name, b->name) || a->name == b->name);
}

// Whether two store clips map to the same lane clip: equal in every field mapSegment reads (the
// rest of a clip, its transform, filters or captions, is not drawn in the lanes). A field
// mapSegment comes to read is compared here too. The numbers an edit changes come first, and a
// text a copied clip shares is not read character by character.
bool mapsTheSame(const SegmentModel &a, const SegmentModel &b)
{
    // The numbers are compared exactly, without a tolerance. A NaN is unequal to itself, so a clip
    // holding one does not match its own copy and is mapped afresh whenever its row is walked.
    return sameId(a.id, b.id) && a.targetStart == b.targetStart && a.duration == b.duration && a.type == b.type
           && a.sourceStart == b.sourceStart && a.sourceEnd == b.sourceEnd && a.speed == b.speed
           && sameId(a.assetKey, b.assetKey)
           && equalText(a.text, b.text) && equalText(a.fontName, b.fontName) && a.fontSize == b.fontSize
           && equalText(a.backgroundColorHex, b.backgroundColorHex) && a.backgroundAlpha == b.backgroundAlpha
           && equalTransition(a.transition, b.transition) && a.fitMode == b.fitMode && a.zoomDuration == b.zoomDuration
           && a.zoomLevelStart == b.zoomLevelStart && a.zoomLevelEnd == b.zoomLevelEnd && a.zoomVelocity == b.zoomVelocity
           && a.zoomRectStart == b.zoomRectStart && a.zoomRectEnd == b.zoomRectEnd && a.clipEffects == b.clipEffects;
}

} // namespace

// Reads only what mapsTheSame compares.
TimelineSegmentSnapshot TimelineHost::mapSegment(const SegmentModel &segment, const MappingInputs &inputs,
                                                 const QSet<QUuid> &selected, bool &standsForRecording) const
{
    TimelineSegmentSnapshot mapped;
    mapped.id = segment.id;
    mapped.name = capitalisedKind(segment.type);
    mapped.type = toRaw(segment.type);
    const std::optional<RecordingOverlay> &overlay = inputs.overlay;
    const AssetModel *asset = nullptr;
    // While a clip is being recorded, its place and length come from the overlay, not from the
    // stored clip. The asset is not looked up in this branch, so the asset duration, path, hash
    // and missing mark keep their defaults.
    if (overlay && overlay->id == segment.id) {
        mapped.start = overlay->start;
        mapped.duration = overlay->duration;
        mapped.isRecordingOverlay = true;
        // Set to true here and not reset for other clips, so the caller can pass one flag through
        // a whole row and learn whether one of its clips stood for the recording.
        standsForRecording = true;
    } else {
        mapped.start = segment.targetStart;
        mapped.duration = segment.duration;
        if (segment.assetKey) {
            const auto found = inputs.assets.constFind(*segment.assetKey);
            // A key that is not in the list leaves the asset null, and the clip is drawn without
            // asset data. The missing mark below is looked up on its own and does not depend on
            // this.
            if (found != inputs.assets.cend())
                asset = &*found;
            mapped.isMediaMissing = inputs.missingAssetKeys.contains(*segment.assetKey);
        }
    }
    mapped.sourceStart = segment.sourceStart;
    mapped.sourceEnd = segment.sourceEnd;
    mapped.speed = segment.speed;
    // A clip without a stored mode trims as a clip, not by speed.
    mapped.trimDragMode = inputs.dragModes.value(segment.id, EditorStore::DragMode::clip);
    if (asset) {
        mapped.assetDuration = asset->duration;
        mapped.assetURL = inputs.assetPaths.value(asset->assetKey);
        if (asset->workspaceContentMD5)
            mapped.assetContentHash = *asset->workspaceContentMD5;
    }
    mapped.isSelected = selected.contains(segment.id);
    mapped.text = segment.text;
    mapped.fontName = segment.fontName;
    mapped.fontSize = segment.fontSize;
    mapped.backgroundColorHex = segment.backgroundColorHex;
    mapped.backgroundAlpha = segment.backgroundAlpha;
    if (segment.transition) {
        mapped.transitionName = segment.transition->name;
        mapped.transitionDuration = segment.transition->duration;
    }
    mapped.clipEffects = segment.clipEffects;
    // The configuration is worked out from the whole clip, so any clip field it comes to depend on
    // has to be compared in mapsTheSame as well, or a reused clip would show an outdated zoom.
    if (const auto zoom = SegmentFeatureZoomConfiguration::make(segment)) {
        mapped.hasFeatureZoom = true;
        mapped.featureZoomDuration = zoom->effectiveDuration;
    }
    mapped.isNativeFit = segment.type == AssetModelType::video && segment.fitMode == VideoFitMode::native;
    return mapped;
}

TimelineHost::MappingInputs TimelineHost::mappingInputs() const
{
    MappingInputs inputs;
    const QList<AssetModel> &assets = m_store.assetList().assets();
    // m_mappedAssetList holds a copy of the list, which keeps the old storage alive: a new list
    // cannot turn up at the same address, and a write to the store's list moves it to other
    // storage. Shared storage therefore means unchanged assets, and the hash of the last pass can
    // be taken over.
    if (sharesStorage(assets, m_mappedAssetList)) {
        inputs.assets = m_mappedInputs.assets;
    } else {
        // With two assets under one key, the first in the list is kept.
        for (const AssetModel &asset : assets)
            if (!inputs.assets.contains(asset.assetKey))
                inputs.assets.insert(asset.assetKey, asset);
        // This list moves on here, but the hash that belongs to it is stored at the end of
        // mapStoreTracks. Both have to describe the same assets, so a call of this method needs
        // that assignment to follow it.
        m_mappedAssetList = assets;
    }
    // Where an asset's file is read from may change without the asset list (a snapshot taken).
    for (const AssetModel &asset : std::as_const(inputs.assets))
        inputs.assetPaths.insert(asset.assetKey, m_store.project().assetSnapshotOrFilePath(asset));
    inputs.missingAssetKeys = m_store.assetList().missingAssetKeys();
    inputs.dragModes = m_store.dragModes().segmentDragModes();
    inputs.overlay = m_store.recording().recordingOverlay();
    return inputs;
}

void TimelineHost::mapTrackSegments(const TrackRowModel &track, const MappingInputs &inputs, const QSet<QUuid> &selected,
                                    const MappedTrack *before, bool sameInputs, TimelineTrackSnapshot &lane) const
{
    const std::optional<RecordingOverlay> &overlay = inputs.overlay;
    // A recording's block is laid in among the clips; its track is mapped afresh.
    const bool recordingHere = overlay && (overlay->trackID == track.id || track.indexOfSegment(overlay->id));
    // The whole row is taken over without looking at its clips, which needs equal inputs because
    // assets, drag modes and paths go into every clip. Its selection marks are still those of the
    // last pass; mapStoreTracks corrects them afterwards.
    if (before && sameInputs && !recordingHere && sharesStorage(before->source, track.segments)) {
        lane.segments = before->segments;
        return;
    }
    bool hasRecordingSegment = false;
    QList<TimelineSegmentSnapshot> &segments = lane.segments;
    const bool reuse = before && sameInputs && !recordingHere;
    // Which clips are those of the lane before at their places, for the lanes, which would
    // otherwise compare every clip again.
    QList<bool> equalAt(reuse ? track.segments.size() : 0, false);
    // Without reuse the list is empty and this must not be written through. That holds because
    // kept then stays -1 and each clip leaves the loop before the write.
    bool *const equal = equalAt.data();
    // A row of the same length starts as the lane before and has only its clips that differ
    // written, so that its list is copied once, at the first write, not clip by clip.
    const bool inPlace = reuse && before->source.size() == track.segments.size()
                         && before->segments.size() == track.segments.size();
    // This shares the storage of the lane before. If no clip differs, nothing is written and the
    // storage stays shared; the first write detaches the list and leaves the cached row as it was.
    if (inPlace)
        segments = before->segments;
    else
        segments.reserve(track.segments.size() + 1);
    // Walks the store's clips in their order, so that lane clip and store clip have the same index
    // until a recording block is laid in.
    for (qsizetype index = 0; index < track.segments.size(); ++index) {
        const SegmentModel &segment = track.segments[index];
        // The clip at the same place, or one place on (a clip inserted or removed before it).
        qsizetype kept = -1;
        // Take a row A B C that becomes A X B C. X matches nothing and is mapped; B, now at 2,
        // fails against C at 2, finds no place 3, and matches at 1. If A is removed instead, B at
        // 0 matches at 1. After two insertions in one pass, the clips behind them are mapped
        // afresh.
        if (reuse)
            for (const qsizetype at : {index, index + 1, index - 1})
                if (at >= 0 && at < before->source.size() && mapsTheSame(before->source[at], segment)) {
                    kept = at;
                    break;
                }
        if (kept < 0) {
            // The flag for this place stays false, so the diff reports the clip as changed.
            TimelineSegmentSnapshot mapped = mapSegment(segment, inputs, selected, hasRecordingSegment);
            if (inPlace)
                segments[index] = std::move(mapped);
            else
                segments.append(std::move(mapped));
            continue;
        }
        const bool isSelected = selected.contains(segment.id);
        // The index found in the source row is used on the lane row, so the two must run in step.
        // A row with a recording block has one lane clip more, but it is not reused: with the same
        // overlay recordingHere is true, and with another one the inputs differ.
        const TimelineSegmentSnapshot &keptSegment = before->segments[kept];
        // An equal flag needs the same place and the same selection. In place there is nothing to
        // write then, since the list began as the lane before.
        if (kept == index && keptSegment.isSelected == isSelected) {
            equal[index] = true;
            if (!inPlace)
                segments.append(keptSegment);
            continue;
        }
        // In place, a clip that merely changed its selection needs just the flag below; one that
        // moved is overwritten first. Neither is marked equal, because the lane before had
        // something different at this place.
        if (!inPlace)
            segments.append(keptSegment);
        else if (kept != index)
            segments[index] = keptSegment;
        segments[index].isSelected = isSelected;
    }
    // Hands the lanes both lists with one flag per place. A row that takes a recording block is
    // not reused, so no block is added to a list described here.
    if (reuse)
        lane.segmentsDiff = std::make_shared<const TimelineSegmentsDiff>(
            TimelineSegmentsDiff{before->segments, segments, std::move(equalAt)});
    // If a clip of the row already stood for the recording, a block of its own would draw it
    // twice.
    if (overlay && overlay->trackID == track.id && !hasRecordingSegment) {
        TimelineSegmentSnapshot block;
        block.id = overlay->id;
        block.name = capitalisedKind(overlay->type);
        block.type = toRaw(overlay->type);
        block.start = overlay->start;
        block.duration = overlay->duration;
        block.isSelected = selected.contains(overlay->id);
        block.isRecordingOverlay = true;
        segments.append(block);
        // The block was appended, so it has to move to its place: clips at 0, 4 and 8 with a block
        // at 5 become 0, 4, 5, 8. The sort is stable, so a block that starts together with a clip
        // comes after it.
        std::stable_sort(segments.begin(), segments.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    }
}

namespace {

// Marks the clips whose selection changed, in lanes that otherwise stay as they were.
void reselect(QList<TimelineSegmentSnapshot> &segments, const QSet<QUuid> &selected, const QSet<QUuid> &changed)
{
    for (qsizetype index = 0; index < segments.size(); ++index) {
        // Read through a const view, because plain indexing would detach the shared list even if
        // no clip changes. The first real write below detaches it, and the row of the last pass
        // keeps its marks.
        const TimelineSegmentSnapshot &segment = std::as_const(segments)[index];
        if (changed.contains(segment.id) && segment.isSelected != selected.contains(segment.id))
            segments[index].isSelected = !segment.isSelected;
    }
}

} // namespace

QList<TimelineTrackSnapshot> TimelineHost::mapStoreTracks() const
{
    const MappingInputs inputs = mappingInputs();
    const bool sameInputs = inputs == m_mappedInputs;
    const QSet<QUuid> &selected = m_store.selection().selectedSegmentIDs();
    // The clips whose selection changed since the last mapping: few, so only they are looked at.
    QSet<QUuid> reselected;
    if (selected != m_mappedSelection) {
        // Both directions are needed: going from {A, B} to {B, C}, the first loop finds C and the
        // second finds A.
        for (const QUuid &id : selected)
            if (!m_mappedSelection.contains(id))
                reselected.insert(id);
        for (const QUuid &id : m_mappedSelection)
            if (!selected.contains(id))
                reselected.insert(id);
    }
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    const std::optional<QUuid> selectedTrackID = selection && selection->kind == TimelineSelection::Kind::track
                                                     ? std::optional(selection->id)
                                                     : std::nullopt;

    // The new rows are gathered apart, because the loop holds pointers into m_mappedTracks. Rows
    // of tracks that left the store drop out when this hash replaces the old one.
    QHash<QUuid, MappedTrack> mapped;
    QList<TimelineTrackSnapshot> lanes;
    lanes.reserve(m_store.tracks().size());
    for (const TrackRowModel &track : m_store.tracks()) {
        TimelineTrackSnapshot lane;
        lane.id = track.id;
        lane.name = track.trackName;
        lane.zIndex = track.zIndex;
        lane.type = track.type ? toRaw(*track.type) : QString();
        // An empty selectedTrackID equals no id, so a selected clip or edge marks no track.
        lane.isSelected = selectedTrackID == track.id;
        lane.isMuted = track.isMuted;
        lane.isHidden = track.isHidden;
        const auto before = m_mappedTracks.constFind(track.id);
        const MappedTrack *previous = before != m_mappedTracks.cend() ? &*before : nullptr;
        mapTrackSegments(track, inputs, selected, previous, sameInputs, lane);
        // A list that is still shared may carry the marks of the last pass. Rows walked clip by
        // clip had their marks set on the way.
        if (!reselected.isEmpty() && previous && sharesStorage(lane.segments, previous->segments))
            reselect(lane.segments, selected, reselected);
        // The end comes from the store's row, not from the lane, so it can be kept even when
        // inputs changed and the lane was mapped again. A recording block does not count in it.
        const bool sameClips = previous && sharesStorage(previous->source, track.segments);
        // The lane's list is put into the cache before the lane is moved away below. Both share
        // one storage, which the next pass relies on to recognise an untouched row.
        mapped.insert(track.id, {track.segments, lane.segments,
                                 sameClips ? previous->end : TrackLayout::timelineEndTime({track})});
        lanes.append(std::move(lane));
    }
    // The three are replaced together once all rows are mapped. The next pass may reuse a row just
    // because it knows the inputs and the selection the row was made with.
    m_mappedTracks = std::move(mapped);
    m_mappedInputs = inputs;
    m_mappedSelection = selected;
    return lanes;
}

double TimelineHost::storeTracksEnd() const
{
    // Starts at 0, so a store without tracks ends at 0; rows ending at 12.5 and 9 give 12.5.
    double end = 0;
    for (const TrackRowModel &track : m_store.tracks()) {
        // The store may have moved on since the last mapping, so a remembered end counts only
        // while the row still shares its storage; otherwise it is worked out again.
        const auto mapped = m_mappedTracks.constFind(track.id);
        end = std::max(end, mapped != m_mappedTracks.cend() && sharesStorage(mapped->source, track.segments)
                                ? mapped->end
                                : TrackLayout::timelineEndTime({track}));
    }
    return end;
}

TimelineSnapshot TimelineHost::buildSnapshot(const QList<TimelineTrackSnapshot> &tracks,
                                             std::optional<double> pixelsPerSecond,
                                             std::optional<double> trackHeight) const
{
    TimelineSnapshot snapshot;
    // What the last snapshot read from tracks that did not change is taken over.
    const TimelineStoryProjection &previous = m_latestSnapshot.storyProjection;
    // The projection is built from the renamed tracks, so that it and the snapshot's own track
    // list agree.
    snapshot.tracks = TimelineStoryProjection::normalizingMainTrackName(tracks, previous);
    snapshot.storyProjection = TimelineStoryProjection::build(snapshot.tracks, previous);
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    if (selection && selection->kind == TimelineSelection::Kind::edge)
        snapshot.selectedStorylineEdge = selection->edge;
    snapshot.framesPerSecond = m_store.fps();
    // A caller can pass its own scale or track height for a snapshot the store does not know of
    // yet; without them the viewport's values are used.
    snapshot.pixelsPerSecond = pixelsPerSecond.value_or(m_store.viewport().effectivePixelsPerSecond());
    snapshot.trackHeight = trackHeight.value_or(m_store.viewport().trackHeight());
    snapshot.trackCornerRadius = TimelineLaneMeasures::trackCornerRadius;
    snapshot.segmentCornerRadius = TimelineLaneMeasures::segmentCornerRadius;
    snapshot.minSegmentWidth = m_store.timing().minSegmentWidth();
    snapshot.sidebarWidth =
        TrackNormalization::magneticTimelineReskinEnabled() ? kMagneticSidebarWidth : kClassicSidebarWidth;
    // Measured on the store's rows, not on the tracks passed in, so a snapshot built from other
    // tracks still has the duration of the stored project.
    snapshot.projectDuration = playableTimelineDuration(m_store, storeTracksEnd());
    return snapshot;
}

// ---- Clipboard and deletion -----------------------------------------------------------------------

void TimelineHost::copySelection()
{
    m_store.interact([](EditorStore &store) {
        // The set of clips goes before the single selected element, but from two clips on and in
        // magnetic mode. Otherwise the selected clip or track is copied, and a selected edge
        // copies nothing.
        if (TrackNormalization::magneticTimelineReskinEnabled() && store.selection().selectedSegmentIDs().size() >= 2) {
            store.clipboard().copySegments(store.selection().selectedSegmentIDs());
            return;
        }
        const std::optional<TimelineSelection> selection = store.selection().selectedTimelineElement();
        if (!selection)
            return;
        if (selection->kind == TimelineSelection::Kind::segment)
            store.clipboard().copySegment(selection->id);
        else if (selection->kind == TimelineSelection::Kind::track)
            store.clipboard().copyTrack(selection->id);
    });
}

void TimelineHost::paste(std::optional<QUuid> trackID, std::optional<double> time)
{
    const std::optional<TimelineSelection> selection = m_store.selection().selectedTimelineElement();
    const std::optional<QUuid> selectedTrackID =
        selection && selection->kind == TimelineSelection::Kind::track ? std::optional(selection->id) : std::nullopt;
    const std::optional<ClipboardPayload> &clipboard = m_store.clipboard().payload();
    if (clipboard && clipboard->kind == ClipboardPayload::Kind::track) {
        // A track named by the caller goes before the selected one. With neither, none is passed
        // on, and unlike the classic clip paste below this shows no toast.
        const std::optional<QUuid> target = trackID ? trackID : selectedTrackID;
        if (m_store.edit([&](EditorStore &store) { return store.clipboard().pasteClipboard(target).has_value(); }))
            refreshSnapshot();
        return;
    }
    if (!clipboard || !clipboard->firstSegment())
        return;
    // In magnetic mode clips are pasted by time alone, so trackID is not used and no track needs
    // to be selected.
    if (TrackNormalization::magneticTimelineReskinEnabled()) {
        if (m_store.edit([&](EditorStore &store) { return store.clipboard().pasteClipboardSegmentsMagnetic(time).has_value(); }))
            refreshSnapshot();
        return;
    }
    const std::optional<QUuid> target = trackID ? trackID : selectedTrackID;
    if (!target) {
        m_store.toasts().show(pasteNeedsTrackMessage, EditorStore::timelineToastDuration);
        return;
    }
    pasteSegments(*target, time);
}

bool TimelineHost::pasteSegments(const QUuid &trackID, std::optional<double> time)
{
    const bool pasted = m_store.edit([&](EditorStore &store) {
        if (TrackNormalization::magneticTimelineReskinEnabled())
            return store.clipboard().pasteClipboardSegmentsMagnetic(time).has_value();
        // Without a time the start is passed as 0 and the last argument is true, which sets it
        // apart from a wanted start at 0.
        return store.clipboard().pasteSegment(trackID, time.value_or(0), !time).has_value();
    });
    if (pasted)
        refreshSnapshot();
    return pasted;
}

std::optional<double> TimelineHost::clipboardSegmentDuration() const
{
    const std::optional<ClipboardPayload> &clipboard = m_store.clipboard().payload();
    if (!clipboard)
        return std::nullopt;
    // With several clips on the clipboard this is the duration of the first, not the span of all;
    // a payload without clips gives none.
    const std::optional<SegmentModel> first = clipboard->firstSegment();
    return first ? std::optional(first->duration) : std::nullopt;
}

QList<AssetModel> TimelineHost::availableAssets(std::optional<AssetModelType> type) const
{
    QList<AssetModel> assets = m_store.assetList().assets();
    // The list is a copy, so the filter leaves the store's assets alone. Without a kind all of
    // them are returned.
    if (type)
        assets.removeIf([&](const AssetModel &asset) { return asset.type != *type; });
    return assets;
}

void TimelineHost::deleteSelection()
{
    // Delete and an accepted prediction are refused without a toast while the agent's YAML
    // applies: they come from keys pressed at will, and the sync ends by announcing itself.
    if (m_store.isApplyingYAML()) {
        m_store.interact([](EditorStore &) {});
        return;
    }
    m_store.edit([this](EditorStore &store) {
        // Selected clips go first; the single selected element counts only when no clip is
        // selected.
        if (!store.selection().selectedSegmentIDs().isEmpty()) {
            deleteSelectedSegments();
            return true;
        }
        const std::optional<TimelineSelection> selection = store.selection().selectedTimelineElement();
        if (!selection)
            return false;
        if (selection->kind == TimelineSelection::Kind::edge)
            deleteStoryGap(selection->edge);
        else if (selection->kind == TimelineSelection::Kind::track && store.trackEdits().deleteSelectedTrackIfEmpty())
            refreshSnapshot();
        // True means that a selected element was handled, not that something was removed: a track
        // that is not empty stays.
        return true;
    });
}

void TimelineHost::deleteSelectedSegments()
{
    // Copied, because the deletion and clearSelection below change the store's own set.
    const QSet<QUuid> selected = m_store.selection().selectedSegmentIDs();
    if (selected.isEmpty())
        return;
    const QList<QUuid> ids(selected.cbegin(), selected.cend());
    m_store.segmentEdits().deleteSegments(ids, ids.size() == 1 ? QStringLiteral("Delete Segment") : QStringLiteral("Delete Segments"));
    // Cleared before the refresh, so the new snapshot is built without a selection that names
    // deleted clips.
    m_store.selection().clearSelection();
    refreshSnapshot();
}

void TimelineHost::deleteStoryGap(const TimelineStorylineEdge &edge)
{
    if (!TrackNormalization::magneticTimelineReskinEnabled())
        return;
    const std::optional<SpaceEdits::StoryGapResolution> gap =
        m_store.space().storyGapResolution(edge.leftSegmentID, edge.rightSegmentID);
    // Written as a negated comparison so that a gap length that is not a number is refused as
    // well.
    if (!gap || !(gap->gapDuration > kStoryGapMinimum))
        return;
    m_store.space().resolveStoryGap(edge.leftSegmentID, edge.rightSegmentID, 0, QStringLiteral("Delete Gap"));
    refreshSnapshot();
}

// ---- Selection, zoom, scroll, visibility, scrubbing ---------------------------------------------------

void TimelineHost::selectSegment(std::optional<QUuid> segmentID)
{
    select(segmentID ? std::optional(TimelineSelection::segment(*segmentID)) : std::nullopt);
}

void TimelineHost::selectTrack(std::optional<QUuid> trackID)
{
    select(trackID ? std::optional(TimelineSelection::track(*trackID)) : std::nullopt);
}

void TimelineHost::select(const std::optional<TimelineSelection> &selection)
{
    m_store.interact([&](EditorStore &store) {
        // Selecting what is already selected writes nothing; an empty selection clears the current
        // one.
        if (selection != store.selection().selectedTimelineElement())
            store.selection().setSelectedTimelineElement(selection);
    });
}

void TimelineHost::setZoomLevel(double level)
{
    // A level that is not a number reads as the smallest.
    const double clamped = std::isnan(level) ? minimumZoomLevel : std::clamp(level, minimumZoomLevel, maximumZoomLevel);
    if (std::abs(clamped - m_store.viewport().zoomLevel()) <= kZoomTolerance)
        return;
    // When this handler is set it takes over the whole change, and the store's zoom is not written
    // here.
    if (playheadAnchoredZoomHandler) {
        playheadAnchoredZoomHandler(clamped);
        return;
    }
    m_store.interact([clamped](EditorStore &store) { store.viewport().setZoomLevel(clamped); });
}

void TimelineHost::observeScrollOffset(double offset)
{
    const double clamped = offset > 0 ? offset : 0; // negative or not a number: 0
    m_timelineScrollOffsetObservedX = clamped;
    emit timelineScrollOffsetObservedXPublished(clamped);
    // Set before the early return below. If the lanes scroll to 10 and back to the store's 0
    // before the queued call runs, the return leaves 0 here, and the call for 10 finds itself
    // outdated and is dropped.
    m_latestObservedTimelineScrollOffsetX = clamped;
    if (std::abs(clamped - m_store.viewport().timelineScrollOffsetX()) <= kScrollTolerance)
        return;
    // Dropped with the coordinator when it goes first.
    QMetaObject::invokeMethod(this, [this, clamped] { writeScrollOffsetToStore(clamped); }, Qt::QueuedConnection);
}

// For offsets 10, 20 and 30 reported before the event loop runs, three calls arrive here; the
// newest offset is 30, so 10 and 20 are dropped and 30 is written. The store is compared again
// because it may have changed in between.
void TimelineHost::writeScrollOffsetToStore(double offset)
{
    // Only the newest offset of a burst reaches the store.
    if (std::abs(m_latestObservedTimelineScrollOffsetX - offset) <= kScrollTolerance
        && std::abs(m_store.viewport().timelineScrollOffsetX() - offset) > kScrollTolerance)
        m_store.viewport().setTimelineScrollOffsetX(offset);
}

void TimelineHost::updateVisibleTracks(const QList<QUuid> &ids, const std::optional<QUuid> &top,
                                       const std::optional<QUuid> &bottom)
{
    // Both the host's copy and the store's have to match, since the store's can be changed
    // elsewhere.
    if (m_visibleTrackIDs == ids && m_topVisibleTrackID == top && m_bottomVisibleTrackID == bottom
        && m_store.trackEdits().visibleTrackIDs() == ids && m_store.trackEdits().topVisibleTrackID() == top
        && m_store.trackEdits().bottomVisibleTrackID() == bottom)
        return;
    // The lists and ids are captured by value, because the references passed in may be gone when
    // the call runs. A call still queued when the host is destroyed is dropped.
    QMetaObject::invokeMethod(this, [this, ids, top, bottom] { writeVisibleTracksToStore(ids, top, bottom); },
                              Qt::QueuedConnection);
}

void TimelineHost::writeVisibleTracksToStore(const QList<QUuid> &ids, const std::optional<QUuid> &top,
                                             const std::optional<QUuid> &bottom)
{
    // The signal follows the host's own copy, but the store is updated either way, as it may be
    // the one that differs.
    if (m_visibleTrackIDs != ids || m_topVisibleTrackID != top || m_bottomVisibleTrackID != bottom) {
        m_visibleTrackIDs = ids;
        m_topVisibleTrackID = top;
        m_bottomVisibleTrackID = bottom;
        emit visibleTracksPublished();
    }
    m_store.trackEdits().updateVisibleTracks(ids, top, bottom);
}

void TimelineHost::setScrubbing(bool scrubbing)
{
    if (scrubbing == m_store.playback().isScrubbing())
        return;
    m_store.playback().setIsScrubbing(scrubbing);
    // Frames are prepared once at the end of a scrub, after the flag is cleared. The check above
    // keeps a repeated end from preparing them again.
    if (!scrubbing)
        m_store.playback().prewarmFramesAtPlayhead();
}

// ---- Tab-complete predictions ------------------------------------------------------------------------

void TimelineHost::acceptTabCompletePrediction()
{
    if (m_store.isApplyingYAML() || !m_store.tabCompletePredictionService().currentPrediction())
        return;
    m_store.edit([this](EditorStore &store) {
        TabCompletePredictionService &service = store.tabCompletePredictionService();
        // Taking the prediction can still come back empty although one was there before the edit
        // began; the edit then reports no change.
        const std::optional<TabCompletePrediction> prediction = service.acceptCurrentPrediction();
        if (!prediction)
            return false;
        if (playSound)
            playSound(QStringLiteral("Pop"));
        // Both trims use the predicted start and duration, which already say which edge moves: for
        // a clip from 2 to 6, a left trim to 3 is start 3 and duration 3, a right trim to 5 is
        // start 2 and duration 3. A move or retime carries its own clip id.
        const auto &action = prediction->action.value;
        if (const auto *move = std::get_if<PredictedMoveSegment>(&action))
            store.moves().moveSegment(move->segmentID, move->onTrack, move->toStart);
        else if (std::holds_alternative<PredictedTrimLeft>(action) || std::holds_alternative<PredictedTrimRight>(action))
            store.timing().resizeSegment(prediction->segmentID, prediction->predictedStart, prediction->predictedDuration);
        else if (const auto *retime = std::get_if<PredictedRetimeSegment>(&action))
            store.timing().retimeSegment(retime->segmentID, retime->edge, retime->toStart, retime->duration);
        service.expectingCascadeEvaluate = false;
        refreshSnapshot();
        return true;
    });
}

bool TimelineHost::restoreDismissedTabCompletePrediction()
{
    TabCompletePredictionService &service = m_store.tabCompletePredictionService();
    if (!service.lastDismissedPrediction)
        return false;
    // Handed over before the reset, which would otherwise leave nothing to restore. After it, a
    // second call finds nothing dismissed and returns false.
    service.setCurrentPrediction(service.lastDismissedPrediction);
    service.lastDismissedPrediction.reset();
    return true;
}

// ---- Drags ------------------------------------------------------------------------------------------

void TimelineHost::abortActiveDrag()
{
    if (abortDragHandler)
        abortDragHandler();
}

// ---- Asset picker -----------------------------------------------------------------------------------

void TimelineHost::presentAssetPicker(std::optional<AssetModelType> type, AssetPickerCompletion completion)
{
    // The refusals answer before this method returns and call the completion without testing it,
    // so it has to hold a function.
    if (m_store.isApplyingYAML()) {
        completion(std::nullopt);
        return;
    }
    // A given kind must be one of these four; no kind at all passes and is handed to the content
    // as it is.
    if (type && *type != AssetModelType::video && *type != AssetModelType::audio && *type != AssetModelType::image
        && *type != AssetModelType::sticker) {
        completion(std::nullopt);
        return;
    }
    // A completion still pending is dropped unanswered, as is the window it belonged to.
    m_assetPickerCompletion = std::move(completion);

    // The window has no parent and deletes itself on close, so the host keeps no ownership of it.
    // The relay and the layout are its children and go with it.
    auto *panel = new QDialog;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(assetPickerTitle);
    panel->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setFixedSize(assetPickerSize);
    auto *relay = new AssetPickerRelay(this, panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a factory, or when it returns no widget, the window opens empty, and closing it
    // still answers the completion.
    if (m_assetPickerContent)
        if (QWidget *content = m_assetPickerContent(m_store, relay, type))
            layout->addWidget(content);
    // With the host as context the connection ends when the host is destroyed. The captured
    // pointer is compared in windowWillClose, not followed.
    connect(panel, &QDialog::finished, this, [this, panel] { windowWillClose(panel); });
    presentMainWindow(*panel);
    m_assetPickerPanel = panel;
}

void TimelineHost::closeAssetPicker(const std::optional<AssetModel> &asset)
{
    if (QDialog *panel = m_assetPickerPanel) {
        // This close is not a user's close: it must not answer a second time.
        disconnect(panel, &QDialog::finished, this, nullptr);
        panel->close();
    }
    // Deletion on close happens later, from the event loop, so the pointer would still name the
    // closed window if it were not cleared here.
    m_assetPickerPanel.clear();
    // Taken out of the member before the call: a completion that opens the picker again stores a
    // new one, which must not be cleared or called by this close.
    AssetPickerCompletion completion = std::exchange(m_assetPickerCompletion, {});
    if (completion)
        completion(asset);
}

void TimelineHost::assetPickerDidSelect(const AssetModel &asset)
{
    closeAssetPicker(asset);
}

void TimelineHost::assetPickerDidCancel()
{
    closeAssetPicker(std::nullopt);
}

void TimelineHost::windowWillClose(QDialog *panel)
{
    // A window replaced by a later one can still be open. Its close must not answer the completion
    // that belongs to the newer window.
    if (!panel || panel != m_assetPickerPanel)
        return;
    m_assetPickerPanel.clear();
    // Closing the window by hand counts as a cancel, so the completion gets no asset.
    AssetPickerCompletion completion = std::exchange(m_assetPickerCompletion, {});
    if (completion)
        completion(std::nullopt);
}

} // namespace quorvel
