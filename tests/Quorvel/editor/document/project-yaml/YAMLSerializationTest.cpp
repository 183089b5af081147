/*
 * Builds small Draft values in memory, turns them into YAML text and checks that text in two ways:
 * against exact strings, and by reading it back through decodeDraftDocument and makeSteps and
 * comparing the segments. The last argument of serialize picks the canonical or the legacy form,
 * and the round-trip tests run over both. segmentOf, externalClip and sampleDraft supply the
 * input, and tracksAndSteps cuts a canonical text into the two parts that several tests look at.
 * Lower-level functions for numbers, key order, aliases, sorting and section order are also called
 * directly. The tests share no mutable state, except that the last one installs a LogSink handler
 * and has to remove it again.
 */
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"

#include "platform/foundation/LogSink.h"
#include "shared/workspace/Draft.h"
#include "tests/testkit/ScopedLocale.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quorvel;
namespace YS = YAMLSerialization;

namespace {

// Links the sample asset to the segments that use it. The key itself does not show in the expected
// texts, where an asset goes by an alias made from its path.
const QUuid clipKey{"{11111111-1111-4111-8111-111111111111}"};

// Each call draws a new random id, and segment ids are written to the text. A test that compares a
// whole text or relies on order by id must therefore set the id afterwards, as sampleDraft does.
SegmentModel segmentOf(AssetModelType type, const QString &track, double start, double duration)
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = type;
    s.trackName = track;
    s.targetStart = start;
    s.duration = duration;
    return s;
}

// The type is fixed to video, so a test that needs another one overwrites it. The external flag
// makes the path appear in the text as given, and `ready` sets both checkpoint flags together,
// which matters where only ready assets are asked for.
AssetModel externalClip(const QUuid &key, const QString &path, bool ready)
{
    AssetModel asset;
    asset.assetKey = key;
    asset.type = AssetModelType::video;
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.isExternalPathReference = true;
    asset.runtimeCheckpointState.converted = ready;
    asset.runtimeCheckpointState.finalized = ready;
    return asset;
}

// Segment ids are fixed here because they end up in the expected text. The track ids stay random,
// so two calls give drafts that differ, though only in values the text does not show.
Draft sampleDraft()
{
    Draft draft;
    draft.width = 1920;
    draft.height = 1080;
    draft.fps = 30;
    SegmentModel clip = segmentOf(AssetModelType::video, "main", 0, 2);
    clip.id = QUuid("{00000000-0000-4000-8000-00000000000a}");
    clip.assetKey = clipKey;
    // The first clip ends at 2, which leaves a gap of 0.05 s. Two frames at 30 fps last about
    // 0.067 s, so the gap counts as small and the clip is written with a start of 2.0.
    SegmentModel second = segmentOf(AssetModelType::video, "main", 2.05, 1.5);
    second.id = QUuid("{00000000-0000-4000-8000-00000000000b}");
    second.assetKey = clipKey;
    SegmentModel title = segmentOf(AssetModelType::text, "titles", 0.5, 1);
    title.id = QUuid("{00000000-0000-4000-8000-00000000000c}");
    title.text = QStringLiteral("Café");
    // The name "main" and the z-index 0 are the defaults of a video track and are left out of its
    // entry, while the volume 0.5 is written. The "titles" track differs in name and z-index and
    // so shows both.
    auto video = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "main", 0, 0.5, {clip, second});
    auto text = TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "titles", 2, std::nullopt, {title});
    draft.timeline.tracks = {video, text};
    // Both clips refer to this one asset, so it is listed once and the two steps share its alias.
    // It is marked as not ready, which PerTrackTextsNameEveryTrackAndListTheirAssets depends on.
    draft.timeline.assets = {externalClip(clipKey, "/media/clip one.mov", false)};
    return draft;
}

TEST(YAMLSerialization, CanonicalTextIsFixedAndRepeatable)
{
    const Draft draft = sampleDraft();
    const QByteArray first = YS::serialize(draft, false, true);
    // The gap of 0.05 s at 30 fps is closed, the accent escaped, and the text step carries its
    // track's z-index.
    const QByteArray expected =
        "draft:\n"
        "  width: 1920\n"
        "  height: 1080\n"
        "  fps: 30\n"
        "assets:\n"
        "  asset_1c946aa1c033: /media/clip one.mov\n"
        "tracks:\n"
        "- add_track:\n"
        "    type: video\n"
        "    volume: 0.5\n"
        "- add_track:\n"
        "    type: text\n"
        "    name: titles\n"
        "    z_index: 2.0\n"
        "steps:\n"
        "- add_video:\n"
        "    resource: $assets.asset_1c946aa1c033\n"
        "    duration: 2.0\n"
        "    segment_id: 00000000-0000-4000-8000-00000000000A\n"
        "- add_video:\n"
        "    resource: $assets.asset_1c946aa1c033\n"
        "    duration: 1.5\n"
        "    target_start: 2.0\n"
        "    segment_id: 00000000-0000-4000-8000-00000000000B\n"
        "- add_text:\n"
        "    text: \"Caf\\xE9\"\n"
        "    start: 0.5\n"
        "    end: 1.5\n"
        "    track_name: titles\n"
        "    z_index: 2.0\n"
        "    position_y: 0.5\n"
        "    font_size: 54.0\n"
        "    segment_id: 00000000-0000-4000-8000-00000000000C\n";
    // The whole text is compared, so a new key, a changed order or another number format fails
    // here. The first clip starts at 0 and has no target_start, and the title's end is its start
    // plus its duration, 0.5 + 1 = 1.5.
    EXPECT_EQ(first, expected);
    // Shows where the alias in the expected text comes from: it is "asset_" plus the first 12 hex
    // digits of the SHA-256 of the path. Changing the sample path means changing the alias in
    // three places above.
    EXPECT_EQ(YS::sha256Hex("/media/clip one.mov").left(12), "1c946aa1c033");
    EXPECT_EQ(YS::serialize(draft, false, true), first);
}

// The text between "tracks:" and "steps:", and what follows "steps:".
std::pair<QString, QString> tracksAndSteps(const Draft &draft)
{
    const QString text = QString::fromUtf8(YS::serialize(draft, false, true));
    const qsizetype tracks = text.indexOf(QStringLiteral("tracks:\n"));
    // Searched without a line break, because a draft without steps writes "steps: []" on one line.
    // A draft without tracks has no "tracks:" heading, and the first half of the result is then
    // empty.
    const qsizetype steps = text.indexOf(QStringLiteral("steps:"));
    return {tracks < 0 ? QString() : text.mid(tracks, steps - tracks), text.mid(steps)};
}

TEST(YAMLSerialization, TrackEntriesWriteOnlyWhatDiffersFromTheDefaults)
{
    // `entry` is the complete tracks section below its heading, so a key too many fails as much as
    // one too few. `stepCarriesZIndex` tells whether the clip's step has a z_index of its own.
    struct Case {
        const char *name;
        AssetModelType type;
        QString trackName;
        double zIndex;
        std::optional<double> volume;
        const char *entry;
        bool stepCarriesZIndex;
    };
    // Volume has a tolerance: 1.0000005 is 5e-7 from one and is dropped, 1.00001 is 1e-5 away and
    // is written. The z-index 1e-9 shows that track entry and step decide differently, as the
    // entry leaves it out while the step carries it. For an image track 1 is the default z-index,
    // and its volume is not written at all.
    const QList<Case> cases{
        {"the main video track as it comes", AssetModelType::video, "main", 0, 1.0, "- add_track:\n    type: video\n", false},
        {"a video track with everything set", AssetModelType::video, "broll", 2, 0.5,
         "- add_track:\n    type: video\n    name: broll\n    z_index: 2.0\n    volume: 0.5\n", true},
        {"a volume within a millionth of one", AssetModelType::video, "main", 0, 1.0000005, "- add_track:\n    type: video\n", false},
        {"a volume just past it", AssetModelType::video, "main", 0, 1.00001, "- add_track:\n    type: video\n    volume: 1.00001\n",
         false},
        {"a z-index a hair above the default", AssetModelType::video, "main", 1e-9, std::nullopt, "- add_track:\n    type: video\n",
         true},
        {"an image track with a volume", AssetModelType::image, "img_main", 1, 0.5, "- add_track:\n    type: image\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Draft draft;
        draft.fps = 30;
        SegmentModel clip = segmentOf(c.type, c.trackName, 0, 2);
        draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), c.type, c.trackName, c.zIndex, c.volume, {clip})};
        const auto [tracks, steps] = tracksAndSteps(draft);
        // The steps are printed on failure because a wrong cut between the two halves would show
        // up there.
        EXPECT_EQ(tracks, QStringLiteral("tracks:\n") + QString::fromUtf8(c.entry)) << steps.toStdString();
        EXPECT_EQ(steps.contains(QStringLiteral("z_index:")), c.stepCarriesZIndex) << steps.toStdString();
    }

    // A track without a type has no entry, yet its clips are written; of two tracks of one type
    // and name, the steps take the later one's z-index.
    Draft draft;
    draft.fps = 30;
    // The row's type may be missing while its segment is text in any case, which separates what
    // the track entry needs from what the step needs.
    const auto textTrack = [](std::optional<AssetModelType> type, const QString &name, double zIndex, double start) {
        return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, std::nullopt,
                                   {segmentOf(AssetModelType::text, name, start, 1)});
    };
    // The two "titles" rows share type and name but have z-index 3 and 4, and their segments start
    // at 0 and 2, so they do not overlap.
    draft.timeline.tracks = {textTrack(std::nullopt, "loose", 0, 0), textTrack(AssetModelType::text, "titles", 3, 0),
                             textTrack(AssetModelType::text, "titles", 4, 2)};
    const auto [tracks, steps] = tracksAndSteps(draft);
    // Three rows give two entries, as the untyped one is skipped, while its segment still counts
    // among the three steps below.
    EXPECT_EQ(tracks.count(QStringLiteral("- add_track:")), 2) << tracks.toStdString();
    EXPECT_EQ(steps.count(QStringLiteral("- add_text:")), 3) << steps.toStdString();
    // Both "titles" steps show 4.0, including the one whose own row has 3: the lookup goes by type
    // and name, and the later row replaces the earlier.
    EXPECT_EQ(steps.count(QStringLiteral("z_index: 4.0")), 2) << steps.toStdString();
}

TEST(YAMLSerialization, SmallGapsCloseByTheFrameRate)
{
    struct Case {
        double fps;
        double gap;
        bool closed;
    };
    // Two frames at the draft's rate (a rate below 2 counts as 1), never less than 0.01 s nor more than 0.1 s.
    const QList<Case> cases{{30, 0.05, true}, {30, 0.07, false}, {0, 0.09, true}, {1, 0.09, true},
                            {1, 0.11, false}, {240, 0.009, true}, {240, 0.02, false}};
    // Worked limits: 30 fps gives 2/30 = 0.067 s, so 0.05 closes and 0.07 stays. A rate of 0
    // counts as 1 and gives 2 s, cut to 0.1, so 0.09 closes. At 240 fps 2/240 = 0.0083 s is raised
    // to 0.01, so 0.009 still closes and 0.02 does not.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, gap " + std::to_string(c.gap));
        Draft draft;
        draft.fps = c.fps;
        // The first text starts at 0 and ends at 2. The string "start: 2.0" can therefore come
        // only from the second text, and only when its start was pulled back to that end.
        SegmentModel first = segmentOf(AssetModelType::text, "titles", 0, 2);
        SegmentModel second = segmentOf(AssetModelType::text, "titles", 2 + c.gap, 1);
        first.text = second.text = QStringLiteral("a");
        draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "titles", 1, std::nullopt, {first, second})};
        const QString steps = tracksAndSteps(draft).second;
        EXPECT_EQ(steps.contains(QStringLiteral("start: 2.0\n")), c.closed) << steps.toStdString();
    }
}

TEST(YAMLSerialization, EmptyDraftAndUnlistedAssets)
{
    Draft draft;
    draft.width = 640;
    draft.height = 360;
    draft.fps = 0;
    // No segment uses this asset, and that is what keeps it out of the list. The asset in
    // sampleDraft is not ready either, yet it is listed because clips refer to it.
    draft.timeline.assets = {externalClip(clipKey, "/media/unused.mov", false)};
    // Empty assets and steps are written as {} and [], but the tracks heading is dropped
    // altogether. The rate 0 is written as it stands, although gap closing would count it as 1.
    EXPECT_EQ(YS::serialize(draft, false, true), "draft:\n  width: 640\n  height: 360\n  fps: 0\nassets: {}\nsteps: []\n");
    const QString legacy = QString::fromUtf8(YS::serialize(draft, false, false));
    EXPECT_TRUE(legacy.contains("assets: {}\n")) << legacy.toStdString();
    EXPECT_TRUE(legacy.contains("steps: []\n")) << legacy.toStdString();
    EXPECT_FALSE(legacy.contains("tracks")) << legacy.toStdString();
}

TEST(YAMLSerialization, PerTrackOrderBreaksNearTiesById)
{
    // The starts lie 5e-10 apart, which counts as a tie, so the id decides and A0… goes before
    // B0…. The list is handed over in order of start, so a plain comparison of the numbers would
    // leave it unchanged and fail the test.
    SegmentModel later = segmentOf(AssetModelType::video, "main", 1.0, 1);
    later.id = QUuid("{B0000000-0000-4000-8000-000000000000}");
    SegmentModel earlier = segmentOf(AssetModelType::video, "main", 1.0 + 5e-10, 1);
    earlier.id = QUuid("{A0000000-0000-4000-8000-000000000000}");
    QList<SegmentModel> near{later, earlier};
    YS::sortSegmentsByStart(near);
    EXPECT_EQ(near.first().id, earlier.id);
    // Now 1e-8 apart, which is no tie any more: the start decides, and the segment with the higher
    // id comes first because it starts at 1.0.
    earlier.targetStart = 1.0 + 1e-8;
    QList<SegmentModel> apart{earlier, later};
    YS::sortSegmentsByStart(apart);
    EXPECT_EQ(apart.first().id, later.id);
}

TEST(YAMLSerialization, TextsReadBackUnchanged)
{
    Draft draft;
    draft.fps = 30;
    QList<SegmentModel> segments;
    // Read as plain YAML scalars, several of these would turn into null, a boolean or a number,
    // and "a: b" into a mapping. Each has to come back as the same string.
    const QStringList texts{"", "null", "true", "123", "é", "~", "3.5", "a: b"};
    for (qsizetype index = 0; index < texts.size(); ++index) {
        // One-second texts at 0, 10, 20 and so on leave gaps of 9 s. That is far above the 0.1 s
        // limit, so no start is moved and the segments come back in the order of `texts`.
        SegmentModel s = segmentOf(AssetModelType::text, "text_main", index * 10, 1);
        s.text = texts[index];
        segments.append(s);
    }
    draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "text_main", std::nullopt,
                                                 std::nullopt, segments)};
    for (const bool canonical : {true, false}) {
        SCOPED_TRACE(canonical ? "canonical" : "legacy");
        const QByteArray yaml = YS::serialize(draft, false, canonical);
        const auto imported = YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(QString::fromUtf8(yaml)), {}, {});
        // The sizes are asserted before the loop indexes both lists, since a dropped segment would
        // otherwise lead to reading past the end.
        ASSERT_EQ(imported.segments.size(), texts.size()) << yaml.constData();
        for (qsizetype index = 0; index < texts.size(); ++index)
            EXPECT_EQ(imported.segments[index].text.value_or("<none>"), texts[index]) << yaml.constData();
    }
}

TEST(YAMLSerialization, ACaptionKeepsItsAnchorAndTranscriptOriginThroughASaveAndReopen)
{
    // The optional fields must return exactly as they were, so a missing value may not come back
    // as an empty string or as zero. The case with probability 0.0 covers that difference, as a
    // check for "non-zero" would lose it.
    struct Case {
        const char *name;
        std::optional<QUuid> anchor;
        CaptionTranscriptionModelProvider provider;
        std::optional<QString> languageCode;
        std::optional<double> languageProbability;
        std::optional<QString> transcriptionID;
    };
    const QUuid clipID("{00000000-0000-4000-8000-0000000000c1}");
    const Case cases[] = {
        {"everything", clipID, CaptionTranscriptionModelProvider::elevenLabs, QStringLiteral("en"), 0.97, QStringLiteral("tr_42")},
        {"a probability of zero", clipID, CaptionTranscriptionModelProvider::manual, QStringLiteral("de"), 0.0, std::nullopt},
        {"nothing but words", std::nullopt, CaptionTranscriptionModelProvider::unknown, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel clip = segmentOf(AssetModelType::text, "text_main", 0, 4);
        // The same id as the anchor in the cases, so the caption points to a segment that exists
        // in the draft and is written along with it.
        clip.id = clipID;
        clip.text = QStringLiteral("Title");
        // The caption runs from 1 to 3, within the title's 0 to 4, and its word lies at 1 to 1.5,
        // so the times given are on the same scale as the caption's start.
        SegmentModel caption = segmentOf(AssetModelType::caption, "caption_for_Title", 1, 2);
        caption.anchoredToSegmentID = c.anchor;
        CaptionTranscriptModel transcript;
        transcript.provider = c.provider;
        transcript.languageCode = c.languageCode;
        transcript.languageProbability = c.languageProbability;
        transcript.transcriptionID = c.transcriptionID;
        CaptionWordModel word;
        word.text = QStringLiteral("hello");
        word.start = 1;
        word.end = 1.5;
        transcript.words = {word};
        caption.caption = transcript;
        Draft draft;
        draft.fps = 30;
        draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "text_main", std::nullopt, std::nullopt, {clip}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "caption_for_Title", std::nullopt, std::nullopt,
                                {caption})};
        for (const bool canonical : {true, false}) {
            SCOPED_TRACE(canonical ? "canonical" : "legacy");
            const QByteArray yaml = YS::serialize(draft, false, canonical);
            const auto imported =
                YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(QString::fromUtf8(yaml)), {}, {});
            // The caption is found by type, so the test does not depend on where makeSteps puts
            // it. The check that follows must stop the test when none is found, because the
            // iterator is dereferenced afterwards.
            const auto reopened = std::find_if(imported.segments.cbegin(), imported.segments.cend(),
                                               [](const SegmentModel &s) { return s.type == AssetModelType::caption; });
            ASSERT_NE(reopened, imported.segments.cend()) << yaml.constData();
            EXPECT_EQ(reopened->anchoredToSegmentID, c.anchor) << yaml.constData();
            ASSERT_TRUE(reopened->caption);
            EXPECT_EQ(reopened->caption->provider, c.provider);
            EXPECT_EQ(reopened->caption->languageCode, c.languageCode);
            EXPECT_EQ(reopened->caption->languageProbability, c.languageProbability);
            EXPECT_EQ(reopened->caption->transcriptionID, c.transcriptionID);
            ASSERT_EQ(reopened->caption->words.size(), 1);
            EXPECT_EQ(reopened->caption->words[0].text, QStringLiteral("hello"));
        }
    }
}

TEST(YAMLSerialization, NumbersReadBackUnchangedUnderADecimalCommaLocale)
{
    // The locale holds for as long as this object lives, so writing, reading back and the
    // formatDouble checks at the end all run under it.
    const quorvel::testing::ScopedLocale german("de_DE.UTF-8");
    // GTEST_SKIP returns from the test, so on a machine without the locale none of the checks
    // below run and the result is reported as skipped.
    if (!german.isActive())
        GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    Draft draft;
    draft.fps = 30;
    // The values have fractions, so a decimal comma or a number cut off at the point would change
    // them. They are compared exactly after reading, which works because up to 15 significant
    // digits are written.
    SegmentModel title = segmentOf(AssetModelType::text, "text_main", 3.0, 0.625);
    title.text = QStringLiteral("Hello");
    title.fontSize = 54.5;
    title.transform.transformX = 0.125;
    title.transform.transformY = -0.8;
    SegmentModel music = segmentOf(AssetModelType::audio, "audio_main", 1.5, 12.25);
    music.assetKey = clipKey;
    music.speed = 1.5;
    music.volume = 0.6;
    draft.timeline.tracks = {
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "text_main", std::nullopt, std::nullopt, {title}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, "audio_main", -1, 0.25, {music})};
    AssetModel song = externalClip(clipKey, "/media/song.m4a", true);
    // externalClip makes a video asset, so the type has to be set to match the audio segment that
    // uses it.
    song.type = AssetModelType::audio;
    draft.timeline.assets = {song};
    for (const bool canonical : {true, false}) {
        SCOPED_TRACE(canonical ? "canonical" : "legacy");
        const QByteArray yaml = YS::serialize(draft, false, canonical);
        // Looks for a comma anywhere in the text. This works only as long as no name, path or
        // title in this draft contains one.
        EXPECT_FALSE(yaml.contains(",")) << yaml.constData();
        const auto imported = YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(QString::fromUtf8(yaml)), {}, {});
        ASSERT_EQ(imported.segments.size(), 2) << yaml.constData();
        // The title is expected first although it starts at 3.0 and the music at 1.5, so the order
        // follows the tracks and not the times across tracks.
        const SegmentModel &text = imported.segments[0];
        EXPECT_EQ(text.targetStart, 3.0);
        EXPECT_EQ(text.duration, 0.625);
        EXPECT_EQ(text.fontSize, 54.5);
        EXPECT_EQ(text.transform.transformX, 0.125);
        EXPECT_EQ(text.transform.transformY, -0.8);
        const SegmentModel &audio = imported.segments[1];
        EXPECT_EQ(audio.targetStart, 1.5);
        EXPECT_EQ(audio.duration, 12.25);
        EXPECT_EQ(audio.speed, 1.5);
        EXPECT_EQ(audio.volume, 0.6);
        // A track's volume is kept apart from the segment's: 0.25 belongs to the track and is
        // looked up by type and name joined with "::", while 0.6 above is the clip's own.
        EXPECT_EQ(imported.trackVolumes.value("audio::audio_main"), 0.25) << yaml.constData();
    }
    EXPECT_EQ(YS::formatDouble(3), "3.0");
    EXPECT_EQ(YS::formatDouble(0.625), "0.625");
}

TEST(YAMLSerialization, NumbersAndKeyOrder)
{
    struct Case {
        const char *name;
        double value;
        const char *text;
    };
    // At most 15 significant digits are kept: 123456789.123456789 has 9 before the point, which
    // leaves 6 after it. Whole values keep ".0", negative zero loses its sign, and tiny or huge
    // values are written out in full without an exponent.
    const Case cases[] = {
        {"whole", 3, "3.0"},
        {"negative zero", -0.0, "0.0"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), ".nan"},
        {"infinity", -std::numeric_limits<double>::infinity(), "-.inf"},
        {"fifteen digits", 123456789.123456789, "123456789.123457"},
        {"third", 1.0 / 3, "0.333333333333333"},
        {"tiny", 0.0000001, "0.0000001"},
        {"huge", 1e21, "1000000000000000000000.0"},
        {"negative", -2.5, "-2.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(YS::formatDouble(c.value), c.text);
    }
    // A QVariantMap iterates by sorted key, so the order of this initializer plays no part. Keys
    // known to stepKeyOrder come first in that order, and the unknown "a" and "b" follow
    // alphabetically.
    const QVariantMap step{{"zoom_velocity", 1}, {"volume", 0.5}, {"b", 1}, {"a", 2}, {"resource", "x"}};
    EXPECT_EQ(YS::orderedKeys(step, YS::stepKeyOrder), (QStringList{"resource", "volume", "zoom_velocity", "a", "b"}));
    // Integers stay integers here (30 and 3), unlike a double, which would get ".0". The string
    // 123 is written without quotes, so it is up to the reading side to give it back as text.
    const QString text = QString::fromUtf8(YS::canonicalYAML({{"fps", 30}}, {}, {}, QList<YS::StepEntry>{{"add_text", {{"text", "123"}, {"speed", 3}}}}));
    EXPECT_EQ(text, "draft:\n  fps: 30\nassets: {}\nsteps:\n- add_text:\n    text: 123\n    speed: 3\n");
}

TEST(YAMLSerialization, AliasesAreStableAndCollisionsLengthenThem)
{
    const QString path = "assets/video/a.mov";
    const QString digest = YS::sha256Hex(path);
    QHash<QString, QString> pathToAlias;
    QHash<QString, QString> aliasToPath;
    // Other paths already hold the shorter aliases, so the search has to move on through 12, 16
    // and 20 digits, then the full digest of 64, and then numbered suffixes. With _2 taken as
    // well, _3 is the first one free.
    for (const int length : {12, 16, 20})
        aliasToPath.insert("asset_" + digest.left(length), "other/" + QString::number(length));
    aliasToPath.insert("asset_" + digest, "other/64");
    aliasToPath.insert("asset_" + digest + "_2", "other/64_2");
    EXPECT_EQ(YS::hashedAlias(path, pathToAlias, aliasToPath), "asset_" + digest + "_3");

    // Both maps start afresh, so nothing from the first call can decide this one. Only the
    // 12-digit alias is taken, and the next length, 16, is enough.
    pathToAlias.clear();
    aliasToPath = {{"asset_" + digest.left(12), "other"}};
    EXPECT_EQ(YS::hashedAlias(path, pathToAlias, aliasToPath), "asset_" + digest.left(16));

    const QUuid other = QUuid::createUuid();
    // Four assets give one entry. Two keys with the same path share an alias, a key seen before
    // keeps its first path so b.mov is not listed, and a path of blanks is left out.
    const auto resolved = YS::resolveAssetAliases({externalClip(clipKey, "/m/a.mov", true), externalClip(other, "/m/a.mov", true),
                                                  externalClip(clipKey, "/m/b.mov", true), externalClip(QUuid::createUuid(), "  ", true)});
    ASSERT_EQ(resolved.entries.size(), 1);
    EXPECT_EQ(resolved.aliasByAssetKey.value(clipKey), resolved.aliasByAssetKey.value(other));
    EXPECT_EQ(resolved.entries.first().second, "/m/a.mov");

    // Entries are pairs in a list, so nothing in their type prevents a repeated alias. Written as
    // a mapping, the two would have the same key, and that is refused with an error.
    EXPECT_THROW(YS::validateUniqueAliases({{"asset_1", "a"}, {"asset_1", "b"}}), YS::SerializationError);
}

TEST(YAMLSerialization, AssetPathsAreWrittenAsTheWorkspaceNamesThem)
{
    struct Case {
        const char *name;
        AssetModelType type;
        QString file;
        bool external;
        QString written;
    };
    // Inside a workspace the path is cut down to start at its assets folder. The text lies outside
    // one and becomes assets/other/ plus its file name, and the external reference keeps its full
    // path.
    const QList<Case> cases{
        {"a file in a workspace's assets folder", AssetModelType::video, "/projects/p1/assets/video/clip.mov", false,
         "assets/video/clip.mov"},
        {"a text outside any workspace", AssetModelType::text, "/elsewhere/title.txt", false, "assets/other/title.txt"},
        {"an external path reference", AssetModelType::video, "/Volumes/Media/clip.mov", true, "/Volumes/Media/clip.mov"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset = externalClip(QUuid::createUuid(), c.file, true);
        asset.type = c.type;
        // externalClip has set this flag to true, and it has to be overwritten here: with it still
        // set, the first two cases would be written as absolute paths.
        asset.isExternalPathReference = c.external;
        const auto resolved = YS::resolveAssetAliases({asset});
        ASSERT_EQ(resolved.entries.size(), 1);
        EXPECT_EQ(resolved.entries.first().second, c.written);
    }
}

TEST(YAMLSerialization, PerTrackTextsShareAnAssetsAliasAndKeepEachTracksOwnKeys)
{
    Draft draft = sampleDraft();
    SegmentModel music = segmentOf(AssetModelType::audio, "music", 0, 2);
    // The music uses the same asset as the two video clips. Each track's text must then list it on
    // its own, under the same alias.
    music.assetKey = clipKey;
    draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, "music", -1, 0.8, {music}));
    SegmentModel main = segmentOf(AssetModelType::text, "text_main", 0, 1);
    main.text = QStringLiteral("a");
    // Z-index -1 for audio and 1 for text are the defaults of those types, so neither expected
    // text below contains a z_index line.
    draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "text_main", 1, std::nullopt, {main}));
    const auto entries = YS::perTrackEntries(draft.timeline.tracks, draft.timeline.assets, false);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4);
    // A track's own text lists assets as a sequence with dashes, while the whole document writes
    // them as a mapping.
    const QString listed = "assets:\n- asset_" + YS::sha256Hex("/media/clip one.mov").left(12) + ": /media/clip one.mov\n";
    EXPECT_TRUE(entries->at(0).yaml.contains(listed)) << entries->at(0).yaml.toStdString();
    EXPECT_TRUE(entries->at(2).yaml.startsWith("track:\n  name: music\n  type: audio\n  volume: 0.8\n\n" + listed))
        << entries->at(2).yaml.toStdString();
    // The default name is still written in a track's own text.
    EXPECT_TRUE(entries->at(3).yaml.startsWith("track:\n  name: text_main\n  type: text\n\nsteps:\n")) << entries->at(3).yaml.toStdString();
}

TEST(YAMLSerialization, LegacyFollowsTheReadOrder)
{
    Draft draft = sampleDraft();
    draft.timeline.assets.append(externalClip(QUuid::createUuid(), "/media/b#roll.mov", true));
    const QString first = "asset_" + YS::sha256Hex("/media/clip one.mov").left(12);
    const QString second = "asset_" + YS::sha256Hex("/media/b#roll.mov").left(12);
    YAMLOrderMetadata order;
    order.topLevelKeys = {"draft", "assets", "tracks", "steps"};
    // Names only the alias of the second asset. That one moves to the front, and the asset the
    // order does not mention follows it.
    order.sectionEntryOrder.insert("assets", {second});
    draft.yamlOrder = order;
    const QString text = QString::fromUtf8(YS::serialize(draft, false, false));
    // The path with "#" is quoted, because a plain YAML scalar can be cut short by a comment
    // there. The path with a blank needs no quotes.
    const QString assets = QStringLiteral("assets:\n  %1: \"/media/b#roll.mov\"\n  %2: /media/clip one.mov\n").arg(second, first);
    EXPECT_TRUE(text.startsWith("draft:\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n\n" + assets + "\ntracks:\n")) << text.toStdString();
    // The leading line break limits the search to top-level headings, so an indented or quoted
    // occurrence is not taken for one.
    EXPECT_LT(text.indexOf("\ntracks:"), text.indexOf("\nsteps:"));
    const auto imported = YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(text), {}, {});
    EXPECT_EQ(imported.segments.size(), 3);

    EXPECT_EQ(YS::reorderTopLevelSections("b: 1\na:\n  - x\n", {"a"}), "a:\n  - x\n\nb: 1\n");
    // The colon inside the quotes belongs to the key, so the split has to come after the closing
    // quote. An indented line, as in the next check, has no top-level key at all.
    EXPECT_EQ(YS::topLevelKey("\"quoted: key\": 1"), "quoted: key");
    EXPECT_EQ(YS::topLevelKey("  nested: 1"), std::nullopt);
}

TEST(YAMLSerialization, LegacyRepairsKeepEveryLineBreakTheTextHad)
{
    struct Case {
        const char *name;
        QString got;
        QString expected;
    };
    // Where the section that ended the input also ends the output, an empty line follows it, as in
    // the first case. Where another section ends up last, it has no extra line. The assets section
    // is written as {} when there are no entries, even if it was [] before.
    const Case cases[] = {
        {"the last section stays last", YS::reorderTopLevelSections("a: 1\nb: 2\n", {"a", "b"}), "a: 1\n\nb: 2\n\n"},
        {"the last section moves up", YS::reorderTopLevelSections("b: 1\na:\n  - x\n", {"a"}), "a:\n  - x\n\nb: 1\n"},
        {"no final line break", YS::reorderTopLevelSections("b: 1\na: 2", {"a"}), "a: 2\n\nb: 1"},
        {"an empty assets mapping", YS::rewriteAssetsSection("assets: {}\ndraft:\n  fps: 30\n", {{"a", "x"}}),
         "assets:\n  a: x\n\ndraft:\n  fps: 30\n"},
        {"an empty assets list", YS::rewriteAssetsSection("assets: []\nsteps: []\n", {}), "assets: {}\n\nsteps: []\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }

    // The section that closed the layer's text closes it still and keeps its empty line; the
    // project reads as the canonical text does.
    Draft draft = sampleDraft();
    YAMLOrderMetadata order;
    // Only "draft" is named, so the remaining sections keep their order behind it and the steps
    // still close the text. That is why the text ends in an empty line.
    order.topLevelKeys = {"draft"};
    draft.yamlOrder = order;
    const QString legacy = QString::fromUtf8(YS::serialize(draft, false, false));
    EXPECT_TRUE(legacy.endsWith("\n\n")) << legacy.toStdString();
    const QString canonical = QString::fromUtf8(YS::serialize(draft, false, true));
    const auto segmentsOf = [](const QString &text) {
        return YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(text), {}, {}).segments;
    };
    // Checked before the comparison, because two empty lists would be equal too and would hide a
    // text that could not be read.
    EXPECT_EQ(segmentsOf(legacy).size(), 3);
    EXPECT_EQ(segmentsOf(legacy), segmentsOf(canonical));
}

TEST(YAMLSerialization, PerTrackTextsNameEveryTrackAndListTheirAssets)
{
    const Draft draft = sampleDraft();
    const auto entries = YS::perTrackEntries(draft.timeline.tracks, draft.timeline.assets, false);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    const QString alias = "asset_" + YS::sha256Hex("/media/clip one.mov").left(12);
    EXPECT_EQ(entries->at(0).trackType, "video");
    // The name "main" is written here although the track entry of the whole document leaves it out
    // as the default. The z-index 0 is still omitted.
    EXPECT_TRUE(entries->at(0).yaml.startsWith("track:\n  name: main\n  type: video\n  volume: 0.5\n\nassets:\n- " + alias))
        << entries->at(0).yaml.toStdString();
    EXPECT_TRUE(entries->at(1).yaml.startsWith("track:\n  name: titles\n  type: text\n  z_index: 2.0\n\nsteps:\n"))
        << entries->at(1).yaml.toStdString();
    EXPECT_EQ(YS::perTrackEntries(draft.timeline.tracks, draft.timeline.assets, false), entries);
    // Ready assets only: the clip that is not ready gets no alias.
    const auto ready = YS::perTrackEntries(draft.timeline.tracks, draft.timeline.assets, true);
    ASSERT_TRUE(ready);
    EXPECT_FALSE(ready->at(0).yaml.contains("assets:"));
}

} // namespace

// The assembly's diagnostic line gives the steps the time their making and writing takes and
// the emission the time of the rest of the document: forty thousand steps take far longer than
// the few lines of the draft, its assets and its one track.
TEST(YAMLSerialization, TheCanonicalDiagnosticLineTimesTheStepsAsTheSteps)
{
    Draft draft;
    draft.width = 1920;
    draft.height = 1080;
    draft.fps = 30;
    QList<SegmentModel> titles;
    // Each title lasts one second and starts where the one before ends, so there are no gaps to
    // close and every title becomes one step.
    for (int i = 0; i < 40000; ++i) {
        SegmentModel title = segmentOf(AssetModelType::text, "titles", i, 1);
        title.text = QStringLiteral("Title %1").arg(i);
        titles.append(title);
    }
    draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "titles", 0, std::nullopt, titles)};
    QStringList lines;
    // The handler holds `lines` by reference, so it must not stay installed after this test.
    // Messages of other categories are ignored, which keeps the count of one line below
    // meaningful.
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        if (category == QLatin1String("YAMLSerialization+Canonical"))
            lines << message;
    });
    const QByteArray text = YS::serialize(draft, false, true);
    // Removed before the first ASSERT, since a failing ASSERT returns at once and would leave a
    // handler that refers to a destroyed list.
    LogSink::install({});
    ASSERT_TRUE(text.contains("Title 39999"));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    // Captures the times for steps and emit, each with one decimal. The end anchor requires the
    // step count to be the last item of the line and to be exactly 40000.
    const QRegularExpression times(QStringLiteral(R"(steps=(\d+\.\d)ms topLevel=\d+\.\dms emit=(\d+\.\d)ms .*stepEntries=40000$)"));
    const QRegularExpressionMatch match = times.match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    const double steps = match.captured(1).toDouble();
    const double emission = match.captured(2).toDouble();
    // Compares two times from the same run instead of setting a limit in milliseconds, so the
    // result does not hang on how fast the machine is.
    EXPECT_GT(steps, emission) << lines.first().toStdString();
}
