// Views whose rounded rectangles have continuous corners, rendered offscreen at a high scale and read
// where the two corner shapes differ most: just inside the edge, a little less than one radius from
// the corner, a circular arc of the same radius already fills while the continuous corner is still
// easing away from the edge.

#include "Quorvel/editor/ui/chat-view/RoundedFillSurface.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The top-left corner square (two radii a side) of the view, drawn `scale` times larger.
QImage cornerOf(QWidget &view, double radius, int scale)
{
    const int side = int(std::ceil(2 * radius));
    QImage image(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    view.render(&painter, QPoint(), QRegion(0, 0, side, side), QWidget::DrawChildren);
    return image;
}

// The same corner square of a plain circular rounded rectangle over the view's whole size.
QImage circularCorner(QSize size, double radius, int scale)
{
    const int side = int(std::ceil(2 * radius));
    QImage image(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.fillPath(path, Qt::white);
    return image;
}

struct CornerCase {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    QSize size;
    double radius;
};

} // namespace

TEST(ContinuousCornerViewsTest, NearTheCornerTheViewLeavesClearWhatACircularArcWouldFill)
{
    const CornerCase cases[] = {
        {"inspector card", [] { return std::make_unique<InspectorCardSurface>(); }, QSize(280, 120),
         InspectorCardSurface::cornerRadius},
        {"chat bubble", [] { return std::make_unique<RoundedFillSurface>(QColor::fromRgbF(0, 0.48f, 1, 0.8f), 18); },
         QSize(300, 64), 18},
        {"new-thread button", [] { return std::make_unique<ChatThreadNewButton>(); }, QSize(24, 24), 6},
        {"chat column chevron", [] { return std::make_unique<ChatColumnToggleChevron>(true, [] {}); }, QSize(14, 22),
         4},
    };
    for (const CornerCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> view = c.make();
        view->resize(c.size);
        ASSERT_EQ(view->size(), c.size);
        // About 160 device pixels to the radius, so the band between the shapes is over two pixels deep.
        const int scale = int(std::ceil(160 / c.radius));
        const QImage drawn = cornerOf(*view, c.radius, scale);
        const QImage circular = circularCorner(c.size, c.radius, scale);
        const double r = c.radius * scale;
        const int x = int(0.87 * r);
        const int band = int(0.015 * r);  // between the circle (0.0085 r deep there) and the ease (0.023 r)
        const int inside = int(0.08 * r); // well inside both shapes
        const int fill = qAlpha(drawn.pixel(x, inside));
        ASSERT_GT(fill, 20) << "the view paints its surface inside the corner";
        EXPECT_GT(qAlpha(circular.pixel(x, band)), 240) << "a circular arc of this radius covers the pixel";
        EXPECT_LT(qAlpha(drawn.pixel(x, band)), fill / 6) << "the continuous corner leaves it clear";
        // Along the diagonal the two shapes are the same arc: both fill just inside it.
        const int d = int(r * (1 - std::sqrt(0.5)) + 0.02 * r);
        EXPECT_GT(qAlpha(drawn.pixel(d, d)), fill * 5 / 6);
        EXPECT_GT(qAlpha(circular.pixel(d, d)), 240);
    }
}

} // namespace quorvel
