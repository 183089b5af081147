/*
 * Draws small named icons from vector paths written in code, in one ink colour at the size asked
 * for. A static table maps each name to a function that works through a `Pen` on a 20 × 20 grid,
 * and `has`, `names` and `draw` all read that table. `draw` scales the grid onto a transparent
 * image, runs the function there and then paints the image into the caller's box. Within a drawing
 * the order of steps matters, because a cut-out clears only what has already been painted.
 */
#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"

#include <QHash>
#include <QPainter>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include <functional>

namespace quorvel::ChromeSymbol {

namespace {

// Every coordinate below is in these units, with y growing downwards. `mirrored` and the scale in
// `draw` depend on it too.
constexpr double grid = 20;
// In grid units, so it scales with the symbol: 1.6 becomes 3.2 in a box of side 40.
constexpr double stroke = 1.6;

// One symbol's drawing on the 20 × 20 grid: `line` strokes, `fill` fills, both in the ink.
struct Pen {
    // Borrowed from `draw`: a `Pen` must not outlive the call it is passed to.
    QPainter &painter;
    QColor ink;

    void line(const QPainterPath &path, double width = stroke) const
    {
        // Round caps reach half the width past both end points: a line of width 1.3 from 2.5 to
        // 4.5 covers 1.85 to 5.15. Drawings near the grid's edge must leave room for that.
        QPen pen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    void fill(const QPainterPath &path) const { painter.fillPath(path, ink); }
    // Clears what lies under `path` in the symbol's own layer (a cut-out).
    void cut(const QPainterPath &path) const
    {
        painter.save();
        // Clear mode makes the covered pixels transparent whatever the colour, so black only
        // supplies the shape. The save and restore around it bring back normal painting for the
        // steps that follow.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(path, Qt::black);
        painter.restore();
    }
    void cutLine(const QPainterPath &path, double width) const
    {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.strokePath(path, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.restore();
    }
};

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedRect(QRectF rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A page with its top right corner folded.
QPainterPath page(QRectF rect, double fold)
{
    // The corner is cut off along a diagonal: for a page from 3.5 to 13.5 across with its top at
    // 2.5, a fold of 3 runs from (10.5, 2.5) to (13.5, 5.5).
    return polyline({rect.topLeft(), {rect.right() - fold, rect.top()}, {rect.right(), rect.top() + fold},
                     rect.bottomRight(), rect.bottomLeft()},
                    true);
}

QPainterPath cloud()
{
    QPainterPath path;
    path.addEllipse(QPointF(7, 11.5), 3.5, 3.5);
    path.addEllipse(QPointF(11, 9), 4.5, 4.5);
    path.addEllipse(QPointF(14.5, 12), 3.2, 3.2);
    path.addRoundedRect(QRectF(3.5, 11, 14, 4.5), 2.2, 2.2);
    return path.simplified();
}

// The path turned left for right across the grid's middle when `mirror` holds.
QPainterPath mirrored(const QPainterPath &path, bool mirror)
{
    // The transform maps x to 20 − x and keeps y, so an arrow tip at x = 6 lands at 14.
    return mirror ? QTransform(-1, 0, 0, 1, grid, 0).map(path) : path;
}

// A curved arrow turning back (to the left, or mirrored to the right).
void uturn(const Pen &pen, bool forward)
{
    // Centred on the grid, the ring looks the same either way and needs no mirroring.
    QPainterPath ring = circle({10, 10}, 8.2);
    QPainterPath arrow;
    arrow.moveTo(6.5, 8.5);
    arrow.lineTo(11.5, 8.5);
    arrow.cubicTo(14.5, 8.5, 14.5, 13.5, 11.5, 13.5);
    arrow.lineTo(9, 13.5);
    const QPainterPath head = polyline({{8.5, 6}, {6, 8.5}, {8.5, 11}});
    pen.line(ring);
    pen.line(mirrored(arrow, forward));
    pen.line(mirrored(head, forward));
}

void frameStep(const Pen &pen, bool forward)
{
    // A bar and a filled triangle pointing away from it.
    const QPainterPath triangle = polyline({{13.5, 4.5}, {13.5, 15.5}, {5.5, 10}}, true);
    // Unmirrored, the triangle's tip is at 5.5 and the bar spans 15 to 17. Mirrored, the tip is at
    // 14.5 and the bar spans 3 to 5.
    const QPainterPath bar = roundedRect(QRectF(15, 4.5, 2, 11), 0.8);
    pen.fill(mirrored(triangle, forward));
    pen.fill(mirrored(bar, forward));
}

// A filled disc with its sign cut out of it, as the zoom buttons' badges show it.
void signDisc(const Pen &pen, bool plus)
{
    pen.fill(circle({10, 10}, 9));
    // The sign must come after the disc, or there would be nothing to clear. With its round caps
    // it spans 4.2 to 15.8, inside the disc's 1 to 19.
    pen.cutLine(polyline({{5.5, 10}, {14.5, 10}}), 2.6);
    if (plus)
        pen.cutLine(polyline({{10, 5.5}, {10, 14.5}}), 2.6);
}

void magnifier(const Pen &pen, bool plus)
{
    pen.line(circle({8.5, 8.5}, 5.5));
    // The lens edge lies at about 12.4 on the diagonal (8.5 + 5.5 × 0.707), so a handle starting
    // at 12.6 joins it.
    pen.line(polyline({{12.6, 12.6}, {17, 17}}), 2.2);
    pen.line(polyline({{6, 8.5}, {11, 8.5}}));
    if (plus)
        pen.line(polyline({{8.5, 6}, {8.5, 11}}));
}

using Drawing = std::function<void(const Pen &)>;

// Built on the first call and kept for the life of the process. A new entry is enough for `has`,
// `names` and `draw` to know a symbol; a name entered twice would keep only the later drawing.
const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table{
        {QStringLiteral("gearshape.fill"),
         [](const Pen &pen) {
             QPainterPath teeth;
             for (int i = 0; i < 8; ++i) {
                 QPainterPath tooth = roundedRect(QRectF(8.6, 1.8, 2.8, 4), 0.8);
                 QTransform turn;
                 // The calls apply to a point in reverse order: the grid's centre moves to the
                 // origin, the tooth turns, and the centre moves back. With i = 2 the top tooth
                 // turns by 90° and ends up on the right.
                 turn.translate(10, 10);
                 turn.rotate(45.0 * i);
                 turn.translate(-10, -10);
                 teeth.addPath(turn.map(tooth));
             }
             teeth.addEllipse(QPointF(10, 10), 6.4, 6.4);
             pen.fill(teeth.simplified());
             pen.cut(circle({10, 10}, 2.6));
         }},
        {QStringLiteral("exclamationmark.bubble"),
         [](const Pen &pen) {
             QPainterPath bubble = roundedRect(QRectF(2.5, 3, 15, 11), 3.5);
             bubble.addPath(polyline({{6, 13}, {5, 17.5}, {10, 13.5}}, true));
             pen.line(bubble.simplified());
             pen.line(polyline({{10, 5.8}, {10, 9.2}}), 1.9);
             pen.fill(circle({10, 11.6}, 1.05));
         }},
        {QStringLiteral("wand.and.rays"),
         [](const Pen &pen) {
             pen.line(polyline({{3.5, 16.5}, {12.5, 7.5}}), 2.2);
             // The rays stand around (14.5, 6.5). The lower left has none, because the wand's tip
             // ends there.
             for (const auto &[from, to] : std::initializer_list<std::pair<QPointF, QPointF>>{
                      {{14.5, 2.5}, {14.5, 4.5}},
                      {{14.5, 8.5}, {14.5, 10.5}},
                      {{10.5, 6.5}, {12.5, 6.5}},
                      {{16.5, 6.5}, {18.5, 6.5}},
                      {{11.8, 3.8}, {12.8, 4.8}},
                      {{16.2, 8.2}, {17.2, 9.2}},
                      {{17.2, 3.8}, {16.2, 4.8}}})
                 pen.line(polyline({from, to}), 1.3);
         }},
        {QStringLiteral("movieclapper.fill"),
         [](const Pen &pen) {
             pen.fill(roundedRect(QRectF(2.5, 8.5, 15, 9), 1.6));
             QPainterPath board = polyline({{2.2, 7.2}, {16.8, 3.4}, {17.4, 5.7}, {2.8, 9.5}}, true);
             pen.fill(board);
             for (double x : {5.5, 9.5, 13.5})
                 pen.cutLine(polyline({{x, 6.9 - (x - 2.5) * 0.26}, {x + 1.8, 4.3 - (x - 2.5) * 0.26 + 2.0}}), 1.1);
         }},
        {QStringLiteral("doc.badge.plus"),
         [](const Pen &pen) {
             pen.line(page(QRectF(3.5, 2.5, 10, 14), 3));
             pen.fill(circle({14.5, 14.5}, 4.6));
             // The badge covers the page's lower right corner, and the plus is cut last so that it
             // clears the page's outline under the badge as well.
             pen.cutLine(polyline({{12.3, 14.5}, {16.7, 14.5}}), 1.4);
             pen.cutLine(polyline({{14.5, 12.3}, {14.5, 16.7}}), 1.4);
         }},
        {QStringLiteral("folder"),
         [](const Pen &pen) {
             pen.line(polyline({{2.5, 5.5}, {2.5, 4.5}, {7.5, 4.5}, {9.5, 6.5}, {17.5, 6.5}, {17.5, 15.5}, {2.5, 15.5}}, true));
             pen.line(polyline({{2.5, 8.5}, {17.5, 8.5}}));
         }},
        {QStringLiteral("doc.on.doc"),
         [](const Pen &pen) {
             pen.line(roundedRect(QRectF(6.5, 6, 10, 12), 1.8));
             // Only the visible edges of the rear sheet are stroked, so nothing has to be cut away
             // where the front sheet lies over it.
             pen.line(polyline({{4, 14}, {3.5, 14}, {3.5, 2.5}, {12.5, 2.5}, {12.5, 3.5}}));
         }},
        {QStringLiteral("tray.and.arrow.down"),
         [](const Pen &pen) {
             pen.line(polyline({{2.5, 11.5}, {2.5, 17}, {17.5, 17}, {17.5, 11.5}}));
             pen.line(polyline({{2.5, 11.5}, {6.5, 11.5}, {7.5, 13.5}, {12.5, 13.5}, {13.5, 11.5}, {17.5, 11.5}}));
             pen.line(polyline({{10, 2.5}, {10, 10}}));
             pen.line(polyline({{6.8, 7}, {10, 10.2}, {13.2, 7}}));
         }},
        {QStringLiteral("icloud.and.arrow.up"),
         [](const Pen &pen) {
             pen.line(cloud(), 1.4);
             pen.line(polyline({{10, 16}, {10, 10.5}}));
             pen.line(polyline({{8, 12.5}, {10, 10.5}, {12, 12.5}}));
         }},
        {QStringLiteral("checkmark.icloud.fill"),
         [](const Pen &pen) {
             pen.fill(cloud());
             pen.cutLine(polyline({{7.5, 12}, {9.5, 14}, {13, 10.5}}), 1.5);
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](const Pen &pen) {
             QPainterPath triangle = polyline({{10, 2.5}, {18.2, 17}, {1.8, 17}}, true);
             pen.fill(triangle);
             // Stroking the filled outline with round joins softens the corners and widens the
             // shape by 0.6 on each side.
             pen.line(triangle, 1.2);
             pen.cutLine(polyline({{10, 7.5}, {10, 11.8}}), 1.9);
             pen.cut(circle({10, 14.4}, 1.05));
         }},
        {QStringLiteral("clock"),
         [](const Pen &pen) {
             pen.line(circle({10, 10}, 7.5));
             pen.line(polyline({{10, 5.5}, {10, 10}, {13, 12}}));
         }},
        {QStringLiteral("arrow.uturn.backward.circle"), [](const Pen &pen) { uturn(pen, false); }},
        {QStringLiteral("arrow.uturn.forward.circle"), [](const Pen &pen) { uturn(pen, true); }},
        {QStringLiteral("backward.frame.fill"), [](const Pen &pen) { frameStep(pen, false); }},
        {QStringLiteral("forward.frame.fill"), [](const Pen &pen) { frameStep(pen, true); }},
        {QStringLiteral("gobackward"),
         [](const Pen &pen) {
             QPainterPath arc;
             // Angles count anticlockwise from three o'clock, so −330 sweeps clockwise from 120°
             // and stops at 150°. The gap of 30° at the upper left is where the arrowhead goes.
             // Moving to the arc's start first avoids a stray line from the origin.
             arc.arcMoveTo(QRectF(3, 3, 14, 14), 120);
             arc.arcTo(QRectF(3, 3, 14, 14), 120, -330);
             pen.line(arc);
             pen.fill(polyline({{3.2, 2.8}, {8.6, 3.9}, {4.4, 8.2}}, true));
         }},
        {QStringLiteral("scissors"),
         [](const Pen &pen) {
             pen.line(circle({5.5, 14.5}, 2.6));
             pen.line(circle({14.5, 14.5}, 2.6));
             pen.line(polyline({{7.3, 12.6}, {14.5, 2.5}}));
             pen.line(polyline({{12.7, 12.6}, {5.5, 2.5}}));
         }},
        {QStringLiteral("arrow.right.doc.on.clipboard"),
         [](const Pen &pen) {
             pen.line(roundedRect(QRectF(4, 3.5, 12, 14.5), 1.8));
             pen.fill(roundedRect(QRectF(7, 2, 6, 3), 1));
             pen.line(polyline({{6.5, 11}, {13, 11}}));
             pen.line(polyline({{10.5, 8.5}, {13, 11}, {10.5, 13.5}}));
         }},
        {QStringLiteral("minus.magnifyingglass"), [](const Pen &pen) { magnifier(pen, false); }},
        {QStringLiteral("plus.magnifyingglass"), [](const Pen &pen) { magnifier(pen, true); }},
        {QStringLiteral("minus.circle.fill"), [](const Pen &pen) { signDisc(pen, false); }},
        {QStringLiteral("plus.circle.fill"), [](const Pen &pen) { signDisc(pen, true); }},
        {QStringLiteral("mic.circle"),
         [](const Pen &pen) {
             pen.line(circle({10, 10}, 8.2));
             pen.fill(roundedRect(QRectF(8, 4.8, 4, 7), 2));
             QPainterPath cup;
             cup.moveTo(6.2, 9.5);
             // The curve does not reach its control points: its lowest point is at y ≈ 13.0, not
             // 14.2, so a stem starting at 13.2 meets it.
             cup.cubicTo(6.2, 14.2, 13.8, 14.2, 13.8, 9.5);
             pen.line(cup, 1.3);
             pen.line(polyline({{10, 13.2}, {10, 15.2}}), 1.3);
         }},
        {QStringLiteral("play.fill"),
         [](const Pen &pen) {
             QPainterPath triangle = polyline({{5.5, 3.5}, {16.5, 10}, {5.5, 16.5}}, true);
             pen.fill(triangle);
             pen.line(triangle, 1.2);
         }},
        {QStringLiteral("pause.fill"),
         [](const Pen &pen) {
             pen.fill(roundedRect(QRectF(4.5, 3.5, 4, 13), 1));
             pen.fill(roundedRect(QRectF(11.5, 3.5, 4, 13), 1));
         }},
        {QStringLiteral("stop.fill"), [](const Pen &pen) { pen.fill(roundedRect(QRectF(4, 4, 12, 12), 2)); }},
        {QStringLiteral("music.note"),
         [](const Pen &pen) {
             // A tilted oval head, its stem on the right and one flag curling down from the top.
             QPainterPath head;
             // The oval is built around the origin so that the turn below tilts it about its own
             // centre before it is moved into place.
             head.addEllipse(QPointF(0, 0), 4.1, 3.1);
             QTransform tilt;
             tilt.translate(7.6, 15.2);
             tilt.rotate(-22);
             QPainterPath note = tilt.map(head);
             note.addRect(QRectF(10, 2, 2.2, 13));
             QPainterPath flag;
             flag.moveTo(10, 2);
             flag.cubicTo(12.6, 2.2, 17.6, 4.6, 16.2, 10.4);
             flag.cubicTo(15.4, 8.2, 13.6, 7.2, 12.2, 7.1);
             flag.lineTo(10, 7.1);
             flag.closeSubpath();
             note.addPath(flag);
             pen.fill(note.simplified());
         }},
    };
    return table;
}

} // namespace

bool has(const QString &name)
{
    return drawings().contains(name);
}

QStringList names()
{
    QStringList all = drawings().keys();
    // A hash gives its keys in no fixed order; sorting makes the list repeatable.
    all.sort();
    return all;
}

// An unknown name or an empty box answers false and paints nothing. Otherwise the symbol fills the
// largest square centred in the box: one of 30 × 20 at the origin gives side 20, starting at x =
// 5.
bool draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &color)
{
    const auto found = drawings().constFind(name);
    if (found == drawings().constEnd() || box.isEmpty())
        return false;
    // Drawn into a layer of its own, so the cut-outs clear the symbol only, never what lies under it.
    const double side = std::min(box.width(), box.height());
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: side 20 at ratio 2 gives 40 × 40. Rounding up keeps a
    // fractional last row, as 13 × 1.5 = 19.5 becomes 20. The format needs an alpha channel for
    // the cut-outs.
    QImage layer(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    // A new image holds undefined pixels, so it must be cleared before anything is drawn.
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the layer is used as a source below.
        QPainter symbol(&layer);
        symbol.setRenderHint(QPainter::Antialiasing);
        // The image's pixel ratio already covers the device scale, so only grid units to box units
        // remain: side 30 gives 1.5, and a 1.6 stroke becomes 2.4.
        symbol.scale(side / grid, side / grid);
        (*found)(Pen{symbol, color});
    }
    QRectF target(0, 0, side, side);
    target.moveCenter(box.center());
    // The caller's transform and opacity apply here, to the finished symbol as a whole.
    painter.drawImage(target, layer);
    return true;
}

} // namespace quorvel::ChromeSymbol
