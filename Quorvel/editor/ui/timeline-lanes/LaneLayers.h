#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneLayerPool.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneLayoutPass.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class LaneContentView;
class TimelineAudioVisualizerProvider;
class TimelineFilmstripProvider;

// What the lanes draw with: the fixed layer stack under the view's backing layer, each row's
// layers (container, sidebar strip, lane, labels, highlight) and each clip's layer and transition
// badge, their looks, the media their previews come from, and the pools the clips' layers and
// badges go back to when no row needs them. A row's clips are placed here for the layout pass,
// which keeps what each clip layer was last configured for, so a pass leaves a layer whose clip,
// frame and look are unchanged as it is. Owned by the lane view; main thread only.
class LaneLayers {
public:
    explicit LaneLayers(LaneContentView &view);
    LaneLayers(const LaneLayers &) = delete;
    LaneLayers &operator=(const LaneLayers &) = delete;

    // ---- The stack and the media ---------------------------------------------------------------
    void installLayerStackIfNeeded();
    const LayerStack &layerStack() const { return m_layerStack; }
    // Where the clips' previews come from (the shared providers unless replaced; none for none).
    void setMediaProviders(TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio);
    TimelineFilmstripProvider *filmstripProvider() const { return m_filmstripProvider; }
    TimelineAudioVisualizerProvider *audioProvider() const { return m_audioProvider; }

    // ---- Rows ----------------------------------------------------------------------------------
    const QHash<QUuid, TrackRenderContext> &trackContexts() const { return m_trackContexts; }
    // The row's layers, made and put in the stack the first time (then `made` is set).
    const TrackRenderContext &rowLayers(const QUuid &trackID, double backingScale, bool &made);
    // The row's layers, its clips' into the pools; false when the row has none.
    bool recycleRow(const QUuid &trackID);
    TrackRenderContext makeTrackRenderContext(double backingScale) const;
    void styleTrackContext(const TrackRenderContext &context, bool isSelected, const QRectF &frame);
    const LaneLayerPool &layerPool() const { return m_layerPool; }

    // ---- Clips ---------------------------------------------------------------------------------
    // The row's clip layers and badges for its clips; `before`, the row's last pass under the
    // same measures (with `pass.equalAt` found against it), spares the clips that did not change.
    void placeClips(const QUuid &trackID, const TimelineTrackSnapshot &track, LaneRowPass &pass, const LaneRowPass *before,
                    int passID);
    // Whether the clip is drawn in its row's runs rather than by a layer of its own.
    bool isDrawnInRun(const QList<TimelineSegmentSnapshot> &segments, qsizetype i) const;
    // Where a clip's layer lies in its row's lane (at least the minimum width, within the lane),
    // whether or not it has one.
    QRectF segmentLaneFrame(const TimelineSegmentSnapshot &segment, double laneWidth, double laneHeight) const;
    void configureSegmentLayer(SegmentLayer &layer, const TimelineSegmentSnapshot &segment, const QRectF &frame);
    void applySelectionLook(SegmentLayer &layer, bool selected);
    // Every drawn clip in the look its snapshot selection gives it.
    void restoreSelectionAppearance();
    // The layer of a clip, looked up in the preferred track's row first: (layer, its track).
    std::optional<std::pair<std::shared_ptr<SegmentLayer>, QUuid>> segmentLayerLocation(const QUuid &segmentID,
                                                                                        const QUuid &preferredTrackID) const;
    // A layer of its own for a clip drawn in a run, which a press is about to move or trim.
    std::shared_ptr<SegmentLayer> giveLayerToClip(const QUuid &trackID, const TimelineSegmentSnapshot &segment);
    // Moves a clip's layer from one row's lane into another's; false without both rows.
    bool moveSegmentLayer(const QUuid &segmentID, const std::shared_ptr<SegmentLayer> &layer, const QUuid &fromTrackID,
                          const QUuid &toTrackID);
    // The next pass configures this clip layer whatever its clip (it was changed outside a pass).
    void forgetSegmentConfiguration(const SegmentLayer &layer);
    // Every drawn clip layer with its snapshot clip, in snapshot order.
    void forEachSegmentLayer(const std::function<void(const TimelineSegmentSnapshot &, SegmentLayer &)> &visit) const;
    // The latest end of the clips of every drawn row, each from the start `startOf` gives it (none
    // leaves the clip out), whether or not the clip has a layer: a gesture that pushes clips widens
    // the lanes to the last one, also one away from the view.
    double latestDrawnEnd(const std::function<std::optional<double>(const TimelineSegmentSnapshot &)> &startOf) const;

private:
    // Into the pool, each to be configured afresh when taken again.
    void recycleSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &layers);

    // What each clip layer was last configured for. A gesture, a prediction or an abort may
    // change a layer directly: its change mark then differs from the one it was left with, and
    // the pass configures it again.
    struct SegmentConfiguration {
        TimelineSegmentSnapshot segment;
        QRectF frame;
        double pixelsPerSecond = 0;
        double cornerRadius = 0;
        double backingScale = 1;
        bool reskin = false;
        bool emphasized = false;
        const void *filmstrips = nullptr;
        const void *audio = nullptr;
        quint64 layerChange = 0; // the layer's change mark
        bool operator==(const SegmentConfiguration &) const = default;
    };

    LaneContentView &m_view;
    LayerStack m_layerStack;
    bool m_isLayerStackInstalled = false;
    TimelineFilmstripProvider *m_filmstripProvider;
    TimelineAudioVisualizerProvider *m_audioProvider;
    QHash<QUuid, TrackRenderContext> m_trackContexts;
    LaneLayerPool m_layerPool;
    QHash<const SegmentLayer *, SegmentConfiguration> m_segmentConfigurations;
    // The last clip drawn in a run that a press gave a layer of its own, kept while it is held.
    std::optional<QUuid> m_clipWithLayer;
    QUuid m_clipWithLayerTrackID;
};

} // namespace quorvel
