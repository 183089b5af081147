/*
 * Checks the segment record: its JSON form, the values derived from it, its filters and clip
 * effects, its cache key and hash, and the lookup of transition names. Most decoding tests start
 * from a minimal valid JSON segment made by one helper, then add, replace or remove one key, so a
 * failure points at that key. The locale test changes a setting of the whole process and puts it
 * back before it ends.
 */
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace quorvel;

namespace {

// Holds the eight keys a segment cannot be decoded without, and nothing optional. Values seen in a
// decoded segment beyond these are therefore defaults, which may depend on the type passed in.
nlohmann::json requiredKeys(const char *type)
{
    nlohmann::json json = nlohmann::json::parse(R"({"id":"0A0B0C0D-0000-4000-8000-000000000001","trackName":"main",
        "targetStart":1,"duration":2,"sourceStart":0,"speed":1,
        "transform":{"transformX":0,"transformY":0,"scaleX":1,"scaleY":1,"rotation":0,"alpha":1}})");
    json["type"] = type;
    return json;
}

SegmentModel decodedSegment(const nlohmann::json &json)
{
    return coding::decodeValue<SegmentModel>(json);
}

TEST(SegmentModelCoding, RequiredKeysAndTextStyleDefaults)
{
    // Defaults depend on the type: text gets size, colour, opacity and centred alignment, a
    // caption gets the size but no alignment, and a subtitle gets not even the size.
    const SegmentModel text = decodedSegment(requiredKeys("text"));
    EXPECT_EQ(text.fontSize, 54.0);
    EXPECT_EQ(text.fontColorHex, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(text.fontAlpha, 1.0);
    EXPECT_EQ(text.textAlignment, SegmentTextAlignment::center);
    EXPECT_FALSE(text.flipHorizontal);

    const SegmentModel caption = decodedSegment(requiredKeys("caption"));
    EXPECT_EQ(caption.fontSize, 54.0);
    EXPECT_FALSE(caption.textAlignment.has_value());
    const SegmentModel subtitle = decodedSegment(requiredKeys("subtitle"));
    EXPECT_FALSE(subtitle.fontSize.has_value());

    for (const char *key : {"id", "type", "trackName", "targetStart", "duration", "sourceStart", "speed", "transform"}) {
        SCOPED_TRACE(key);
        // Starts from a complete document in each round, so exactly one key is missing at a time.
        nlohmann::json missing = requiredKeys("video");
        missing.erase(key);
        EXPECT_THROW(decodedSegment(missing), coding::DecodingError);
    }
}

TEST(SegmentModelCoding, LenientAlignmentAndStrictEverythingElse)
{
    // Alignment is the forgiving field: case is ignored, and an unknown word, a wrong type or null
    // reads as absent instead of throwing.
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
        // A sticker is used because it has no default alignment; a text segment would fill in the
        // centre and hide the absent result.
        nlohmann::json json = requiredKeys("sticker");
        json["text_alignment"] = c.value;
        EXPECT_EQ(decodedSegment(json).textAlignment, c.alignment);
    }

    // These fields throw on a bad value, in contrast to the alignment above. Curve names are
    // case-sensitive, and a crop needs its four edges.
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
        EXPECT_THROW(decodedSegment(json), coding::DecodingError);
    }
    // Null counts as a missing key for a flip and reads as false, while the string in the table
    // above is an error.
    nlohmann::json nullFlip = requiredKeys("video");
    nullFlip["flip_horizontal"] = nullptr;
    EXPECT_FALSE(decodedSegment(nullFlip).flipHorizontal);
}

TEST(SegmentModelCoding, CenterIsNeverWritten)
{
    const SegmentModel text = decodedSegment(requiredKeys("text"));
    const nlohmann::json written = coding::encodeValue(text);
    // Centre and an unset flip are left out of the JSON. A text segment still survives the round
    // trip, because decoding gives it the centre again.
    EXPECT_FALSE(written.contains("text_alignment"));
    EXPECT_FALSE(written.contains("flip_horizontal"));
    EXPECT_EQ(decodedSegment(written), text);

    SegmentModel caption = decodedSegment(requiredKeys("caption"));
    // A caption has no default alignment, so its omitted centre comes back as absent and the two
    // segments differ.
    caption.textAlignment = SegmentTextAlignment::center;
    EXPECT_NE(decodedSegment(coding::encodeValue(caption)), caption) << "a caption's explicit center does not survive";

    SegmentModel right = text;
    right.textAlignment = SegmentTextAlignment::right;
    right.chromaKeyConfig = ChromaKeyConfig{};
    right.cropRect = SegmentCropRect{0.1, 0.1, 0.9, 0.9};
    EXPECT_EQ(coding::encodeValue(right).at("text_alignment"), "right");
    EXPECT_EQ(decodedSegment(coding::encodeValue(right)), right);
}

TEST(SegmentModel, DerivedValues)
{
    SegmentModel segment = SegmentModel::make(decodedSegment(requiredKeys("video")));
    const SegmentModel copy = segment.copy(QUuid::createUuid());
    EXPECT_EQ(copy.trackName, segment.trackName);
    // Taking over the original id must make the copy equal again, which shows that the id is the
    // one field the copy changes.
    SegmentModel sameID = copy;
    sameID.id = segment.id;
    EXPECT_EQ(sameID, segment);

    segment.targetStart = 5;
    // A negative duration must not put the end before the start, so the range collapses to the
    // start, 5 to 5.
    segment.duration = -2;
    EXPECT_EQ(segment.targetTimeRange(), std::make_pair(5.0, 5.0));
    // A start that is not finite yields the empty range at 0 rather than passing infinity on.
    segment.targetStart = std::numeric_limits<double>::infinity();
    EXPECT_EQ(segment.targetTimeRange(), std::make_pair(0.0, 0.0));

    segment.duration = 2;
    // The source end is the source start plus duration times speed, with speed held at no less
    // than 0.000001. A speed of 0 therefore gives 1.000002.
    segment.speed = 0;
    segment.sourceStart = 1;
    EXPECT_DOUBLE_EQ(segment.effectiveSourceEnd(), 1 + 2 * 0.000001);

    // An empty border colour falls through to the font colour. The font colour is taken as it is,
    // even when empty; white appears once the font colour is absent altogether.
    segment.borderColorHex = QString();
    segment.fontColorHex = QString();
    EXPECT_EQ(segment.effectiveBorderColorHex(), QString());
    segment.fontColorHex.reset();
    EXPECT_EQ(segment.effectiveBorderColorHex(), QStringLiteral("#FFFFFF"));

    // A zoom level of 2 shows half of each side around the centre, so the rectangle runs from 0.25
    // to 0.75. The end level is not set and gives the full frame.
    segment.zoomLevelStart = 2;
    const SegmentCropRect zoom = segment.effectiveZoomRectStart();
    EXPECT_EQ(zoom, (SegmentCropRect{0.25, 0.25, 0.75, 0.75}));
    EXPECT_EQ(segment.effectiveZoomRectEnd(), SegmentCropRect::full());

    EXPECT_EQ(segment.chromaKeyCacheKey(), QStringLiteral("none"));
    segment.chromaKeyConfig = ChromaKeyConfig{};
    // The numbers are written with four decimals, so a smaller change to a setting may leave the
    // key the same.
    EXPECT_EQ(segment.chromaKeyCacheKey(), QStringLiteral("#00FF00-0.4000-0.1000-0.5000"));
    // The count is fixed here, so adding or removing a font means updating it.
    EXPECT_EQ(SegmentModel::availableFontNames().size(), 57);
}

} // namespace

namespace {

TEST(SegmentEffects, FilterAndRetouchNames)
{
    // A row holds either the expected value or the expected error text; the loop picks its branch
    // by whether the value is present. Limits are applied on decoding: contrast 0 rises to 0.1 and
    // blur 12 falls to 8.
    const struct {
        const char *name;
        nlohmann::json json;
        std::optional<double> value;
        const char *error;
    } filters[] = {
        {"display name trimmed", {{"type", " Brightness \n"}, {"value", 0.2}}, 0.2, nullptr},
        {"display name in capitals", {{"type", "BRIGHTNESS"}, {"value", 0.2}}, 0.2, nullptr},
        {"contrast clamped up", {{"type", "contrast"}, {"value", 0}}, 0.1, nullptr},
        {"blur clamped down", {{"type", "blur"}, {"value", 12}}, 8, nullptr},
        {"unknown", {{"type", "Sepia"}, {"value", 1}}, std::nullopt,
         "Unknown Filter type 'Sepia'. Use one of: Brightness, Contrast, Saturation, Temperature, Tint, Sharpen, Blur, "
         "Highlights, Shadows, Vignette."},
    };
    for (const auto &c : filters) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            EXPECT_EQ(coding::decodeValue<VideoFilterModel>(c.json).value, *c.value);
            continue;
        }
        try {
            coding::decodeValue<VideoFilterModel>(c.json);
            // Without this line a type that is wrongly accepted would pass unnoticed, since the
            // check on the message runs only after an exception.
            ADD_FAILURE() << "accepted";
        } catch (const coding::DecodingError &error) {
            // Looks for the message within the description, so the decoder may add text around it.
            EXPECT_NE(error.description().indexOf(QString::fromUtf8(c.error)), -1) << error.description().toStdString();
        }
    }
    const auto vignette = coding::decodeValue<VideoFilterModel>({{"type", "vignette"}, {"value", 0.5}, {"secondary_value", 5}});
    // The secondary value is taken over as given; 5 is not pulled back into a smaller range.
    EXPECT_EQ(vignette.secondaryValue, 5.0);

    // Display names match without regard to case, and the one for skinToneCorrection is Skin
    // Warmth. The coded name with an underscore is accepted too, but only in its exact case, so
    // the capitals below are refused.
    EXPECT_EQ(BeautyFilterModel::parse(QStringLiteral("skin warmth")), BeautyFilterModel::BeautyEffectType::skinToneCorrection);
    EXPECT_EQ(BeautyFilterModel::parse(QStringLiteral("skin_smoothing")), BeautyFilterModel::BeautyEffectType::skinSmoothing);
    try {
        coding::decodeValue<BeautyFilterModel>({{"type", "SKIN_SMOOTHING"}, {"intensity", 0.3}});
        ADD_FAILURE() << "accepted";
    } catch (const coding::DecodingError &error) {
        EXPECT_NE(error.description().indexOf(QStringLiteral(
                      "Unknown Retouch effect 'SKIN_SMOOTHING'. Use one of: Skin Smoothing, Skin Warmth, Under-Eye Refresh, "
                      "Teeth Whitening, Eye Brightening.")),
                  -1);
    }
}

TEST(SegmentEffects, NeutralFiltersAndClipEffectWindows)
{
    // Neutral allows a small deviation from zero. A secondary value keeps a brightness filter from
    // being neutral, but not a vignette, whose main value of 0 already decides.
    EXPECT_TRUE((VideoFilterModel{VideoFilterModel::FilterType::brightness, 0.00005, std::nullopt}).isNeutral());
    EXPECT_FALSE((VideoFilterModel{VideoFilterModel::FilterType::brightness, 0, 0.6}).isNeutral());
    EXPECT_TRUE((VideoFilterModel{VideoFilterModel::FilterType::vignette, 0, 0.6}).isNeutral());
    EXPECT_TRUE((VideoFilterModel{VideoFilterModel::FilterType::vignette, 0, std::nullopt}).isNeutral());

    // The type alone is enough to decode: the id is generated and the strength falls back to 0.5.
    const auto minimal = coding::decodeValue<ClipEffectModel>({{"type", "flash"}});
    EXPECT_FALSE(minimal.id.isNull());
    EXPECT_EQ(minimal.strength(), 0.5);
    EXPECT_TRUE(minimal.isEffectivelyEmpty());
    // The start is raised to 0 and the duration stays 1, so the window runs from 0 to 1 with both
    // ends included. The strength of 3 is limited to 1.
    const auto clamped = coding::decodeValue<ClipEffectModel>({{"type", "shake"}, {"start_time", -2}, {"duration", 1}, {"strength", 3}});
    EXPECT_EQ(clamped.startTime, 0);
    EXPECT_EQ(clamped.strength(), 1);
    EXPECT_TRUE(clamped.isActive(0));
    EXPECT_TRUE(clamped.isActive(1));
    EXPECT_FALSE(clamped.isActive(1.0001));
    EXPECT_THROW(coding::decodeValue<ClipEffectModel>({{"type", "Flash"}}), coding::DecodingError);

    ClipEffectModel strong = clamped;
    // Set directly on the record, past the limit applied on decoding, to show that writing applies
    // the limit as well.
    strong.parameters.strength = 1.7;
    EXPECT_EQ(coding::encodeValue(strong).at("strength"), 1.0);
}

TEST(SegmentModel, EffectCacheKeyIgnoresTheLocale)
{
    // Takes the current default locale, so this has to come before the next line replaces it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SegmentModel segment;
    segment.filters = {VideoFilterModel{VideoFilterModel::FilterType::brightness, 0.25, std::nullopt}};
    // German writes a decimal comma, so a number formatted by locale would turn 0.2500 into 0,2500
    // and change the key. The absent secondary value appears as 0.0000, and empty sections keep
    // their prefix.
    EXPECT_EQ(segment.effectCacheKey(), QStringLiteral("vf:brightness-0.2500-0.0000|bf:|ce:|ck:none"));
    EXPECT_TRUE(segment.needsEffectProcessing());
    // The default locale belongs to the whole process and would leak into later tests. The checks
    // above are non-fatal, so this line is reached even when one of them fails.
    QLocale::setDefault(previous);

    nlohmann::json json = coding::encodeValue(segment);
    EXPECT_TRUE(json.contains("filters"));
    EXPECT_FALSE(json.contains("clip_effects"));
    EXPECT_EQ(coding::decodeValue<SegmentModel>(json), segment);
}

} // namespace

TEST(SegmentModel, HashCoversEveryFieldAndFollowsEquality)
{
    const SegmentModel base = decodedSegment(requiredKeys("caption"));
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> change;
    };
    // Each entry changes one field, chosen to cover different kinds: optional numbers,
    // enumerations, nested records, lists and flags. A new field of the segment is tested here
    // once it has an entry.
    const std::vector<Case> cases = {
        {"late optional double", [](SegmentModel &s) { s.opacityFadeOut = 0.5; }},
        {"fade curve", [](SegmentModel &s) { s.audioFadeCurve = SegmentFadeCurve::easeIn; }},
        {"chroma key", [](SegmentModel &s) { s.chromaKeyConfig = ChromaKeyConfig{}; }},
        {"caption word", [](SegmentModel &s) { s.caption = CaptionTranscriptModel{.words = {{"hi", 0, 1}}}; }},
        {"filter value", [](SegmentModel &s) { s.filters = {VideoFilterModel{.value = 0.25}}; }},
        {"transition", [](SegmentModel &s) { s.transition = SegmentTransitionModel{"Dissolve", 1}; }},
        {"flip", [](SegmentModel &s) { s.flipVertical = true; }},
        {"glow radius", [](SegmentModel &s) { s.glowRadius = 3; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel changed = base;
        c.change(changed);
        // Equality must see the change first; otherwise the two hashes would have to be the same
        // and the next check would make no sense.
        ASSERT_NE(changed, base);
        // A hash may collide in principle, so this is stricter than a hash set needs. It is here
        // to show that the changed field takes part in the hash.
        EXPECT_NE(qHash(changed), qHash(base));
        SegmentModel copy = changed;
        EXPECT_EQ(qHash(copy), qHash(changed));
    }

    // −0 and +0 compare equal, so they must hash alike, nested values too.
    SegmentModel positive = base, negative = base;
    positive.volume = 0.0;
    negative.volume = -0.0;
    // The zero sits inside a caption word, so the rule has to hold in the nested hash as well as
    // in the segment's own numbers.
    positive.caption = CaptionTranscriptModel{.words = {{"a", 0.0, 1}}};
    negative.caption = CaptionTranscriptModel{.words = {{"a", -0.0, 1}}};
    ASSERT_EQ(positive, negative);
    EXPECT_EQ(qHash(positive), qHash(negative));
}

TEST(SegmentModel, TextAlignmentsForTheTextView)
{
    struct Case {
        const char *name;
        std::optional<SegmentTextAlignment> alignment;
        Qt::Alignment lines;
    };
    // Left and right map to leading and trailing, and an absent alignment is drawn centred.
    const Case cases[] = {
        {"left", SegmentTextAlignment::left, Qt::AlignLeading},
        {"center", SegmentTextAlignment::center, Qt::AlignHCenter},
        {"right", SegmentTextAlignment::right, Qt::AlignTrailing},
        {"absent", std::nullopt, Qt::AlignHCenter},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.textAlignment = c.alignment;
        EXPECT_EQ(segment.multilineTextAlignment(), c.lines);
        // The frame alignment is the same horizontal flag with vertical centring added.
        EXPECT_EQ(segment.textFrameAlignment(), c.lines | Qt::AlignVCenter);
        // The free function takes a plain alignment, so the absent case has nothing to pass to it.
        if (c.alignment) {
            EXPECT_EQ(frameAlignment(*c.alignment), c.lines | Qt::AlignVCenter);
        }
    }
}

TEST(TimelineTransitionType, ResolveIgnoresCaseAndEverythingButLettersAndDigits)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<TimelineTransitionType> type;
    };
    // The text is reduced to its letters and digits in one case before the lookup, so Black_Fade,
    // BLACK FADE and blackfade meet in the same name. Two dashes reduce to nothing, which must not
    // match a transition.
    const Case cases[] = {
        {"canonical", "Black_Fade", TimelineTransitionType::blackFade},
        {"upper case with blank", "BLACK FADE", TimelineTransitionType::blackFade},
        {"joined lower case", "blackfade", TimelineTransitionType::blackFade},
        {"camel case", "pullIn", TimelineTransitionType::pullIn},
        {"last", "morph", TimelineTransitionType::morph},
        {"punctuation only", "--", std::nullopt},
        {"empty", "", std::nullopt},
        {"unknown", "Star_Wipe", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveTransitionType(c.text), c.type);
    }
    // The name list and the enumeration are tied by position: name i must resolve to the value i.
    // Inserting a transition in one of them without the other shifts the pairs and fails here.
    for (qsizetype i = 0; i < allTransitionNames().size(); ++i)
        EXPECT_EQ(resolveTransitionType(allTransitionNames().at(i)), TimelineTransitionType(i));
    EXPECT_EQ(transitionName(TimelineTransitionType::clockWipe), QStringLiteral("Clock_wipe"));
}
