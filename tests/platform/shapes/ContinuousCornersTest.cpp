/*
 * Checks the path from continuousRoundedRect by sampling its outline and by asking which points it
 * contains. outline supplies the samples, and depthInCircularCorner measures them against an
 * ordinary circular corner, which serves as the reference. The first three tests share the shapes
 * table, whose entries have room for the full corner span. The later ones cover radii that must be
 * clamped, a zero radius and an empty or swapped rectangle. Most tolerances scale with the radius,
 * so one bound suits small and large corners.
 */
#include "platform/shapes/ContinuousCorners.h"


#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorvel;

namespace {

// Samples at i / samples of the path's length, from 0 up to but not including 1, so the end of the
// closed outline does not repeat its start.
std::vector<QPointF> outline(const QPainterPath &path, int samples = 8000)
{
    std::vector<QPointF> points;
    for (int i = 0; i < samples; ++i)
        points.push_back(path.pointAtPercent(double(i) / samples));
    return points;
}

// How far `p` lies inside the circular rounded rectangle's top-left corner (negative: outside).
double depthInCircularCorner(const QRectF &rect, double radius, QPointF p)
{
    const QPointF centre = rect.topLeft() + QPointF(radius, radius);
    // Beyond the centre on either axis there is no arc, so the depth is the distance to the nearer
    // of the left and top edges.
    if (p.x() >= centre.x() || p.y() >= centre.y())
        return std::min(p.x() - rect.left(), p.y() - rect.top());
    // With the rectangle at the origin and radius 16 the centre is (16, 16): the corner point (0,
    // 0) gives 16 - 22.63 = -6.63, outside, and (4.686, 4.686) on the arc gives about 0.
    return radius - std::hypot(p.x() - centre.x(), p.y() - centre.y());
}

struct Shape {
    const char *name;
    QRectF rect;
    double radius;
};

// In each shape 1.528665 times the radius fits in half the short side, so no span is clamped: the
// chat bubble needs 27.52 of 32 and the tall panel 36.69 of 45. A new entry must keep to this or
// the span check below fails.
const Shape shapes[] = {
    {"canvas card", QRectF(0, 0, 640, 360), 16},
    {"chat bubble", QRectF(10.5, 20, 420, 64), 18},
    {"small tile", QRectF(-4, 3, 24, 24), 6},
    {"tall panel", QRectF(0, 0, 90, 400), 24},
};

} // namespace

TEST(ContinuousCornersTest, TheOutlineFillsTheRectangleAndKeepsItsEdgesStraightUpToTheCornerSpan)
{
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QPainterPath path = continuousRoundedRect(shape.rect, shape.radius);
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), shape.rect.left(), 1e-6);
        EXPECT_NEAR(bounds.top(), shape.rect.top(), 1e-6);
        EXPECT_NEAR(bounds.right(), shape.rect.right(), 1e-6);
        EXPECT_NEAR(bounds.bottom(), shape.rect.bottom(), 1e-6);

        const double span = continuousCornerSpan(shape.rect, shape.radius);
        EXPECT_NEAR(span, 1.528665 * shape.radius, 1e-9);
        const QRectF &r = shape.rect;
        // Counts samples on the top edge, so the edge checks cannot pass merely because no sample
        // came near it.
        int onTop = 0;
        for (const QPointF p : outline(path)) {
            if (std::abs(p.y() - r.top()) < 1e-9)
                ++onTop;
            const double fromCorner = std::min(p.x() - r.left(), r.right() - p.x());
            // The last 0.2 radius of the span is left out, as the outline nears the edge too
            // gradually there to be told from it. For radius 16 the span is 24.46, and samples
            // less than 21.26 from a side must lie below the top.
            if (p.y() < r.top() + shape.radius && fromCorner < span - 0.2 * shape.radius) {
                EXPECT_GT(p.y(), r.top() + 1e-6 * shape.radius) << "inside the corner span the outline leaves the edge";
            }
            if (p.y() < r.top() + shape.radius && p.x() > r.left() + span && p.x() < r.right() - span) {
                EXPECT_NEAR(p.y(), r.top(), 1e-9) << "between the corners the top edge stays on the rectangle";
            }
        }
        EXPECT_GT(onTop, 0);
        // The corner has already left the edge where a circular corner would still follow it.
        const QPainterPath probe = [&] {
            QPainterPath line;
            // A sliver 0.001 wide and, for radius 16, 0.064 tall, hanging from the top edge.
            // contains() on a path asks for the whole sliver, so a small gap beneath the edge is
            // enough to make it false.
            line.addRect(QRectF(r.left() + shape.radius, r.top(), 0.001, 0.004 * shape.radius));
            return line;
        }();
        EXPECT_FALSE(path.contains(probe)) << "at one radius from the corner the outline is below the edge";
    }
}

TEST(ContinuousCornersTest, TheCornerLiesWithinACircularCornerAndMeetsItAtTheDiagonal)
{
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QRectF &r = shape.rect;
        const double radius = shape.radius;
        double widest = 0;
        QPointF widestAt;
        // Starts above any real gap, so the diagonal check fails if no sample falls near the
        // diagonal.
        double diagonalGap = 1e9;
        // The denser sampling is needed for the diagonal band. On the canvas card 20000 samples
        // lie about 0.1 apart, which moves x - y by 0.14 per step across a band 0.32 wide; with
        // 8000 the step would be 0.35 and could jump over it.
        for (const QPointF p : outline(continuousRoundedRect(r, radius), 20000)) {
            // The reference knows just the top-left corner, so samples beyond two radii from it
            // are skipped.
            if (p.x() > r.left() + 2 * radius || p.y() > r.top() + 2 * radius)
                continue;
            const double depth = depthInCircularCorner(r, radius, p);
            EXPECT_GE(depth, -1e-3 * radius) << "the corner never reaches outside a circular one";
            if (depth > widest) {
                widest = depth;
                widestAt = p;
            }
            if (std::abs((p.x() - r.left()) - (p.y() - r.top())) < 0.01 * radius)
                diagonalGap = std::min(diagonalGap, std::abs(depth));
        }
        EXPECT_LT(diagonalGap, 0.002 * radius) << "on the diagonal both corners are the same arc";
        EXPECT_GT(widest, 0.01 * radius) << "near the tangent points the corner is tighter than a circular one";
        EXPECT_LT(widest, 0.02 * radius);
        // The larger of the two offsets is the distance along the edge the point is near. A
        // circular arc crosses the diagonal at 1 - 1/√2, or 0.293 radius, and touches the edge at
        // one radius, hence the bounds 0.3 and 1.
        const double fromCorner = std::max(widestAt.x() - r.left(), widestAt.y() - r.top());
        EXPECT_GT(fromCorner, 0.3 * radius) << "the widest gap lies between the diagonal and the tangent point";
        EXPECT_LT(fromCorner, radius);
    }
}

TEST(ContinuousCornersTest, TheShapeIsSymmetricAcrossBothMidlinesAndEachCornerAcrossItsDiagonal)
{
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QRectF &r = shape.rect;
        const QPainterPath path = continuousRoundedRect(r, shape.radius);
        const QPointF c = r.center();
        const QRectF corner(r.topLeft(), QSizeF(2 * shape.radius, 2 * shape.radius));
        int mismatches = 0;
        for (int i = 0; i <= 200; ++i)
            for (int j = 0; j <= 200; ++j) {
                // The small uneven shifts keep grid points off the edges and midlines, where
                // rounding would decide what is inside.
                const QPointF p(r.left() + r.width() * i / 200.0 + 0.013, r.top() + r.height() * j / 200.0 + 0.017);
                const bool inside = path.contains(p);
                mismatches += inside != path.contains(QPointF(2 * c.x() - p.x(), p.y())) ? 1 : 0;
                mismatches += inside != path.contains(QPointF(p.x(), 2 * c.y() - p.y())) ? 1 : 0;
                const QPointF q(corner.left() + corner.width() * i / 200.0 + 0.013,
                                corner.top() + corner.height() * j / 200.0 + 0.017);
                // Swaps the offsets from the corner: a point 3 right and 5 down is compared with
                // the one 5 right and 3 down.
                const QPointF transposed(corner.left() + (q.y() - corner.top()), corner.top() + (q.x() - corner.left()));
                mismatches += path.contains(q) != path.contains(transposed) ? 1 : 0;
            }
        // Out of 201 × 201 × 3 = 121203 comparisons.
        EXPECT_LE(mismatches, 8) << "only points within rounding of the outline may differ";
    }
}

TEST(ContinuousCornersTest, RadiiTooLargeForTheEaseClampSoAPillStaysACapsule)
{
    struct Case {
        const char *name;
        QRectF rect;
        double radius;
        double expectedSpan;
        bool capsule;
    };
    // The span is capped at half the short side. Height 26 allows 13, so radius 10 gets 13 instead
    // of 15.29; in the last case the height is twice the span, so the cap and the span coincide.
    const Case cases[] = {
        {"radius of half the height", QRectF(0, 0, 120, 26), 13, 13, true},
        {"radius beyond half the height", QRectF(0, 0, 120, 26), 400, 13, true},
        {"circle", QRectF(5, 5, 40, 40), 20, 20, true},
        {"ease partly fits", QRectF(0, 0, 120, 26), 10, 13, false},
        {"ease just fits", QRectF(0, 0, 120, 2 * 1.528665 * 8), 8, 1.528665 * 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = continuousRoundedRect(c.rect, c.radius);
        EXPECT_NEAR(continuousCornerSpan(c.rect, c.radius), c.expectedSpan, 1e-6);
        EXPECT_NEAR(path.boundingRect().width(), c.rect.width(), 1e-6);
        EXPECT_NEAR(path.boundingRect().height(), c.rect.height(), 1e-6);
        const double half = std::min(c.rect.width(), c.rect.height()) / 2;
        int differing = 0;
        for (const QPointF p : outline(path, 4000)) {
            const double off = std::abs(depthInCircularCorner(c.rect.translated(-c.rect.topLeft()), half,
                                                              p - c.rect.topLeft()));
            // Looks at the top-left quarter, where a capsule's end is an arc with a radius of half
            // the short side; 0.01 absorbs the curve's approximation.
            if (p.x() - c.rect.left() < half && p.y() - c.rect.top() < half && off > 0.01)
                ++differing;
        }
        if (c.capsule) {
            EXPECT_EQ(differing, 0) << "a pill-size radius draws the round ends of a capsule";
        } else {
            EXPECT_GT(differing, 0) << "a radius below half the short side keeps some ease";
        }
        for (const QPointF p : outline(path, 4000))
            EXPECT_TRUE(c.rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(p));
    }
}

TEST(ContinuousCornersTest, NoRadiusGivesThePlainRectangleAndAnEmptyRectangleNothing)
{
    const QPainterPath square = continuousRoundedRect(QRectF(2, 3, 50, 40), 0);
    // A point 0.01 from both edges would fall outside any visibly rounded corner.
    EXPECT_TRUE(square.contains(QPointF(2.01, 3.01)));
    EXPECT_EQ(square.boundingRect(), QRectF(2, 3, 50, 40));
    EXPECT_TRUE(continuousRoundedRect(QRectF(0, 0, 0, 30), 8).isEmpty());
    EXPECT_EQ(continuousCornerSpan(QRectF(0, 0, 0, 30), 8), 0);
    // A rectangle given with its corners swapped is the same rectangle.
    EXPECT_EQ(continuousRoundedRect(QRectF(60, 40, -60, -40), 8).boundingRect(), QRectF(0, 0, 60, 40));
}
