#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace quorvel {

// A track that moved from one place of the track list to another, for the timeline to animate.
struct TrackAutoReorderAnimationRequest {
    QUuid trackID;
    qsizetype previousIndex = 0;
    qsizetype targetIndex = 0;

    bool operator==(const TrackAutoReorderAnimationRequest &) const = default;
};

// The editable copy of the store that an edit's body changes; the store commits it afterwards.
// Operations that cannot apply leave it as it was.
struct EditorTransaction {
    QList<TrackRowModel> tracks;
    std::optional<TimelineSelection> selection;
    qint64 draftWidth = 0;
    qint64 draftHeight = 0;
    qint64 draftFPS = 0;
    // The frame duration known with the rate (EditorStore::knownDraftFrameDuration).
    std::optional<std::optional<QString>> draftFrameDuration;
    QString actionLabel;
    QList<QUuid> affectedSegmentIDs;
    QMap<QString, QString> metadata;
    // Only whether it is empty is read: a non-empty list asks the timeline to animate a reorder.
    QList<TrackAutoReorderAnimationRequest> pendingTrackAutoReorderAnimationRequests;

    // One segment's field group each; nothing changes for an unknown id.
    void setSegmentTransform(const SegmentTransformModel &transform, const QUuid &segmentID);
    // A volume within 1e-6 of 1 is stored as absent.
    void setSegmentVolume(double volume, const QUuid &segmentID);
    // Rects given: rect zoom, levels dropped; no rect: level zoom, rects dropped.
    void setSegmentFeatureZoom(std::optional<double> zoomDuration, std::optional<ZoomVelocity> zoomVelocity,
                               const std::optional<SegmentCropRect> &zoomRectStart,
                               const std::optional<SegmentCropRect> &zoomRectEnd, std::optional<double> zoomLevelStart,
                               std::optional<double> zoomLevelEnd, const QUuid &segmentID);
    // The full layout and the fill mode are stored as absent.
    void setSegmentVideoLayout(VideoLayoutPreset preset, VideoFitMode fitMode, const QUuid &segmentID);
    void setSegmentTextAlignment(const std::optional<SegmentTextAlignment> &alignment, const QUuid &segmentID);
    void setSegmentText(const std::optional<QString> &text, const QUuid &segmentID);
    void setSegmentCaption(const std::optional<QString> &text, const std::optional<CaptionTranscriptModel> &caption,
                           const QUuid &segmentID);
    void setSegmentFilters(const QList<VideoFilterModel> &filters, const QUuid &segmentID);
    void setSegmentClipEffects(const QList<ClipEffectModel> &effects, const QUuid &segmentID);
    void setSegmentChromaKey(const std::optional<ChromaKeyConfig> &config, const QUuid &segmentID);
    void setSegmentBeautyFilters(const QList<BeautyFilterModel> &filters, const QUuid &segmentID);
    void setSegmentFont(const std::optional<QString> &name, std::optional<double> size,
                        const std::optional<QString> &colorHex, const QUuid &segmentID);
    void setSegmentBackground(const std::optional<QString> &colorHex, std::optional<double> alpha,
                              std::optional<double> padScale, const QUuid &segmentID);
    void setSegmentBorder(const std::optional<QString> &colorHex, std::optional<double> alpha,
                          std::optional<double> width, const QUuid &segmentID);
    void setSegmentGlow(const std::optional<QString> &colorHex, std::optional<double> alpha,
                        std::optional<double> radius, const QUuid &segmentID);
    // Both given: that transition; either absent: none.
    void setSegmentTransition(const std::optional<QString> &name, std::optional<double> duration,
                              const QUuid &segmentID);

    // Places `segment` on the track with `trackID` in the free slot at its start, snapped onto the
    // end of the clip before it; an untyped track takes the segment's type, a track of another
    // type refuses it.
    void addSegment(const SegmentModel &segment, const QUuid &trackID);
    // Tracks stay, also when emptied; a selected deleted segment is deselected.
    void deleteSegments(const QList<QUuid> &segmentIDs);

    // A selected storyline edge whose clips were touched is derived again from the edited tracks,
    // or cleared when its clips are gone, on different tracks or overlapping by more than half a
    // frame. An edge whose clip is gone is cleared even when it was not declared affected.
    void revalidateEdgeSelection(const QSet<QUuid> &affectedSegmentIDs);
    void refreshStorylineEdgeSelection(const QSet<QUuid> &affectedSegmentIDs)
    {
        revalidateEdgeSelection(affectedSegmentIDs);
    }

    // Replaces the first track with the same id, or appends it; the tracks end in display order.
    void upsertTrack(const TrackRowModel &track);
    // Runs `body` on the first segment with the id; its track's segments are not re-sorted.
    void updateSegment(const QUuid &segmentID, const std::function<void(SegmentModel &)> &body);
    // At most one request per track: a later one for the same track replaces the earlier.
    void requestTrackAutoReorderAnimation(const TrackAutoReorderAnimationRequest &request);
    // Where `changed` lands when it replaces its namesake in `tracks` and the list is sorted again;
    // none when it keeps its place or is not in the list.
    static std::optional<TrackAutoReorderAnimationRequest> autoReorderRequest(const TrackRowModel &changed,
                                                                              const QList<TrackRowModel> &tracks);

    // Replaces every typed track by one track per (type, name) of `segments`, lifting overlays
    // above video, naming the storyline's track "main" on the magnetic timeline, and pushing
    // overlapping segments of a track apart. Untyped tracks stay.
    void loadFromSteps(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                       const QHash<QString, double> &volumeByTrackKey);
    void rebuildTracks(AssetModelType type, const QList<SegmentModel> &segments,
                       const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey);
    static TrackRowModel makeLoadedTrack(const QString &name, const QList<SegmentModel> &segments, AssetModelType type,
                                         const QHash<QString, double> &zIndexByTrackKey,
                                         const QHash<QString, double> &volumeByTrackKey);

    // ---- Bands: audio 0 (bottom), video and untyped 1, overlays 2 (top) ----------------------
    static int band(const std::optional<AssetModelType> &type);
    static QList<qsizetype> trackIndices(int band, qsizetype from, qsizetype to, const QList<TrackRowModel> &tracks);
    // Where a track of `band` goes when it would like to go to `preferredIndex`.
    static qsizetype insertionIndex(qsizetype preferredIndex, int band, const QList<TrackRowModel> &tracks);
    // Spreads the band's zIndex values between its neighbours; the order is not touched.
    static void renumberZIndices(int band, QList<TrackRowModel> &tracks);
    static std::pair<qsizetype, double> zIndexForInsertion(const TrackRowModel &track, qsizetype preferredIndex,
                                                           const QList<TrackRowModel> &tracks);
    // An untyped track takes `type`, its default name when it has a placeholder name, full volume
    // for media, and a zIndex inside its band. False, and nothing changed, for a typed track.
    static bool adoptTypeIfUntyped(TrackRowModel &track, AssetModelType type, const QSet<QString> &takenNames,
                                   const std::optional<QList<TrackRowModel>> &tracks);
    static QString uniqueName(const QString &base, const QSet<QString> &existing);
};

} // namespace quorvel
