/*
 * Feeds YAML texts to the importer and compares the segments, track maps, asset references, log
 * lines and failure texts that come out. Text is first decoded into a draft document, which
 * makeSteps then turns into segments, so a refusal can come from either stage and arrives as an
 * ImportError. Small helpers run this path for a whole document, for a single step and for an
 * expected failure. One test goes further and validates a decoded project twice, on its composed
 * tree and on its text, expecting the same findings.
 */
#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLImporter.h"

#include "platform/foundation/LogSink.h"
#include "shared/config/LaunchEnvironment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

using namespace quorvel;

namespace {

// Runs both stages with no project assets, so resources in these tests stay unmatched. An
// ImportError from either stage passes through to the caller.
YAMLImportLogic::ImportedSteps import(const QString &yaml)
{
    return YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(yaml), {}, {});
}

// Wraps one flow-style step in a document of its own and returns the first segment made from it.
// The step has to yield a segment, since at(0) requires a non-empty list.
SegmentModel only(const QString &step) { return import("steps:\n  - " + step + "\n").segments.at(0); }

// Returns the text of the ImportError that the document must raise. If the import succeeds, the
// test is marked as failed and an empty string comes back, so the caller's comparison still runs.
// Exceptions of other types are not caught here.
QString importFailure(const QString &yaml)
{
    try {
        import(yaml);
    } catch (const ImportError &error) {
        return error.description();
    }
    ADD_FAILURE() << "imported: " << yaml.toStdString();
    return {};
}

} // namespace

TEST(YAMLImportTest, StepConversions)
{
    struct Case {
        const char *name;
        const char *step;
        double targetStart;
        double duration;
        double sourceStart;
        std::optional<double> sourceEnd;
    };
    // Source times are divided by speed to get the length: (8 - 2) / 2 = 3. With a duration and no
    // end, the end is derived: 2 + 3 = 5. Speed 0 gives length 0 and keeps the source end of 4,
    // and an empty range gives length 0 with no source end. For images, start is a place on the
    // timeline: 4 with the default length of 3. When target_start is given too, it sets the place
    // and start and end only give the length, 6 - 4 = 2.
    const Case cases[] = {
        {"source times with speed", "add_video: {resource: a.mp4, start: 2, end: 8, speed: 2}", 0, 3, 2, 8},
        {"source duration", "add_video: {resource: a.mp4, start: 2, duration: 3}", 0, 3, 2, 5},
        {"empty source range", "add_audio: {resource: a.wav, start: 5, end: 5}", 0, 0, 5, std::nullopt},
        {"speed 0 without duration", "add_video: {resource: a.mp4, start: 1, end: 4, speed: 0}", 0, 0, 1, 4},
        {"image default length", "add_image: {resource: a.png, start: 4}", 4, 3, 0, std::nullopt},
        {"image target wins", "add_image: {resource: a.png, target_start: 10, start: 4, end: 6}", 10, 2, 0, std::nullopt},
        {"subtitle fixed", "add_subtitle: {srt_path: a.srt, time_offset: 2}", 0, 3, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel segment = only(c.step);
        EXPECT_EQ(segment.targetStart, c.targetStart);
        EXPECT_EQ(segment.duration, c.duration);
        EXPECT_EQ(segment.sourceStart, c.sourceStart);
        EXPECT_EQ(segment.sourceEnd, c.sourceEnd);
        // A division by speed 0 would give infinity here, which the finite check rules out for
        // each row.
        EXPECT_TRUE(std::isfinite(segment.duration));
    }
}

TEST(YAMLImportTest, TextAndCaptionSteps)
{
    const SegmentModel text = only("add_text: {text: Hi, text_alignment: Center}");
    EXPECT_EQ(text.trackName, "text_main");
    // Without a vertical position in the step, text is placed at -0.8.
    EXPECT_DOUBLE_EQ(text.transform.transformY, -0.8);
    EXPECT_EQ(text.fontSize, 54);
    EXPECT_EQ(text.fontColorHex, "#FFFFFF");
    EXPECT_EQ(text.textAlignment, SegmentTextAlignment::center);
    // The two vertical keys use different scales. transform_y only changes sign, so 0.25 becomes
    // -0.25, while position_y 0.25 becomes 0.5.
    EXPECT_DOUBLE_EQ(only("add_text: {text: Hi, transform_y: 0.25}").transform.transformY, -0.25);
    EXPECT_DOUBLE_EQ(only("add_text: {text: Hi, position_y: 0.25}").transform.transformY, 0.5);
    EXPECT_EQ(only("add_text: {text: Hi, background_box_pad_scale: 2.0}").backgroundBoxPadScale, 2.0);

    // There are three words, so the last valid index is 2. The group from 1 to 9 is cut back to 1
    // to 2, and the group from 5 to 6 lies wholly outside and is dropped.
    const SegmentModel caption = only(
        "add_caption: {text: a b c, words: [{text: a, start: 0, end: 0.2}, {text: b, start: 0.2, end: 0.4}, {text: c, start: 0.4, end: 0.6}],"
        " render_groups: [{start_word_index: 1, end_word_index: 9}, {start_word_index: 5, end_word_index: 6}]}");
    ASSERT_TRUE(caption.caption);
    ASSERT_EQ(caption.caption->renderGroups.size(), 1);
    EXPECT_EQ(caption.caption->renderGroups.at(0).startWordIndex, 1);
    EXPECT_EQ(caption.caption->renderGroups.at(0).endWordIndex, 2);
    // Here the only group lies outside the single word, yet one group still comes out, so a
    // caption with words isn't left without groups.
    const SegmentModel fallback = only("add_caption: {text: a, words: [{text: a, start: 0, end: 0.2}], render_groups: [{start_word_index: 5, end_word_index: 6}]}");
    EXPECT_EQ(fallback.caption->renderGroups.size(), 1);
    // Text alone gives no caption data. Naming a provider is enough to create it, even with an
    // empty word list, and "Manual" is mapped to the imported provider.
    EXPECT_FALSE(only("add_caption: {text: a}").caption);
    const SegmentModel manual = only("add_caption: {text: a, transcription_provider: Manual}");
    ASSERT_TRUE(manual.caption);
    EXPECT_EQ(manual.caption->provider, CaptionTranscriptionModelProvider::imported);
    EXPECT_TRUE(manual.caption->words.isEmpty());
}

TEST(YAMLImportTest, MediaStepDetails)
{
    // Several values are adjusted or ignored without refusing the step: a zoom level of 0.5 is
    // raised to 1.0, the camel-case velocity name is not recognised, and a crop without y_max is
    // dropped as a whole. A transition given by name alone gets a duration of 0.5.
    const SegmentModel video = only(
        "add_video: {resource: a.mp4, zoom_level_start: 0.5, zoom_velocity: easeInOut, transition: fade,"
        " crop: {x_min: 0, y_min: 0, x_max: 0.5}, flip_horizontal: true, transform_y: 0.3}");
    EXPECT_EQ(video.zoomLevelStart, 1.0);
    EXPECT_EQ(video.zoomVelocity, std::nullopt);
    EXPECT_EQ(video.transition, (SegmentTransitionModel{"fade", 0.5}));
    EXPECT_EQ(video.cropRect, std::nullopt);
    EXPECT_TRUE(video.flipHorizontal);
    EXPECT_DOUBLE_EQ(video.transform.transformY, -0.3);
    // The accepted spelling uses underscores, unlike the enum's own name.
    EXPECT_EQ(only("add_video: {resource: a.mp4, zoom_velocity: ease_in_out}").zoomVelocity, ZoomVelocity::easeInOut);
    const QUuid id = QUuid::createUuid();
    // An id in the step is kept, also when written without braces, so the segment can be matched
    // to the same id after import.
    EXPECT_EQ(only("add_audio: {resource: a.wav, segment_id: " + id.toString(QUuid::WithoutBraces) + "}").id, id);
    EXPECT_EQ(only("add_audio: {resource: a.wav}").trackName, "audio_main");
}

TEST(YAMLImportTest, RefusalsEndTheWholeImport)
{
    struct Case {
        const char *name;
        const char *yaml;
        QString failure;
    };
    // An unnamed text track is reported under its default key, text::text_main. An unknown step in
    // YAML text already fails while decoding, with a complaint about a missing resource. In the
    // last row both the empty add_video and the track lack a required key, and the track is the
    // one reported although it is written later.
    const Case cases[] = {
        {"volume on a text track", "tracks:\n  - add_track: {type: text, volume: 0.5}\n",
         "Invalid YAML structure: volume is only allowed on audio/video tracks (track 'text::text_main' via tracks section)"},
        {"conflicting volumes", "tracks:\n  - add_track: {type: audio, name: music, volume: 0.5}\n  - add_track: {type: audio, name: music, volume: 0.8}\n",
         "Invalid YAML structure: Conflicting volume values for track 'audio::music' (0.5 vs 0.8)"},
        {"unknown step", "steps:\n  - add_foo: {x: 1}\n", "Invalid YAML structure: Missing required key 'resource'"},
        {"pad scale with box", "steps:\n  - add_text: {text: a, background_box_pad_scale: 1.5, box_width: 300}\n",
         "Invalid YAML structure: add_text cannot set background_box_pad_scale with box_height or box_width"},
        {"pad scale range", "steps:\n  - add_caption: {text: a, background_box_pad_scale: 2.5}\n",
         "Invalid YAML structure: background_box_pad_scale must be between 1.0 and 2.0 for add_caption"},
        {"syntax", "steps:\n  - [\n", "Invalid YAML structure: YAML syntax error: line 3, column 1 - did not find expected node content - note (line 3, column 1): while parsing a flow node"},
        {"missing key", "steps:\n  - add_text: {text: a}\n  - add_video: {}\ntracks:\n  - add_track: {name: x}\n",
         "Invalid YAML structure: Missing required key 'type'\nLocation in YAML: tracks -> [0] -> add_track"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importFailure(c.yaml).toStdString(), c.failure.toStdString());
    }
    // Decoding refuses add_foo before makeSteps can see it, so the document is built by hand to
    // reach the "Unknown command" refusal in the second stage.
    const DraftDocument document{{}, {}, {}, {}, {UnknownDraftStep{"add_foo", std::nullopt}}};
    try {
        YAMLImportLogic::makeSteps(document, {}, {});
        ADD_FAILURE();
    } catch (const ImportError &error) {
        EXPECT_EQ(error.description(), "Invalid YAML structure: Unknown command: add_foo");
    }
}

TEST(YAMLImportTest, NumbersThatAreNotFiniteAreRefusedWithTheirKeyPath)
{
    struct Case {
        const char *yaml;
        const char *path;
    };
    // Paths count list items from 0, so the second step is steps[1]. Besides the YAML spellings of
    // NaN and infinity, 1e999 is covered: it is an ordinary number in the text but exceeds the
    // range of a double. Tracks and the draft section are checked as well as steps.
    const Case cases[] = {
        {"steps:\n  - add_video: {resource: a.mp4, start: .nan}\n", "steps[0].add_video.start"},
        {"steps:\n  - add_text: {text: a}\n  - add_text: {text: b, duration: .inf}\n", "steps[1].add_text.duration"},
        {"steps:\n  - add_video: {resource: a.mp4, speed: -.inf}\n", "steps[0].add_video.speed"},
        {"steps:\n  - add_image: {resource: a.png, transform_x: .NaN}\n", "steps[0].add_image.transform_x"},
        {"steps:\n  - add_text: {text: a, font_size: 1e999}\n", "steps[0].add_text.font_size"},
        {"steps:\n  - add_audio: {resource: a.m4a, volume: .nan}\n", "steps[0].add_audio.volume"},
        {"tracks:\n  - add_track: {type: audio, name: music, volume: .nan}\n", "tracks[0].add_track.volume"},
        {"draft: {duration: .inf}\n", "draft.duration"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.yaml);
        const QString failure = importFailure(c.yaml);
        EXPECT_TRUE(failure.contains(QStringLiteral(" at %1 is not a finite number.").arg(c.path))) << failure.toStdString();
    }
}

TEST(YAMLImportTest, AClipStartingBefore0IsRefusedWithItsStepAndValue)
{
    struct Case {
        const char *yaml;
        const char *failure;
    };
    // The value is shown in its shortest form, so -5.0 in the text is reported as -5. The limit
    // itself is allowed: a target_start of 0 imports, as the last check shows.
    const Case cases[] = {
        {"steps:\n  - add_video: {resource: a.mp4, target_start: -5.0}\n", "target_start <-5> at steps[0].add_video.target_start"},
        {"steps:\n  - add_text: {text: a}\n  - add_audio: {resource: a.m4a, target_start: -0.25}\n",
         "target_start <-0.25> at steps[1].add_audio.target_start"},
        {"steps:\n  - add_image: {resource: a.png, target_start: -1}\n", "target_start <-1> at steps[0].add_image.target_start"},
        {"steps:\n  - add_text: {text: a, target_start: -2}\n", "target_start <-2> at steps[0].add_text.target_start"},
        {"steps:\n  - add_sticker: {resource: a.gif, target_start: -3}\n", "target_start <-3> at steps[0].add_sticker.target_start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.yaml);
        const QString failure = importFailure(c.yaml);
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.failure) + QStringLiteral(" is negative: a clip starts at 0 or later.")))
            << failure.toStdString();
    }
    EXPECT_EQ(import("steps:\n  - add_video: {resource: a.mp4, target_start: 0}\n").segments.size(), 1) << "0 is a start";
}

TEST(YAMLImportTest, TrackMaps)
{
    // The first layer given for a track wins, and type names ignore case: video keeps 2 against
    // the later 9 and the step's 5. The text track has no declaration, so its first step sets 3
    // and the second step's 4 is ignored. Volumes work differently: 0.5 and 0.5000001 are close
    // enough not to conflict, and the later one is stored.
    const auto imported = import(
        "tracks:\n  - add_track: {type: video, z_index: 2}\n  - add_track: {type: Video, z_index: 9}\n"
        "  - add_track: {type: audio, name: music, volume: 0.5}\n  - add_track: {type: audio, name: music, volume: 0.5000001}\n"
        "steps:\n  - add_video: {resource: a.mp4, z_index: 5}\n  - add_text: {text: t, z_index: 3}\n  - add_text: {text: u, z_index: 4}\n");
    // The music track has no z_index and therefore no entry here. The keys come in the order they
    // were first written, not alphabetically.
    EXPECT_EQ(imported.trackZIndices.keys(), (QStringList{"video::main", "text::text_main"}));
    EXPECT_EQ(imported.trackZIndices.value("video::main"), 2);
    EXPECT_EQ(imported.trackZIndices.value("text::text_main"), 3);
    EXPECT_EQ(imported.trackVolumes.value("audio::music"), 0.5000001);
    EXPECT_EQ(import("draft: {fps: 30}\n").segments.size(), 0);

    SegmentModel audio;
    audio.type = AssetModelType::audio;
    audio.trackName = "audio_main";
    TrackKeyedValues layers;
    layers.insert("audio::audio_main", -1);
    layers.insert("image::img_main", 0);
    // The audio segment gets no override although its track has a value in the map. The image case
    // below shows that a layer of 0 is a real value and isn't taken for a missing one.
    EXPECT_EQ(YAMLImportLogic::trackZIndexOverride(audio, layers), std::nullopt);
    SegmentModel image;
    image.type = AssetModelType::image;
    image.trackName = "img_main";
    EXPECT_EQ(YAMLImportLogic::trackZIndexOverride(image, layers), 0.0);
}

TEST(YAMLImportTest, QuotedNumbersAndDecodingTexts)
{
    // A number in single or double quotes is still read as a number, but the whole text has to be
    // numeric: '0.5x' is refused and not cut to 0.5.
    EXPECT_EQ(only("add_text: {text: a, duration: '2.5'}").duration, 2.5);
    EXPECT_EQ(only("add_text: {text: a, duration: \"2.5\"}").duration, 2.5);
    EXPECT_EQ(importFailure("steps:\n  - add_text: {text: b, duration: '0.5x'}\n").toStdString(),
              "Invalid YAML structure: Type mismatch for Double: Expected to decode Double but found a text instead.");
    using coding::CodingKey;
    // Keys and list positions are joined with arrows, positions in brackets. An empty path is
    // shown as "root", and an empty detail leaves out the colon after "Data corrupted".
    const auto error = coding::DecodingError::typeMismatch("Double", {CodingKey::key("steps"), CodingKey::index(2), CodingKey::key("add_video")}, "bad");
    EXPECT_EQ(YAMLImportLogic::describeDecodingError(error),
              "Type mismatch - expected Double but found incompatible type: bad\nLocation in YAML: steps -> [2] -> add_video");
    EXPECT_EQ(YAMLImportLogic::describeDecodingError(coding::DecodingError::dataCorrupted({}, "")), "Data corrupted\nLocation in YAML: root");
}

TEST(YAMLImportTest, AssetReferencesInWrittenOrder)
{
    const auto references = [](const QString &yaml) {
        return YAMLImportLogic::assetReferences(YAMLImportLogic::decodeDraftDocument(yaml), yaml);
    };
    // A path that is both declared and used by a step is listed once, under its declared name. The
    // second field keeps the text as written, the third has outer spaces removed, and web
    // addresses are left out. A declaration holding a command is listed once, without its name,
    // when a step refers to it.
    EXPECT_EQ(references("assets:\n  clip: assets/video/clip.mp4\nsteps:\n  - add_video: {resource: assets/video/clip.mp4}\n"),
              (QList<YAMLImportLogic::AssetReference>{{"clip", "assets/video/clip.mp4", "assets/video/clip.mp4"}}));
    EXPECT_EQ(references("steps:\n  - add_video: {resource: ' assets/video/clip.mp4'}\n  - add_audio: {resource: https://x/y.wav}\n"),
              (QList<YAMLImportLogic::AssetReference>{{std::nullopt, " assets/video/clip.mp4", "assets/video/clip.mp4"}}));
    EXPECT_EQ(references("assets:\n  clip: ffmpeg -i a.mp4 b.mp4\nsteps:\n  - add_video: {resource: $assets.clip}\n"),
              (QList<YAMLImportLogic::AssetReference>{{std::nullopt, "ffmpeg -i a.mp4 b.mp4", "ffmpeg -i a.mp4 b.mp4"}}));
    // Declaration order is kept: b comes first because it is written first, though a sorts before
    // it.
    EXPECT_EQ(references("assets:\n  b: two.mp4\n  a: one.mp4\n").at(0).varName, "b");
}

TEST(YAMLImportTest, ManyDeclarationsAndMediaStepsEachFindTheirAsset)
{
    // 20,000 declared assets and 20,000 video steps naming them; the project holds the files.
    constexpr int count = 20000;
    QString yaml = "assets:\n";
    for (int i = 0; i < count; ++i)
        yaml += QStringLiteral("  clip%1: assets/video/clip%1.mp4\n").arg(i);
    yaml += "steps:\n";
    for (int i = 0; i < count; ++i)
        yaml += QStringLiteral("  - add_video: {resource: $assets.clip%1, duration: 1, target_start: %1}\n").arg(i);
    QList<AssetModel> assets;
    for (int i = 0; i < count; ++i) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        // The files have absolute paths while the YAML names relative ones, so the match has to
        // hold between the two forms. Scanning the whole list for each step could take up to
        // 20,000 x 20,000 = 400 million comparisons.
        fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/work/space/assets/video/clip%1.mp4").arg(i));
        assets.append(AssetModel::make(fields));
    }
    const QList<SegmentModel> segments =
        YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(yaml), {}, assets).segments;
    // The size is asserted first because the loop indexes both lists with the same i.
    ASSERT_EQ(segments.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(segments[i].assetKey, assets[i].assetKey) << "step " << i;
}

TEST(YAMLImportTest, TheYamlDebugCategoryLogsEachStepsKind)
{
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-yaml")});
    QStringList lines;
    // The sink refers to the local list, so it is removed right after the import, before that list
    // goes out of scope.
    LogSink::install([&lines](LogSink::Level, const QString &category, const QString &message) {
        if (category == u"YAMLImporter")
            lines.append(message);
    });
    import("steps:\n  - add_video: {resource: a.mp4, duration: 1}\n  - add_audio: {resource: b.wav, duration: 1}\n"
           "  - add_image: {resource: c.png, duration: 1}\n  - add_text: {text: Hi, duration: 1}\n"
           "  - add_sticker: {resource: d.png, duration: 1}\n  - add_subtitle: {srt_path: e.srt}\n"
           "  - add_caption: {text: a b, words: [{text: a, start: 0, end: 0.5}, {text: b, start: 0.5, end: 1}]}\n");
    LogSink::install({});
    QStringList kinds;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("[YAMLImportLogic]   Converting ")))
            kinds.append(line);
    }
    EXPECT_EQ(kinds, (QStringList{"[YAMLImportLogic]   Converting addVideo step", "[YAMLImportLogic]   Converting addAudio step",
                                  "[YAMLImportLogic]   Converting addImage step", "[YAMLImportLogic]   Converting addText step",
                                  "[YAMLImportLogic]   Converting addSticker step", "[YAMLImportLogic]   Converting addSubtitle step",
                                  "[YAMLImportLogic]   Converting addCaption step"}))
        << lines.join("\n").toStdString();
    // QStringList::indexOf matches an expression against the whole string, so the trailing .* is
    // needed to accept the rest of the line. value() returns an empty string past the end, which
    // fails the comparison without an invalid access.
    const qsizetype processing = lines.indexOf(QRegularExpression("^\\[YAMLImportLogic\\] Processing step 1/7: .*"));
    ASSERT_GE(processing, 0);
    EXPECT_EQ(lines.value(processing + 1), "[YAMLImportLogic]   Converting addVideo step") << "each kind line follows its step line";
}

TEST(YAMLImportTest, ADecodedProjectIsValidatedOnTheTreeItsTextComposedTo)
{
    // Titles and notes on two tracks at once (overlapping), a third of the titles pushed off the
    // canvas, every title a plain scalar with punctuation, every sound written with both
    // coordinate families: hundreds of findings of each of those rules.
    QString yaml = "draft: {width: 1080, height: 1920}\ntracks:\n  - add_track: {type: text, name: titles, z_index: 2}\n"
                   "  - add_track: {type: text, name: notes, z_index: 3}\nsteps:\n";
    for (int i = 0; i < 330; ++i) {
        // The extra key goes to titles where i is divisible by 3, which is 330 / 3 = 110 of them
        // and matches the canvas count below. Title 6 runs from 6 to 8 and note 6 from 6.5 to 7.5,
        // so they share time on different tracks.
        yaml += QStringLiteral("  - add_text: {text: Day %1 at dawn!, start: %1, duration: 2, track_name: titles%2}\n")
                    .arg(i)
                    .arg(i % 3 ? QString() : QStringLiteral(", transform_x: -1"));
        yaml += QStringLiteral("  - add_text: {text: 'Note %1', start: %1.5, duration: 1, track_name: notes}\n").arg(i);
        yaml += QStringLiteral("  - add_audio: {resource: music.m4a, duration: 1, target_start: %1, position_x: 0.5, transform_x: 0}\n")
                    .arg(i);
    }
    yaml += "  - add_caption: {text: 'a b', start: 3, duration: 2, words: [{text: a, start: 0, end: 0.5}, {text: b, start: 0.5, end: 1}]}\n";
    const ComposedDraftDocument decoded = YAMLImportLogic::decodeComposedDraftDocument(yaml);
    // Without a tree, the comparison below would not exercise validation on the composed tree.
    ASSERT_TRUE(decoded.tree);
    const YAMLImportLogic::ImportedSteps steps = YAMLImportLogic::makeSteps(decoded.document, {}, {});
    const QList<SemanticValidationWarning> onTree =
        validateDraftSemantics(decoded, steps.segments, steps.trackZIndices, QList<AssetModel>{}).warnings;
    const QList<SemanticValidationWarning> onText =
        validateDraftSemantics(decoded.document, steps.segments, steps.trackZIndices, yaml, QList<AssetModel>{}).warnings;
    // Each finding becomes one line with severity, message and step index, or -1 when it belongs
    // to no step, so the comparison also covers the order of the findings.
    const auto lines = [](const QList<SemanticValidationWarning> &findings) {
        QStringList texts;
        for (const SemanticValidationWarning &finding : findings)
            texts.append(toRaw(finding.severity) + ": " + finding.message + " @" + QString::number(finding.stepIndex.value_or(-1)));
        return texts.join('\n').toStdString();
    };
    EXPECT_EQ(lines(onTree), lines(onText));
    // Every finding of each rule is listed, none folded into a count.
    const std::string listed = lines(onTree);
    const auto count = [&listed](const std::string &part) {
        qsizetype found = 0;
        for (std::size_t at = listed.find(part); at != std::string::npos; at = listed.find(part, at + 1))
            ++found;
        return found;
    };
    const struct {
        const char *name;
        const char *part;
        qsizetype findings;
    } rules[] = {
        {"plain scalar", "Plain scalar at 'steps[", 330},
        {"coordinate key family", "mixes coordinate key families", 330},
        {"canvas overflow", "is overflowing the canvas", 110},
        {"spatial overlap", "overlaps with ", 665},
    };
    for (const auto &rule : rules) {
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(count(rule.part), rule.findings);
    }
    // These phrases would show up if findings had been summarised or the check had been cut short,
    // which matching totals for the four rules alone would not reveal.
    EXPECT_EQ(count("not listed"), 0);
    EXPECT_EQ(count("stopped early"), 0);
}
