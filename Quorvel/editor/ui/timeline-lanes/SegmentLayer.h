#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/TextLayer.h"

namespace quorvel {

// The layer of one clip in a lane. Parked in the lane view's pool after its reset and taken
// again for the next clip that needs one, so its content state is cleared by prepareForReuse().
// It shows the clip's name; the per-kind content (filmstrip, waveform, image) is drawn by the
// clip layers built on it.
class SegmentLayer : public layers::Layer {
public:
    explicit SegmentLayer(double deviceScale);

    double deviceScale() const { return m_deviceScale; }
    const std::shared_ptr<layers::TextLayer> &textLayer() const { return m_textLayer; }
    // Drawn over the clip while it is selected.
    const std::shared_ptr<layers::Layer> &selectionOverlay() const { return m_selectionOverlay; }

    // Shows the clip's content for its kind: its name as text. Reads the layer's own size.
    void updateContent(const TimelineSegmentSnapshot &segment, double pixelsPerSecond);
    // Clears whatever the previous clip left.
    void prepareForReuse();

    // Content state the lanes' trims read and write.
    bool isAudioWaveform = false;
    double audioSourceStartOffset = 0;
    std::optional<double> zoomCueNormalizedEnd;

private:
    double m_deviceScale;
    std::shared_ptr<layers::TextLayer> m_textLayer = layers::TextLayer::make();
    std::shared_ptr<layers::Layer> m_selectionOverlay = layers::Layer::make();
};

// The badge at the end of a clip that carries a transition.
class TransitionBadgeLayer : public layers::Layer {
public:
    enum class Style { normal, error };

    explicit TransitionBadgeLayer(double deviceScale);

    const std::shared_ptr<layers::TextLayer> &textLayer() const { return m_textLayer; }
    double deviceScale() const { return m_deviceScale; }
    double textInset = 0;

    void configure(Style style, double fontSize, double inset);
    // Blank and hidden, for the pool.
    void prepareForReuse();

private:
    std::shared_ptr<layers::TextLayer> m_textLayer = layers::TextLayer::make();
    double m_deviceScale;
};

} // namespace quorvel
