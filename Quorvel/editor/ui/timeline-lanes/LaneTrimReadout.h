#pragma once

#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <memory>

namespace quorvel {

class LaneContentView;

// The dark pill of the lanes' readouts, with its text layer, made once into `overlay`.
void makeLaneHUDLayers(layers::Layer &overlay, double contentsScale, layers::Layer::Ptr &layer,
                       std::shared_ptr<layers::TextLayer> &textLayer);

// The readouts' font: the monospaced system font, 12 pixels, semibold. Measured in the pixels the
// text layer draws in, so a pill fits its text.
QFont laneHUDFont();

// What the lanes show of a trim: the readout above the track that the clip and gap trims write
// their change into, and the bracket over a trimmable edge under the pointer. Owned by the lane
// view; main thread only.
class LaneTrimReadout {
public:
    explicit LaneTrimReadout(LaneContentView &view) : m_view(view) {}
    LaneTrimReadout(const LaneTrimReadout &) = delete;
    LaneTrimReadout &operator=(const LaneTrimReadout &) = delete;

    // The readout's text, centred over `centreX` above a track whose top is `trackTop`.
    void placeHUD(const QString &text, const QColor &color, double centreX, double trackTop, bool clampRight);
    // Fades the readout in (0.15 s).
    void showSpeedTrimHUD();
    // Fades the readout out (0.15 s), then hides it.
    void hideSpeedTrimHUD();
    static constexpr std::chrono::milliseconds speedTrimHUDFade{150};
    // "+HH:MM:SS:FF" at the snapshot's frame rate; never locale-dependent.
    QString timecodeString(double seconds) const;
    static QPainterPath trimBracketPath(bool isLeading, double height, double width);
    // The bracket over a trimmable clip or gap edge under the pointer (magnetic look).
    void updateHoverEdgeHighlight(const QPointF &point);
    void hideHoverEdgeHighlight();
    const std::shared_ptr<layers::ShapeLayer> &hoverEdgeHighlightLayer() const { return m_hoverEdgeHighlightLayer; }
    const layers::Layer::Ptr &speedTrimHUDLayer() const { return m_speedTrimHUDLayer; }
    const std::shared_ptr<layers::TextLayer> &speedTrimHUDTextLayer() const { return m_speedTrimHUDTextLayer; }

private:
    void showHoverEdgeHighlight(bool isLeading, double x, const QRectF &trackFrame);

    LaneContentView &m_view;
    std::shared_ptr<layers::ShapeLayer> m_hoverEdgeHighlightLayer;
    layers::Layer::Ptr m_speedTrimHUDLayer;
    std::shared_ptr<layers::TextLayer> m_speedTrimHUDTextLayer;
};

} // namespace quorvel
