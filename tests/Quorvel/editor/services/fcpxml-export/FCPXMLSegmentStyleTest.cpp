/*
 * Pins the style values the planner derives from a segment before anything is written: colour
 * text, title font and stroke, fade lengths in frames, clip volume and whether a sticker has to
 * loop. The helpers build bare models, each test sets the few fields it is about, and the result
 * of one Plan function is compared, mostly through a table of cases. The tests share no state, so
 * rows can be added or reordered freely.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

SegmentModel styledSegmentOf(AssetModelType type)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.duration = 3;
    return fields; // the raw fields, without the text style defaults
}

// An unset hasAudio stays unset in the model, which is a third state beside true and false; the
// Volume test relies on it.
AssetModel assetOf(AssetModelType type, const QString &fileName, double duration = 0, std::optional<bool> hasAudio = std::nullopt)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = type;
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/media/") + fileName);
    fields.duration = duration;
    fields.hasAudioTrack = hasAudio;
    return AssetModel::make(fields);
}

// The alpha given, clamped, goes with the colour's own; a text that is no colour is white.
TEST(FCPXMLSegmentStyle, ColourText)
{
    const struct {
        const char *hex;
        double alpha;
        const char *text;
    } cases[] = {
        {"#FF8000", 0.5, "1 0.501961 0 0.5"}, {"", 1, "1 1 1 1"},              {"#000000", 1.7, "0 0 0 1"},
        {"#000000", -0.2, "0 0 0 0"},          {"red@0.5", 0.5, "1 0 0 0.25098"}, {"#FF000080", 2, "1 0 0 0.501961"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plan::colorString(QString::fromLatin1(c.hex), c.alpha), QString::fromLatin1(c.text)) << c.hex;
    // NaN passes through a plain comparison-based clamp unchanged, so it needs its own check; the
    // result is fully transparent, not the text "nan".
    EXPECT_EQ(Plan::colorString(QStringLiteral("#000000"), std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0 0 0 0"));
}

TEST(FCPXMLSegmentStyle, TextStyleDefaultsAndStroke)
{
    auto segment = styledSegmentOf(AssetModelType::text);
    auto style = Plan::textStyle(segment, true);
    EXPECT_EQ(style.fontName, QStringLiteral("Helvetica"));
    EXPECT_EQ(style.fontSize, 54);
    EXPECT_EQ(style.fontColor, QStringLiteral("1 1 1 1"));
    EXPECT_EQ(style.alignment, SegmentTextAlignment::center);
    EXPECT_FALSE(style.strokeColor);

    // A null name that is set counts like an unset one, and a size below 1 is raised to 1, so 0.5
    // becomes 1.
    segment.fontName = QString();
    segment.fontSize = 0.5;
    segment.textAlignment = SegmentTextAlignment::left;
    segment.fontColorHex = QStringLiteral("#FF0000");
    segment.borderWidth = 3;
    style = Plan::textStyle(segment, true);
    EXPECT_EQ(style.fontName, QStringLiteral("Helvetica"));
    EXPECT_EQ(style.fontSize, 1);
    EXPECT_EQ(style.alignment, SegmentTextAlignment::left);
    EXPECT_EQ(style.strokeColor, QStringLiteral("1 0 0 1")); // the border falls back to the font colour
    EXPECT_EQ(style.strokeWidth, 3);
    // The second argument switches the stroke: the same segment, border and all, gets none when it
    // is false.
    EXPECT_FALSE(Plan::textStyle(segment, false).strokeColor);

    // A stroke needs a width above 0 and an alpha other than 0. An unset alpha counts as visible,
    // while an unset width means no border.
    const struct {
        std::optional<double> width, alpha;
        bool stroke;
    } strokes[] = {{0, 1, false}, {std::nullopt, 1, false}, {2, 0, false}, {2, std::nullopt, true}, {2, 0.5, true}};
    for (const auto &c : strokes) {
        segment.borderWidth = c.width;
        segment.borderAlpha = c.alpha;
        EXPECT_EQ(Plan::textStyle(segment, true).strokeWidth.has_value(), c.stroke) << c.width.value_or(-1) << " " << c.alpha.value_or(-1);
    }
}

TEST(FCPXMLSegmentStyle, Fades)
{
    using F = FCPXMLSemanticPlan::FadeEnvelope;
    const auto linear = SegmentFadeCurve::linear;
    // Seconds times fps, rounded: 0.5 s at 30 fps is 15 frames. A positive fade never vanishes, so
    // 0.01 s at 25 fps, a quarter of a frame, still gives 1. Zero and negative sides are dropped
    // one by one, and with both gone there is no envelope. 1e300 s does not fit in qint64 and is
    // dropped as well.
    const struct {
        std::optional<double> in, out;
        qint64 fps;
        std::optional<F> envelope;
    } cases[] = {
        {0.5, std::nullopt, 30, F{15, std::nullopt, linear}},
        {0.01, std::nullopt, 25, F{1, std::nullopt, linear}},
        {0, 0, 30, std::nullopt},
        {-1, 1, 30, F{std::nullopt, 30, linear}},
        {1e300, std::nullopt, 30, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plan::fadeEnvelope(c.in, c.out, linear, c.fps), c.envelope) << c.in.value_or(-1);

    auto audio = styledSegmentOf(AssetModelType::audio);
    audio.audioFadeIn = 1;
    // With no curve set on the segment, an audio fade takes easeInOut.
    EXPECT_EQ(Plan::audioFadeEnvelope(audio, 25), (F{25, std::nullopt, SegmentFadeCurve::easeInOut}));
    // The same field on an image is ignored, since an image has no sound to fade.
    auto image = styledSegmentOf(AssetModelType::image);
    image.audioFadeIn = 1;
    EXPECT_EQ(Plan::audioFadeEnvelope(image, 25), std::nullopt);
}

TEST(FCPXMLSegmentStyle, Volume)
{
    const auto sounding = assetOf(AssetModelType::video, QStringLiteral("a.mov"), 5, true);
    const auto silent = assetOf(AssetModelType::video, QStringLiteral("a.mov"), 5, std::nullopt);
    // The volume is track times segment, an unset factor counting as 1. A product of exactly 1
    // (0.5 times 2) gives no value, and a negative one is held at 0. An audio segment ignores the
    // asset's audio flag; a video needs it to be true, so unset means no volume.
    const struct {
        AssetModelType type;
        const AssetModel *asset;
        std::optional<double> track, segment, volume;
    } cases[] = {
        {AssetModelType::audio, &silent, 0.5, 2, std::nullopt},
        {AssetModelType::audio, &silent, std::nullopt, 0.8, 0.8},
        {AssetModelType::audio, &silent, -1, 2, 0},
        {AssetModelType::video, &sounding, 0.5, std::nullopt, 0.5},
        {AssetModelType::video, &silent, 0.5, std::nullopt, std::nullopt},
        {AssetModelType::image, &sounding, 0.5, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        auto segment = styledSegmentOf(c.type);
        segment.volume = c.segment;
        const auto track = TrackRowModel::make(QUuid::createUuid(), c.type, QStringLiteral("T"), std::nullopt, c.track);
        EXPECT_EQ(Plan::clipVolume(segment, track, *c.asset), c.volume) << toRaw(c.type).toStdString();
    }
}

TEST(FCPXMLSegmentStyle, StickersStillOrLooping)
{
    // The file extension is matched without regard to case.
    EXPECT_TRUE(Plan::isStillSticker(assetOf(AssetModelType::sticker, QStringLiteral("smile.PNG"))));
    EXPECT_FALSE(Plan::isStillSticker(assetOf(AssetModelType::image, QStringLiteral("smile.png"))));
    const auto gif = assetOf(AssetModelType::sticker, QStringLiteral("smile.gif"), 1);
    auto segment = styledSegmentOf(AssetModelType::sticker);
    // The segment lasts 3 s and the GIF only 1 s, so it has to repeat.
    EXPECT_TRUE(Plan::stickerNeedsLoop(gif, segment));
    // At a quarter of the speed 3 s on the timeline use 0.75 s of source, which one pass of the 1
    // s GIF covers.
    segment.speed = 0.25;
    EXPECT_FALSE(Plan::stickerNeedsLoop(gif, segment));
    segment.speed = 1;
    EXPECT_FALSE(Plan::stickerNeedsLoop(assetOf(AssetModelType::sticker, QStringLiteral("smile.png"), 1), segment));
    // An endless source never runs out, so there is nothing to repeat.
    EXPECT_FALSE(Plan::stickerNeedsLoop(assetOf(AssetModelType::sticker, QStringLiteral("smile.gif"),
                                                std::numeric_limits<double>::infinity()),
                                        segment));
}

} // namespace
