#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

enum class CropHandle { topLeft, topRight, bottomLeft, bottomRight, center };

// The crop editor's geometry, in the view's top-left coordinates.
namespace CropEditorGeometry {

inline constexpr double handleSize = 12;
inline constexpr double compassSize = 20;
inline constexpr double minimumSpan = 0.01;

// Every edge that is not a finite number replaced by the whole frame's; the others kept, also
// past the frame.
SegmentCropRect finiteEdges(const SegmentCropRect &rect);
// A rectangle read from a project made safe to draw and drag: finiteEdges, then the edges
// clamped with the minimum span.
SegmentCropRect drawable(const SegmentCropRect &rect);
// The crop over the picture's rectangle in the view.
QRectF cropRectInView(const SegmentCropRect &crop, const QRectF &imageRect);
// The compass square first, then the corner squares in handle order; none inside the crop away
// from them. The maximum edges are outside a square.
std::optional<CropHandle> handleAt(const QPointF &point, const QRectF &cropInView);
// The crop while `handle` is dragged from `start`: corners follow `pointer` (0…1 of the
// picture) and stop 0.01 short of the opposite edge; the move keeps the size and stops at the
// picture's edges, by the offset from `press`.
SegmentCropRect dragged(CropHandle handle, const SegmentCropRect &start, const QPointF &pointer, const QPointF &press);
// A square of `side` centred on `centre`.
QRectF squareAround(const QPointF &centre, double side);
// One axis of a move by `delta`: the size kept, stopped at 0 and 1.
void moveAxis(double startMin, double startMax, double delta, double &min, double &max);

} // namespace CropEditorGeometry

// The inline crop editor: a still of the asset fitted into the view, the outside of the crop
// dimmed, four corner handles and a move compass. The rectangle follows the drag and is handed
// to the owner once, when the button goes up.
class CropEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr double frameRadius = 8; // the rounded clip it is drawn in
    using Commit = std::function<void(const SegmentCropRect &)>;

    static constexpr double borderLineWidth = 2;
    static constexpr double overlayAlpha = 0.5;

    CropEditorView(const AssetModel &asset, const SegmentCropRect &crop, Commit onCropCommit,
                   InspectorStillLoader::Source stillSource = {}, QWidget *parent = nullptr);

    const AssetModel &asset() const { return m_asset; }
    SegmentCropRect cropRect() const { return m_cropRect; }
    std::optional<CropHandle> activeHandle() const { return m_activeHandle; }
    std::optional<CropHandle> hoveredHandle() const { return m_hoveredHandle; }
    bool hasStill() const { return m_still.has_value(); }
    // Where the still is drawn (empty until it has loaded).
    QRectF imageRect() const;
    QRectF cropRectInView() const;

    // The owner's rectangle; ignored while a drag is under way.
    void updateCropRect(const SegmentCropRect &crop);

    // The placeholder drawn until a still has loaded, centred in `rect`.
    static void drawLoadingPlaceholder(QPainter &painter, const QRectF &rect);
    // The move marker in `square` with the painter's pen: a cross with an arrowhead on each end.
    static void strokeMoveMarker(QPainter &painter, const QRectF &square);

signals:
    void stillLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QCoro::Task<> loadStill(InspectorStillLoader::Source source);
    void updateHover(const QPointF &point);
    void setCursorFor(std::optional<CropHandle> handle);
    QPointF fractionOf(const QPointF &point) const;

    AssetModel m_asset;
    SegmentCropRect m_cropRect;
    Commit m_onCropCommit;
    std::optional<QImage> m_still;
    std::optional<CropHandle> m_activeHandle;
    std::optional<CropHandle> m_hoveredHandle;
    SegmentCropRect m_dragStartCropRect;
    QPointF m_dragStartPoint;
    TaskScope m_tasks{QStringLiteral("CropEditorView")};
};

} // namespace quorvel
