/*
 * Checks the error and warning lists that Plan::preflight returns for a draft before it is
 * exported as FCPXML. The fixture holds one draft with a single video asset backed by a real file;
 * the tests alter that draft, add tracks through the fixture's helpers and read what run()
 * returns. Whole lists are often compared, so wording, order and the absence of extra messages are
 * all pinned. Errors may repeat the same text, while warnings come out unique and sorted.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPreflight.h"
#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLExportTestIds.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;
using CaptionsMode = FCPXMLSemanticExportOptions::CaptionsMode;

namespace {

using quorvel::testing::idOf;
using quorvel::testing::idText;

// Google Test builds a new fixture for each TEST_F, so a test may spoil the draft or delete the
// media file without affecting another. Within one test the draft lasts, which is why the
// table-driven tests clear the tracks on every pass.
class FCPXMLPreflightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_mediaPath = m_dir.filePath(QStringLiteral("clip.mov"));
        QFile file(m_mediaPath);
        // Opening for writing is enough to create the file, and the QFile destructor closes it. It
        // stays empty: the path just has to exist, because a missing file adds an error for each
        // segment that uses it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_draft.fps = 25;
        m_draft.width = 1920;
        m_draft.height = 1080;
        AssetModel asset;
        asset.assetKey = idOf(900);
        asset.type = AssetModelType::video;
        asset.fileURL = QUrl::fromLocalFile(m_mediaPath);
        m_draft.timeline.assets.append(AssetModel::make(asset));
    }

    // Text, caption and subtitle segments get no asset key, so tests built on them do not depend
    // on the media file. Speed, fonts, captions and the like are set afterwards on the returned
    // object.
    static SegmentModel segment(int n, AssetModelType type, double start, double duration)
    {
        SegmentModel fields;
        fields.id = idOf(n);
        fields.type = type;
        fields.targetStart = start;
        fields.duration = duration;
        // Must be the key that SetUp gave the asset, or the segment would refer to nothing in the
        // draft.
        if (type == AssetModelType::video || type == AssetModelType::audio)
            fields.assetKey = idOf(900);
        return SegmentModel::make(fields);
    }

    // The row id is random, so an expected message can identify a track only by its name.
    void addTrack(const QString &name, AssetModelType type, QList<SegmentModel> segments, std::optional<double> volume = std::nullopt)
    {
        m_draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), type, name, std::nullopt, volume, segments));
    }

    // Reads the draft as it stands at the call, so one test can run it repeatedly with other modes
    // or after another edit.
    FCPXMLPreflightResult run(CaptionsMode captions = CaptionsMode::styledTitles,
                              FCPXMLSemanticExportOptions::RetouchMode retouch = FCPXMLSemanticExportOptions::RetouchMode::drop)
    {
        FCPXMLSemanticExportOptions options;
        options.captions = captions;
        options.retouch = retouch;
        return Plan::preflight(m_draft, options);
    }

    QTemporaryDir m_dir;
    QString m_mediaPath;
    Draft m_draft;
};

TEST_F(FCPXMLPreflightTest, DraftErrorsComeFirstThenSegmentsThenNothingExportable)
{
    // Bad draft settings do not stop the check: width and height share one message, and the
    // segments are still examined after it.
    m_draft.fps = 0;
    m_draft.width = 0;
    m_draft.height = 0;
    // NaN has no natural place in an order by start. The expected list has the segments by start
    // time, -1, 3, 5, 7, and then this one, although it stands second in the track.
    auto nonFinite = segment(1, AssetModelType::video, std::numeric_limits<double>::quiet_NaN(), 1);
    auto negative = segment(2, AssetModelType::video, -1, 1);
    auto empty = segment(3, AssetModelType::text, 3, 0);
    auto stopped = segment(4, AssetModelType::video, 5, 1);
    stopped.speed = 0;
    auto fast = segment(5, AssetModelType::video, 7, 1);
    // Infinite speed and infinite source start together give one non-finite timing error and no
    // speed error, so the finite check takes precedence over the speed check that segment 4 fails.
    fast.speed = std::numeric_limits<double>::infinity();
    fast.sourceStart = std::numeric_limits<double>::infinity();
    addTrack(QStringLiteral("Main"), AssetModelType::video, {empty, nonFinite, negative, stopped, fast});
    const auto result = run();
    EXPECT_EQ(result.errors, (QStringList{
                                 "Draft FPS must be greater than zero.",
                                 "Draft width and height must be greater than zero.",
                                 "Segment " + idText(2) + " has negative timing.",
                                 "Segment " + idText(3) + " must have a positive duration.",
                                 "Segment " + idText(4) + " field speed: non-positive speed cannot be exported to FCPXML.",
                                 "Segment " + idText(5) + " has non-finite timing.",
                                 "Segment " + idText(1) + " has non-finite timing.",
                                 "The draft has no FCPXML-exportable Quorvel segments.",
                             }));
}

TEST_F(FCPXMLPreflightTest, OneOverlapErrorPerOverlappingSegment)
{
    // The message names the track but no segment, so two overlaps produce two equal strings.
    // Counting them works because errors are not made unique.
    const QString overlap = QStringLiteral("Track Main has overlapping segments; FCPXML connected storylines require non-overlapping "
                                           "segments within one Quorvel track.");
    // A segment is measured against the furthest end so far, not against its neighbour. With (0,
    // 10), (2, 1), (4, 1) the third starts after the second ends at 3 but before 10, so two errors
    // are due. In the last row the negative segment would reach 4; since it is left out, the
    // second sets the reach to 3 and just the third, at 2.5, overlaps. A start 0.0000005 s early
    // still counts as touching.
    const struct {
        QList<std::pair<double, double>> spans; // start, duration
        int overlaps;
    } cases[] = {
        {{{0, 5}, {4, 2}}, 1},
        {{{0, 5}, {5, 1}}, 0},
        {{{0, 5}, {5 - 0.0000005, 1}}, 0},
        {{{0, 10}, {2, 1}, {4, 1}}, 2},
        {{{-1, 5}, {1, 2}, {2.5, 1}}, 1}, // the negative first segment sets no reach
    };
    for (const auto &c : cases) {
        // Rows left from an earlier case are also called Main, so their errors would be added to
        // this count.
        m_draft.timeline.tracks.clear();
        QList<SegmentModel> segments;
        for (qsizetype index = 0; index < c.spans.size(); ++index)
            segments.append(segment(int(index) + 1, AssetModelType::text, c.spans.at(index).first, c.spans.at(index).second));
        addTrack(QStringLiteral("Main"), AssetModelType::text, segments);
        EXPECT_EQ(run().errors.count(overlap), c.overlaps) << c.spans.size();
    }
}

TEST_F(FCPXMLPreflightTest, SubtitlesAloneAreNotExportable)
{
    addTrack(QStringLiteral("Subs"), AssetModelType::subtitle,
             {segment(1, AssetModelType::subtitle, 0, 1), segment(2, AssetModelType::subtitle, 1, 1)});
    const auto result = run();
    // Each skipped segment gets a warning of its own. Skipping is no error in itself; the single
    // error below comes from nothing being left to export.
    EXPECT_EQ(result.warnings.size(), 2);
    EXPECT_TRUE(result.warnings.at(0).endsWith(QStringLiteral("field type=subtitle: add_subtitle is outside the current Quorvel YAML "
                                                              "spec and is not exported to semantic FCPXML.")));
    EXPECT_EQ(result.errors, QStringList{QStringLiteral("The draft has no FCPXML-exportable Quorvel segments.")});
}

TEST_F(FCPXMLPreflightTest, CaptionChecksFollowTheMode)
{
    auto caption = segment(1, AssetModelType::caption, 0, 2);
    caption.text = QStringLiteral("Hello");
    // An empty transcript has no words and so no word timings. The plain text is still enough for
    // styled titles, but not for native captions.
    caption.caption = CaptionTranscriptModel{};
    addTrack(QStringLiteral("Captions"), AssetModelType::caption, {caption});
    EXPECT_TRUE(run(CaptionsMode::styledTitles).errors.isEmpty());
    EXPECT_EQ(run(CaptionsMode::nativeCaptions).errors,
              QStringList{"Caption segment " + idText(1) + " is missing required word-level timings."});

    // The track holds its own copy of the segment, so the edit has to go through the draft.
    // Whitespace alone counts as no text.
    m_draft.timeline.tracks.first().segments.first().text = QStringLiteral(" \n");
    EXPECT_EQ(run(CaptionsMode::faithfulOverlay).errors,
              QStringList{"Caption segment " + idText(1) + " has no renderable caption text for faithful overlay export."});
    // The overlay warning is given even though the same segment fails with an error in this mode.
    EXPECT_EQ(run(CaptionsMode::faithfulOverlay).warnings,
              QStringList{"Segment " + idText(1) + " field caption: exported as transparent video overlay; caption text is no longer "
                                                   "editable as native Final Cut text."});
    EXPECT_EQ(run(CaptionsMode::styledTitles).errors,
              QStringList{"Caption segment " + idText(1) + " has no renderable caption text for styled title export."});
}

TEST_F(FCPXMLPreflightTest, MissingMediaStillGetsFieldWarningsAndRetouchCount)
{
    auto video = segment(1, AssetModelType::video, 0, 2);
    // Being 0.0000001 away from normal speed is already enough for the retime warning.
    video.speed = 1.0000001;
    video.fitMode = VideoFitMode::stretch;
    video.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    auto kept = segment(2, AssetModelType::video, 2, 2);
    // A filter this weak counts as no retouching: the messages below report one retouched segment,
    // not two.
    kept.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.00009}};
    addTrack(QStringLiteral("Main"), AssetModelType::video, {video, kept});
    ASSERT_TRUE(QFile::remove(m_mediaPath));

    const auto dropped = run();
    // One error for each segment that uses the file. The message carries no segment id, so both
    // entries are equal.
    EXPECT_EQ(dropped.errors, (QStringList{"Media file is missing for clip.mov: " + m_mediaPath,
                                           "Media file is missing for clip.mov: " + m_mediaPath}));
    EXPECT_EQ(dropped.warnings,
              (QStringList{"Retouch export policy drop: 1 retouched segment(s) will reference original media; retouch settings are "
                           "preserved as Quorvel metadata.",
                           "Segment " + idText(1)
                               + " field fit_mode=stretch: Final Cut has no non-uniform stretch conform mode; approximated as 'fill' "
                                 "(uniform scale that fully covers the canvas with cropping). Source aspect ratio is preserved "
                                 "instead of being distorted to match the canvas.",
                           "Segment " + idText(1)
                               + " field speed: exported as a constant FCP retime; pitch/frame interpolation may differ from Quorvel "
                                 "playback."}));
    // The retouch count that was a warning under drop is an error under bake. It is read with
    // last() because the two media errors come before it.
    EXPECT_EQ(run(CaptionsMode::styledTitles, FCPXMLSemanticExportOptions::RetouchMode::bake).errors.last(),
              QStringLiteral("Retouch export policy bake found 1 retouched segment(s), but segment-level retouch bake preparation is "
                             "not available in this build."));
}

TEST_F(FCPXMLPreflightTest, WarningsAreUniqueAndSortedSegmentsBeforeTracks)
{
    // Id 2 starts before id 1, yet the expected warnings list 1 first: they are ordered by their
    // text, not by the timeline. The same order puts "Segment" before "Track".
    auto first = segment(2, AssetModelType::text, 0, 1);
    first.fontName = QStringLiteral("Comic Neue");
    auto second = segment(1, AssetModelType::text, 1, 1);
    second.fontName = QStringLiteral("helvetica"); // membership is case-sensitive
    auto documented = segment(3, AssetModelType::text, 2, 1);
    documented.fontName = QStringLiteral("Helvetica");
    addTrack(QStringLiteral("Titles"), AssetModelType::text, {first, second, documented}, 0.5);
    // Same name and volume as the row above, so a volume warning for it would have the same text;
    // the list expects that text once.
    addTrack(QStringLiteral("Titles"), AssetModelType::text, {}, 0.5);
    const auto result = run();
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.warnings,
              (QStringList{"Segment " + idText(1) + " field font=helvetica: font is outside Quorvel's documented list; Final Cut may "
                                                    "substitute it.",
                           "Segment " + idText(2) + " field font=Comic Neue: font is outside Quorvel's documented list; Final Cut "
                                                    "may substitute it.",
                           "Track Titles field volume: Final Cut volume roles only apply to video/audio tracks; value is stored as "
                           "Quorvel metadata."}));
}

TEST_F(FCPXMLPreflightTest, TransitionsNeedAMappingAndAnAdjacentFollower)
{
    const QString adjacency = QStringLiteral(": native FCP transitions require an adjacent following segment in the same Quorvel "
                                             "track; transition is stored as metadata only.");
    // The 13 is fixed in the text, so this fits just the last case: 1 s at 25 fps is 25 frames,
    // half of that is 12.5, and each clip is charged 13.
    const auto consumed = [](int n) {
        return "Segment " + idText(n) + QStringLiteral(": native FCP transition handles consume 13 frame(s) of the exported clip "
                                                       "body; later clips on the same FCPXML storyline are rippled earlier.");
    };
    // The gap rows bracket the adjacency tolerance: 1/60 s still counts as adjacent, while 0.03 s
    // does not, although it is shorter than one 0.04 s frame at 25 fps.
    const struct {
        QString name;
        double duration;
        double gap;
        double assetSeconds; // 0: the planner has no media length and plans nothing
        QStringList warnings;
    } cases[] = {
        {QStringLiteral("Dissolve"), 0.5, 1.0 / 60, 0, {}},
        {QStringLiteral("Dissolve"), 0.5, 0.03, 0, {"Segment " + idText(1) + " field transition=Dissolve" + adjacency}},
        {QStringLiteral("Dissolve"), 0, 0, 0,
         {"Segment " + idText(1) + " field transition_duration: transition duration must be positive; transition is stored as metadata "
                                   "only."}},
        {QStringLiteral("Glitch"), 0.5, 0, 0,
         {"Segment " + idText(1) + " field transition=Glitch: no Final Cut bundle/FCPXML native transition mapping is registered; "
                                   "value is stored as metadata."}},
        {QStringLiteral("White_flash"), 0.5, 0, 0,
         {"Segment " + idText(1) + " field transition=White_flash: approximated with Final Cut's Fade to White transition; Quorvel's "
                                   "flash curve may differ."}},
        // Two 2 s clips that use all of their 2 s media: a 1 s transition takes 13 frames of each body.
        {QStringLiteral("Dissolve"), 1, 0, 2, {consumed(1), consumed(2)}},
    };
    for (const auto &c : cases) {
        m_draft.timeline.tracks.clear();
        // Both clips use this one asset, so its length decides for both whether spare media is
        // left for the transition.
        m_draft.timeline.assets[0].duration = c.assetSeconds;
        auto outgoing = segment(1, AssetModelType::video, 0, 2);
        // A transition belongs to the earlier clip and describes its join with the follower, which
        // starts at 2 s plus the gap.
        outgoing.transition = SegmentTransitionModel{c.name, c.duration};
        addTrack(QStringLiteral("Main"), AssetModelType::video, {outgoing, segment(2, AssetModelType::video, 2 + c.gap, 2)});
        EXPECT_EQ(run().warnings, c.warnings) << c.name.toStdString() << " " << c.gap;
    }
}

} // namespace
