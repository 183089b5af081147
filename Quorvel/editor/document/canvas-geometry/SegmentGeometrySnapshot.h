#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include "platform/foundation/CodecDeclaration.h"

#include <optional>

namespace quorvel {

// Where a segment is drawn: its rectangle in canvas pixels, the same rectangle in units of the
// canvas (0 to 1), and the canvas size both refer to.
struct SegmentGeometrySnapshot {
    QRectF canonicalRect;
    QRectF normalizedRect;
    QSizeF canvasSize;

    // `canonicalRect` scaled per axis into `targetSize`; the zero rectangle when a side is empty.
    QRectF rect(QSizeF targetSize) const;

    bool operator==(const SegmentGeometrySnapshot &other) const;
};

// One segment's whole placement chain, written out as JSON for audits.
struct SegmentGeometryAuditSnapshot {
    struct RectSummary {
        double minX = 0;
        double minY = 0;
        double width = 0;
        double height = 0;

        bool operator==(const RectSummary &) const = default;
        template <class C> void code(C &c)
        {
            c.required("minX", minX);
            c.required("minY", minY);
            c.required("width", width);
            c.required("height", height);
        }
    };
    struct TransformSummary {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

        bool operator==(const TransformSummary &) const = default;
        template <class C> void code(C &coder)
        {
            coder.required("a", a);
            coder.required("b", b);
            coder.required("c", c);
            coder.required("d", d);
            coder.required("tx", tx);
            coder.required("ty", ty);
        }
    };

    std::optional<double> sourceWidth;
    std::optional<double> sourceHeight;
    QString presetMode;
    std::optional<QString> cropRect;
    RectSummary frameRect;
    std::optional<RectSummary> slotRect;
    std::optional<RectSummary> transformedSourceExtent;
    std::optional<RectSummary> finalClipRect;
    std::optional<TransformSummary> affineTransform;
    std::optional<QStringList> visiblePolygon;

    bool operator==(const SegmentGeometryAuditSnapshot &) const = default;
    template <class C> void code(C &c)
    {
        c.optional("sourceWidth", sourceWidth);
        c.optional("sourceHeight", sourceHeight);
        c.required("presetMode", presetMode);
        c.optional("cropRect", cropRect);
        c.required("frameRect", frameRect);
        c.optional("slotRect", slotRect);
        c.optional("transformedSourceExtent", transformedSourceExtent);
        c.optional("finalClipRect", finalClipRect);
        c.optional("affineTransform", affineTransform);
        c.optional("visiblePolygon", visiblePolygon);
    }
};

// A video source's stored size, its track transform and the size it is shown at.
struct VideoSourceGeometry {
    QSizeF encodedSize;
    QTransform preferredTransform;
    QSizeF displaySize;

    // The display size is the encoded frame turned by the transform (a usable given size wins);
    // an empty result falls back to the encoded size with each side at least 1.
    VideoSourceGeometry(QSizeF encodedSize, const QTransform &preferredTransform,
                        std::optional<QSizeF> displaySize = std::nullopt);
};

// A plain rectangle in units of a frame.
struct NormalizedRect {
    double x = 0, y = 0, w = 0, h = 0;

    bool operator==(const NormalizedRect &) const = default;
};

} // namespace quorvel

// Audit readers are given the members in the order code() names them, not sorted.
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::SegmentGeometryAuditSnapshot::RectSummary)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::SegmentGeometryAuditSnapshot::TransformSummary)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::SegmentGeometryAuditSnapshot)
