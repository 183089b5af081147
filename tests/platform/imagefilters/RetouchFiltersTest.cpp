/*
 * Runs built-in filters on small synthetic pictures and compares chosen pixels with values worked
 * out by hand, then checks that striped drawing gives the same result on many threads as on one.
 * Nearly every filter goes through one helper that looks it up, sets its inputs and unwraps the
 * output. The last test switches a process-wide thread setting around each run and puts it back
 * before comparing.
 */
#include "platform/imagefilters/CIFilter.h"
#include "platform/imagefilters/RowStripes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quorvel;

namespace {

CIImage retouchSolid(double r, double g, double b, double a = 1, QRectF rect = QRectF(0, 0, 8, 8))
{
    return CIImage::color(r, g, b, a).cropped(rect);
}

// Failures are recorded here but do not stop the calling test, since an ASSERT cannot be used in a
// function that returns a value. The caller then receives an empty image.
CIImage retouchOutput(const QString &name, std::initializer_list<std::pair<QString, CIFilterValue>> inputs)
{
    auto filter = CIFilter::named(name);
    EXPECT_TRUE(filter) << name.toStdString();
    // EXPECT lets execution go on, so this return keeps the empty optional from being dereferenced
    // below.
    if (!filter)
        return {};
    for (const auto &[key, value] : inputs)
        filter->setValue(key, value);
    const auto out = filter->outputImage();
    EXPECT_TRUE(out) << name.toStdString();
    return out.value_or(CIImage());
}

} // namespace

TEST(RetouchFilters, PointOperationsOnKnownColours)
{
    const CIImage source = retouchSolid(0.2, 0.5, 0.8);
    const CIImage backdrop = retouchSolid(0.6, 0.4, 0.1);
    // All outputs are computed while this array is built, before the loop starts. Worked values:
    // multiply red is 0.2 × 0.6 = 0.12; subtract green is 0.4 - 0.5, held at 0; dissolve red is
    // 0.75 × 0.2 + 0.25 × 0.6 = 0.3; exposure takes blue to 1.6, held at 1.
    struct Case {
        const char *name;
        CIImage out;
        CIPixel expected;
    } cases[] = {
        {"multiply", retouchOutput("CIMultiplyBlendMode", {{kCIInputImageKey, source}, {kCIInputBackgroundImageKey, backdrop}}), {0.12f, 0.2f, 0.08f, 1}},
        {"subtract: background less input, not below 0", retouchOutput("CISubtractBlendMode", {{kCIInputImageKey, source}, {kCIInputBackgroundImageKey, backdrop}}), {0.4f, 0, 0, 1}},
        {"difference", retouchOutput("CIDifferenceBlendMode", {{kCIInputImageKey, source}, {kCIInputBackgroundImageKey, backdrop}}), {0.4f, 0.1f, 0.7f, 1}},
        {"dissolve a quarter", retouchOutput("CIDissolveTransition", {{kCIInputImageKey, source}, {kCIInputTargetImageKey, backdrop}, {kCIInputTimeKey, 0.25}}), {0.3f, 0.475f, 0.625f, 1}},
        {"invert", retouchOutput("CIColorInvert", {{kCIInputImageKey, source}}), {0.8f, 0.5f, 0.2f, 1}},
        {"exposure +1 doubles, held at alpha", retouchOutput("CIExposureAdjust", {{kCIInputImageKey, source}, {QStringLiteral("inputEV"), 1.0}}), {0.4f, 1, 1, 1}},
        {"multiply onto a transparent backdrop keeps the source",
         retouchOutput("CIMultiplyBlendMode", {{kCIInputImageKey, source}, {kCIInputBackgroundImageKey, retouchSolid(0, 0, 0, 0)}}), {0.2f, 0.5f, 0.8f, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.out.extent(), QRect(0, 0, 8, 8));
        // Both inputs are one flat colour, so a single pixel away from the border stands for the
        // whole picture.
        const CIPixel p = c.out.pixel(3, 3);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1e-5f) << i;
    }
}

TEST(RetouchFilters, ClampSpreadsTheEdgesAndMinimumShrinksLightAreas)
{
    std::vector<float> pixels(4 * 4 * 4, 0.0f);
    for (int i = 0; i < 16; ++i) {
        // The column alone sets the brightness: i = 5 is column 1 of row 1 and gets 1/3, so each
        // row runs 0, 1/3, 2/3, 1.
        const float v = float(i % 4) / 3.0f; // brighter to the right
        pixels[size_t(i) * 4 + 0] = pixels[size_t(i) * 4 + 1] = pixels[size_t(i) * 4 + 2] = v;
        pixels[size_t(i) * 4 + 3] = 1;
    }
    const CIImage ramp = CIImage::fromPixels(QRect(0, 0, 4, 4), pixels);
    const CIImage spread = retouchOutput("CIAffineClamp", {{kCIInputImageKey, ramp}});
    ASSERT_TRUE(spread.isInfinite());
    // Coordinates outside the ramp take the nearest edge pixel: x = -50 reads column 0, which is
    // 0, and x = 90 reads column 3, which is 1.
    EXPECT_FLOAT_EQ(spread.pixel(-50, 2)[0], 0);
    EXPECT_FLOAT_EQ(spread.pixel(90, -7)[0], 1);

    // A white square of 5 × 5 in black loses a pixel on each side at radius 1.
    const CIImage black = retouchSolid(0, 0, 0, 1, QRectF(0, 0, 9, 9));
    // White covers 2 to 6 on both axes, which leaves a black border two pixels wide inside the 9 ×
    // 9 picture.
    const CIImage white = retouchSolid(1, 1, 1, 1, QRectF(2, 2, 5, 5));
    auto square = CIFilter::named(QStringLiteral("CISourceOverCompositing"));
    square->setValue(kCIInputImageKey, white);
    square->setValue(kCIInputBackgroundImageKey, black);
    const CIImage eroded = retouchOutput("CIMorphologyMinimum", {{kCIInputImageKey, *square->outputImage()}, {kCIInputRadiusKey, 1.0}});
    EXPECT_FLOAT_EQ(eroded.pixel(4, 4)[0], 1);
    // (3, 3) is the corner of what survives: its neighbours from 2 to 4 are all white. (2, 4) and
    // (6, 6) lie on the rim of the old square and touch black, so the minimum turns them black.
    EXPECT_FLOAT_EQ(eroded.pixel(3, 3)[0], 1);
    EXPECT_FLOAT_EQ(eroded.pixel(2, 4)[0], 0);
    EXPECT_FLOAT_EQ(eroded.pixel(6, 6)[0], 0);
}

TEST(RetouchFilters, NoiseReductionSmoothsSmallChangesAndKeepsEdges)
{
    // A left half at 0.5 with faint noise of ±0.01 and a right half at 0.9.
    const int w = 40, h = 20;
    std::vector<float> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float *p = pixels.data() + (size_t(y) * w + x) * 4;
            // The noise is a checkerboard: 0.51 where x + y is odd and 0.49 where it is even.
            const float v = x < 20 ? 0.5f + (((x + y) % 2) ? 0.01f : -0.01f) : 0.9f;
            p[0] = p[1] = p[2] = v;
            p[3] = 1;
        }
    }
    const CIImage noisy = CIImage::fromPixels(QRect(0, 0, w, h), pixels);
    // The noise level of 0.05 sits between the 0.02 swing from pixel to pixel and the jump of
    // about 0.4 at x = 20, so the two can be told apart.
    const CIImage out = retouchOutput("CINoiseReduction", {{kCIInputImageKey, noisy},
                                                           {QStringLiteral("inputNoiseLevel"), 0.05},
                                                           {kCIInputSharpnessKey, 0.5}});
    // The input here is 0.49, off by 0.01; less than 0.004 may remain.
    EXPECT_LT(std::abs(out.pixel(8, 10)[0] - 0.5f), 0.004f);   // the noise is mostly gone
    // The input at x = 21 is exactly 0.9, so only an overshoot from sharpening can pass this.
    EXPECT_GT(out.pixel(21, 10)[0], 0.9f);                      // the bright side of the edge gets brighter
    EXPECT_LT(out.pixel(18, 10)[0], 0.5f);                      // and the dark side darker
}

// A 1080p picture of noise through the filters, keys and retouching steps the compositor uses,
// drawn by every core in stripes and by one thread alone: the same floats, bit for bit.
TEST(FilterStripes, EveryCoreGivesTheSameBitsAsOneThread)
{
    const CIImage picture = retouchOutput(QStringLiteral("CIRandomGenerator"), {}).cropped(QRectF(0, 0, 1920, 1080));
    const CIImage mask = retouchOutput(QStringLiteral("CIRadialGradient"), {}).cropped(QRectF(0, 0, 1920, 1080));
    QByteArray cube;
    // Red runs fastest, then green, then blue. Entry k = 27 gives red 3/3, green 2/3, blue 1/3
    // and, as 27 divides by 3, alpha 0.25. The 64 entries of four floats make 1024 bytes, matching
    // the cube dimension of 4 passed below.
    for (int k = 0; k < 4 * 4 * 4; ++k)
        for (const float value : {float(k % 4) / 3, float(k / 4 % 4) / 3, float(k / 16) / 3, k % 3 ? 1.0f : 0.25f})
            cube.append(reinterpret_cast<const char *>(&value), sizeof value);
    const struct {
        const char *name;
        std::initializer_list<std::pair<QString, CIFilterValue>> inputs;
    } cases[] = {
        {"CIGaussianBlur", {{kCIInputImageKey, picture}, {kCIInputRadiusKey, 6.0}}},
        {"CIColorControls", {{kCIInputImageKey, picture}, {QStringLiteral("inputSaturation"), 1.4}}},
        {"CIColorCubeWithColorSpace", // a key
         {{kCIInputImageKey, picture}, {QStringLiteral("inputCubeDimension"), 4.0}, {QStringLiteral("inputCubeData"), cube}}},
        {"CIBlendWithMask", {{kCIInputImageKey, picture}, {kCIInputMaskImageKey, mask}}},
        {"CINoiseReduction", {{kCIInputImageKey, picture}}},
        {"CIVignette", {{kCIInputImageKey, picture}, {kCIInputIntensityKey, 1.0}, {kCIInputRadiusKey, 900.0}}},
        {"CIMultiplyBlendMode", {{kCIInputImageKey, picture}, {kCIInputBackgroundImageKey, mask}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlives this call, so it must be set before each run. The helper never ends
        // the test, so the reset to 0, meaning every core, is always reached, even when a filter
        // fails.
        imagefilters::setRowStripeHands(1);
        const CIImage alone = retouchOutput(QString::fromLatin1(c.name), c.inputs);
        imagefilters::setRowStripeHands(0);
        const CIImage striped = retouchOutput(QString::fromLatin1(c.name), c.inputs);
        // An unbounded image has no usable width and height, so this has to hold before the sizes
        // below mean anything.
        ASSERT_FALSE(alone.isInfinite());
        // The byte count below comes from one image only; equal extents make it valid for the
        // other buffer too.
        ASSERT_EQ(alone.extent(), striped.extent());
        // Guards against an empty or tiny output, for which the comparison would pass without
        // proving anything.
        ASSERT_GT(alone.extent().width() * alone.extent().height(), 1920 * 1000);
        // Comparing bytes is stricter than comparing floats, as 0 and -0 would differ here. The
        // cast to size_t comes first so that the whole product is worked out in the wider type.
        EXPECT_EQ(std::memcmp(alone.data(), striped.data(), size_t(alone.extent().width()) * alone.extent().height() * 4 * sizeof(float)),
                  0);
    }
}
