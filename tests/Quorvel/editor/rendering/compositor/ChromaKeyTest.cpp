/*
 * Checks the chroma key from its parts up to whole frames. A colour text is parsed to RGB, colours
 * are compared in HSV, and the outcome is baked into a cube of 64 steps a side whose alpha decides
 * what stays. Cubes are cached under their parameters printed as text, so one test compares buffer
 * addresses and another keys from eight threads at once. The frame tests read alpha after
 * applyChromaKey, where 0 is keyed out and 1 is kept.
 */
#include "Quorvel/editor/rendering/compositor/ChromaKey.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"
#include "tests/shared/timeline-model/ColorTextCases.h"

#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The last test compares not-a-number settings with these default arguments, so they have to agree
// with the values the key itself falls back to.
ChromaKeyConfig keyConfig(const QString &color, double tolerance = 0.4, double softness = 0.1, double spill = 0.5)
{
    ChromaKeyConfig config;
    config.keyColor = color;
    config.tolerance = tolerance;
    config.softness = softness;
    config.spillSuppression = spill;
    return config;
}

} // namespace

// The key colour is the colour the table names, its opacity left aside; a text that is no colour
// keys the default green. Read from the keyed frame: that colour turns clear, its opposite stays.
TEST(ChromaKey, TheTableOfColourTextsKeysTheColourItNames)
{
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        const QColor colour = c.colour.value_or(QColor(0, 255, 0));
        const std::array<float, 3> parsed = ChromaKey::parseKeyColor(c.text);
        EXPECT_NEAR(parsed[0], colour.red() / 255.0f, 1e-6f);
        EXPECT_NEAR(parsed[1], colour.green() / 255.0f, 1e-6f);
        EXPECT_NEAR(parsed[2], colour.blue() / 255.0f, 1e-6f);
        const ChromaKeyConfig config = keyConfig(c.text, 0.2, 0.01, 0);
        const float r = colour.redF(), g = colour.greenF(), b = colour.blueF();
        EXPECT_LT(applyChromaKey(config, solidImage(4, 4, r, g, b)).pixel(1, 1)[3], 0.01f);
        // The opposite must differ clearly from the colour: green gives magenta. A mid grey in the
        // table would be its own opposite, and one frame cannot pass both checks.
        EXPECT_GT(applyChromaKey(config, solidImage(4, 4, 1 - r, 1 - g, 1 - b)).pixel(1, 1)[3], 0.99f);
    }
}

TEST(ChromaKey, HueDifferencesWrapAroundTheCircle)
{
    // Hue is a fraction of the circle. For (1, 0, 0.12) the red sector gives (0 - 0.12) / 6 =
    // -0.02, which has to wrap to 0.98; grey and black have no hue and report 0.
    const struct {
        const char *name;
        std::array<float, 3> rgb;
        std::array<float, 3> hsv;
    } cases[] = {
        {"red", {1, 0, 0}, {0, 1, 1}},       {"green", {0, 1, 0}, {1 / 3.0f, 1, 1}},
        {"blue", {0, 0, 1}, {2 / 3.0f, 1, 1}}, {"grey", {0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {"black", {0, 0, 0}, {0, 0, 0}},     {"magenta-red", {1, 0, 0.12f}, {1 - 0.02f, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hsv = ChromaKey::rgbToHSV(c.rgb[0], c.rgb[1], c.rgb[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hsv[size_t(i)], c.hsv[size_t(i)], 1e-5f);
    }
    // A key at hue 0.98 keys a cell at hue 0.02: they lie 0.04 apart, not 0.96.
    const CIImage reddish = solidImage(4, 4, 1, 0, 0.12f);
    const CIImage orange = solidImage(4, 4, 1, 0.12f, 0);
    const ChromaKeyConfig config = keyConfig(QStringLiteral("#FF001F"), 0.1, 0.01, 0);
    EXPECT_LT(applyChromaKey(config, orange).pixel(1, 1)[3], 0.01f);
    EXPECT_LT(applyChromaKey(config, reddish).pixel(1, 1)[3], 0.01f);
}

TEST(ChromaKey, ParameterSetsThatPrintAlikeShareOneCube)
{
    const std::array<float, 3> green{0, 1, 0};
    // Both 0.30001 and 0.30004 print as 0.3000, while 0.3001 below prints differently. Holding the
    // first array keeps its buffer allocated, so a matching address cannot be a freed one used
    // again.
    const QByteArray first = ChromaKey::chromaCubeData(green, 0.30001, 0.1, 0.5);
    const QByteArray second = ChromaKey::chromaCubeData(green, 0.30004, 0.1, 0.5);
    EXPECT_EQ(first.constData(), second.constData()); // one cached buffer
    EXPECT_EQ(first.size(), 64 * 64 * 64 * 4 * qsizetype(sizeof(float)));
    EXPECT_EQ(ChromaKey::cubeCacheKey(green, 0.30004, 0.1, 0.5),
              QStringLiteral("0.0000_1.0000_0.0000_0.3000_0.1000_0.5000"));
    EXPECT_NE(ChromaKey::chromaCubeData(green, 0.3001, 0.1, 0.5).constData(), first.constData());
}

TEST(ChromaKey, CubeEdgesFollowTheBand)
{
    const std::array<float, 3> green{0, 1, 0};
    // Red runs fastest, then green, then blue, with four floats to a cell and alpha last. Cell (0,
    // 63, 0) is number 63 * 64 = 4032, so its alpha is float 4032 * 4 + 3 = 16131.
    auto alphaAt = [](const QByteArray &cube, int r, int g, int b) {
        return reinterpret_cast<const float *>(cube.constData())[((b * 64 + g) * 64 + r) * 4 + 3];
    };
    // Tolerance 0: only the key's own cell is fully keyed; softness 0 acts as 0.001.
    const QByteArray hard = ChromaKey::chromaCubeData(green, 0, 0, 0);
    EXPECT_EQ(alphaAt(hard, 0, 63, 0), 0);
    EXPECT_EQ(alphaAt(hard, 1, 63, 0), 1);
    EXPECT_EQ(alphaAt(hard, 63, 0, 0), 1);
    EXPECT_EQ(hard, ChromaKey::chromaCubeData(green, 0, -2, 0));
    // Spill suppression 0 leaves partly keyed colours as they are, apart from premultiplying.
    const QByteArray soft = ChromaKey::chromaCubeData(green, 0.2, 0.3, 0);
    const float *cells = reinterpret_cast<const float *>(soft.constData());
    bool sawPartial = false;
    for (int cell = 0; cell < 64 * 64 * 64; ++cell) {
        const float *p = cells + cell * 4;
        // Only the soft edge is of interest here. The cube stores premultiplied colour, so red
        // step 32 at alpha 0.5 should read 32 / 63 * 0.5, about 0.254.
        if (p[3] > 0.05f && p[3] < 0.95f) {
            sawPartial = true;
            const int r = cell % 64, g = (cell / 64) % 64;
            EXPECT_NEAR(p[0], r / 63.0f * p[3], 1e-5f);
            EXPECT_NEAR(p[1], g / 63.0f * p[3], 1e-5f);
        }
    }
    // Without a partly keyed cell the loop above would have compared nothing and still passed.
    EXPECT_TRUE(sawPartial);
}

TEST(ChromaKey, AGreenScreenFrameFromFfmpegKeysToTransparency)
{
    ScratchDir scratch;
    // 1080p green screen with a red square in its middle, through a real H.264 round trip.
    const QImage frame = decodedFrame(scratch, QStringLiteral("greenscreen"),
                                      QStringLiteral("color=c=0x00FF00:s=1920x1080,drawbox=x=760:y=340:w=400:h=400:color=0xC02020:t=fill"));
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    const CIImage image = CIImage::fromQImage(frame);
    const CIImage keyed = applyChromaKey(keyConfig(QStringLiteral("#00FF00")), image);
    ASSERT_EQ(keyed.extent(), image.extent());
    const QImage out = keyed.toQImage();
    // The square covers x 760 to 1159 and y 340 to 739. Both sets of points keep well away from
    // its edges, where the encoder blends red into green.
    for (const QPoint at : {QPoint(10, 10), QPoint(1900, 1070), QPoint(300, 800), QPoint(1700, 200)})
        EXPECT_EQ(qAlpha(out.pixel(at)), 0) << at.x() << "," << at.y();
    for (const QPoint at : {QPoint(960, 540), QPoint(800, 400), QPoint(1100, 700)}) {
        const QRgb kept = out.pixel(at);
        EXPECT_EQ(qAlpha(kept), 255) << at.x() << "," << at.y();
        EXPECT_NEAR(qRed(kept), 0xC0, 4);
    }
}

TEST(ChromaKey, ConcurrentKeysShareTheCacheSafely)
{
    const CIImage frame = patternImage(32, 18);
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates and each thread writes just
    // its own element without a lock. Each thread's last key has tolerance 0.31, which makes the
    // eight results comparable.
    std::vector<CIImage> results(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &frame, &results] {
            // More parameter sets than the cache holds, asked for from every thread.
            for (int k = 0; k < 12; ++k)
                results[size_t(t)] = applyChromaKey(keyConfig(QStringLiteral("#00FF00"), 0.2 + 0.01 * k), frame);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(maxDifference(results[size_t(t)], results[0]), 0);
}

TEST(ChromaKey, AMissingCubeFilterHandsBackTheInputAndBadNumbersKeyAsDefaults)
{
    const CIImage frame = solidImage(16, 9, 0, 1, 0);
    {
        ScopedFilterRemoval removal(QStringLiteral("CIColorCubeWithColorSpace"));
        EXPECT_TRUE(applyChromaKey(keyConfig(QStringLiteral("#00FF00")), frame).isSameImage(frame));
    }
    const CIImage defaults = applyChromaKey(keyConfig(QStringLiteral("#00FF00")), frame);
    const double nan = std::nan("");
    EXPECT_EQ(maxDifference(applyChromaKey(keyConfig(QStringLiteral("#00FF00"), nan, nan, nan), frame), defaults), 0);
    // Two frames left unkeyed would also differ by 0, so this makes sure that the defaults really
    // key.
    EXPECT_EQ(defaults.pixel(3, 3)[3], 0);
}
