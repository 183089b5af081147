/*
 * Checks how a segment's position, fit mode, preset, crop and zoom turn into the transforms,
 * crops, conform modes and keyframes of the FCPXML plan. Small builders make drafts and segments,
 * which go straight to the planning functions without a timeline. Media positions and crops are
 * expected in percent of the canvas height, while title positions are in pixels of a 1080-line
 * frame. Titles also depend on font metrics, and their placement is read back to show that it can
 * be reversed.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentPlacement.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;
using Transform = FCPXMLSemanticPlan::Transform;

namespace {

// Expected numbers rest on these defaults: half the canvas is 960 by 540 pixels, and one second is
// 30 frames.
Draft draftOf(qint64 width = 1920, qint64 height = 1080, qint64 fps = 30)
{
    Draft draft;
    draft.width = width;
    draft.height = height;
    draft.fps = fps;
    return draft;
}

// x and y are in half canvas sizes from the centre, so x = 0.5 on a 1920 canvas is 480 pixels. The
// duration of 5 s is what the zoom test turns into 150 frames.
SegmentModel placedSegmentOf(AssetModelType type, double x = 0, double y = 0)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.duration = 5;
    segment.transform.transformX = x;
    segment.transform.transformY = y;
    return segment;
}

// The one font every test machine has (fonts-dejavu-core), so title metrics are the same everywhere.
SegmentModel titleOf(double x, double y, std::optional<SegmentTextAlignment> alignment, const QString &text = QStringLiteral("Hello"))
{
    // Without an alignment argument the segment keeps an empty optional, which differs from an
    // explicit center.
    SegmentModel segment = placedSegmentOf(AssetModelType::text, x, y);
    segment.text = text;
    segment.fontName = QStringLiteral("DejaVu Sans");
    segment.fontSize = 54;
    segment.textAlignment = alignment;
    return segment;
}

// Has the 16:9 shape of the default draft, so a crop for filling arises just where a preset cell
// has another shape.
const Plan::SourceFormat hd{QStringLiteral("FFVideoFormat1080p30"), {100, 3000}, 1920, 1080};

// The label goes on each check because the caller loops over a table, and a failure would
// otherwise not tell which row it came from.
void expectTransform(const Transform &actual, const Transform &expected, const char *label)
{
    EXPECT_NEAR(actual.positionX, expected.positionX, 1e-9) << label;
    EXPECT_NEAR(actual.positionY, expected.positionY, 1e-9) << label;
    EXPECT_NEAR(actual.scaleX, expected.scaleX, 1e-9) << label;
    EXPECT_NEAR(actual.scaleY, expected.scaleY, 1e-9) << label;
    EXPECT_NEAR(actual.rotation, expected.rotation, 1e-9) << label;
}

} // namespace

TEST(FCPXMLSegmentPlacement, CanvasPlacementOfMediaSegments)
{
    const Draft draft = draftOf();
    auto flipped = placedSegmentOf(AssetModelType::video);
    flipped.flipHorizontal = true;
    flipped.transform.rotation = 15;
    // The crop keeps 0.75 - 0.25 = 0.5 of the width and 0.8 of the height; native mode is expected
    // to use the smaller share, 0.5, on both axes.
    auto native = placedSegmentOf(AssetModelType::video);
    native.fitMode = VideoFitMode::native;
    native.cropRect = SegmentCropRect{0.25, 0, 0.75, 0.8};
    auto missingFitCrop = native;
    // The same crop without a fit mode must give scale 1, so an empty optional may not be read as
    // native.
    missingFitCrop.fitMode.reset();
    const auto withPreset = [](SegmentModel segment, VideoLayoutPreset preset, std::optional<VideoFitMode> fit = std::nullopt) {
        segment.layoutPreset = preset;
        segment.fitMode = fit;
        return segment;
    };
    // 0.5 * 960 = 480 pixels, and 480 * 100 / 1080 is about 44.44 percent of the height.
    const auto video = placedSegmentOf(AssetModelType::video, 0.5, 0);
    // Audio has no picture: offset and rotation are set here so that the identity transform
    // expected below proves they are ignored.
    auto audio = placedSegmentOf(AssetModelType::audio, 0.5, 0.5);
    audio.transform.rotation = 30;
    // In the left half row the cell centre lies at -480 pixels and x = 1 adds one half width of
    // the cell, +480, giving 0; the offset is therefore measured in the cell, not the canvas. A
    // full preset acts like none. Rotation changes sign, and a horizontal flip becomes a negative
    // x scale.
    const struct {
        const char *label;
        SegmentModel segment;
        // Lets a sticker count as a still; an image is treated as one even when this is false.
        // Stills and videos give the same numbers on a normal canvas. At height 0 they differ: the
        // video keeps its 480 raw pixels, while the still uses an aspect ratio of 1 and gets 0.5 *
        // 50 = 25.
        bool isStill;
        // Without a known source size the top half preset scales each axis by its cell's share, 1
        // by 0.5; with it, both axes get 0.5.
        std::optional<Plan::SourceFormat> format;
        Draft draft;
        Transform expected;
    } cases[] = {
        {"audio", audio, false, hd, draft, {0, 0, 1, 1, 0}},
        {"video right", video, false, std::nullopt, draft, {480 * 100.0 / 1080, 0, 1, 1, 0}},
        {"image right", placedSegmentOf(AssetModelType::image, 0.5, 0), false, std::nullopt, draft, {1920.0 / 1080 * 0.5 * 50, 0, 1, 1, 0}},
        {"still sticker", placedSegmentOf(AssetModelType::sticker, 0.5, 0.5), true, std::nullopt, draft, {1920.0 / 1080 * 25, 25, 1, 1, 0}},
        {"flip and rotation", flipped, false, std::nullopt, draft, {0, 0, -1, 1, -15}},
        {"native crop scale", native, false, std::nullopt, draft, {0, 0, 0.5, 0.5, 0}},
        {"missing fit mode is not native", missingFitCrop, false, std::nullopt, draft, {0, 0, 1, 1, 0}},
        {"top right quad, fill, known source", withPreset(placedSegmentOf(AssetModelType::video), VideoLayoutPreset::topRightQuad), false, hd,
         draft, {480 * 100.0 / 1080, 25, 0.5, 0.5, 0}},
        {"top half, fill, known source", withPreset(placedSegmentOf(AssetModelType::video), VideoLayoutPreset::topHalf), false, hd, draft,
         {0, 25, 0.5, 0.5, 0}},
        {"top half, fill, unknown source", withPreset(placedSegmentOf(AssetModelType::video), VideoLayoutPreset::topHalf), false,
         std::nullopt, draft, {0, 25, 1, 0.5, 0}},
        {"left half, stretch", withPreset(placedSegmentOf(AssetModelType::video, 1, 0), VideoLayoutPreset::leftHalf, VideoFitMode::stretch),
         false, hd, draft, {0, 0, 0.5, 1, 0}},
        {"full preset", withPreset(video, VideoLayoutPreset::full), false, hd, draft, {480 * 100.0 / 1080, 0, 1, 1, 0}},
        {"canvas of height 0", video, false, std::nullopt, draftOf(1920, 0), {480, 0, 1, 1, 0}},
        {"still on a canvas of height 0", placedSegmentOf(AssetModelType::image, 0.5, 0), false, std::nullopt, draftOf(1920, 0), {25, 0, 1, 1, 0}},
    };
    for (const auto &c : cases)
        expectTransform(Plan::placementTransform(c.segment, c.draft, c.isStill, c.format), c.expected, c.label);
}

TEST(FCPXMLSegmentPlacement, OpacityAndConformMode)
{
    auto faded = placedSegmentOf(AssetModelType::video);
    faded.transform.alpha = 0.4;
    EXPECT_EQ(Plan::elementOpacity(faded), 0.4);
    auto almostOpaque = faded;
    // Within a small tolerance of 1 the opacity is left out altogether, rather than written as
    // almost 1.
    almostOpaque.transform.alpha = 0.9999995;
    EXPECT_EQ(Plan::elementOpacity(almostOpaque), std::nullopt);
    auto fadedAudio = faded;
    fadedAudio.type = AssetModelType::audio;
    EXPECT_EQ(Plan::elementOpacity(fadedAudio), std::nullopt);

    // A missing fit mode falls back to fill, and stretch is approximated by fill as well. Native
    // gives "fit", with its size coming from the scale in placementTransform. Stills and audio get
    // no mode, and the two sticker rows show that the flag decides for stickers.
    const struct {
        AssetModelType type;
        std::optional<VideoFitMode> fit;
        bool isStill;
        std::optional<QString> mode;
    } cases[] = {
        {AssetModelType::video, std::nullopt, false, "fill"},        {AssetModelType::video, VideoFitMode::fill, false, "fill"},
        {AssetModelType::video, VideoFitMode::fit, false, "fit"},    {AssetModelType::video, VideoFitMode::stretch, false, "fill"},
        {AssetModelType::video, VideoFitMode::native, false, "fit"}, {AssetModelType::sticker, VideoFitMode::fit, true, std::nullopt},
        {AssetModelType::image, VideoFitMode::fit, false, std::nullopt}, {AssetModelType::audio, VideoFitMode::fit, false, std::nullopt},
        {AssetModelType::sticker, VideoFitMode::fit, false, "fit"},
    };
    for (const auto &c : cases) {
        auto segment = placedSegmentOf(c.type);
        segment.fitMode = c.fit;
        EXPECT_EQ(Plan::conformMode(segment, c.isStill), c.mode);
    }
}

TEST(FCPXMLSegmentPlacement, CropsOfPresetCellsAndCropRects)
{
    const Draft draft = draftOf();
    auto leftHalf = placedSegmentOf(AssetModelType::video);
    leftHalf.layoutPreset = VideoLayoutPreset::leftHalf;
    // The cell is 960 by 1080, a ratio of 8/9 against the source's 16/9. Half of the source width
    // fits, so the middle part from 0.25 to 0.75 is kept.
    const auto fill = Plan::layoutFillCropRect(leftHalf, draft, hd);
    ASSERT_TRUE(fill);
    EXPECT_DOUBLE_EQ(fill->minX, 0.25);
    EXPECT_DOUBLE_EQ(fill->maxX, 0.75);
    EXPECT_DOUBLE_EQ(fill->minY, 0);
    EXPECT_DOUBLE_EQ(fill->maxY, 1);
    const auto crop = Plan::elementCrop(leftHalf, draft, hd);
    ASSERT_TRUE(crop);
    // Horizontal insets are also in percent of the height, hence the factor 16/9: a quarter of the
    // width becomes about 44.44, not 25.
    EXPECT_NEAR(crop->left, 0.25 * 16 / 9 * 100, 1e-9);
    EXPECT_NEAR(crop->right, 0.25 * 16 / 9 * 100, 1e-9);
    EXPECT_EQ(crop->top, 0);
    EXPECT_EQ(crop->bottom, 0);
    EXPECT_DOUBLE_EQ(Plan::placementTransform(leftHalf, draft, false, hd).scaleX, 0.5);

    // Now the cell is 1920 by 540, a ratio of 32/9, so it is the height that is halved.
    auto topHalf = leftHalf;
    topHalf.layoutPreset = VideoLayoutPreset::topHalf;
    const auto wide = Plan::layoutFillCropRect(topHalf, draft, hd);
    ASSERT_TRUE(wide) << "a wide cell keeps the middle of the source's height";
    EXPECT_DOUBLE_EQ(wide->minY, 0.25);
    EXPECT_DOUBLE_EQ(wide->maxY, 0.75);

    auto quad = leftHalf;
    quad.layoutPreset = VideoLayoutPreset::topRightQuad;
    EXPECT_EQ(Plan::layoutFillCropRect(quad, draft, hd), std::nullopt) << "equal ratios change nothing";
    EXPECT_EQ(Plan::layoutFillCropRect(leftHalf, draft, std::nullopt), std::nullopt);
    // The remaining cases each change one condition: a preset crop needs a known source size, a
    // filling mode and a video. An image in the same cell gets none.
    auto fit = leftHalf;
    fit.fitMode = VideoFitMode::fit;
    EXPECT_EQ(Plan::layoutFillCropRect(fit, draft, hd), std::nullopt);
    auto image = leftHalf;
    image.type = AssetModelType::image;
    EXPECT_EQ(Plan::layoutFillCropRect(image, draft, hd), std::nullopt);

    auto cropped = placedSegmentOf(AssetModelType::image);
    // The values are left, top, right and bottom edges as fractions of the frame. Right and bottom
    // turn into insets from the far side, so 0.7 gives (1 - 0.7) * 100 = 30.
    cropped.cropRect = SegmentCropRect{0.1, 0.2, 0.9, 0.7};
    const auto inset = Plan::elementCrop(cropped, draft, std::nullopt);
    ASSERT_TRUE(inset);
    EXPECT_NEAR(inset->left, 0.1 * 1920 / 1080 * 100, 1e-9);
    EXPECT_NEAR(inset->top, 20, 1e-9);
    EXPECT_NEAR(inset->right, 0.1 * 1920 / 1080 * 100, 1e-9);
    EXPECT_NEAR(inset->bottom, 30, 1e-9);
    cropped.cropRect = SegmentCropRect{0.00005, 0, 1, 1};
    EXPECT_EQ(Plan::elementCrop(cropped, draft, std::nullopt), std::nullopt) << "within 0.0001 of the full frame";
    auto audio = placedSegmentOf(AssetModelType::audio);
    // The crop that worked for the image above is ignored for audio.
    audio.cropRect = SegmentCropRect{0.1, 0.2, 0.9, 0.7};
    EXPECT_EQ(Plan::elementCrop(audio, draft, hd), std::nullopt);
}

TEST(FCPXMLSegmentPlacement, ZoomKeyframesHoldTheEndUntilTheClipEnds)
{
    const Draft draft = draftOf();
    auto zoomed = placedSegmentOf(AssetModelType::video);
    zoomed.zoomDuration = 2;
    zoomed.zoomLevelStart = 1;
    zoomed.zoomLevelEnd = 2;
    // 2 s at 30 fps ends the zoom at frame 60, and the clip ends at frame 150. The third keyframe
    // repeats the second one's transform so that the end scale is held over the remaining 90
    // frames.
    const auto keyframes = Plan::zoomKeyframes(zoomed, draft, false, hd);
    ASSERT_TRUE(keyframes);
    // These have to be ASSERTs, because the lines after them read through the optional and index
    // the list.
    ASSERT_EQ(keyframes->size(), 3);
    EXPECT_EQ((*keyframes)[0].timeFrames, 0);
    EXPECT_EQ((*keyframes)[1].timeFrames, 60);
    EXPECT_EQ((*keyframes)[2].timeFrames, 150);
    EXPECT_NEAR((*keyframes)[0].transform.scaleX, 1, 1e-9);
    EXPECT_NEAR((*keyframes)[1].transform.scaleX, 2, 1e-9);
    EXPECT_EQ((*keyframes)[2].transform, (*keyframes)[1].transform);

    // The zoom now ends with the clip, so a holding keyframe would fall on frame 150 a second
    // time; two are expected.
    zoomed.zoomDuration = 5;
    const auto whole = Plan::zoomKeyframes(zoomed, draft, false, hd);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 2);
    EXPECT_EQ((*whole)[1].timeFrames, 150);

    EXPECT_EQ(Plan::zoomKeyframes(placedSegmentOf(AssetModelType::video), draft, false, hd), std::nullopt);
    // Zoom settings alone are not enough: with the same values an image gets no keyframes.
    auto image = zoomed;
    image.type = AssetModelType::image;
    EXPECT_EQ(Plan::zoomKeyframes(image, draft, false, hd), std::nullopt);
}

TEST(FCPXMLSegmentPlacement, TitlesPlacedByFontMetricsAndReadBack)
{
    const Draft draft = draftOf();
    const auto center = titleOf(0.25, -0.5, SegmentTextAlignment::center);
    // Measured with the font the planner itself resolves, so the expected values follow whatever
    // font is really used.
    const QFontMetricsF metrics(Plan::titleFont(center).font);
    const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
    const Transform placed = Plan::placementTransform(center, draft, false, std::nullopt);
    EXPECT_NEAR(placed.positionX, 0.25 * 960, 1e-9) << "center alignment keeps x";
    // The position refers to the first baseline while the segment is placed by its centre. Half
    // the text height leads from the centre to the top, and the ascent from there down to the
    // baseline.
    EXPECT_NEAR(placed.positionY, -0.5 * 540 + lineHeight * 0.5 - metrics.ascent(), 1e-9);

    const double halfWidth = textContentSize(center, 1920, 1080, 1)->width() / 2;
    const auto left = titleOf(0.25, -0.5, SegmentTextAlignment::left);
    // Left-aligned text is moved left by half its width less 24, but never by a negative amount,
    // so very narrow text stays where it is. Right alignment mirrors this.
    EXPECT_NEAR(Plan::placementTransform(left, draft, false, std::nullopt).positionX, 240 - std::max(0.0, halfWidth - 24), 1e-9);
    const auto right = titleOf(0.25, -0.5, SegmentTextAlignment::right);
    EXPECT_NEAR(Plan::placementTransform(right, draft, false, std::nullopt).positionX, 240 + std::max(0.0, halfWidth - 24), 1e-9);
    auto fromCaption = left;
    fromCaption.caption = CaptionTranscriptModel{};
    const double captionHalf = textContentSize(fromCaption, 1920, 1080, 1)->width() / 2;
    EXPECT_NEAR(Plan::titlePlacement(fromCaption, draft, {240, 0, 1, 1, 0}).positionX, 240 - captionHalf, 1e-9)
        << "a caption-derived title moves by its full half width";

    const auto twoLines = titleOf(0, 0, SegmentTextAlignment::center, QStringLiteral("one\ntwo"));
    // Two lines make the block 2 * lineHeight high, so its half is one full lineHeight.
    EXPECT_NEAR(Plan::titlePlacement(twoLines, draft, {}).positionY, lineHeight - metrics.ascent(), 1e-9);

    const Draft small = draftOf(1280, 720);
    // Title positions are scaled by 1080 / 720 = 1.5, so 100 becomes 150. With a canvas height of
    // 0 there is no such factor, and the value passes through unchanged.
    EXPECT_NEAR(Plan::titlePlacement(center, small, {100, 0, 1, 1, 0}).positionX, 150, 1e-9) << "pixels of a 1080-line frame";
    EXPECT_NEAR(Plan::titlePlacement(center, draftOf(1920, 0), {100, 0, 1, 1, 0}).positionX, 100, 1e-9);

    // titleLayoutMetrics must undo placementTransform exactly: the alignment shift, the baseline
    // offset for one or two lines, and the 1.5 scaling on the smaller canvas. A change to either
    // function needs its counterpart in the other.
    for (const auto &segment : {center, left, right, twoLines}) {
        for (const Draft &frame : {draft, small}) {
            const Transform title = Plan::placementTransform(segment, frame, false, std::nullopt);
            const auto [x, y] = Plan::titleLayoutMetrics(segment, frame.width, frame.height, title.positionX, title.positionY);
            EXPECT_NEAR(x, segment.transform.transformX, 1e-9);
            EXPECT_NEAR(y, segment.transform.transformY, 1e-9);
        }
    }
}

TEST(FCPXMLSegmentPlacement, TitleTextAndFallbackFont)
{
    // A segment without text and one with a null string both give an empty title.
    EXPECT_EQ(Plan::titleText(placedSegmentOf(AssetModelType::text)), QString());
    auto empty = placedSegmentOf(AssetModelType::text);
    empty.text = QString();
    EXPECT_EQ(Plan::titleText(empty), QString());
    EXPECT_EQ(Plan::titleText(titleOf(0, 0, std::nullopt, QStringLiteral("  Hi  "))), QStringLiteral("Hi"));
    auto narrow = titleOf(0, 0, std::nullopt, QStringLiteral("alpha beta gamma"));
    // Too narrow for two words, so the three words take three lines and the laid-out text contains
    // two line breaks.
    narrow.boxWidth = 48 + 1;
    EXPECT_EQ(Plan::titleText(narrow).count(QLatin1Char('\n')), 2) << "laid out in its box, one word a line";

    auto unknown = titleOf(0, 0, std::nullopt);
    unknown.fontName = QStringLiteral("No Such Family Anywhere");
    // The name resolves to the family the machine really has, so this expectation depends on the
    // installed fonts.
    EXPECT_EQ(Plan::titleFont(unknown).font.family(), QStringLiteral("DejaVu Sans"));
    unknown.fontName.reset();
    // Rounding 0.2 would give a pixel size of 0, which QFont does not accept, so the size is held
    // at 1 or more.
    unknown.fontSize = 0.2;
    EXPECT_EQ(Plan::titleFont(unknown).font.pixelSize(), 1);
    EXPECT_EQ(Plan::titleFont(unknown).scale, 1) << "never made smaller than 1";
}
