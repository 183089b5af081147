/*
 * Checks the float image type and the named-filter registry behind CIFilter.h. The image tests
 * convert a QImage to premultiplied floats and back, then crop, move and stretch pictures and read
 * single pixels or extents. The registry tests look filters up by name, set their inputs by key
 * and ask for an output, which comes back as an optional. The registry is one object shared by the
 * whole process, so a test that alters it also restores it.
 */
#include "platform/imagefilters/CIFilter.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(CIImage, AQImageComesInWithYUpAndGoesOutAsItCame)
{
    QImage image(4, 3, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(255, 0, 0));         // top left
    image.setPixelColor(3, 2, QColor(0, 0, 255, 128));    // bottom right, half transparent
    const CIImage converted = CIImage::fromQImage(image);
    EXPECT_EQ(converted.extent(), QRect(0, 0, 4, 3));
    // Row 0 of the 3-row QImage lands at y = 3 - 1 - 0 = 2, and row 2 lands at y = 0.
    EXPECT_FLOAT_EQ(converted.pixel(0, 2)[0], 1);          // the top row is the highest y
    EXPECT_NEAR(converted.pixel(3, 0)[2], 128 / 255.0f, 1e-6f); // premultiplied blue
    EXPECT_NEAR(converted.pixel(3, 0)[3], 128 / 255.0f, 1e-6f);
    const QImage back = converted.toQImage();
    EXPECT_EQ(back.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(back.pixelColor(3, 2).alpha(), 128);
    // Dividing the colour by alpha again can lose a little in 8-bit rounding, hence the slack of
    // 2.
    EXPECT_NEAR(back.pixelColor(3, 2).blue(), 255, 2);
}

TEST(CIImage, CropsAndMovesStayOnWholePixels)
{
    // A plain colour has no bounds of its own, so each crop below alone decides the extent.
    const CIImage red = CIImage::color(1, 0, 0, 1);
    const struct {
        const char *name;
        QRectF rect;
        QRect extent;
    } cases[] = {{"whole", {0, 0, 64, 36}, {0, 0, 64, 36}},
                 {"fractions round to the nearest edge", {0.4, 10.6, 20.2, 5.1}, {0, 11, 21, 5}},
                 {"less than half a pixel is nothing", {0, 0, 0.4, 36}, {0, 0, 0, 0}},
                 {"negative origin", {-10, -5, 20, 10}, {-10, -5, 20, 10}}};
    // Edges are rounded, not sizes: 10.6 becomes 11 and 10.6 + 5.1 = 15.7 becomes 16, giving
    // height 5, while 0.4 + 20.2 = 20.6 becomes 21, giving width 21. When one side rounds to
    // nothing, the whole extent becomes empty, so a height of 36 is reported as 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CIImage cropped = red.cropped(c.rect);
        EXPECT_EQ(cropped.extent().x(), c.extent.x());
        EXPECT_EQ(cropped.extent().y(), c.extent.y());
        EXPECT_EQ(cropped.extent().width(), c.extent.width());
        EXPECT_EQ(cropped.extent().height(), c.extent.height());
    }
    const CIImage patch = red.cropped(QRectF(0, 0, 8, 8));
    const CIImage moved = patch.translated(5, -3);
    EXPECT_EQ(moved.extent(), QRect(5, -3, 8, 8));
    EXPECT_EQ(moved.data(), patch.data()); // a whole-pixel move keeps the pixels
    // A crop intersects and never enlarges; one that already holds the whole picture gives back
    // the same image.
    EXPECT_TRUE(patch.cropped(QRectF(-5, -5, 100, 100)).isSameImage(patch));
}

TEST(CIImage, AStretchedImageKeepsFullColourToItsEdges)
{
    std::vector<float> one{0.25f, 0.5f, 0.75f, 1};
    const CIImage pixel = CIImage::fromPixels(QRect(0, 0, 1, 1), one);
    QTransform stretch;
    stretch.scale(64, 36);
    const CIImage field = pixel.transformed(stretch);
    EXPECT_EQ(field.extent(), QRect(0, 0, 64, 36));
    // The corners matter most: sampling that mixed in the transparent surroundings would darken
    // (0, 0) and (63, 35) but not the middle.
    for (const QPoint at : {QPoint(0, 0), QPoint(63, 35), QPoint(32, 18)})
        EXPECT_EQ(field.pixel(at.x(), at.y()), (CIPixel{0.25f, 0.5f, 0.75f, 1}));
    // x = 64 is one past the last column; reading there is allowed and gives transparent.
    EXPECT_EQ(field.pixel(64, 0)[3], 0);
}

TEST(CIFilterRegistry, AFilterTakenOutIsUnavailableUntilItIsPutBack)
{
    CIFilterRegistry &registry = CIFilterRegistry::shared();
    EXPECT_FALSE(CIFilter::named(QStringLiteral("CINoSuchFilter")).has_value());
    std::optional<CIFilterKernel> blur = registry.takeFilter(QStringLiteral("CIGaussianBlur"));
    // Only this check can end the test early before the kernel is put back, and then there is none
    // to restore. The checks up to registerFilter merely record a failure, so later tests still
    // find the blur.
    ASSERT_TRUE(blur.has_value());
    EXPECT_FALSE(CIFilter::named(QStringLiteral("CIGaussianBlur")).has_value());
    EXPECT_FALSE(registry.filterNames().contains(QStringLiteral("CIGaussianBlur")));
    registry.registerFilter(QStringLiteral("CIGaussianBlur"), *blur);
    std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CIGaussianBlur"));
    ASSERT_TRUE(filter.has_value());
    // Without its input image a filter gives no output.
    EXPECT_FALSE(filter->outputImage().has_value());
    filter->setValue(kCIInputImageKey, CIImage::color(0, 1, 0, 1).cropped(QRectF(0, 0, 40, 20)));
    filter->setValue(kCIInputRadiusKey, 4.0);
    const std::optional<CIImage> blurred = filter->outputImage();
    ASSERT_TRUE(blurred.has_value());
    // The blur spreads beyond the picture and fades there, as the platform's does.
    EXPECT_TRUE(blurred->extent().contains(QRect(0, 0, 40, 20)));
    EXPECT_GT(blurred->extent().width(), 40);
    EXPECT_NEAR(blurred->pixel(20, 10)[1], 1, 0.005);
    // At the left edge part of the blur's reach falls on transparent ground, which pulls alpha
    // well below 1.
    EXPECT_LT(blurred->pixel(0, 10)[3], 0.8f);
}

TEST(CIFilterRegistry, OtherPartsOfTheEditorAddTheirOwnFilters)
{
    // The kernel returns its input unchanged, whatever the name says; what is tested is the path
    // from registration through lookup to output.
    CIFilterRegistry::shared().registerFilter(QStringLiteral("QuorvelTestInvert"), [](const CIFilterInputs &inputs) {
        return inputs.image(kCIInputImageKey);
    });
    std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("QuorvelTestInvert"));
    ASSERT_TRUE(filter.has_value());
    filter->setValue(kCIInputImageKey, CIImage::color(1, 1, 1, 1).cropped(QRectF(0, 0, 2, 2)));
    EXPECT_TRUE(filter->outputImage().has_value());
    CIFilterRegistry::shared().takeFilter(QStringLiteral("QuorvelTestInvert"));
}
