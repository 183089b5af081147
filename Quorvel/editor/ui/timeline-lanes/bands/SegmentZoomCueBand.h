#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/ShapeLayer.h"

#include <optional>

namespace quorvel {

// The feature-zoom cue of a video clip: a thin line where the zoom ends, with a magnifier above
// it where the clip is large enough for one.
class SegmentZoomCueBand {
public:
    SegmentZoomCueBand(layers::Layer &host, double deviceScale);

    // The zoom's end as a share of the clip (the cue shown and laid out), or none (hidden).
    std::optional<double> update(const TimelineSegmentSnapshot &segment, const QSizeF &size);
    void applyStyle(bool selected);
    // Lays the cue out at `end` within a clip of `size`; nothing without an end.
    void layout(const std::optional<double> &end, const QSizeF &size);
    void hide();

    const layers::Layer::Ptr &lineLayer() const { return m_lineLayer; }
    const std::shared_ptr<layers::ShapeLayer> &iconLayer() const { return m_iconLayer; }

private:
    layers::Layer::Ptr m_lineLayer = layers::Layer::make();
    std::shared_ptr<layers::ShapeLayer> m_iconLayer = layers::ShapeLayer::make();
};

QPainterPath zoomCueIconPath(const QRectF &rect);

} // namespace quorvel
