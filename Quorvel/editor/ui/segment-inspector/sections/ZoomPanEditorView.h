#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/ui-kit/SystemColors.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// In the order of CropHandle, whose move and free-corner rules it shares.
enum class ZoomPanHandle { topLeft, topRight, bottomLeft, bottomRight, center };

// The zoom-and-pan editor's geometry: rectangles are 0…1 of the picture, top-left origin.
namespace ZoomPanGeometry {

inline constexpr double handleSize = 12;
inline constexpr double compassSize = 20;
inline constexpr double minimumSpan = 0.01;

// The rectangle over the picture's rectangle in the view.
QRectF viewRect(const SegmentCropRect &rect, const QRectF &pictureRect);
// A corner within 12 points (inclusive) in handle order; then, unless the centre is locked, the
// centre when the point is inside the rectangle or the 30-point square about its centre.
std::optional<ZoomPanHandle> handleAt(const QPointF &point, const QRectF &rectInView, bool centerLocked);
// The rectangle of an aspect-locked corner drag from `anchor` towards `direction` (±1 per axis).
SegmentCropRect aspectLockedCornerRect(const QPointF &anchor, const QPointF &direction, const QPointF &pointer,
                                       double aspect);
// The active rectangle while `handle` is dragged from `start`, the pointer and the press in 0…1
// of the picture.
SegmentCropRect dragged(ZoomPanHandle handle, const SegmentCropRect &start, const QPointF &pointer,
                        const QPointF &press, bool aspectLocked, bool centerLocked);

} // namespace ZoomPanGeometry

// The inline editor of a segment's zoom-and-pan frames: a darkened still of the asset at the
// active frame's clip time, both frames outlined (the inactive one dashed), the active one moved
// or resized by its handles. Both rectangles go to the owner when the button goes up.
class ZoomPanEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr double frameRadius = 6; // the rounded clip it is drawn in
    using Commit = std::function<void(const SegmentCropRect &start, const SegmentCropRect &end)>;

    struct Values {
        SegmentCropRect startRect;
        SegmentCropRect endRect;
        ZoomPanActiveFrame activeFrame = ZoomPanActiveFrame::end;
        bool aspectLocked = true;
        bool centerLocked = true;
        double clipStartSeconds = 0;
        double clipEndSeconds = 0;
    };

    static constexpr double borderLineWidth = 2;
    static constexpr double inactiveBorderLineWidth = 1.5;
    static constexpr double overlayAlpha = 0.3;
    static inline const QColor startColor = SystemColors::green();
    static inline const QColor endColor = SystemColors::red();

    ZoomPanEditorView(const AssetModel &asset, const Values &values, Commit onCommit,
                      InspectorStillLoader::Source stillSource = {}, QWidget *parent = nullptr);

    // The owner's values, in the update order: the frame and the clip times (a new still when
    // either changed), the locks, then both rectangles (also over a drag under way).
    void updateValues(const Values &values);

    const Values &values() const { return m_values; }
    bool hasStill() const { return m_still.has_value(); }
    int stillGeneration() const { return m_thumbnailGeneration; }
    // The clip time the shown still was asked for.
    std::optional<double> stillSeconds() const { return m_stillSeconds; }
    QRectF pictureRect() const;
    QRectF viewRect(const SegmentCropRect &rect) const;
    std::optional<ZoomPanHandle> hoveredHandle() const { return m_hoveredHandle; }

signals:
    void stillLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshThumbnail();
    QCoro::Task<> loadStill(int generation, double seconds);
    SegmentCropRect &activeRect();
    QPointF fractionOf(const QPointF &point) const;
    void setCursorFor(std::optional<ZoomPanHandle> handle);

    AssetModel m_asset;
    Values m_values;
    Commit m_onCommit;
    InspectorStillLoader::Source m_stillSource;
    std::optional<QImage> m_still;
    std::optional<double> m_stillSeconds;
    int m_thumbnailGeneration = 0;
    std::optional<ZoomPanHandle> m_activeHandle;
    std::optional<ZoomPanHandle> m_hoveredHandle;
    SegmentCropRect m_dragStartRect;
    QPointF m_dragStartPoint;
    TaskScope m_tasks{QStringLiteral("ZoomPanEditorView")};
};

} // namespace quorvel
