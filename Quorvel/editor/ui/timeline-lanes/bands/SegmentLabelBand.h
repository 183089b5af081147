#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/TextLayer.h"

#include <optional>

namespace quorvel {

// What the lane view hands a clip's layer besides the snapshot (copied from its fields of the same
// names); the layer reads the text and the asset.
struct SegmentMetadata {
    std::optional<QString> text;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> backgroundColorHex;
    std::optional<double> backgroundAlpha;
    std::optional<QString> assetURL;

    static SegmentMetadata of(const TimelineSegmentSnapshot &segment);
    bool operator==(const SegmentMetadata &) const = default;
};

// A clip's words: its name or text label across the clip (where no preview shows), and with the
// magnetic look the asset-name plate along its bottom (or the retime read-out while
// speed-trimming a selected clip).
class SegmentLabelBand {
public:
    SegmentLabelBand(layers::Layer &host, double deviceScale);

    // The label for a clip of `size`; `magnetic` is the look of the pass.
    void updateTextLabel(const QString &name, const std::optional<SegmentMetadata> &metadata, bool showsMetadataLabel,
                         bool magnetic, const QSizeF &size);
    void updateAssetNameLabel(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                              bool showsMetadataLabel, bool magnetic, const QSizeF &size);
    void layoutAssetNameLabel(const QSizeF &size);
    void hideAssetNameLabel();
    // Back to the first state (a pooled layer's reuse).
    void clear();

    const std::shared_ptr<layers::TextLayer> &textLayer() const { return m_textLayer; }
    const layers::Layer::Ptr &assetNameBackgroundLayer() const { return m_assetNameBackgroundLayer; }
    const std::shared_ptr<layers::TextLayer> &assetNameLayer() const { return m_assetNameLayer; }

private:
    std::shared_ptr<layers::TextLayer> m_textLayer = layers::TextLayer::make();
    layers::Layer::Ptr m_assetNameBackgroundLayer = layers::Layer::make();
    std::shared_ptr<layers::TextLayer> m_assetNameLayer = layers::TextLayer::make();
};

// The clip's label: a quoted text cut to `maxTextLength` characters with "…", the name with its
// asset's file name in parentheses, or the name.
QString segmentDisplayLabel(const QString &name, const SegmentMetadata &metadata, int maxTextLength);
// Two decimals without trailing zeros, then "x" (1.5x, 2x, 0.25x).
QString formatSpeedMultiplier(double speed);
// Blue at 0.01×, green at 1×, red at 20×, on a logarithmic scale.
QColor speedRampColor(double speed);
QColor interpolateColor(const QColor &from, const QColor &to, double fraction);

} // namespace quorvel
