/*
 * Draws a still of the clip with a start and an end frame over it and lets the user drag the
 * active one. ZoomPanGeometry holds the arithmetic without any widget state; its dragged() works
 * in fractions of the picture from 0 to 1, while the view converts to and from widget coordinates.
 * A press stores the frame and the point, a move recomputes the frame from those two, and the
 * release hands both frames to the commit callback. Stills load asynchronously under a generation
 * number, so a late one can't replace the picture of a newer request.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/ZoomPanEditorView.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const QColor zoomPanBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f, 1);

// Keeps a flat frame from causing a division by zero. The comparison is also false for a height
// that is not a number, so that becomes 0.001 as well.
double heightForRatio(double height) { return height > 0.001 ? height : 0.001; }

} // namespace

namespace ZoomPanGeometry {

QRectF viewRect(const SegmentCropRect &rect, const QRectF &pictureRect)
{
    // Edges are mapped one by one and not limited, so a frame beyond the picture is drawn beyond
    // it. With the picture at x = 100 and 400 wide, minX 0.25 gives 200 and maxX 0.75 gives 400.
    const double left = pictureRect.left() + pictureRect.width() * rect.minX;
    const double top = pictureRect.top() + pictureRect.height() * rect.minY;
    const double right = pictureRect.left() + pictureRect.width() * rect.maxX;
    const double bottom = pictureRect.top() + pictureRect.height() * rect.maxY;
    return {QPointF(left, top), QPointF(right, bottom)};
}

std::optional<ZoomPanHandle> handleAt(const QPointF &point, const QRectF &r, bool centerLocked)
{
    // Corners are tested before the centre, because the inner part of a corner's hit circle also
    // lies inside the frame and would otherwise count as a move. Where circles overlap on a tiny
    // frame, the first in this list wins.
    const std::pair<ZoomPanHandle, QPointF> corners[] = {{ZoomPanHandle::topLeft, r.topLeft()},
                                                         {ZoomPanHandle::topRight, r.topRight()},
                                                         {ZoomPanHandle::bottomLeft, r.bottomLeft()},
                                                         {ZoomPanHandle::bottomRight, r.bottomRight()}};
    for (const auto &[handle, corner] : corners)
        if (std::hypot(point.x() - corner.x(), point.y() - corner.y()) <= handleSize)
            return handle;
    // With the centre locked the frame can't be moved, so only its corners react.
    if (centerLocked)
        return std::nullopt;
    // The square is 1.5 times the size of the drawn marker, so a frame smaller than the marker can
    // still be grabbed by it.
    if (CropEditorGeometry::squareAround(r.center(), 1.5 * compassSize).contains(point) || r.contains(point))
        return ZoomPanHandle::center;
    return std::nullopt;
}

// Spans a frame from the fixed anchor towards the pointer. Direction is 1 or -1 per axis and
// aspect is width over height in picture fractions, so 1 means the picture's own proportions, not
// a square.
SegmentCropRect aspectLockedCornerRect(const QPointF &anchor, const QPointF &direction, const QPointF &pointer,
                                       double aspect)
{
    const double q = std::max(aspect, 0.001);
    const double sx = direction.x();
    const double sy = direction.y();
    // Distances from the anchor, positive on the side where the dragged corner lies. Once the
    // pointer has crossed the anchor on both axes they are negative and the width falls to the
    // minimum, so the frame never flips over.
    const double ax = (pointer.x() - anchor.x()) * sx;
    const double ay = (pointer.y() - anchor.y()) * sy;
    const double roomX = sx > 0 ? 1 - anchor.x() : anchor.x();
    const double roomY = sy > 0 ? 1 - anchor.y() : anchor.y();
    // The greatest width that keeps both sides in the picture: the room across, or the room down
    // turned into a width.
    const double maxW = std::max(std::min(roomY * q, roomX), minimumSpan);
    // The axis that asks for the larger frame wins. With the anchor at (0.2, 0.2), direction (1,
    // 1), the pointer at (0.6, 0.5) and aspect 2, the width is max(0.4, 0.3 * 2) = 0.6. The room
    // allows 0.8, so the height is 0.3 and the frame runs from (0.2, 0.2) to (0.8, 0.5).
    double w = std::max(ax, ay * q);
    w = w >= minimumSpan ? std::min(w, maxW) : minimumSpan;
    const double h = w / q;
    const double x2 = anchor.x() + w * sx;
    const double y2 = anchor.y() + h * sy;
    const SegmentCropRect spanned{std::min(anchor.x(), x2), std::min(anchor.y(), y2), std::max(anchor.x(), x2),
                                  std::max(anchor.y(), y2)};
    return spanned.clamped(minimumSpan).clamped(minimumSpan);
}

SegmentCropRect dragged(ZoomPanHandle handle, const SegmentCropRect &s, const QPointF &p, const QPointF &press,
                        bool aspectLocked, bool centerLocked)
{
    const double px = p.x();
    const double py = p.y();
    const double w = s.maxX - s.minX;
    const double h = s.maxY - s.minY;
    // A move and a free corner follow the crop editor's rules.
    if (handle == ZoomPanHandle::center || (!aspectLocked && !centerLocked))
        return CropEditorGeometry::dragged(CropHandle(int(handle)), s, p, press);
    // The ratio comes from the frame at the press, so it doesn't drift during a drag.
    const double q = std::max(w, 0.0) / heightForRatio(h);
    const QPointF c((s.minX + s.maxX) / 2, (s.minY + s.maxY) / 2);
    const bool left = handle == ZoomPanHandle::topLeft || handle == ZoomPanHandle::bottomLeft;
    const bool top = handle == ZoomPanHandle::topLeft || handle == ZoomPanHandle::topRight;
    if (centerLocked) {
        // The frame grows evenly around its centre, so the pointer's distance from the centre is
        // half the new size. Here the corner goes to the pointer itself and the press point plays
        // no part.
        const double a = std::fabs(px - c.x());
        const double b = std::fabs(py - c.y());
        double halfWidth = a;
        double halfHeight = b;
        // The side that asks for more sets the other. With ratio 2, centre (0.5, 0.5) and the
        // pointer at (0.8, 0.7), a is 0.3 and b is 0.2. The width implies a half height of only
        // 0.15, so b stays and the half width becomes 0.4.
        if (aspectLocked) {
            const double implied = q <= 0.001 ? a / 0.001 : a / q;
            if (b < implied) {
                halfHeight = implied;
            } else {
                halfHeight = b;
                halfWidth = b * q;
            }
        }
        const SegmentCropRect r{std::max(c.x() - halfWidth, 0.0), std::max(c.y() - halfHeight, 0.0),
                                std::min(c.x() + halfWidth, 1.0), std::min(c.y() + halfHeight, 1.0)};
        return r.clamped(minimumSpan);
    }
    // The corner opposite the dragged one stays put. Dragging the top left anchors at (maxX, maxY)
    // with direction (-1, -1).
    const QPointF anchor(left ? s.maxX : s.minX, top ? s.maxY : s.minY);
    const QPointF direction(left ? -1 : 1, top ? -1 : 1);
    return aspectLockedCornerRect(anchor, direction, p, q);
}

} // namespace ZoomPanGeometry

ZoomPanEditorView::ZoomPanEditorView(const AssetModel &asset, const Values &values, Commit onCommit,
                                     InspectorStillLoader::Source stillSource, QWidget *parent)
    : QWidget(parent)
    , m_asset(asset)
    , m_values(values)
    , m_onCommit(std::move(onCommit))
    , m_stillSource(std::move(stillSource))
{
    // Without tracking, moves would arrive only while a button is held, and the handles could not
    // light up under a hovering pointer.
    setMouseTracking(true);
    refreshThumbnail();
}

void ZoomPanEditorView::updateValues(const Values &values)
{
    // Compared before the new values are stored. The frame and times must then be in place before
    // refreshThumbnail(), which reads them to pick the moment to load. New rectangles alone load
    // nothing.
    const bool frameChanged = values.activeFrame != m_values.activeFrame;
    const bool timesChanged = !(values.clipStartSeconds == m_values.clipStartSeconds)
                              || !(values.clipEndSeconds == m_values.clipEndSeconds);
    m_values.activeFrame = values.activeFrame;
    m_values.clipStartSeconds = values.clipStartSeconds;
    m_values.clipEndSeconds = values.clipEndSeconds;
    if (frameChanged || timesChanged)
        refreshThumbnail();
    m_values.aspectLocked = values.aspectLocked;
    m_values.centerLocked = values.centerLocked;
    // Kept as the host gives them, also past the picture: a press and release without a move
    // commits them unchanged. Only a drag brings the dragged frame inside.
    m_values.startRect = values.startRect;
    m_values.endRect = values.endRect;
    update();
}

void ZoomPanEditorView::refreshThumbnail()
{
    // Raising the number makes loads still under way outdated. The present still is kept until the
    // new one arrives, so the view doesn't flash the placeholder in between.
    const int generation = ++m_thumbnailGeneration;
    const double seconds =
        m_values.activeFrame == ZoomPanActiveFrame::end ? m_values.clipEndSeconds : m_values.clipStartSeconds;
    m_tasks.start([this, generation, seconds] { return loadStill(generation, seconds); });
}

QCoro::Task<> ZoomPanEditorView::loadStill(int generation, double seconds)
{
    const CancellationToken token = m_tasks.token();
    auto loading = InspectorStillLoader::load(m_asset, seconds, token, m_stillSource);
    // An empty result is stored too: the placeholder then returns, and stillLoaded is emitted all
    // the same.
    std::optional<QImage> still = co_await std::move(loading);
    // A still for an earlier frame or clip time is dropped: a newer request owns the picture.
    if (token.isCancelled() || generation != m_thumbnailGeneration)
        co_return;
    m_still = std::move(still);
    m_stillSeconds = seconds;
    update();
    emit stillLoaded();
}

QRectF ZoomPanEditorView::pictureRect() const
{
    if (!m_still)
        return {};
    return aspectFitRect(QSizeF(m_still->size()), QSizeF(size()));
}

QRectF ZoomPanEditorView::viewRect(const SegmentCropRect &rect) const
{
    if (!m_still)
        return {};
    // An edge that is no number is drawn and hit at the picture's edge.
    return ZoomPanGeometry::viewRect(CropEditorGeometry::finiteEdges(rect), pictureRect());
}

SegmentCropRect &ZoomPanEditorView::activeRect()
{
    // Returns a reference into m_values, so a drag that assigns to it changes the very frame that
    // is painted and committed.
    return m_values.activeFrame == ZoomPanActiveFrame::start ? m_values.startRect : m_values.endRect;
}

QPointF ZoomPanEditorView::fractionOf(const QPointF &point) const
{
    // Needs a loaded still, as it reads its size unchecked; mouseMoveEvent() tests for one first.
    return normalizedPointInFittedContent(point, QSizeF(m_still->size()), QSizeF(size()));
}

void ZoomPanEditorView::setCursorFor(std::optional<ZoomPanHandle> handle)
{
    if (!handle)
        unsetCursor();
    else
        setCursor(*handle == ZoomPanHandle::center ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void ZoomPanEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The editor lies in the section clipped to radius 6.
    QPainterPath frame;
    frame.addPath(continuousRoundedRect(QRectF(rect()), frameRadius));
    painter.setClipPath(frame);
    painter.fillRect(rect(), zoomPanBackground);
    if (!m_still) {
        CropEditorView::drawLoadingPlaceholder(painter, QRectF(rect()));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF picture = pictureRect();
    painter.drawImage(picture, *m_still);
    // Darkens just the picture, before the frames are drawn, so that their lines and labels keep
    // full strength.
    painter.fillRect(picture, QColor(0, 0, 0, int(std::lround(overlayAlpha * 255))));
    painter.setRenderHint(QPainter::Antialiasing);

    const bool startActive = m_values.activeFrame == ZoomPanActiveFrame::start;
    const QRectF startView = viewRect(m_values.startRect);
    const QRectF endView = viewRect(m_values.endRect);
    const QRectF active = startActive ? startView : endView;
    const QRectF inactive = startActive ? endView : startView;
    const QColor activeColour = startActive ? startColor : endColor;
    QColor inactiveColour = startActive ? endColor : startColor;
    inactiveColour.setAlphaF(0.6);

    QPen dashed(inactiveColour, inactiveBorderLineWidth);
    // Qt counts dash lengths in pen widths, so the division gives dashes of 6 and gaps of 4 at
    // whatever width the line has.
    dashed.setDashPattern({6 / inactiveBorderLineWidth, 4 / inactiveBorderLineWidth});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inactive);
    painter.setPen(QPen(activeColour, borderLineWidth));
    painter.drawRect(active);

    const std::pair<ZoomPanHandle, QPointF> corners[] = {{ZoomPanHandle::topLeft, active.topLeft()},
                                                         {ZoomPanHandle::topRight, active.topRight()},
                                                         {ZoomPanHandle::bottomLeft, active.bottomLeft()},
                                                         {ZoomPanHandle::bottomRight, active.bottomRight()}};
    for (const auto &[handle, corner] : corners) {
        painter.setPen(QPen(activeColour, 2));
        painter.setBrush(m_hoveredHandle == handle ? activeColour : QColor(Qt::white));
        painter.drawRoundedRect(CropEditorGeometry::squareAround(corner, ZoomPanGeometry::handleSize), 2, 2);
    }
    // Left out when the centre is locked, in step with handleAt(), which then reports no centre
    // handle.
    if (!m_values.centerLocked) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_hoveredHandle == ZoomPanHandle::center ? activeColour : QColor(Qt::white), 1.8));
        CropEditorView::strokeMoveMarker(painter, CropEditorGeometry::squareAround(active.center(), ZoomPanGeometry::compassSize));
    }

    QFont font = painter.font();
    font.setPixelSize(int(9));
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    auto label = [&](const QString &text, const QRectF &frame, const QColor &colour) {
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawRoundedRect(QRectF(frame.left() + 2, frame.top() + 1, textSize.width() + 4, textSize.height() + 2), 3, 3);
        painter.setPen(colour);
        painter.drawText(QRectF(QPointF(frame.left() + 4, frame.top() + 2), textSize), Qt::AlignLeft | Qt::AlignTop, text);
    };
    label(QStringLiteral("START"), startView, startColor);
    label(QStringLiteral("END"), endView, endColor);
}

void ZoomPanEditorView::mousePressEvent(QMouseEvent *event)
{
    // Only the primary button moves a frame: a right or middle press is no drag and commits nothing.
    if (event->button() != Qt::LeftButton)
        return;
    const QRectF active = viewRect(activeRect());
    const std::optional<ZoomPanHandle> handle = ZoomPanGeometry::handleAt(event->position(), active, m_values.centerLocked);
    if (!handle)
        return;
    // From here on moves count as a drag and hovering stops. The point is kept in widget
    // coordinates and turned into a fraction on each move, with the same picture size as the
    // pointer.
    m_activeHandle = handle;
    m_dragStartPoint = event->position();
    // A drag starts from the frame as it is drawn.
    m_dragStartRect = CropEditorGeometry::finiteEdges(activeRect());
    if (*handle == ZoomPanHandle::center)
        setCursor(Qt::ClosedHandCursor);
}

void ZoomPanEditorView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_activeHandle) {
        const std::optional<ZoomPanHandle> handle =
            ZoomPanGeometry::handleAt(event->position(), viewRect(activeRect()), m_values.centerLocked);
        // Repaints only when the pointer enters or leaves a handle, not on each move.
        if (handle != m_hoveredHandle) {
            m_hoveredHandle = handle;
            setCursorFor(handle);
            update();
        }
        return;
    }
    // A reload during the drag may have ended without a picture, and fractionOf() can't work
    // without one.
    if (!m_still)
        return;
    // Computed from the frame at the press and not from the last result, so limits don't add up: a
    // pointer pulled too far and brought back finds the frame where it was.
    activeRect() = ZoomPanGeometry::dragged(*m_activeHandle, m_dragStartRect, fractionOf(event->position()),
                                            fractionOf(m_dragStartPoint), m_values.aspectLocked,
                                            m_values.centerLocked);
    update();
}

void ZoomPanEditorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_activeHandle || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, so code that it runs already finds the drag ended.
    m_activeHandle.reset();
    // The callback may delete this editor, for instance by rebuilding the inspector; the guarded
    // pointer tells whether members may still be touched.
    const QPointer<ZoomPanEditorView> self(this);
    if (m_onCommit)
        m_onCommit(m_values.startRect, m_values.endRect);
    if (self)
        setCursorFor(m_hoveredHandle);
}

void ZoomPanEditorView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No further move arrives once the pointer is outside, so the highlight would stay on. A drag
    // keeps its own handle in m_activeHandle and isn't affected.
    m_hoveredHandle.reset();
    unsetCursor();
    update();
}

} // namespace quorvel
