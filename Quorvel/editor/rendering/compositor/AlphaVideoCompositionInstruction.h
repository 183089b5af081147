#pragma once

#include "platform/composition/VideoComposition.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quorvel {

// The one instruction of a playback composition that the alpha compositor draws: which tracks it
// stacks and by which keys (priority ascending, then z descending, then order ascending), one
// layer instruction per track, and per track the time-ranged entries that say which colour
// filters, feature zoom, beauty filters, clip effects, chroma key, clip window and extra opacity
// apply to its frames, with the flat list of transitions. Rectangles and transforms are in the
// working space: origin top left, y downwards, render pixels (source rectangles in source pixels).
//
// Immutable once made; the build shares it as a const value with the player and the compositor,
// which read it from any thread without locks.
//
// Entry lookup, the same for every per-track table: the first entry of the track's list (kept in
// time order by the build) whose range holds the time, the end of a range counting as inside it;
// so at a boundary the entry that ends there wins over the one that begins there.
class AlphaVideoCompositionInstruction final : public VideoCompositionInstructionProtocol {
public:
    using TrackID = std::int32_t;

    struct TransitionSegmentEntry {
        CompositionTimeRange timeRange;
        TimelineTransitionType type = TimelineTransitionType::dissolve;
        TrackID outgoingTrackID = 0;
        TrackID incomingTrackID = 0;
        QTransform outgoingBaseTransform;
        QTransform incomingBaseTransform;
        bool operator==(const TransitionSegmentEntry &) const = default;
    };
    struct OpacitySegmentEntry {
        CompositionTimeRange timeRange;
        double alpha = 1;
        // The segment whose opacity fades the layer takes at each frame's time; none without fades.
        std::optional<SegmentModel> fades;
        bool operator==(const OpacitySegmentEntry &) const = default;
    };
    // When more than one form is set, `clipRect` wins over `renderFrameSegment`, which wins over
    // `sourceRect`.
    struct ClipSegmentEntry {
        CompositionTimeRange timeRange;
        std::optional<QRectF> clipRect;
        std::optional<QRectF> sourceRect;
        std::optional<SegmentModel> renderFrameSegment;
        bool operator==(const ClipSegmentEntry &) const = default;
    };
    struct ChromaKeySegmentEntry {
        CompositionTimeRange timeRange;
        ChromaKeyConfig chromaKeyConfig;
        bool operator==(const ChromaKeySegmentEntry &) const = default;
    };
    struct ClipEffectSegmentEntry {
        CompositionTimeRange timeRange;
        double clipLocalTimeOffset = 0; // seconds of clip-local time at the range's start
        QList<ClipEffectModel> clipEffects;
        bool operator==(const ClipEffectSegmentEntry &) const = default;
    };
    struct BeautyFilterSegmentEntry {
        CompositionTimeRange timeRange;
        QList<BeautyFilterModel> beautyFilters;
        QUuid segmentID;
        bool operator==(const BeautyFilterSegmentEntry &) const = default;
    };
    // Ignored when the source size has a side that is not positive.
    struct FeatureZoomSegmentEntry {
        CompositionTimeRange timeRange;
        SegmentModel segment;
        QSizeF sourceSize;
        QTransform trackPreferredTransform;
        bool operator==(const FeatureZoomSegmentEntry &) const = default;
    };
    struct FilterSegmentEntry {
        CompositionTimeRange timeRange;
        QList<VideoFilterModel> filters;
        bool operator==(const FilterSegmentEntry &) const = default;
    };

    template <class Entry> using Table = QHash<TrackID, QList<Entry>>;

    // Everything the instruction carries, handed over whole.
    struct Contents {
        CompositionTimeRange timeRange;
        LayerInstructionList layerInstructions;
        QList<TrackID> instructionTrackIDs; // parallel to layerInstructions
        QHash<TrackID, double> trackZIndexMap;
        QHash<TrackID, int> trackPriorityMap;
        QHash<TrackID, qint64> trackOrderMap;
        std::optional<TrackID> backgroundTrackID;
        Table<FilterSegmentEntry> filterSegmentsByTrackID;
        QSizeF draftSize;
        Table<FeatureZoomSegmentEntry> featureZoomSegmentsByTrackID;
        Table<BeautyFilterSegmentEntry> beautyFilterSegmentsByTrackID;
        Table<ClipEffectSegmentEntry> clipEffectSegmentsByTrackID;
        Table<ChromaKeySegmentEntry> chromaKeySegmentsByTrackID;
        Table<ClipSegmentEntry> clipSegmentsByTrackID;
        Table<OpacitySegmentEntry> opacitySegmentsByTrackID;
        QList<TransitionSegmentEntry> transitionSegments;
    };

    struct ClipEffectsAtTime {
        QList<ClipEffectModel> clipEffects;
        double clipLocalTime = 0;
    };
    struct ActiveTransition {
        TransitionSegmentEntry entry;
        double progress = 0;
    };

    explicit AlphaVideoCompositionInstruction(Contents contents);

    CompositionTimeRange timeRange() const override { return m_contents.timeRange; }
    bool enablePostProcessing() const override { return true; }
    bool containsTweening() const override { return true; }
    // The instruction's track IDs in their order; none when there are none.
    std::optional<QList<std::int32_t>> requiredSourceTrackIDs() const override;
    std::int32_t passthroughTrackID() const override { return 0; }
    const LayerInstructionList &layerInstructions() const override { return m_contents.layerInstructions; }

    const Contents &contents() const { return m_contents; }
    const QList<TrackID> &instructionTrackIDs() const { return m_contents.instructionTrackIDs; }
    QSizeF draftSize() const { return m_contents.draftSize; }
    std::optional<TrackID> backgroundTrackID() const { return m_contents.backgroundTrackID; }

    std::optional<QList<VideoFilterModel>> filters(TrackID track, const CompositionTime &time) const;
    std::optional<ChromaKeyConfig> chromaKeyConfig(TrackID track, const CompositionTime &time) const;
    std::optional<BeautyFilterSegmentEntry> beautyFilterEntry(TrackID track, const CompositionTime &time) const;
    std::optional<FeatureZoomSegmentEntry> featureZoomEntry(TrackID track, const CompositionTime &time) const;
    std::optional<ClipSegmentEntry> clipEntry(TrackID track, const CompositionTime &time) const;
    // The clip-local time is the entry's offset plus the time since its start, never below 0.
    std::optional<ClipEffectsAtTime> clipEffects(TrackID track, const CompositionTime &time) const;
    // 1 where no entry applies.
    double segmentOpacity(TrackID track, const CompositionTime &time) const;
    // The transitions active at a time with their progress (0…1), under both of their track IDs;
    // of two that name one track, the later in the list is kept.
    QHash<TrackID, ActiveTransition> activeTransitions(const CompositionTime &time) const;

    // The lookup rule: a range's end counts as inside it.
    static bool rangeHolds(const CompositionTimeRange &range, const CompositionTime &time);

private:
    Contents m_contents;
};

} // namespace quorvel
