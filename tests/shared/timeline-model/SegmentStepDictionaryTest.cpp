/*
 * Checks which keys yamlStepDictionary writes for a segment and which it leaves out because a
 * value is a default or does not apply to the type. Each test builds a segment with stepSegment,
 * changes its fields in place and reads the result through stepOf, which builds a new map on each
 * call. A missing key reads as an invalid QVariant, so absence is tested with contains(), keys()
 * or an invalid expected value.
 */
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

namespace {

// The id is fixed so that a test can spell out the expected segment_id as text. What comes back is
// the result of SegmentModel::make, not the local segment.
SegmentModel stepSegment(AssetModelType type, const QString &track)
{
    SegmentModel s;
    s.id = QUuid(QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001"));
    s.type = type;
    s.trackName = track;
    return SegmentModel::make(s);
}

// The resolver answers "clip" whatever asset id it is given, so resource has a value although
// stepSegment sets no asset.
QVariantMap stepOf(const SegmentModel &s, bool legacy = false)
{
    return s.yamlStepDictionary(s.type, legacy, [](const std::optional<QUuid> &) { return QStringLiteral("clip"); });
}

TEST(SegmentStepDictionary, MinimalVideoIsResourceAndId)
{
    SegmentModel video = stepSegment(AssetModelType::video, QStringLiteral("main"));
    // QVariantMap keeps its keys sorted, so the expected lists must be in alphabetical order.
    EXPECT_EQ(stepOf(video).keys(), (QStringList{"resource", "segment_id"}));
    EXPECT_EQ(stepOf(video).value("segment_id"), QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001"));
    video.speed = 2;
    // A volume 0.0000005 away from 1 still counts as the default and adds no key; 1.01 further
    // down does.
    video.volume = 1.0000005;
    EXPECT_EQ(stepOf(video).keys(), (QStringList{"resource", "segment_id", "speed"}));
    video.volume = 1.01;
    EXPECT_TRUE(stepOf(video).contains("volume"));
    // With no resolver the call must still return, and resource then compares equal to an empty
    // string.
    EXPECT_EQ(video.yamlStepDictionary(AssetModelType::video, false, {}).value("resource"), QString());
}

TEST(SegmentStepDictionary, ImageAndStickerEndRules)
{
    const struct {
        const char *name;
        AssetModelType type;
        double start, duration;
        // An invalid QVariant means no end is expected. An image at 0 for 3 s has none, while a
        // length of 4 or a start of 1 brings in start plus duration, such as 1 + 2 = 3.
        QVariant end;
    } cases[] = {
        {"image at 0 for 3", AssetModelType::image, 0, 3, QVariant()},
        {"image at 0 for 4", AssetModelType::image, 0, 4, 4.0},
        {"image at 1 for 2", AssetModelType::image, 1, 2, 3.0},
        {"sticker without duration", AssetModelType::sticker, 5, 0, QVariant()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel s = stepSegment(c.type, AssetModelTypes::defaultTrackID(c.type));
        s.targetStart = c.start;
        s.duration = c.duration;
        EXPECT_EQ(stepOf(s).value("end"), c.end);
    }
    EXPECT_EQ(stepOf(stepSegment(AssetModelType::image, QStringLiteral("main"))).value("track_name"), QStringLiteral("main"));
    EXPECT_FALSE(stepOf(stepSegment(AssetModelType::image, QStringLiteral("img_main"))).contains("track_name"));
    // A subtitle's start and an audio clip's transition are dropped even when set.
    SegmentModel subtitle = stepSegment(AssetModelType::subtitle, QStringLiteral("subtitle"));
    subtitle.targetStart = 2;
    EXPECT_FALSE(stepOf(subtitle).contains("start"));
    SegmentModel audio = stepSegment(AssetModelType::audio, QStringLiteral("audio_main"));
    audio.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    EXPECT_FALSE(stepOf(audio).contains("transition"));
}

TEST(SegmentStepDictionary, TextSizesAndPlacement)
{
    const struct {
        const char *name;
        std::optional<double> size;
        double written;
    } sizes[] = {{"absent", std::nullopt, 54}, {"below one", 0.5, 1}, {"eight", 8, 8}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.name);
        SegmentModel text = stepSegment(AssetModelType::text, QStringLiteral("text_main"));
        text.fontSize = c.size;
        EXPECT_EQ(stepOf(text).value("font_size").toDouble(), c.written);
    }

    SegmentModel text = stepSegment(AssetModelType::text, QStringLiteral("text_main"));
    // A vertical position of -0.8 counts as the default for text, so neither form writes a
    // position. Moving it to 0 brings the keys back.
    text.transform.transformY = -0.8;
    for (bool legacy : {false, true}) {
        const QVariantMap step = stepOf(text, legacy);
        for (const char *key : {"position_x", "position_y", "transform_x", "transform_y"})
            EXPECT_FALSE(step.contains(key)) << key << legacy;
    }
    text.transform.transformY = 0;
    EXPECT_EQ(stepOf(text).value("position_y").toDouble(), 0.5);
    const QVariant legacyY = stepOf(text, true).value("transform_y");
    // An invalid QVariant also converts to 0.0, so the key must be shown to exist before its value
    // means anything. Since -0.0 equals 0.0, the sign needs its own check.
    ASSERT_TRUE(legacyY.isValid());
    EXPECT_EQ(legacyY.toDouble(), 0.0);
    EXPECT_TRUE(std::signbit(legacyY.toDouble())) << "a negative zero";

    text.borderWidth = 2;
    text.borderAlpha = 0;
    const QVariantMap border = stepOf(text);
    EXPECT_EQ(border.value("border_width").toDouble(), 2);
    EXPECT_EQ(border.value("border_alpha").toDouble(), 0);
    EXPECT_FALSE(border.contains("border_color"));
}

TEST(SegmentStepDictionary, FadesZoomRectsAndLists)
{
    SegmentModel video = stepSegment(AssetModelType::video, QStringLiteral("main"));
    video.opacityFadeIn = 0.5;
    video.audioFadeOut = 0.5;
    // With just the end rectangle set, the step fills in the full frame as the start.
    video.zoomRectEnd = SegmentCropRect{0.1, 0.1, 0.6, 0.6};
    video.filters = {VideoFilterModel{VideoFilterModel::FilterType::contrast, 1.2, std::nullopt}};
    video.cropRect = SegmentCropRect::full();
    const QVariantMap step = stepOf(video);
    EXPECT_EQ(step.value("opacity_fade_curve"), QStringLiteral("linear"));
    EXPECT_EQ(step.value("audio_fade_curve"), QStringLiteral("easeInOut"));
    EXPECT_EQ(step.value("zoom_rect_start").toMap(), SegmentCropRect::full().stepDictionary());
    EXPECT_EQ(step.value("filters").toList().first().toMap().value("type"), QStringLiteral("Contrast"));
    EXPECT_FALSE(step.contains("crop"));

    // A fade of zero and a fade that is not set are alike: no curve is written for either.
    video.opacityFadeIn = 0;
    video.audioFadeOut.reset();
    EXPECT_FALSE(stepOf(video).contains("opacity_fade_curve"));
    EXPECT_FALSE(stepOf(video).contains("audio_fade_curve"));
}

} // namespace
