/*
 * Renders widgets with a plate beneath them into transparent images and judges the result by
 * single pixels. Only children are drawn, without the window background, so alpha shows exactly
 * what the plate and its content painted.
 */
#include "shared/ui-kit/ContinuousPlate.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

// A label on a plate, drawn 20 times larger: the plate fills under the text up to its continuous
// corner, and the band a circular corner of the same radius would cover stays clear.
TEST(ContinuousPlateTest, ALabelOnAPlateShowsTheFillUnderItsTextAndContinuousCorners)
{
    QLabel label(QStringLiteral("Queued"));
    label.setStyleSheet(QStringLiteral("background: transparent; color: white; padding: 12px 16px;"));
    ContinuousPlate *plate = ContinuousPlate::under(&label, QColor(142, 142, 147, 200), 8);
    EXPECT_EQ(plate->parent(), &label) << "the label owns its plate";
    label.resize(160, 44);
    const int scale = 20;
    QImage image(label.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        label.render(&painter, QPoint(), QRegion(label.rect()), QWidget::DrawChildren);
    }
    // The radius is 160 image pixels, so the two samples lie in column 139, at rows 12 and 2. A
    // circular arc there would begin near row 1.4 and cover both.
    const double r = 8.0 * scale;
    EXPECT_NEAR(qAlpha(image.pixel(int(0.87 * r), int(0.08 * r))), 200, 3) << "inside the corner the plate is filled";
    EXPECT_LT(qAlpha(image.pixel(int(0.87 * r), int(0.015 * r))), 30) << "the continuous corner leaves the band clear";
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "outside the corner nothing is drawn";
    int brightest = 0;
    for (int x = 16 * scale; x < 60 * scale; x += 3)
        brightest = std::max(brightest, qGray(image.pixel(x, 22 * scale)));
    // The plate's own grey is about 142, and white text seen through it would reach only about
    // 167, so passing 200 needs text painted on top.
    EXPECT_GT(brightest, 200) << "the label's white text is drawn over the plate";
}

TEST(ContinuousPlateTest, AnOutlinedPlateDrawsItsLineInsideTheEdgeOverTheFill)
{
    QWidget box;
    box.resize(120, 60);
    ContinuousPlate::under(&box, QColor(0, 0, 0, 255), 8, QColor(255, 255, 255, 255));
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        box.render(&painter, QPoint(), QRegion(box.rect()), QWidget::DrawChildren);
    }
    // A line centred on the edge would cover only half of row 0 and give about 127 over the black
    // fill.
    EXPECT_GT(qGray(image.pixel(60, 0)), 200) << "the line runs along the top edge, inside it";
    EXPECT_GT(qGray(image.pixel(0, 30)), 200) << "and along the left edge";
    EXPECT_LT(qGray(image.pixel(60, 30)), 20) << "the fill inside";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner's outside is clear";
}
