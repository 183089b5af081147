/*
 * Shows a crop rectangle over a still of an asset and lets the user drag its corners or move it
 * whole. The crop is kept as fractions of the picture (0…1) and turned into view coordinates only
 * for painting and hit testing, while pointer positions go the other way through fractionOf. The
 * still loads in a coroutine begun by the constructor; until it arrives there is no picture
 * rectangle, no handle can be hit and only a placeholder is painted. A press stores the handle,
 * the point and the crop, each move computes the crop afresh from those three, and the release
 * ends the drag and calls the owner.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const QColor cropEditorBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f, 1);

// Catches NaN as well as both infinities.
double finiteEdgeOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The platform's rectangle test: the maximum edges are outside.
bool containsPoint(const QRectF &rect, const QPointF &point)
{
    // Half-open, so a square from 10 to 20 holds 10 but not 20, and an empty rectangle holds no
    // point.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

namespace CropEditorGeometry {

QRectF squareAround(const QPointF &centre, double side)
{
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

// Both results come from the start edges, never from the previous move. With a start of 0.2…0.6, a
// delta of -0.5 gives 0…0.4, a delta of 0.7 gives 0.6…1, and a delta of 0.1 gives 0.3…0.7.
void moveAxis(double startMin, double startMax, double delta, double &min, double &max)
{
    const double size = std::max(startMax - startMin, 0.0);
    if (startMin + delta < 0) {
        min = size > 1 ? 1 - size : 0;
        max = size > 1 ? 1 : size;
    } else if (startMax + delta > 1) {
        max = 1;
        min = 1 - size;
    } else {
        min = startMin + delta;
        max = startMax + delta;
    }
}

// Each edge is judged alone: a minX of NaN with a maxX of 1.4 gives 0 and 1.4. Bringing edges back
// into the frame is left to the clamp in drawable.
SegmentCropRect finiteEdges(const SegmentCropRect &rect)
{
    return SegmentCropRect{finiteEdgeOr(rect.minX, 0), finiteEdgeOr(rect.minY, 0), finiteEdgeOr(rect.maxX, 1),
                           finiteEdgeOr(rect.maxY, 1)};
}

SegmentCropRect drawable(const SegmentCropRect &rect)
{
    // The order matters: comparisons with NaN are false, so a clamp cannot be relied on to remove
    // it.
    return finiteEdges(rect).clamped(minimumSpan);
}

// With a picture 200 wide starting at x 50, a crop of 0.25…0.75 starts at 100 and ends at 200, so
// it is 100 wide.
QRectF cropRectInView(const SegmentCropRect &crop, const QRectF &imageRect)
{
    const double x = imageRect.left() + crop.minX * imageRect.width();
    const double y = imageRect.top() + crop.minY * imageRect.height();
    return {x, y, imageRect.left() + crop.maxX * imageRect.width() - x,
            imageRect.top() + crop.maxY * imageRect.height() - y};
}

std::optional<CropHandle> handleAt(const QPointF &point, const QRectF &cropInView)
{
    // The hit square is 26 wide, 3 more on each side than the drawn marker. Testing it before the
    // corners means that on a very small crop, where the squares overlap, the crop can still be
    // moved.
    if (containsPoint(squareAround(cropInView.center(), compassSize + 6), point))
        return CropHandle::center;
    const std::pair<CropHandle, QPointF> corners[] = {{CropHandle::topLeft, cropInView.topLeft()},
                                                      {CropHandle::topRight, cropInView.topRight()},
                                                      {CropHandle::bottomLeft, cropInView.bottomLeft()},
                                                      {CropHandle::bottomRight, cropInView.bottomRight()}};
    // The 18-wide squares reach 9 from the corner in each direction, also outside the crop. Where
    // two overlap, the earlier one in the array wins.
    for (const auto &[handle, corner] : corners)
        if (containsPoint(squareAround(corner, handleSize + 6), point))
            return handle;
    return std::nullopt;
}

// Works from the crop at the press, so rounding does not build up over a drag and going back to
// the press point undoes a move.
SegmentCropRect dragged(CropHandle handle, const SegmentCropRect &start, const QPointF &pointer, const QPointF &press)
{
    const double px = pointer.x();
    const double py = pointer.y();
    SegmentCropRect result = start;
    const bool left = handle == CropHandle::topLeft || handle == CropHandle::bottomLeft;
    const bool top = handle == CropHandle::topLeft || handle == CropHandle::topRight;
    if (handle == CropHandle::center) {
        moveAxis(start.minX, start.maxX, px - press.x(), result.minX, result.maxX);
        moveAxis(start.minY, start.maxY, py - press.y(), result.minY, result.maxY);
    } else {
        // A corner takes the pointer's own position and ignores `press`. With a start maxX of 0.6,
        // a left corner pulled to 0.9 stops at 0.59, and one pulled to -0.2 stops at 0. The
        // opposite edges stay as they were at the start.
        if (left)
            result.minX = std::max(0.0, std::min(px, start.maxX - minimumSpan));
        else
            result.maxX = std::max(std::min(px, 1.0), start.minX + minimumSpan);
        if (top)
            result.minY = std::max(0.0, std::min(py, start.maxY - minimumSpan));
        else
            result.maxY = std::max(std::min(py, 1.0), start.minY + minimumSpan);
    }
    return result.clamped(minimumSpan);
}

} // namespace CropEditorGeometry

CropEditorView::CropEditorView(const AssetModel &asset, const SegmentCropRect &crop, Commit onCropCommit,
                               InspectorStillLoader::Source stillSource, QWidget *parent)
    : QWidget(parent)
    , m_asset(asset)
    , m_cropRect(CropEditorGeometry::drawable(crop))
    , m_onCropCommit(std::move(onCropCommit))
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setMinimumHeight(40);
    // The picture is taken halfway through the media file, by the duration the file gives.
    if (!stillSource)
        stillSource = [](const AssetModel &shown, double) { return InspectorStillLoader::decodeMiddleStill(shown); };
    // Started last, once the asset and crop are set. m_tasks is also the last member declared, so
    // it is destroyed before the members that the load uses.
    m_tasks.start([this, source = std::move(stillSource)] { return loadStill(source); });
}

// The source is taken by value because a coroutine keeps its own copy of such a parameter across
// the suspension.
QCoro::Task<> CropEditorView::loadStill(InspectorStillLoader::Source source)
{
    const CancellationToken token = m_tasks.token();
    // A source given by the owner is asked for the middle of the asset's recorded duration.
    const double seconds = std::isfinite(m_asset.duration) ? std::max(m_asset.duration, 0.0) * 0.5 : 0.0;
    auto loading = InspectorStillLoader::load(m_asset, seconds, token, source);
    std::optional<QImage> still = co_await std::move(loading);
    // Tested right after the wait and before any member is touched.
    if (token.isCancelled())
        co_return;
    // The result may be empty. The signal is emitted in that case too, so a listener has to ask
    // hasStill() whether there is a picture.
    m_still = std::move(still);
    update();
    emit stillLoaded();
}

QRectF CropEditorView::imageRect() const
{
    if (!m_still)
        return {};
    return aspectFitRect(QSizeF(m_still->size()), QSizeF(size()));
}

QRectF CropEditorView::cropRectInView() const
{
    if (!m_still)
        return {};
    return CropEditorGeometry::cropRectInView(m_cropRect, imageRect());
}

// Needs a loaded still, as m_still is dereferenced unchecked; callers test it first.
QPointF CropEditorView::fractionOf(const QPointF &point) const
{
    return normalizedPointInFittedContent(point, QSizeF(m_still->size()), QSizeF(size()));
}

void CropEditorView::updateCropRect(const SegmentCropRect &crop)
{
    // Made drawable before the comparison, so that two inputs ending in the same rectangle cause
    // no repaint.
    const SegmentCropRect next = CropEditorGeometry::drawable(crop);
    // A rectangle that arrives during a drag is dropped, not kept for later.
    if (m_activeHandle || next == m_cropRect)
        return;
    m_cropRect = next;
    update();
}

void CropEditorView::drawLoadingPlaceholder(QPainter &painter, const QRectF &rect)
{
    QFont font = painter.font();
    font.setPixelSize(int(13));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    // The editors' ground is always dark: the dark appearance's secondary label colour, never
    // the palette's ink (black in a light palette, unreadable there).
    painter.setPen(SystemColors::secondaryText());
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("Loading…"));
}

// In a square of 20 each arm runs from 4 to 16, which leaves a margin of 4 for the arrowheads and
// the pen.
void CropEditorView::strokeMoveMarker(QPainter &painter, const QRectF &c)
{
    QPainterPath cross;
    cross.moveTo(c.center().x(), c.top() + 4);
    cross.lineTo(c.center().x(), c.bottom() - 4);
    cross.moveTo(c.left() + 4, c.center().y());
    cross.lineTo(c.right() - 4, c.center().y());
    painter.drawPath(cross);
    QPainterPath heads;
    const double mx = c.center().x();
    const double my = c.center().y();
    // Two separate strokes from the tip, each going 3 inwards and 3 sideways.
    auto head = [&](QPointF tip, QPointF a, QPointF b) {
        heads.moveTo(tip);
        heads.lineTo(a);
        heads.moveTo(tip);
        heads.lineTo(b);
    };
    head({mx, c.top() + 4}, {mx - 3, c.top() + 7}, {mx + 3, c.top() + 7});
    head({mx, c.bottom() - 4}, {mx - 3, c.bottom() - 7}, {mx + 3, c.bottom() - 7});
    head({c.left() + 4, my}, {c.left() + 7, my - 3}, {c.left() + 7, my + 3});
    head({c.right() - 4, my}, {c.right() - 7, my - 3}, {c.right() - 7, my + 3});
    painter.drawPath(heads);
}

void CropEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The editor lies in the section clipped to radius 8 with a faint white outline, drawn last.
    QPainterPath frame;
    frame.addPath(continuousRoundedRect(QRectF(rect()), frameRadius));
    painter.setClipPath(frame);
    // Runs on both ways out of the function, with or without a still. It is declared after the
    // painter and so is destroyed before it, while painting is still possible. The clip is lifted
    // first, as it would cut into the outline along the same curve.
    const auto outline = qScopeGuard([&] {
        painter.setClipping(false);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.08 * 255))), 1));
        // Inset by half the pen's width, so the whole line falls inside the widget.
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius));
    });
    painter.fillRect(rect(), cropEditorBackground);
    if (!m_still) {
        drawLoadingPlaceholder(painter, QRectF(rect()));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF image = imageRect();
    painter.drawImage(image, *m_still);

    const QRectF crop = cropRectInView();
    const QColor dim(0, 0, 0, int(std::lround(overlayAlpha * 255)));
    const double w = width();
    const double h = height();
    auto fillIfPositive = [&](const QRectF &band) {
        if (band.width() > 0 && band.height() > 0)
            painter.fillRect(band, dim);
    };
    // Four bands around the picture, then four between the picture and the crop. They don't
    // overlap, since the half-transparent black would come out darker where two met. In a 400 ×
    // 300 view a 400 × 200 picture has bands of 50 above and below, and the side bands, of width
    // 0, are skipped.
    fillIfPositive({0, 0, w, image.top()});
    fillIfPositive({0, image.bottom(), w, h - image.bottom()});
    fillIfPositive({0, image.top(), image.left(), image.height()});
    fillIfPositive({image.right(), image.top(), w - image.right(), image.height()});
    fillIfPositive({image.left(), image.top(), image.width(), crop.top() - image.top()});
    fillIfPositive({image.left(), crop.bottom(), image.width(), image.bottom() - crop.bottom()});
    fillIfPositive({image.left(), crop.top(), crop.left() - image.left(), crop.height()});
    fillIfPositive({crop.right(), crop.top(), image.right() - crop.right(), crop.height()});

    // Switched on only after the bands: with smoothed edges, neighbouring bands at fractional
    // positions would show seams.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, borderLineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(crop);

    const QColor accent = SystemColors::accent();
    const std::pair<CropHandle, QPointF> corners[] = {{CropHandle::topLeft, crop.topLeft()},
                                                      {CropHandle::topRight, crop.topRight()},
                                                      {CropHandle::bottomLeft, crop.bottomLeft()},
                                                      {CropHandle::bottomRight, crop.bottomRight()}};
    for (const auto &[handle, corner] : corners) {
        const bool hovered = m_hoveredHandle == handle;
        painter.setPen(QPen(hovered ? accent : SystemColors::blue(), 2));
        painter.setBrush(hovered ? accent : QColor(Qt::white));
        painter.drawRoundedRect(CropEditorGeometry::squareAround(corner, CropEditorGeometry::handleSize), 2, 2);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_hoveredHandle == CropHandle::center ? accent : QColor(Qt::white), 1.8));
    strokeMoveMarker(painter, CropEditorGeometry::squareAround(crop.center(), CropEditorGeometry::compassSize));
}

void CropEditorView::setCursorFor(std::optional<CropHandle> handle)
{
    if (!handle)
        unsetCursor();
    else
        setCursor(*handle == CropHandle::center ? Qt::OpenHandCursor : Qt::CrossCursor);
}

// Reached only between drags, so the highlighted handle does not change while one is held.
void CropEditorView::updateHover(const QPointF &point)
{
    const std::optional<CropHandle> handle = m_still ? CropEditorGeometry::handleAt(point, cropRectInView()) : std::nullopt;
    // Most moves stay on the same handle or on none, and they need neither a repaint nor a new
    // cursor.
    if (handle == m_hoveredHandle)
        return;
    m_hoveredHandle = handle;
    if (!m_activeHandle)
        setCursorFor(handle);
    update();
}

void CropEditorView::mousePressEvent(QMouseEvent *event)
{
    // Only the primary button moves the crop: a right or middle press is no drag and commits nothing.
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    const std::optional<CropHandle> handle = m_still ? CropEditorGeometry::handleAt(point, cropRectInView()) : std::nullopt;
    if (!handle)
        return;
    // From here until the release, updateCropRect is ignored and moves change the crop instead of
    // the hover.
    m_activeHandle = handle;
    m_dragStartPoint = point;
    m_dragStartCropRect = m_cropRect;
    if (*handle == CropHandle::center)
        setCursor(Qt::ClosedHandCursor);
}

void CropEditorView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_activeHandle) {
        updateHover(event->position());
        return;
    }
    if (!m_still)
        return;
    // Both points are converted with the view's present size, so a resize during the drag keeps
    // them comparable.
    m_cropRect = CropEditorGeometry::dragged(*m_activeHandle, m_dragStartCropRect, fractionOf(event->position()),
                                             fractionOf(m_dragStartPoint));
    update();
}

void CropEditorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_activeHandle || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback, so that the owner can call updateCropRect from inside it and be
    // heard. A press and release without a move also commits, with the crop unchanged.
    m_activeHandle.reset();
    const QPointer<CropEditorView> self(this);
    if (m_onCropCommit)
        m_onCropCommit(m_cropRect);
    // The callback may delete this view, so `self` is tested before any member is read. If a new
    // drag began meanwhile, its cursor is left alone.
    if (self && !m_activeHandle)
        setCursorFor(m_hoveredHandle);
}

void CropEditorView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoveredHandle.reset();
    // A drag may go on outside the view, and it keeps its cursor until the release.
    if (!m_activeHandle)
        unsetCursor();
    update();
}

} // namespace quorvel
