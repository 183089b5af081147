#pragma once

#include "Quorvel/editor/store/tab-complete/TabCompletePrediction.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QColor>
#include <QRectF>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class LaneContentView;

// The lanes' preview of a tab-complete prediction: the ghost where the clip would land, the arrow
// to it, the clip greyed where it stands, and a speed badge. Laid out again after every layout
// pass. Owned by the lane view; main thread only.
class LaneTabCompletePreview {
public:
    explicit LaneTabCompletePreview(LaneContentView &view) : m_view(view) {}
    LaneTabCompletePreview(const LaneTabCompletePreview &) = delete;
    LaneTabCompletePreview &operator=(const LaneTabCompletePreview &) = delete;

    // Shows a prediction (none clears it).
    void setPrediction(const std::optional<TabCompletePrediction> &prediction);
    void clearPrediction();
    // Draws the shown prediction again from the rows' current frames.
    void showPrediction(const TabCompletePrediction &prediction);
    // The greyed clip takes its own colour and opacity back.
    void restoreGreying();
    // Tab: a shown prediction is accepted; otherwise the last one dismissed comes back, with a
    // sound that says whether there was one.
    void handleTabKey();
    const std::optional<TabCompletePrediction> &prediction() const { return m_prediction; }
    const std::shared_ptr<layers::ShapeLayer> &ghostLayer() const { return m_ghostLayer; }
    const std::shared_ptr<layers::ShapeLayer> &arrowLayer() const { return m_arrowLayer; }
    const layers::Layer::Ptr &speedBadgeLayer() const { return m_speedBadgeLayer; }
    const std::shared_ptr<layers::TextLayer> &speedBadgeTextLayer() const { return m_speedBadgeTextLayer; }
    const std::optional<QUuid> &greyedSegmentID() const { return m_greyedSegmentID; }

private:
    // Through the host's player when bound, else the shared one.
    void playFeedbackSound(const QString &name);
    void updateSpeedBadge(const TabCompletePrediction &prediction, const QRectF &ghostFrame, const QRectF &trackFrame);
    void hideSpeedBadge();
    std::shared_ptr<layers::ShapeLayer> ensureGhostLayer();
    std::shared_ptr<layers::ShapeLayer> ensureArrowLayer();
    // The rectangle a clip of `start` and `duration` covers on a track row, inset vertically.
    QRectF predictionRect(const QRectF &trackFrame, double start, double duration) const;

    LaneContentView &m_view;
    std::optional<TabCompletePrediction> m_prediction;
    std::shared_ptr<layers::ShapeLayer> m_ghostLayer;
    std::shared_ptr<layers::ShapeLayer> m_arrowLayer;
    layers::Layer::Ptr m_speedBadgeLayer;
    std::shared_ptr<layers::TextLayer> m_speedBadgeTextLayer;
    std::optional<QUuid> m_greyedSegmentID;
    std::optional<QUuid> m_greyedTrackID;
    std::optional<QColor> m_originalBgColor;
    std::optional<double> m_originalOpacity;
};

} // namespace quorvel
