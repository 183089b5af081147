/*
 * Tests the filter pipeline in two ways: by reading the inputs its steps hand to named filters,
 * and by comparing the pixels and extents of finished pictures. For the first, a recorder takes a
 * filter's place in the shared registry, which the pipeline draws on as well. Such swaps must end
 * with their scope, or later tests would run against the wrong filters.
 */
#include "Quorvel/editor/rendering/compositor/VideoFilterPipeline.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using FilterType = VideoFilterModel::FilterType;

// Without a secondary value the pipeline falls back on its own default, as the vignette case
// without softness shows.
VideoFilterModel colourFilter(FilterType type, double value, std::optional<double> secondary = std::nullopt)
{
    VideoFilterModel filter;
    filter.type = type;
    filter.value = value;
    filter.secondaryValue = secondary;
    return filter;
}

// Puts a recording filter in place of a named one for one scope: the inputs it was given, and
// the image passed through unchanged.
class RecordedFilter {
public:
    // The kernel is taken out under m_name because the parameter has already been moved from.
    explicit RecordedFilter(QString name) : m_name(std::move(name)), m_original(CIFilterRegistry::shared().takeFilter(m_name))
    {
        // The kernel holds its own share of the list rather than a pointer to this object, so the
        // registry never depends on the recorder's address.
        auto calls = m_calls;
        CIFilterRegistry::shared().registerFilter(m_name, [calls](const CIFilterInputs &inputs) {
            calls->push_back(inputs);
            return inputs.image(kCIInputImageKey);
        });
    }
    ~RecordedFilter()
    {
        if (m_original)
            CIFilterRegistry::shared().registerFilter(m_name, *m_original);
    }
    const std::vector<CIFilterInputs> &calls() const { return *m_calls; }

private:
    // Members initialise in declaration order, and m_original is taken using m_name, so m_name
    // must stay above it.
    QString m_name;
    std::optional<CIFilterKernel> m_original;
    std::shared_ptr<std::vector<CIFilterInputs>> m_calls = std::make_shared<std::vector<CIFilterInputs>>();
};

// The width of 192 is the factor in the expected vignette radii, so changing it means changing
// them.
const QRectF frameRect(0, 0, 192, 108);

} // namespace

// The check is for the same image, not merely equal pixels: a step that ran and changed nothing
// would still fail.
TEST(VideoFilterPipeline, NeutralListsHandBackTheInput)
{
    const CIImage frame = patternImage(192, 108);
    const VideoFilterPipeline &pipeline = VideoFilterPipeline::shared();
    EXPECT_TRUE(pipeline.apply({}, frame, frameRect).isSameImage(frame));
    QList<VideoFilterModel> neutral;
    // Going through allTypes brings a newly added type under this check without editing the test.
    for (FilterType type : VideoFilterModel::allTypes())
        neutral.append(colourFilter(type, VideoFilterModel::neutralValue(type)));
    // A value this close to neutral must count as neutral too. The list now holds two tints, and
    // neither may start a step.
    neutral.append(colourFilter(FilterType::tint, 0.00005));
    EXPECT_TRUE(pipeline.apply(neutral, frame, frameRect).isSameImage(frame));
}

TEST(VideoFilterPipeline, StepsTakeClampedValuesFromTheRightFilter)
{
    const CIImage frame = patternImage(192, 108);
    // Expected values follow from each step's limits. Temperature 1 moves the neutral point from
    // 6500 to 8000, and tint 3 acts as 1, giving 80. Highlights -1 lowers the curve's end by 0.2
    // and the point before it by 0.1; shadows 1 lifts the start by 0.25 and the next point by
    // 0.125. Vignette softness is held between 0.1 and 1 and multiplied by the width, so 0.05
    // gives 19.2.
    const struct {
        const char *name;
        const char *filter;
        QList<VideoFilterModel> filters;
        std::vector<std::pair<const char *, CIVector>> expected; // key, value (numbers as one-element vectors)
    } cases[] = {
        {"the later brightness wins", "CIColorControls",
         {colourFilter(FilterType::brightness, 0.2), colourFilter(FilterType::brightness, -0.3)},
         {{"inputBrightness", {-0.3}}, {"inputContrast", {1}}, {"inputSaturation", {1}}}},
        {"contrast 0 runs as 0.1", "CIColorControls", {colourFilter(FilterType::contrast, 0)},
         {{"inputContrast", {0.1}}, {"inputBrightness", {0}}}},
        {"hostile saturation is clamped", "CIColorControls", {colourFilter(FilterType::saturation, 1e9)},
         {{"inputSaturation", {2}}}},
        {"the earlier sharpen wins", "CISharpenLuminance",
         {colourFilter(FilterType::sharpen, 0.5), colourFilter(FilterType::sharpen, 1.5)}, {{"inputSharpness", {0.5}}}},
        {"temperature 1 with tint -1", "CITemperatureAndTint",
         {colourFilter(FilterType::temperature, 1), colourFilter(FilterType::tint, -1)},
         {{"inputNeutral", {8000, -80}}, {"inputTargetNeutral", {6500, 0}}}},
        {"a tint alone runs with temperature 0", "CITemperatureAndTint", {colourFilter(FilterType::tint, 3)},
         {{"inputNeutral", {6500, 80}}}},
        {"highlights -1", "CIToneCurve", {colourFilter(FilterType::highlights, -1)},
         {{"inputPoint4", {1, 0.8}}, {"inputPoint3", {0.75, 0.65}}, {"inputPoint0", {0, 0}}}},
        {"shadows 1", "CIToneCurve", {colourFilter(FilterType::shadows, 1)},
         {{"inputPoint0", {0, 0.25}}, {"inputPoint1", {0.25, 0.375}}, {"inputPoint4", {1, 1}}}},
        {"blur 12 acts as 8", "CIGaussianBlur", {colourFilter(FilterType::blur, 12)}, {{"inputRadius", {8}}}},
        {"vignette 0.5 without softness", "CIVignette", {colourFilter(FilterType::vignette, 0.5)},
         {{"inputRadius", {0.6 * 192}}, {"inputIntensity", {1}}}},
        {"vignette softness 0.05 is raised", "CIVignette", {colourFilter(FilterType::vignette, 3, 0.05)},
         {{"inputRadius", {0.1 * 192}}, {"inputIntensity", {2}}}},
        {"vignette softness 3 is lowered", "CIVignette", {colourFilter(FilterType::vignette, 0.5, 3)},
         {{"inputRadius", {192}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case starts with an empty list and puts the real filter back
        // before the next case.
        RecordedFilter recorded(QString::fromUtf8(c.filter));
        VideoFilterPipeline::shared().apply(c.filters, frame, frameRect);
        // Two settings of one type, or temperature with tint, must still make a single call. The
        // check also guards the index below.
        ASSERT_EQ(recorded.calls().size(), 1u);
        const CIFilterInputs &inputs = recorded.calls()[0];
        // Only the listed keys are compared; other inputs the step passes go unchecked.
        for (const auto &[key, value] : c.expected) {
            SCOPED_TRACE(key);
            const QString name = QString::fromUtf8(key);
            // The -999 fallback makes an absent input fail the comparison instead of passing as a
            // plausible zero.
            const CIVector got = value.size() == 1 ? CIVector{inputs.number(name, -999)} : inputs.vector(name, {-999, -999});
            ASSERT_EQ(got.size(), value.size());
            for (size_t i = 0; i < value.size(); ++i)
                EXPECT_NEAR(got[i], value[i], 1e-9);
        }
    }
}

TEST(VideoFilterPipeline, StepsRunInTheirFixedOrderWhateverTheListOrder)
{
    // Brightness then shadows lifts dark pixels by the brightness first; the list order differs.
    const CIImage black = solidImage(32, 18, 0.1f, 0.1f, 0.1f);
    const QRectF rect(0, 0, 32, 18);
    const QList<VideoFilterModel> one{colourFilter(FilterType::shadows, 1), colourFilter(FilterType::brightness, 0.2)};
    const QList<VideoFilterModel> two{colourFilter(FilterType::brightness, 0.2), colourFilter(FilterType::shadows, 1)};
    const CIImage a = VideoFilterPipeline::shared().apply(one, black, rect);
    // Equal results alone would also fit a fixed order with shadows first, so the value below
    // settles it: that order would lift 0.1 to 0.3 on the curve and then add 0.2, giving 0.5
    // instead of 0.4.
    EXPECT_EQ(maxDifference(a, VideoFilterPipeline::shared().apply(two, black, rect)), 0);
    // 0.1 + 0.2 = 0.3 on the shadow curve (0.25, 0.375) to (0.5, 0.5): 0.4.
    EXPECT_NEAR(a.pixel(5, 5)[0], 0.4f, 0.01f);
}

TEST(VideoFilterPipeline, BlurKeepsTheFrameExtentOnARealSizeFrame)
{
    const CIImage frame = patternImage(1920, 1080);
    const QRectF rect(0, 0, 1920, 1080);
    const CIImage blurred = VideoFilterPipeline::shared().apply({colourFilter(FilterType::blur, 12)}, frame, rect);
    // A blur spreads past the edges of its input, so an unchanged extent shows that the result was
    // cut back to the frame.
    EXPECT_EQ(blurred.extent(), QRect(0, 0, 1920, 1080));
    // The checker's edges soften: a pixel beside an edge moves towards the other square's blue.
    EXPECT_GT(std::abs(blurred.pixel(7, 500)[2] - frame.pixel(7, 500)[2]), 0.05f);
    // A vignette must darken towards the corners only: the pixel near the corner loses more than
    // half its blue, while the centre stays within 0.01.
    const CIImage vignetted = VideoFilterPipeline::shared().apply({colourFilter(FilterType::vignette, 1)}, frame, rect);
    EXPECT_LT(vignetted.pixel(2, 2)[2], frame.pixel(2, 2)[2] * 0.5f);
    EXPECT_NEAR(vignetted.pixel(960, 540)[2], frame.pixel(960, 540)[2], 0.01f);
}

TEST(VideoFilterPipeline, AMissingFilterLeavesOnlyItsStepOut)
{
    const CIImage frame = patternImage(64, 36);
    const QRectF rect(0, 0, 64, 36);
    const QList<VideoFilterModel> filters{colourFilter(FilterType::brightness, 0.3), colourFilter(FilterType::sharpen, 1)};
    // This reference holds the brightness step alone, which is what must remain once sharpening
    // cannot run.
    const CIImage brightOnly = VideoFilterPipeline::shared().apply({filters[0]}, frame, rect);
    // The sharpen step uses this filter, and the removal lasts until the end of the test, so it
    // covers the call below.
    ScopedFilterRemoval removal(QStringLiteral("CISharpenLuminance"));
    // No difference at all is allowed: the step without its filter must pass on the brightened
    // picture, neither dropping it nor returning the original frame.
    EXPECT_EQ(maxDifference(VideoFilterPipeline::shared().apply(filters, frame, rect), brightOnly), 0);
}
