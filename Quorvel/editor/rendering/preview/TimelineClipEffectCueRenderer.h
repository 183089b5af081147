#pragma once

#include "platform/layers/ShapeLayer.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QList>
#include <QPainterPath>

#include <memory>

namespace quorvel {

// The stretch of a clip one effect is active over, as fractions of the clip's duration.
struct NormalizedCueWindow {
    double start = 0;
    double end = 0;
    bool operator==(const NormalizedCueWindow &) const = default;
};

// Marks the clip effects of a video clip on its timeline layer: a translucent highlight over each
// effect's time range, a 5-point line near the bottom (neighbouring lines staggered over three
// rows) and a sparkle above the line where there is room. The host layer is y-down. Layers are
// made when first needed, kept in the host and hidden when unused. Main thread only.
class TimelineClipEffectCueRenderer {
public:
    explicit TimelineClipEffectCueRenderer(double deviceScale);

    // Rebuilds the cues of a clip of `type` lasting `duration` seconds, in `host`'s bounds.
    void update(const QString &type, double duration, const QList<ClipEffectModel> &effects, bool selected,
                layers::Layer &host);
    void clear();
    void applySelectionStyle();
    void layout(const QRectF &bounds);

    // The window of one effect in a clip of `duration` seconds; none when it covers nothing.
    static std::optional<NormalizedCueWindow> cueWindow(const ClipEffectModel &effect, double duration);
    static QPainterPath sparklePath(const QRectF &rect);

    bool isSelected = false;
    double deviceScale() const { return m_deviceScale; }
    const QList<NormalizedCueWindow> &cueWindows() const { return m_cueWindows; }
    const QList<layers::Layer::Ptr> &highlightLayers() const { return m_highlightLayers; }
    const QList<layers::Layer::Ptr> &lineLayers() const { return m_lineLayers; }
    const QList<std::shared_ptr<layers::ShapeLayer>> &sparkleLayers() const { return m_sparkleLayers; }

private:
    void hideSlot(qsizetype index);

    double m_deviceScale;
    QList<NormalizedCueWindow> m_cueWindows;
    QList<layers::Layer::Ptr> m_highlightLayers;
    QList<layers::Layer::Ptr> m_lineLayers;
    QList<std::shared_ptr<layers::ShapeLayer>> m_sparkleLayers;
};

} // namespace quorvel
