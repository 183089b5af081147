/*
 * Decodes short YAML texts into edit steps and compares the resulting fields or the exact error
 * text. The step tests share one helper that composes a tree, decodes one step type and hands back
 * either the step or the captured message, so good and bad input can sit in the same table. The
 * caption tests also run the other way and compare the emitted YAML byte for byte. The last two
 * tests read single values straight from a composed tree, which has to stay in scope while they
 * do. Errors are matched in full, so rewording a message in the decoder breaks rows here.
 */
#include "Quorvel/editor/document/draft-document/CaptionStep.h"
#include "Quorvel/editor/document/draft-document/DraftDecodingDiagnostics.h"
#include "Quorvel/editor/document/draft-document/MediaSteps.h"
#include "Quorvel/editor/document/draft-document/OverlaySteps.h"
#include "platform/foundation/YamlDecoding.h"

#include <QSize>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::yaml;

namespace {

// Keeps the composed tree alive while a value of it is read.
struct Parsed {
    explicit Parsed(const char *text) : root(composeYaml(QByteArray(text))) {}
    // With this option a quoted number standing as a mapping value still reads as a number, which
    // is how start: '2' decodes to 2.0 further down.
    YamlValue value() const { return YamlValue::root(root, {.unquoteNumericMappingValues = true}); }
    YamlNodePtr root;
};

// Returns the decoded step or the text of the error it raised, never a reference into the tree,
// because the tree is gone once this returns.
template <class Step>
CapturedDecoding<Step> decodeStep(const char *text)
{
    // Composing runs outside the capture below, so an exception from malformed YAML would leave
    // this function instead of ending up in the result's error.
    const Parsed parsed(text);
    return decodeCapturingError([&] { return Step::decodeYaml(parsed.value()); });
}

// Each expectation puts the step's own key in front, giving for instance "add_video mixes legacy
// ...", which is why the text starts with a blank.
const QString mixedSuffix = QStringLiteral(
    " mixes legacy (transform_x/transform_y) and top-left (position_x/position_y) coordinate keys. Use one family per step.");

} // namespace

TEST(StepDecodingTest, CoordinateFamilies)
{
    struct Case {
        const char *name;
        const char *yaml;
        std::optional<double> x;
        std::optional<double> y;
        // Empty means the decode has to succeed and x and y are compared; with a message set, x
        // and y are ignored.
        QString error;
    };
    // A top-left position p is stored as 2 * p - 1, so 0.25 becomes -0.5 and 1 becomes 1.0, while
    // legacy values pass through unchanged. An axis that is not given stays unset instead of
    // becoming zero. A null transform_y still counts as present and clashes with position_x, and
    // the last row shows the clash being reported ahead of the missing resource.
    const Case cases[] = {
        {"top-left x only", "{resource: a, position_x: 0.25}", -0.5, std::nullopt, {}},
        {"top-left y at the edge", "{resource: a, position_y: 1}", std::nullopt, 1.0, {}},
        {"legacy kept", "{resource: a, transform_x: 0.3, transform_y: -0.2}", 0.3, -0.2, {}},
        {"neither", "{resource: a}", std::nullopt, std::nullopt, {}},
        {"mixed axes", "{resource: a, transform_x: 0.3, position_y: 0.5}", {}, {}, "add_video" + mixedSuffix},
        {"presence counts, not value", "{resource: a, transform_y: null, position_x: 0.5}", {}, {}, "add_video" + mixedSuffix},
        {"mixed before missing resource", "{transform_x: 0.3, position_x: 0.5}", {}, {}, "add_video" + mixedSuffix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decodeStep<AddVideoStep>(c.yaml);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(result.error, c.error);
            continue;
        }
        // Has to be fatal, since the next lines dereference the value. The error is dereferenced
        // just while the failure message is built, when a failed decode has filled it.
        ASSERT_TRUE(result.value) << result.error->toStdString();
        EXPECT_EQ(result.value->transformX, c.x);
        EXPECT_EQ(result.value->transformY, c.y);
    }
    // Subtitle and caption steps keep the same rule under their own key, and a legacy coordinate
    // of 0 counts as given.
    EXPECT_EQ(decodeStep<AddSubtitleStep>("{srt_path: a.srt, transform_x: 0, position_x: 1}").error, "add_subtitle" + mixedSuffix);
    EXPECT_EQ(decodeStep<AddCaptionStep>("{transform_y: 0, position_x: 1}").error, "add_caption" + mixedSuffix);
}

TEST(StepDecodingTest, ValueRulesOfTheStepKinds)
{
    struct Case {
        const char *name;
        CapturedDecoding<bool> result;
        std::optional<QString> error;
    };
    // Reduces a captured step to a bool so that results of different step types fit one table; the
    // error text is carried over unchanged.
    const auto ok = [](auto captured) { return CapturedDecoding<bool>{captured.value ? std::optional(true) : std::nullopt, captured.error}; };
    // Enum texts must match a raw value exactly: Full and ease_in are refused while easeIn passes.
    // An unknown key such as opacity does not fail the decode, and a width of 120.5 is refused for
    // an Int, not rounded.
    const Case cases[] = {
        {"preset letter case", ok(decodeStep<AddVideoStep>("{resource: a, layout_preset: Full}")),
         "Cannot initialize VideoLayoutPreset from invalid String value Full"},
        {"fit mode is no preset", ok(decodeStep<AddVideoStep>("{resource: a, layout_preset: native}")),
         "Cannot initialize VideoLayoutPreset from invalid String value native"},
        {"fade curve snake case", ok(decodeStep<AddAudioStep>("{resource: a, audio_fade_curve: ease_in}")),
         "Cannot initialize SegmentFadeCurve from invalid String value ease_in"},
        {"fade curve", ok(decodeStep<AddAudioStep>("{resource: a, audio_fade_curve: easeIn}")), std::nullopt},
        {"zoom velocity is text", ok(decodeStep<AddVideoStep>("{resource: a, zoom_velocity: easeInOut}")), std::nullopt},
        {"unknown keys ignored", ok(decodeStep<AddVideoStep>("{resource: a, opacity: 0.5}")), std::nullopt},
        {"sticker sizes", ok(decodeStep<AddStickerStep>("{resource: a, width: 120, height: 80}")), std::nullopt},
        {"fractional sticker width", ok(decodeStep<AddStickerStep>("{resource: a, width: 120.5}")),
         "Type mismatch for Int: Expected to decode Int but found a number instead."},
        {"text required", ok(decodeStep<AddTextStep>("{start: 1}")), "Missing required key 'text'"},
        {"render group needs its end", ok(decodeStep<AddCaptionStep>("{text: a, render_groups: [{start_word_index: 0}]}")),
         "Missing required key 'end_word_index'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected nullopt stands for success, so such a row fails as soon as the decode
        // captured an error.
        EXPECT_EQ(c.result.error, c.error);
    }
    const auto video = decodeStep<AddVideoStep>(
        "{resource: a, start: '2', crop: {x_min: 0.1, y_min: 0, x_max: 0.9}, filters: [{type: Brightness, value: 0.2}],"
        " chroma_key: {tolerance: 0.5}}");
    ASSERT_TRUE(video.value);
    // The quoted '2' becomes a number through the option set in Parsed.
    EXPECT_EQ(video.value->start, 2.0);
    // y_max was left out and stays unset, so the decoder does not fill in a full-frame edge at
    // this stage.
    EXPECT_EQ(video.value->crop, (CropRectDecodable{0.1, 0.0, 0.9, std::nullopt}));
    EXPECT_EQ(video.value->filters->at(0).type, VideoFilterModel::FilterType::brightness);
    EXPECT_EQ(video.value->chromaKey->tolerance, 0.5);
    // A chroma key without a colour takes the default key colour, while the tolerance that was
    // given is kept.
    EXPECT_EQ(video.value->chromaKey->keyColor, ChromaKeyConfig::defaultKeyColor());
}

// Filters, retouch and clip effects under a step read as the project JSON reads them: names by
// raw value or display name, filter values clamped into their ranges, a missing retouch intensity
// refused, a clip effect's missing times zero.
TEST(StepDecodingTest, NestedEffectsReadAsTheProjectJSONReadsThem)
{
    struct Case {
        const char *name;
        const char *yaml;
        std::optional<QString> error;
        // Left empty in rows that expect an error, where there is no step to look at.
        std::function<void(const AddVideoStep &)> check;
    };
    // The error rows quote the offending name as it was written, with its blank or capitals,
    // although matching is looser than that: ' skin warmth ' is accepted further down.
    // SKIN_SMOOTHING fails because underscores do not match the display name.
    const Case cases[] = {
        {"unknown filter, as written", "{resource: a, filters: [{type: ' sepia', value: 1}]}",
         "Unknown Filter type ' sepia'. Use one of: Brightness, Contrast, Saturation, Temperature, Tint, Sharpen, Blur, "
         "Highlights, Shadows, Vignette.",
         {}},
        {"retouch raw value in capitals", "{resource: a, retouch: [{type: SKIN_SMOOTHING, intensity: 0.2}]}",
         "Unknown Retouch effect 'SKIN_SMOOTHING'. Use one of: Skin Smoothing, Skin Warmth, Under-Eye Refresh, Teeth "
         "Whitening, Eye Brightening.",
         {}},
        {"retouch without intensity", "{resource: a, retouch: [{type: Skin Warmth}]}", "Missing required key 'intensity'", {}},
        {"filter values clamped, softness kept",
         "{resource: a, filters: [{type: blur, value: 12}, {type: contrast, value: 0}, {type: vignette, value: 0.5, secondary_value: 5}]}",
         std::nullopt,
         [](const AddVideoStep &step) {
             // Guards the at() calls below, which need three entries.
             ASSERT_EQ(step.filters->size(), 3);
             // Blur 12 is pulled down to 8 and contrast 0 is raised to 0.1, whereas the vignette's
             // secondary value of 5 is left alone.
             EXPECT_EQ(step.filters->at(0).value, 8.0);
             EXPECT_EQ(step.filters->at(1).value, 0.1);
             EXPECT_EQ(step.filters->at(2).secondaryValue, 5.0);
         }},
        {"retouch intensity as written", "{resource: a, retouch: [{type: ' skin warmth ', intensity: 2}]}", std::nullopt,
         [](const AddVideoStep &step) {
             // The display name Skin Warmth belongs to the enumerator skinToneCorrection. Unlike
             // filter values, the intensity of 2 is not clamped.
             EXPECT_EQ(step.retouch->at(0).type, BeautyFilterModel::BeautyEffectType::skinToneCorrection);
             EXPECT_EQ(step.retouch->at(0).intensity, 2.0);
         }},
        {"clip effect of a type alone", "{resource: a, visual_effects: [{type: flash}]}", std::nullopt,
         [](const AddVideoStep &step) {
             const ClipEffectModel &effect = step.visualEffects->at(0);
             // The YAML gives no id, so one has to be created during decoding. With a duration of
             // zero the effect counts as effectively empty even though its strength defaults to
             // 0.5.
             EXPECT_FALSE(effect.id.isNull());
             EXPECT_EQ(effect.startTime, 0.0);
             EXPECT_EQ(effect.duration, 0.0);
             EXPECT_EQ(effect.parameters.strength, 0.5);
             EXPECT_TRUE(effect.isEffectivelyEmpty());
         }},
        {"clip effect out of its ranges", "{resource: a, visual_effects: [{type: shake, start_time: -2, duration: 1, strength: 3}]}",
         std::nullopt,
         [](const AddVideoStep &step) {
             // The start of -2 is raised to 0 and the strength of 3 lowered to 1, while the
             // duration of 1 stays; the start's shift is not taken off the duration.
             const ClipEffectModel &effect = step.visualEffects->at(0);
             EXPECT_EQ(effect.startTime, 0.0);
             EXPECT_EQ(effect.duration, 1.0);
             EXPECT_EQ(effect.parameters.strength, 1.0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decodeStep<AddVideoStep>(c.yaml);
        EXPECT_EQ(result.error, c.error);
        // Rows with a check expect no error, so a failed decode has already been reported above
        // and the check is skipped instead of reading an empty optional.
        if (c.check && result.value)
            c.check(*result.value);
    }
}

TEST(StepDecodingTest, CaptionEncodingWritesLegacyPositionsAndOnlySetFields)
{
    const auto caption = decodeStep<AddCaptionStep>(
        "{text: Hello world, position_x: 0.5, position_y: 0.9, words: [], render_groups: [{start_word_index: 0, end_word_index: 1}],"
        " effects: [{preset: pop, on_change_color: '#FF0000'}]}");
    ASSERT_TRUE(caption.value);
    // The positions arrive as legacy coordinates: 2 * 0.5 - 1 is 0.0 and 2 * 0.9 - 1 is 0.8, the
    // second compared with a tolerance for rounding.
    EXPECT_EQ(caption.value->transformX, 0.0);
    EXPECT_DOUBLE_EQ(*caption.value->transformY, 0.8);
    // The output names transform_x and transform_y although the input used position keys. The
    // empty words list is written as [] because it was given, which keeps it apart from a list
    // that was never set.
    EXPECT_EQ(emitYaml(*caption.value->encodeYaml()),
              "text: Hello world\ntransform_x: 0.0\ntransform_y: 0.8\nwords: []\nrender_groups:\n"
              "- start_word_index: 0\n  end_word_index: 1\neffects:\n- preset: pop\n  on_change_color: '#FF0000'\n");
    const auto bare = decodeStep<AddCaptionStep>("{text: only}");
    EXPECT_EQ(emitYaml(*bare.value->encodeYaml()), "text: only\n");
}

// A caption with every key of its table, in the table's order: it is written back key for key,
// and what is written reads back as the same step.
TEST(StepDecodingTest, ACaptionWithEveryKeyIsWrittenInItsKeyOrderAndReadsBackTheSame)
{
    // Numbers are spelled the way the emitter writes them, 54.0 for a double and 3 for an integer,
    // or the byte comparison below would fail. Colours need their quotes because an unquoted #
    // after a blank starts a YAML comment.
    const QByteArray everyKey =
        "text: Hello world\nsegment_id: 6f1c2a7e-0000-4000-8000-00000000abcd\nstart: 1.0\nend: 4.0\n"
        "target_start: 1.5\nduration: 2.5\ntrack_name: caption\nrelative_index: 3\ntransform_x: 0.1\n"
        "transform_y: 0.7\nfont_size: 54.0\nfont_color: '#FFFFFF'\nfont: Inter\nfont_alpha: 0.9\n"
        "background_color: '#000000'\nbackground_alpha: 0.5\nborder_color: '#111111'\nborder_alpha: 0.4\n"
        "border_width: 2.0\nglow_color: '#222222'\nglow_alpha: 0.3\nglow_radius: 6.0\nalpha: 1.0\n"
        "opacity_fade_in: 0.25\nopacity_fade_out: 0.5\nopacity_fade_curve: easeIn\nbox_height: 120.0\n"
        "box_width: 800.0\nbackground_box_pad_scale: 1.5\nanchored_to_segment_id: 6f1c2a7e-0000-4000-8000-00000000abce\n"
        "words:\n- text: Hello\n  start: 1.5\n  end: 2.0\n  speaker: 2\n  confidence: 0.9\n"
        "language_code: en\nlanguage_probability: 0.98\ntranscription_provider: manual\ntranscription_id: t-1\n"
        "render_groups:\n- id: g1\n  start_word_index: 0\n  end_word_index: 0\n  alignment: center\n"
        "effects:\n- preset: pop\n  on_change_color: '#FF0000'\n";
    const auto caption = decodeStep<AddCaptionStep>(everyKey.constData());
    ASSERT_TRUE(caption.value) << caption.error.value_or(QString()).toStdString();
    EXPECT_EQ(caption.value->opacityFadeCurve, SegmentFadeCurve::easeIn);
    EXPECT_EQ(emitYaml(*caption.value->encodeYaml()), everyKey);
    // Reads back what was really emitted, not the input text, so this half still says something
    // when the comparison above fails.
    const QByteArray written = emitYaml(*caption.value->encodeYaml());
    const auto again = decodeStep<AddCaptionStep>(written.constData());
    ASSERT_TRUE(again.value);
    EXPECT_EQ(*again.value, *caption.value);
}

TEST(StepDecodingTest, PresetParameterValues)
{
    // Kept in a named variable for the whole test, since the keyed container below reads from its
    // tree.
    const Parsed parsed("{text: bold, number: 1.5, list: [1], map: {a: 1}, flag: true}");
    const YamlKeyedContainer c = parsed.value().keyed();
    EXPECT_EQ(CaptionEffectPresetParameterValue::decodeYaml(c.value("text")).stringValue(), "bold");
    EXPECT_EQ(CaptionEffectPresetParameterValue::decodeYaml(c.value("number")).doubleValue(), 1.5);
    for (const char *key : {"list", "map"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(decodeCapturingError([&] { return CaptionEffectPresetParameterValue::decodeYaml(c.value(key)); }).error,
                  "Unsupported preset parameter type");
    }
    struct Case {
        const char *name;
        CaptionEffectPresetParameterValue value;
        QString text;
        std::optional<double> number;
    };
    // Text converts to a number just when the whole of it is one, so a leading blank or a trailing
    // letter gives nullopt. An integer and a double of equal value print differently, 2 against
    // 2.0, and a boolean has a text but no number.
    const Case cases[] = {
        {"text number", {QStringLiteral("1.5")}, "1.5", 1.5},
        {"leading blank", {QStringLiteral(" 1.5")}, " 1.5", std::nullopt},
        {"trailing letter", {QStringLiteral("1.5x")}, "1.5x", std::nullopt},
        {"integer", {qint64(2)}, "2", 2.0},
        {"double", {2.0}, "2.0", 2.0},
        {"boolean", {true}, "true", std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.stringValue(), row.text);
        EXPECT_EQ(row.value.doubleValue(), row.number);
    }
    // 0.0 and -0.0 compare equal as doubles, so their hashes must agree or a hash lookup could
    // miss an entry. The integer 1 and the double 1.0 hash apart.
    EXPECT_EQ(qHash(CaptionEffectPresetParameterValue{0.0}), qHash(CaptionEffectPresetParameterValue{-0.0}));
    EXPECT_NE(qHash(CaptionEffectPresetParameterValue{qint64(1)}), qHash(CaptionEffectPresetParameterValue{1.0}));
}

TEST(StepDecodingTest, AnyValuesKeepTheirPlainTypes)
{
    const Parsed parsed("{count: 3, ratio: 0.5, flag: false, name: x, nested: {inner: {n: 1}}, list: [1, two], nothing: ~}");
    // Integers arrive as 64-bit values at the top level and two maps down alike, and a YAML null
    // becomes an invalid QVariant.
    const QVariantMap map = ExportAnyDecodable::decodeYaml(parsed.value()).value.toMap();
    EXPECT_EQ(map.value("count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("ratio").typeId(), QMetaType::Double);
    EXPECT_EQ(map.value("flag").typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value("name").typeId(), QMetaType::QString);
    EXPECT_EQ(map.value("nested").toMap().value("inner").toMap().value("n").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("list").toList().at(1).toString(), "two");
    EXPECT_FALSE(map.value("nothing").isValid());

    // QVariantMap is ordered by key, so a is written before b. The invalid QVariant goes back out
    // as null.
    EXPECT_EQ(emitYaml(*ExportAnyDecodable{QVariantMap{{"a", qint64(1)}, {"b", QVariantList{true, QVariant()}}}}.encodeYaml()),
              "a: 1\nb:\n- true\n- null\n");
    // A QVariant can hold types YAML has no form for; encoding one has to throw and name the type.
    // Reaching the line after the call means nothing was thrown.
    try {
        ExportAnyDecodable{QVariant(QSize(1, 2))}.encodeYaml();
        ADD_FAILURE() << "encoded a size";
    } catch (const coding::EncodingError &error) {
        EXPECT_EQ(error.debugDescription(), "ExportAnyDecodable cannot encode value of type QSize");
    }
}
