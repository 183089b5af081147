#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentTimelineWindow.h"
#include "shared/process/AssetModelType.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <optional>

namespace quorvel {

struct AssetModel;
struct SegmentModel;

// Who a geometry belongs to.
struct SegmentGeometryMetadata {
    QUuid segmentID;
    AssetModelType assetType = AssetModelType::video;
    std::optional<QUuid> trackID;
    QString trackName;

    static SegmentGeometryMetadata make(const SegmentModel &segment, const std::optional<QUuid> &trackID);
    bool operator==(const SegmentGeometryMetadata &) const = default;
};

// Where a segment lies past the canvas edges, edges in the order top, left, right, bottom.
struct SegmentOverflowInfo {
    enum class Edge { top, left, right, bottom };
    QRectF renderRect;
    QSizeF canvasSize;
    QList<Edge> overflowEdges;
};

// The rectangles a renderer draws a segment and its overlay image into.
struct SegmentRenderPlacement {
    QSizeF renderSize;
    QRectF renderRectTopLeft;
    QRectF renderRectBottomLeft;
    QPointF center;
    std::optional<QRectF> overlayRectTopLeft;
    std::optional<QRectF> overlayRectBottomLeft;
    std::optional<QTransform> overlayTranslation;
};

// One segment's placement in draft pixels, fixed when built; every renderer asks it for the
// rectangle in its own size so the canvas, playback and exports agree.
class SegmentGeometry {
public:
    struct Inputs {
        SegmentTransformModel transform;
        std::optional<SegmentGeometryMetadata> metadata;
        bool flipHorizontal = false;
        bool flipVertical = false;
        std::optional<QRectF> slot;
        std::optional<QSizeF> contentSizeOverride;
        QSizeF draftSize;
        double zIndex = 0;
        SegmentTimelineWindow timeRange;
        std::optional<double> textFontSize;
        std::optional<QString> textFontName;
        std::optional<double> textBorderWidth;
        std::optional<SegmentFeatureZoomConfiguration> featureZoomConfiguration;
    };

    explicit SegmentGeometry(Inputs inputs);
    // From a segment: its layer default (audio −1, video 0, others 1), its time range, its text
    // sizing and its slot in the draft.
    static SegmentGeometry make(const SegmentModel &segment, const AssetModel *asset, const std::optional<QUuid> &trackID,
                                std::optional<double> zIndex, std::optional<SegmentTimelineWindow> timeRange,
                                QSizeF draftSize);
    // The inputs every geometry of a segment shares: transform, flips, metadata, slot, time range,
    // text sizing and feature zoom. Content size and z-index are the caller's.
    static Inputs segmentInputs(const SegmentModel &segment, const std::optional<QUuid> &trackID, QSizeF draftSize);
    // Content drawn at its own size (native videos, images, stickers): the asset's pixel size,
    // cropped and scaled.
    static std::optional<QSizeF> contentSizeOverride(const SegmentModel &segment, const AssetModel *asset);

    const Inputs &inputs() const { return m_inputs; }
    QSizeF effectiveDraftSize() const { return m_effectiveDraftSize; }
    QPointF originOffset() const { return m_originOffset; }
    const QRectF &canonicalRect() const { return m_canonicalRect; }
    const QRectF &normalizedRect() const { return m_normalizedRect; }

    QRectF renderRect(QSizeF canvasSize, bool draftCoordinates, std::optional<double> time) const;
    QRectF convertedRect(std::optional<double> time, QSizeF canvasSize) const;
    QRectF zoomedRect(const QRectF &rect, std::optional<double> time) const;
    QRectF contentRect(VideoFitMode fitMode, const std::optional<SegmentCropRect> &crop, std::optional<double> time,
                       QSizeF sourceSize, QSizeF canvasSize) const;
    std::optional<QTransform> affineTransform(const QTransform &preferred, VideoFitMode fitMode,
                                              const std::optional<SegmentCropRect> &crop, std::optional<double> time,
                                              QSizeF sourceSize, QSizeF canvasSize) const;
    std::optional<SegmentRenderPlacement> renderPlacement(std::optional<QSizeF> overlaySize, std::optional<double> time,
                                                          QSizeF renderSize) const;
    SegmentOverflowInfo overflowInfo(QSizeF canvasSize, bool draftCoordinates) const;
    // A real crop as given; otherwise the band a rotated fill video needs to keep filling its
    // content rectangle (none when it needs none).
    std::optional<SegmentCropRect> effectiveCropRect(VideoFitMode fitMode, const std::optional<SegmentCropRect> &crop,
                                                     QSizeF sourceSize, QSizeF renderSize) const;

private:
    QRectF scaledCanonicalRect(QSizeF canvasSize) const;

    Inputs m_inputs;
    QSizeF m_effectiveDraftSize;
    QPointF m_originOffset;
    QRectF m_canonicalRect;
    QRectF m_normalizedRect;
};

// Content at its own pixel size times the scale, positioned by the transform in the canvas.
QRectF centeredTransformRect(const std::optional<SegmentCropRect> &crop, double transformX, double transformY,
                             double scaleX, double scaleY, QSizeF sourceSize, QSizeF canvasSize);
// The rectangle scaled per axis from one canvas size to another; zero for an empty size.
QRectF scaleRect(const QRectF &rect, QSizeF from, QSizeF to);

} // namespace quorvel
