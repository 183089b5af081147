/*
 * Pins down how a segment is read from JSON, written back and asked for derived values. A helper
 * builds the smallest object that decodes, and the coding tests remove, add or replace one key at
 * a time on it. Defaults depend on the segment type, which matters when writing: a value left out
 * of the JSON must be one that reading puts back. The last test covers ranges, colours, zoom
 * rectangles and the chroma key's cache key.
 */
#include "Quorvel/editor/timeline-model/SegmentModel.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

// Holds the eight keys a segment cannot be read without and nothing optional, so any other value
// seen after decoding is a default.
nlohmann::json requiredKeys(const char *type)
{
    nlohmann::json json = nlohmann::json::parse(R"({"id":"0A0B0C0D-0000-4000-8000-000000000001","trackName":"main",
        "targetStart":1,"duration":2,"sourceStart":0,"speed":1,
        "transform":{"transformX":0,"transformY":0,"scaleX":1,"scaleY":1,"rotation":0,"alpha":1}})");
    json["type"] = type;
    return json;
}

SegmentModel decoded(const nlohmann::json &json)
{
    return coding::decodeValue<SegmentModel>(json);
}

TEST(SegmentModelCoding, RequiredKeysAndTextStyleDefaults)
{
    const SegmentModel text = decoded(requiredKeys("text"));
    EXPECT_EQ(text.fontSize, 54.0);
    EXPECT_EQ(text.fontColorHex, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(text.fontAlpha, 1.0);
    EXPECT_EQ(text.textAlignment, SegmentTextAlignment::center);
    EXPECT_FALSE(text.flipHorizontal);

    // The text defaults are not shared by all types with words in them: a caption gets the font
    // size but no alignment, a subtitle neither size.
    const SegmentModel caption = decoded(requiredKeys("caption"));
    EXPECT_EQ(caption.fontSize, 54.0);
    EXPECT_FALSE(caption.textAlignment.has_value());
    const SegmentModel subtitle = decoded(requiredKeys("subtitle"));
    EXPECT_FALSE(subtitle.fontSize.has_value());

    for (const char *key : {"id", "type", "trackName", "targetStart", "duration", "sourceStart", "speed", "transform"}) {
        SCOPED_TRACE(key);
        // Built afresh on each turn, so exactly one key is absent and the error can only come from
        // that one.
        nlohmann::json missing = requiredKeys("video");
        missing.erase(key);
        EXPECT_THROW(decoded(missing), coding::DecodingError);
    }
}

TEST(SegmentModelCoding, LenientAlignmentAndStrictEverythingElse)
{
    // Alignment words are matched without regard to case, and a value that cannot be understood
    // reads as no alignment instead of failing the whole segment.
    const struct {
        const char *name;
        nlohmann::json value;
        std::optional<SegmentTextAlignment> alignment;
    } alignments[] = {
        {"capitals", "RIGHT", SegmentTextAlignment::right},
        {"unknown word", "justify", std::nullopt},
        {"a number", 3, std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const auto &c : alignments) {
        SCOPED_TRACE(c.name);
        nlohmann::json json = requiredKeys("sticker");
        json["text_alignment"] = c.value;
        EXPECT_EQ(decoded(json).textAlignment, c.alignment);
    }

    // These keys have no such leniency: a wrong word, a curve name in other case, text in place of
    // a boolean or a crop lacking y_max makes decoding throw.
    const struct {
        const char *name;
        const char *key;
        nlohmann::json value;
    } failures[] = {
        {"unknown layout", "layout_preset", "corner"},
        {"curve in other case", "audio_fade_curve", "EaseIn"},
        {"flip of another type", "flip_horizontal", "yes"},
        {"crop without a key", "crop", nlohmann::json::parse(R"({"x_min":0,"y_min":0,"x_max":1})")},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        nlohmann::json json = requiredKeys("video");
        json[c.key] = c.value;
        EXPECT_THROW(decoded(json), coding::DecodingError);
    }
    // Null is treated like an absent key and gives false, unlike the text "yes" above, which
    // throws.
    nlohmann::json nullFlip = requiredKeys("video");
    nullFlip["flip_horizontal"] = nullptr;
    EXPECT_FALSE(decoded(nullFlip).flipHorizontal);
}

TEST(SegmentModelCoding, CenterIsNeverWritten)
{
    // A centred text can go unwritten because reading a text fills center in again, so the round
    // trip loses nothing.
    const SegmentModel text = decoded(requiredKeys("text"));
    const nlohmann::json written = coding::encodeValue(text);
    EXPECT_FALSE(written.contains("text_alignment"));
    EXPECT_FALSE(written.contains("flip_horizontal"));
    EXPECT_EQ(decoded(written), text);

    // A caption has no default alignment, so its center is dropped on writing and comes back as no
    // value.
    SegmentModel caption = decoded(requiredKeys("caption"));
    caption.textAlignment = SegmentTextAlignment::center;
    EXPECT_NE(decoded(coding::encodeValue(caption)), caption) << "a caption's explicit center does not survive";

    SegmentModel right = text;
    right.textAlignment = SegmentTextAlignment::right;
    right.chromaKeyConfig = ChromaKeyConfig{};
    right.cropRect = SegmentCropRect{0.1, 0.1, 0.9, 0.9};
    EXPECT_EQ(coding::encodeValue(right).at("text_alignment"), "right");
    EXPECT_EQ(decoded(coding::encodeValue(right)), right);
}

TEST(SegmentModel, DerivedValues)
{
    // Setting the id back makes the copy equal to its source, so the id is the only thing copying
    // changes.
    SegmentModel segment = SegmentModel::make(decoded(requiredKeys("video")));
    const SegmentModel copy = segment.copy(QUuid::createUuid());
    EXPECT_EQ(copy.trackName, segment.trackName);
    SegmentModel sameID = copy;
    sameID.id = segment.id;
    EXPECT_EQ(sameID, segment);

    // A negative duration counts as zero: the range is 5 to 5, not 5 to 3. A start that is not
    // finite falls back to 0.
    segment.targetStart = 5;
    segment.duration = -2;
    EXPECT_EQ(segment.targetTimeRange(), std::make_pair(5.0, 5.0));
    segment.targetStart = std::numeric_limits<double>::infinity();
    EXPECT_EQ(segment.targetTimeRange(), std::make_pair(0.0, 0.0));

    segment.duration = 2;
    // Speed 0 is raised to 0.000001, so 2 seconds on the timeline use 0.000002 of the source and
    // the end is 1.000002.
    segment.speed = 0;
    segment.sourceStart = 1;
    EXPECT_DOUBLE_EQ(segment.effectiveSourceEnd(), 1 + 2 * 0.000001);

    segment.borderColorHex = QString();
    segment.fontColorHex = QString();
    EXPECT_EQ(segment.effectiveBorderColorHex(), QString());
    // The border colour is the same in both checks and only the font colour is reset, yet the
    // result changes to white. The border here follows the font colour, and white comes in when
    // that has no value.
    segment.fontColorHex.reset();
    EXPECT_EQ(segment.effectiveBorderColorHex(), QStringLiteral("#FFFFFF"));

    // A zoom of 2 shows half the width and height around the centre: 0.5 less and plus 0.25. The
    // end has no zoom level and so shows the full frame.
    segment.zoomLevelStart = 2;
    const SegmentCropRect zoom = segment.effectiveZoomRectStart();
    EXPECT_EQ(zoom, (SegmentCropRect{0.25, 0.25, 0.75, 0.75}));
    EXPECT_EQ(segment.effectiveZoomRectEnd(), SegmentCropRect::full());

    EXPECT_EQ(segment.chromaKeyCacheKey(), QStringLiteral("none"));
    segment.chromaKeyConfig = ChromaKeyConfig{};
    // The colour and the three numbers, with four decimals each, make up the key. A change in the
    // defaults or in the format changes this text.
    EXPECT_EQ(segment.chromaKeyCacheKey(), QStringLiteral("#00FF00-0.4000-0.1000-0.5000"));
    EXPECT_EQ(SegmentModel::availableFontNames().size(), 57);
}

} // namespace
