/*
 * Feeds small FCPXML documents through the reader and the mapper and checks the draft and the
 * report that come out. Most tests wrap a spine fragment with modelOf(), call map() for project
 * "P", then look up segments by track name and findings by their construct text. The document from
 * modelOf() names three media files that do not exist, so its reports begin with three findings
 * about missing media, and tests that count findings or index into them build on that number.
 * Tables of cases carry many of the rules, with SCOPED_TRACE or a message telling which case
 * failed.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::FCPXMLToQrvymlMapper;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

FCPXMLImportModel modelOf(const QString &spine, const QString &resources = {}, const QString &frameDuration = "100/2500s")
{
    // The default frame duration, 100/2500 s, is exactly 25 fps and adds no rate finding. The
    // assets cover the three kinds the mapper tells apart: "v" has picture and sound, "a" sound
    // alone, "i" picture without a duration, which makes it a still. Adding an asset here shifts
    // the finding counts and indices in the tests below.
    return FCPXMLImportModel::read((QStringLiteral(R"(<fcpxml><resources><format id="f" frameDuration=")") + frameDuration
                                    + QStringLiteral(R"(" width="1920" height="1080"/>
        <asset id="v" hasVideo="1" hasAudio="1" duration="100s"><media-rep src="file:///nowhere/clip.mov"/></asset>
        <asset id="a" hasAudio="1" duration="100s"><media-rep src="file:///nowhere/music.wav"/></asset>
        <asset id="i" hasVideo="1"><media-rep src="file:///nowhere/still.png"/></asset>)")
                                    + resources + QStringLiteral(R"(</resources><project name="P"><sequence format="f"><spine>)")
                                    + spine + QStringLiteral("</spine></sequence></project></fcpxml>"))
                                       .toUtf8(),
                                   std::nullopt);
}

QList<FCPXMLConversionFinding> findingsWith(const Output &output, const QString &construct)
{
    // The construct must match in full, so "clip" does not pick up "clip.mov". Order is kept as in
    // the report, which lets callers check the first and second finding of a kind.
    QList<FCPXMLConversionFinding> found;
    for (const auto &finding : output.report.findings) {
        if (finding.construct == construct)
            found.append(finding);
    }
    return found;
}

QList<SegmentModel> segmentsOn(const Draft &draft, const QString &track)
{
    // A track that does not exist gives an empty list, just as one without segments would. Callers
    // therefore assert the size before they index, and a size of one proves that the track is
    // there too.
    for (const auto &row : draft.timeline.tracks) {
        if (row.trackName == track)
            return row.segments;
    }
    return {};
}

} // namespace

TEST(FCPXMLMapperTest, FrameRateIsRoundedWithAFinding)
{
    struct Case {
        const char *frameDuration;
        qint64 fps;
        const char *construct;
    };
    // The rate is the inverse of the frame duration, rounded to a whole number of at least 1: 10/4
    // s is 0.4 fps and would round to 0, and the negative duration gives -25, yet both become 1.
    // At the other end the inverse of 1/9223372036854775807 s is no longer exact as a double; it
    // prints as 2^63, one more than a qint64 holds, and the result stops at the largest qint64.
    const Case cases[] = {{"100/2500s", 25, nullptr},
                          {"1001/30000s", 30, "frame rate 29.97003 fps"},
                          {"10/4s", 1, "frame rate 0.40000 fps"},
                          {"64/1537s", 24, "frame rate 24.01562 fps"}, // 24.015625: midway, to the even side
                          {"-1/25s", 1, "frame rate -25.00000 fps"},
                          {"1/9223372036854775807s", std::numeric_limits<qint64>::max(), "frame rate 9223372036854775808.00000 fps"}};
    for (const Case &c : cases) {
        const Output output = map(modelOf("", {}, c.frameDuration), "P");
        EXPECT_EQ(output.draft.fps, c.fps) << c.frameDuration;
        const auto found = findingsWith(output, c.construct ? c.construct : "");
        EXPECT_EQ(found.size(), c.construct ? 1 : 0) << c.frameDuration;
        // The total is checked beside the named finding, so an unexpected extra one fails the case
        // even when its construct is not known here.
        EXPECT_EQ(output.report.findings.size(), c.construct ? 4 : 3) << "three missing media files, then the rate";
    }
}

// A draft lasts as long as its sequence says, but never less than its content.
TEST(FCPXMLMapperTest, DraftDurationFollowsTheSequenceAndTheContent)
{
    // The four rows take the larger of two lengths: nothing at all gives 0, an empty sequence
    // keeps its 12 s, content of 8 s outlasts a stated 5 s, and a stated 20 s outlasts the 8 s of
    // content. An empty spine also makes no track.
    const struct {
        const char *sequenceDuration;
        const char *spine;
        double duration;
        qsizetype tracks;
    } cases[] = {
        {"", "", 0, 0},
        {R"( duration="12s")", "", 12, 0},
        {R"( duration="5s")", R"(<asset-clip ref="a" offset="0s" duration="8s"/>)", 8, 1},
        {R"( duration="20s")", R"(<asset-clip ref="a" offset="0s" duration="8s"/>)", 20, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sequenceDuration);
        // The document is written out here because modelOf() gives its sequence no duration
        // attribute. It holds one asset, hence one missing file in the report. Its frame duration
        // of 20000/600001 s is 30.00005 fps, a deviation small enough to count as exactly 30.
        const FCPXMLImportModel model = FCPXMLImportModel::read(
            (QStringLiteral(R"(<fcpxml><resources><format id="f" frameDuration="20000/600001s" width="1920" height="1080"/>)"
                            R"(<asset id="a" hasAudio="1" duration="100s"><media-rep src="file:///nowhere/music.wav"/></asset>)"
                            R"(</resources><project name="P"><sequence format="f")")
             + QString::fromUtf8(c.sequenceDuration) + QStringLiteral("><spine>") + QString::fromUtf8(c.spine)
             + QStringLiteral("</spine></sequence></project></fcpxml>"))
                .toUtf8(),
            std::nullopt);
        const Output output = map(model, "P");
        EXPECT_EQ(output.draft.duration, c.duration);
        EXPECT_EQ(output.draft.timeline.tracks.size(), c.tracks);
        EXPECT_EQ(output.draft.fps, 30) << "30.00005 fps is 30 without a finding";
        EXPECT_EQ(output.report.findings.size(), 1) << "only the missing media file";
    }
}

// A file's name is read a character at a time, as a reader sees it: a letter written as a base
// and its combining accent stays one letter, a letter beyond the Basic Multilingual Plane is one.
TEST(FCPXMLMapperTest, AssetNamesAreJudgedByCharacters)
{
    struct Case {
        const char *name;
        QString file;
        QString expected;
    };
    const QString decomposed = QStringLiteral("E\u0301te\u0301");
    const QString mathematicalA = QString::fromUcs4(U"\U0001D49Cbc");
    // Letters stay, other characters become an underscore, and the result is lower case. The thumb
    // and its skin tone are two code points but one character to a reader, so they give one
    // underscore, not two. A name that would start with a digit gets "asset_" in front.
    const Case cases[] = {
        {"accents written as combining marks", "/x/" + decomposed + ".mov", QStringLiteral("e\u0301te\u0301")},
        {"a letter beyond the basic plane leads", "/x/" + mathematicalA + ".mov", QString::fromUcs4(U"\U0001D49Cbc")},
        {"an emoji with its skin tone is one character", "/x/" + QString::fromUcs4(U"a\U0001F44D\U0001F3FDb") + ".mov", "a_b"},
        {"a digit leads", "/x/04 Final Mix.wav", "asset_04_final_mix"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each case keeps the names independent; with a shared one, a name given
        // before would come back with a number added.
        QSet<QString> given;
        EXPECT_EQ(assetKey(QUrl::fromLocalFile(c.file), given), c.expected);
    }
}

TEST(FCPXMLMapperTest, AssetNamesAreUniqueAndMissingMediaIsReported)
{
    // Here the set is shared on purpose, since assetKey() records in it what it has given out.
    // Names are compared after lower-casing: "Été" and "été" from different folders both become
    // "été", so the second one gets "_2". A leading underscore is a valid start and needs no
    // prefix, unlike the digit.
    QSet<QString> given;
    EXPECT_EQ(assetKey(QUrl::fromLocalFile("/a/04 Final Mix.wav"), given), "asset_04_final_mix");
    EXPECT_EQ(assetKey(QUrl::fromLocalFile("/a/_b-roll.mp4"), given), "_b_roll");
    EXPECT_EQ(assetKey(QUrl::fromLocalFile("/a/Été.mov"), given), "été");
    EXPECT_EQ(assetKey(QUrl::fromLocalFile("/b/été.mov"), given), "été_2");

    // "none" has no media-rep, so it is reported under its own name with its place in the
    // resources, while an asset whose file is absent is reported under the file's name. The two
    // clips carry no offset and land on different tracks by the kind of their asset.
    const Output output = map(modelOf(R"(<asset-clip ref="v" duration="2s"/><asset-clip ref="i" duration="2s"><adjust-blend amount="0.5"/></asset-clip>)",
                                      R"(<asset id="none" name="Ghost" hasVideo="1"/>)"),
                              "P");
    const auto ghost = findingsWith(output, "Ghost");
    ASSERT_EQ(ghost.size(), 1);
    EXPECT_EQ(ghost[0].fcpxmlPath, "resources/asset[none]");
    const auto missing = findingsWith(output, "clip.mov");
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0].disposition, "Referenced media file is missing on this machine (/nowhere/clip.mov). The edit is still fully "
                                      "described; relink or copy the file before rendering.");
    // A still has neither a position in its source nor sound, so its source start is 0 and its
    // volume stays unset rather than becoming 1.
    const auto images = segmentsOn(output.draft, "images");
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].transform.alpha, 0.5) << "opacity is carried on images";
    EXPECT_EQ(images[0].sourceStart, 0);
    EXPECT_EQ(images[0].volume, std::nullopt);
    EXPECT_EQ(segmentsOn(output.draft, "main").size(), 1) << "a clip of missing media is still converted";
}

TEST(FCPXMLMapperTest, RetimesBecomeConstantSpeedSegments)
{
    const auto timeMap = [](const QString &points) {
        return QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="10s"><timeMap>)") + points + QStringLiteral("</timeMap></asset-clip>");
    };
    struct Case {
        QString points;
        QList<std::pair<double, double>> sourceAndSpeed;
        const char *construct;
    };
    // The speed of a span is source time over clip time: 0 to 20 s of source in 10 s is speed 2,
    // and a map that runs 5 s to 5 s and then 10 s to 15 s gives speeds 1 and 2, the second span
    // starting at source 5. In the third case the middle span lasts 0.4 ms and must not cut the
    // clip. In the fourth the source stands at 4 s from 4 s to 6 s; the hold is reported and one
    // segment at speed 1 remains. A smooth interp is played as linear, with a finding.
    const Case cases[] = {
        {R"(<timept time="0s" value="0s"/><timept time="10s" value="20s"/>)", {{0, 2}}, nullptr},
        {R"(<timept time="0s" value="0s"/><timept time="5s" value="5s"/><timept time="10s" value="15s"/>)", {{0, 1}, {5, 2}},
         "multi-rate timeMap (2 spans)"},
        {R"(<timept time="0s" value="0s"/><timept time="5s" value="5s"/><timept time="50004/10000s" value="50004/10000s"/><timept time="10s" value="10s"/>)",
         {{0, 1}}, nullptr},
        {R"(<timept time="0s" value="0s"/><timept time="4s" value="4s"/><timept time="6s" value="4s"/><timept time="10s" value="8s"/>)",
         {{0, 1}}, "hold/reverse timeMap segment"},
        {R"(<timept time="0s" value="0s"/><timept time="10s" value="10s" interp="smooth2"/>)", {{0, 1}}, "non-linear timeMap"},
    };
    for (const Case &c : cases) {
        const Output output = map(modelOf(timeMap(c.points)), "P");
        const auto main = segmentsOn(output.draft, "main");
        ASSERT_EQ(main.size(), c.sourceAndSpeed.size()) << c.points.toStdString();
        for (qsizetype i = 0; i < main.size(); ++i) {
            EXPECT_DOUBLE_EQ(main[i].sourceStart, c.sourceAndSpeed[i].first);
            EXPECT_DOUBLE_EQ(main[i].speed, c.sourceAndSpeed[i].second);
        }
        // A null construct asks nothing of the report; only the segments are compared then.
        if (c.construct) {
            EXPECT_EQ(findingsWith(output, c.construct).size(), 1) << c.points.toStdString();
        }
    }
}

TEST(FCPXMLMapperTest, KeyframedZoomSplitsTheClip)
{
    // Keyframe times count in the clip's own time, which begins at start="10s": 10, 12 and 14 s
    // lie 0, 2 and 4 s into the clip and make two spans of 2 s. The static scale of 2 is there to
    // show that it is not applied on top of the keyframes.
    const Output output = map(modelOf(R"(<asset-clip ref="v" offset="0s" start="10s" duration="4s">
        <adjust-transform scale="2 2"><param name="scale"><keyframeAnimation>
          <keyframe time="10s" value="1"/><keyframe time="12s" value="2"/><keyframe time="14s" value="1"/>
        </keyframeAnimation></param></adjust-transform></asset-clip>)"),
                              "P");
    const auto main = segmentsOn(output.draft, "main");
    ASSERT_EQ(main.size(), 2);
    EXPECT_DOUBLE_EQ(main[1].targetStart, 2);
    EXPECT_DOUBLE_EQ(main[1].sourceStart, 12) << "the second span continues the source";
    EXPECT_EQ(main[0].transform.scaleX, 1) << "an animated transform lives in the zoom alone";
    ASSERT_TRUE(main[0].zoomRectEnd);
    EXPECT_NEAR(main[0].zoomRectEnd->minX, 0.25, 1e-12);
    // One span must begin on the very rectangle the last one ended on, or the picture would jump
    // at the split.
    EXPECT_EQ(main[1].zoomRectStart, main[0].zoomRectEnd);
}

TEST(FCPXMLMapperTest, TracksLanesAndStoryElements)
{
    // One spine holds the different ways a story element can be placed. Tracks are numbered by
    // rank and not by lane number: the clip without a lane and the one on lane 3 become "overlay"
    // and "overlay_2". The title inside the ref-clip is converted although the compound clip
    // itself is only reported, which makes two titles.
    const Output output = map(modelOf(R"(
        <asset-clip ref="v" offset="0s" duration="10s">
          <asset-clip ref="v" offset="1s" duration="2s"/>
          <asset-clip ref="v" offset="1s" lane="3" duration="2s"/>
          <asset-clip ref="a" offset="0s" duration="10s"/>
          <title offset="2s" duration="1s"><text><text-style font="Helvetica" fontSize="60" fontColor="1 0.5 0">Hi</text-style></text></title>
        </asset-clip>
        <ref-clip ref="x" offset="10s" duration="5s"><title offset="0s" duration="1s"><text>Inside</text></title></ref-clip>
        <audition offset="15s"><audio ref="a" duration="1s"/><asset-clip ref="v" duration="1s"/></audition>
        <audition offset="16s"><asset-clip ref="v" duration="1s"/></audition>)"),
                              "P");
    QHash<QString, double> zIndex;
    for (const auto &row : output.draft.timeline.tracks)
        zIndex.insert(row.trackName, row.zIndex);
    // Video lanes stack upward from main at 0, titles go above the highest of them, here at 3 over
    // two overlays, and sound goes below at -1.
    EXPECT_EQ(zIndex.value("main"), 0);
    EXPECT_EQ(zIndex.value("overlay"), 1);
    EXPECT_EQ(zIndex.value("overlay_2"), 2);
    EXPECT_EQ(zIndex.value("audio_main"), -1);
    EXPECT_EQ(zIndex.value("titles"), 3);
    const auto titles = segmentsOn(output.draft, "titles");
    ASSERT_EQ(titles.size(), 2);
    // A colour part of 0.5 is 127.5 of 255 and rounds up to 128, which is 80 in hexadecimal.
    EXPECT_EQ(titles[0].fontColorHex, "#FF8000");
    EXPECT_EQ(titles[0].fontSize, 60);
    EXPECT_EQ(findingsWith(output, "compound clip (ref-clip)").size(), 1);
    // The first child of an audition is its active pick. In the first audition that is an audio
    // element, so the whole audition goes, even though a usable asset-clip follows. The second
    // holds one unnamed clip, hence the '?' and the 0 alternates; it runs from 16 to 17 s and so
    // sets the length of the draft.
    const auto auditions = findingsWith(output, "audition");
    ASSERT_EQ(auditions.size(), 2);
    EXPECT_EQ(auditions[0].disposition, "Audition's active pick is not a plain clip; the audition was dropped.");
    EXPECT_EQ(auditions[1].disposition, "Converted the active pick '?'; 0 alternate take(s) were not carried over.");
    EXPECT_EQ(output.draft.duration, 17);
}

// The tracks that lanes of each kind become, with their names and stacking.
TEST(FCPXMLMapperTest, LanePlansByKind)
{
    // Each row gives the complete set of tracks with their stacking. A picture below the spine
    // still becomes an overlay above main, since lanes of video are stacked from 1 upward whatever
    // their sign. In the storyline row the lanes 2 and -3 belong to the inner spines, and their
    // clips do not inherit them. Above a gap there is nothing on the spine to cover, so both video
    // lanes fit on main one after the other.
    const struct {
        const char *name;
        const char *spine;
        QMap<QString, double> zIndexByTrack;
    } cases[] = {
        {"a clip connected below the spine", R"(<asset-clip ref="v" offset="0s" duration="4s"><asset-clip ref="v" offset="0s" lane="-1" duration="2s"/></asset-clip>)",
         {{"main", 0}, {"overlay", 1}}},
        {"audio lanes count down", R"(<asset-clip ref="a" offset="0s" duration="4s"><asset-clip ref="a" offset="0s" lane="-1" duration="2s"/>)"
                                   R"(<asset-clip ref="a" offset="0s" lane="-2" duration="2s"/></asset-clip>)",
         {{"audio_main", -1}, {"audio_2", -2}, {"audio_3", -3}}},
        {"titles above one video lane, captions above them",
         R"(<asset-clip ref="v" offset="0s" duration="4s"><title offset="0s" lane="1" duration="1s"><text>A</text></title>)"
         R"(<title offset="0s" lane="2" duration="1s"><text>B</text></title><caption offset="0s" duration="1s"><text>Hi</text></caption></asset-clip>)",
         {{"main", 0}, {"titles", 1}, {"titles_2", 2}, {"captions", 3}}},
        {"an image lane without video", R"(<asset-clip ref="i" offset="0s" duration="2s"/>)", {{"images", 1}}},
        {"a connected video without a lane of its own sits on lane 1", R"(<asset-clip ref="v" offset="0s" duration="4s">)"
                                   R"(<asset-clip ref="v" offset="0s" lane="2" duration="2s"/><asset-clip ref="v" offset="2s" duration="2s"/></asset-clip>)",
         {{"main", 0}, {"overlay", 1}, {"overlay_2", 2}}},
        {"a storyline's clips sit beside its clip whatever its own lane",
         R"(<asset-clip ref="v" offset="0s" duration="4s"><spine lane="2" offset="0s"><asset-clip ref="v" offset="0s" duration="2s"/>)"
         R"(<asset-clip ref="a" offset="2s" duration="2s"/></spine><spine lane="-3" offset="0s"><asset-clip ref="v" offset="2s" duration="2s"/>)"
         R"(</spine></asset-clip>)",
         {{"main", 0}, {"overlay", 1}, {"audio_main", -1}}},
        {"video only above a gap shares main", R"(<gap offset="0s" duration="4s"><asset-clip ref="v" offset="0s" lane="1" duration="2s"/>)"
                                               R"(<asset-clip ref="v" offset="2s" lane="2" duration="2s"/></gap>)",
         {{"main", 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = map(modelOf(QString::fromUtf8(c.spine)), "P");
        // Comparing whole maps also catches a track too many, which looking up the expected names
        // one by one would miss.
        QMap<QString, double> zIndexByTrack;
        for (const auto &row : output.draft.timeline.tracks)
            zIndexByTrack.insert(row.trackName, row.zIndex);
        EXPECT_EQ(zIndexByTrack, c.zIndexByTrack);
    }
    // These two rows are picked by index, so a row put in before them must move the numbers along.
    // The maps above show which tracks exist but not which clip sits where; the segments settle
    // that. Both storyline clips share "overlay" because they play from 0 to 2 s and from 2 to 4 s
    // and do not overlap.
    const Output connected = map(modelOf(QString::fromUtf8(cases[4].spine)), "P");
    const Output storylines = map(modelOf(QString::fromUtf8(cases[5].spine)), "P");
    EXPECT_EQ(segmentsOn(storylines.draft, "overlay").size(), 2);
    const auto lane1 = segmentsOn(connected.draft, "overlay");
    ASSERT_EQ(lane1.size(), 1);
    EXPECT_EQ(lane1[0].targetStart, 2) << "the lane-less clip, not the one on lane 2";
}

TEST(FCPXMLMapperTest, OverlapsMoveToSynthesizedTracksWithDistinctNames)
{
    // Ten clips at the same time on one lane: the first keeps the lane's track and the other nine
    // each need a track of their own.
    QString stacked;
    for (int i = 0; i < 10; ++i)
        stacked += QStringLiteral(R"(<asset-clip ref="v" offset="1s" lane="1" duration="2s"/>)");
    const Output output = map(modelOf(R"(<asset-clip ref="v" offset="0s" duration="10s">)" + stacked + "</asset-clip>"), "P");
    QStringList names;
    for (const auto &row : output.draft.timeline.tracks)
        names.append(row.trackName);
    names.sort();
    // Synthesized tracks take the letters b to h, seven of them, and then go on with the numbers 9
    // and 10, nine in all. The list is in text order after the sort, which puts "overlay_10" ahead
    // of "overlay_9" and the digits ahead of the letters.
    EXPECT_EQ(names, (QStringList{"main", "overlay", "overlay_10", "overlay_9", "overlay_b", "overlay_c", "overlay_d", "overlay_e", "overlay_f", "overlay_g",
                                  "overlay_h"}));
    const auto moved = findingsWith(output, "overlapping segments on one lane");
    ASSERT_EQ(moved.size(), 9);
    EXPECT_EQ(moved[0].disposition, "qrvyml forbids temporal overlap within one track; the segment moved to synthesized track 'overlay_b'.");

    // With ten video lanes "overlay_9" is a planned track already: the eighth synthesized track
    // passes over it, and no track holds segments that overlap.
    for (int lane = 2; lane <= 9; ++lane)
        stacked += QStringLiteral(R"(<asset-clip ref="v" offset="1s" lane="%1" duration="2s"/>)").arg(lane);
    const Output crowded = map(modelOf(R"(<asset-clip ref="v" offset="0s" duration="10s">)" + stacked + "</asset-clip>"), "P");
    QStringList crowdedNames;
    for (const auto &row : crowded.draft.timeline.tracks) {
        crowdedNames.append(row.trackName);
        for (qsizetype i = 1; i < row.segments.size(); ++i) {
            const SegmentModel &previous = row.segments[i - 1];
            // A start may lie up to a sixtieth of a second before the previous end, which leaves
            // room for rounding of times. Looking at neighbours is enough only while the segments
            // are in order of start; one out of order by more than that fails here too.
            EXPECT_GE(row.segments[i].targetStart, previous.targetStart + previous.duration - 1.0 / 60.0) << row.trackName.toStdString();
        }
    }
    EXPECT_EQ(crowdedNames.count("overlay_9"), 1);
    EXPECT_EQ(segmentsOn(crowded.draft, "overlay_9").size(), 1);
    EXPECT_EQ(segmentsOn(crowded.draft, "overlay_10").size(), 1);
    EXPECT_EQ(segmentsOn(crowded.draft, "overlay_11").size(), 1);
}

TEST(FCPXMLMapperTest, CaptionsAreWeightedAndTransitionsAttachNearTheCut)
{
    // The mapping function is injected, so the transition results do not depend on the built-in
    // table. It gives "crossfade" for "Wipe" as well, which means that the wipe can only be lost
    // through its distance from a cut, while "Unknown" is lost because it has no mapping.
    const Output output = map(modelOf(R"(
        <asset-clip ref="v" offset="0s" duration="10s">
          <caption offset="0s" duration="3s" role="en"><text>Hello big world</text></caption>
          <caption offset="5s" duration="1s" role="en"><text>Bye</text></caption>
          <caption offset="0s" duration="2s" role="fr"><text>Salut</text></caption>
        </asset-clip>
        <transition name="Cross Dissolve" offset="9.5s" duration="1s"/>
        <asset-clip ref="v" offset="10s" duration="10s"/>
        <transition name="Wipe" offset="17s" duration="0.2s"/>
        <transition name="Unknown" offset="5s" duration="1s"/>)"),
                              "P",
                              {{},
                               [](const std::optional<QString> &, const std::optional<QString> &name, const QMap<QString, QString> &) {
                                   return name == QStringLiteral("Unknown") ? std::nullopt : std::optional<QString>("crossfade");
                               }});
    // Both "en" captions end up in one segment, with one render group for each caption. The "fr"
    // caption overlaps the first of them in time and so cannot share the track.
    const auto en = segmentsOn(output.draft, "captions");
    ASSERT_EQ(en.size(), 1);
    ASSERT_TRUE(en[0].caption);
    const auto &words = en[0].caption->words;
    ASSERT_EQ(words.size(), 4);
    // A caption's time is shared among its words by their length. "Hello big world" has 5 + 3 + 5
    // = 13 characters in 3 s, so the first word ends at 3 * 5 / 13 = 15/13 and the second at 3 * 8
    // / 13 = 24/13. The fourth word is "Bye", which starts with its own caption at 5 s.
    EXPECT_NEAR(words[0].end, 15.0 / 13.0, 1e-12);
    EXPECT_NEAR(words[1].end, 24.0 / 13.0, 1e-12);
    EXPECT_DOUBLE_EQ(words[3].start, 5);
    EXPECT_EQ(en[0].caption->renderGroups.size(), 2);
    EXPECT_EQ(segmentsOn(output.draft, "captions_b").size(), 1) << "the second role moves aside";

    // An emoji and a letter with a combining accent each weigh one character.
    const Output accents = map(modelOf(QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="10s">)"
                                                      R"(<caption offset="0s" duration="3s"><text>%1 e%2 abc</text></caption></asset-clip>)")
                                           .arg(QString::fromUcs4(U"\U0001F600"), QString(QChar(0x0301)))),
                               "P");
    const auto weighted = segmentsOn(accents.draft, "captions");
    ASSERT_EQ(weighted.size(), 1);
    ASSERT_EQ(weighted[0].caption->words.size(), 3);
    // The weights are 1, 1 and 3, so each fifth of the 3 s is 0.6 s. Counted in UTF-16 units the
    // emoji and the accented letter would weigh 2 each, and the first word would end at 6/7 s
    // instead.
    EXPECT_NEAR(weighted[0].caption->words[0].end, 0.6, 1e-12);
    EXPECT_NEAR(weighted[0].caption->words[1].end, 1.2, 1e-12);

    const auto main = segmentsOn(output.draft, "main");
    ASSERT_EQ(main.size(), 2);
    // The cut is the middle of the transition: 9.5 s plus half of 1 s is 10 s, where the first
    // clip ends. The outgoing clip holds the transition, not the incoming one.
    ASSERT_TRUE(main[0].transition);
    EXPECT_EQ(main[0].transition->name, "crossfade");
    EXPECT_EQ(main[0].transition->duration, 1);
    EXPECT_FALSE(main[1].transition) << "the 0.2 s wipe is 2.9 s from the nearest cut";
    EXPECT_EQ(findingsWith(output, "transition 'Wipe'")[0].disposition,
              "No outgoing clip ends at this transition's cut point; the transition was dropped.");
    EXPECT_EQ(findingsWith(output, "transition 'Unknown'")[0].disposition,
              "No Quorvel transition maps to this effect; the cut plays without a transition.");
}

TEST(FCPXMLMapperTest, ATransitionGoesToTheSpineClipEndingNearestItsCut)
{
    // Accepts whatever effect it is asked about, so that in these cases the place of the cut alone
    // decides.
    const FCPXMLNativeMappings anyTransition{{}, [](const auto &, const auto &, const auto &) { return std::optional<QString>("crossfade"); }};
    const struct {
        const char *transitionOffset;
        qsizetype withTransition; // index of the clip, by start, that gets it
    } cases[] = {
        {"9.5s", 0},   // cut at 10: the first clip ends there
        {"10s", 0},    // cut at 10.5: both ends 0.5 s away, the earlier clip wins
        {"10.25s", 1}, // cut at 10.75: the second clip's end at 11 is nearer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transitionOffset);
        // The sound clip on lane -1 ends at 10.5 s, right on the second case's cut and nearer than
        // either video clip. It must not draw the transition to itself, as only clips of the spine
        // count.
        const Output output = map(modelOf(QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="10s"/><asset-clip ref="v" offset="10s" duration="1s"/>
            <transition name="Cross Dissolve" offset="%1" duration="1s"/><asset-clip ref="a" offset="0s" duration="10.5s" lane="-1"/>)")
                                              .arg(QLatin1String(c.transitionOffset))),
                                  "P", anyTransition);
        const auto main = segmentsOn(output.draft, "main");
        ASSERT_EQ(main.size(), 2);
        // Both clips are checked, so a transition given to the wrong clip fails, and so does one
        // given to both.
        for (qsizetype index = 0; index < main.size(); ++index)
            EXPECT_EQ(main[index].transition.has_value(), index == c.withTransition) << index;
    }
}

// What one clip's static adjustments become in its segment, and which of them are reported.
TEST(FCPXMLMapperTest, StaticAdjustmentsOfAClip)
{
    // A null finding means that the adjustment is carried over, or is too small to matter, without
    // a word in the report. The numbers in the construct texts are printed with two decimals, and
    // a tie goes to the even digit: 0.375 gives 0.38 but 0.125 gives 0.12 and 0.625 gives 0.62.
    // These values are exact in binary, so the ties are real ones.
    const struct {
        const char *name;
        const char *adjustments;
        std::function<void(const SegmentModel &)> check;
        const char *finding;
    } cases[] = {
        {"position in hundredths of the height", R"(<adjust-transform position="10 5"/>)",
         [](const SegmentModel &s) {
             // 10 hundredths of the height of 1080 are 108 pixels, also for the horizontal part,
             // and the segment counts in halves of the frame: 108 / 960 = 0.1125 across and 54 /
             // 540 = 0.1 down the other axis.
             EXPECT_DOUBLE_EQ(s.transform.transformX, 0.1125);
             EXPECT_DOUBLE_EQ(s.transform.transformY, 0.1);
         },
         nullptr},
        {"a negative scale is a flip", R"(<adjust-transform scale="-1 2"/>)",
         [](const SegmentModel &s) {
             // The sign and the size are kept apart: -1 becomes a scale of 1 with the horizontal
             // flip set, and the positive vertical scale leaves its flip alone.
             EXPECT_EQ(s.transform.scaleX, 1);
             EXPECT_EQ(s.transform.scaleY, 2);
             EXPECT_TRUE(s.flipHorizontal);
             EXPECT_FALSE(s.flipVertical);
         },
         nullptr},
        {"a rotation within tolerance", R"(<adjust-transform rotation="0.00005"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.rotation, 0); }, nullptr},
        {"a rotation is dropped", R"(<adjust-transform rotation="15"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.rotation, 0); }, "rotation 15.00°"},
        {"a rotation midway between hundredths", R"(<adjust-transform rotation="0.375"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.rotation, 0); }, "rotation 0.38°"},
        {"a rotation midway, to the even side", R"(<adjust-transform rotation="0.125"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.rotation, 0); }, "rotation 0.12°"},
        {"a gain in decibels", R"(<adjust-volume amount="-6dB"/>)",
         [](const SegmentModel &s) { EXPECT_NEAR(*s.volume, 0.501187, 5e-7); }, nullptr},
        {"no gain", R"(<adjust-volume amount="0dB"/>)", [](const SegmentModel &s) { EXPECT_EQ(s.volume, 1.0); }, nullptr},
        {"an ease-out fade alone", R"(<adjust-volume><param name="amount"><fadeOut type="easeOut" duration="1s"/></param></adjust-volume>)",
         [](const SegmentModel &s) {
             // The missing fade-in stays unset rather than 0. The segment has one curve for its
             // audio fades, and easeOut arrives there as easeInOut.
             EXPECT_EQ(s.audioFadeOut, 1.0);
             EXPECT_EQ(s.audioFadeIn, std::nullopt);
             EXPECT_EQ(s.audioFadeCurve, SegmentFadeCurve::easeInOut);
         },
         nullptr},
        {"a full opacity", R"(<adjust-blend amount="1.2"/>)", [](const SegmentModel &s) { EXPECT_EQ(s.transform.alpha, 1); },
         nullptr},
        {"a video's opacity is dropped", R"(<adjust-blend amount="0.5"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.alpha, 1); }, "opacity 0.50"},
        {"a video's midway opacity", R"(<adjust-blend amount="0.625"/>)",
         [](const SegmentModel &s) { EXPECT_EQ(s.transform.alpha, 1); }, "opacity 0.62"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Output output =
            map(modelOf(QStringLiteral(R"(<asset-clip ref="v" duration="4s">)") + c.adjustments + QStringLiteral("</asset-clip>")), "P");
        const auto main = segmentsOn(output.draft, "main");
        ASSERT_EQ(main.size(), 1);
        // The check dereferences or compares fields of the one segment, so it has to come after
        // the size assertion.
        c.check(main[0]);
        EXPECT_EQ(output.report.findings.size(), c.finding ? 4 : 3) << "three missing media files, then the clip's own";
        if (c.finding) {
            EXPECT_EQ(findingsWith(output, QString::fromUtf8(c.finding)).size(), 1);
        }
    }
}

TEST(FCPXMLMapperTest, TitlesKeepTextStyleAndPlacement)
{
    struct ColorCase {
        const char *text;
        std::optional<QString> hex;
        double alpha;
    };
    // Three or four numbers are needed; with two there is no colour at all, not a partly filled
    // one. Parts outside 0 to 1 are limited, so "-1 2 0.5 0.25" reads as 0, 1 and 0.5 with alpha
    // 0.25, and an alpha of 1.5 becomes 1. Without a fourth number the alpha is 1.
    for (const ColorCase &c : {ColorCase{"1 0.5 0", "#FF8000", 1}, ColorCase{"0.2 0.4", std::nullopt, 1},
                               ColorCase{"0 0 0 1.5", "#000000", 1}, ColorCase{"-1 2 0.5 0.25", "#00FF80", 0.25}}) {
        const auto color = parseColor(QString(c.text));
        EXPECT_EQ(color ? std::optional(color->hex) : std::nullopt, c.hex) << c.text;
        if (color) {
            EXPECT_EQ(color->alpha, c.alpha) << c.text;
        }
    }

    // The negative strokeWidth is deliberate: the segment is expected to carry its size, 2, as the
    // border width.
    const auto titleAt = [](const char *position, const char *alignment, const char *extra = "") {
        return QStringLiteral(R"(<title ref="e" offset="0s" duration="2s"><param name="Position" value="%1"/>
            <text><text-style font="DejaVu Sans" fontSize="54" alignment="%2" strokeColor="0 0 0" strokeWidth="-2">Title</text-style></text>%3</title>)")
            .arg(QLatin1String(position), QLatin1String(alignment), QLatin1String(extra));
    };
    const Output output = map(modelOf(titleAt("96 0", "center") + titleAt("96 100", "center") + titleAt("96 0", "left")
                                          + R"(<title offset="3s" duration="1s"/>)",
                                      R"(<effect id="e" name="Lower Third"/>)"),
                              "P");
    // The three titles run at the same time, so the overlap rule spreads them over several tracks.
    // They are gathered by the common start of the track names, since their order over the tracks
    // is not what is tested.
    QList<SegmentModel> titles;
    for (const auto &row : output.draft.timeline.tracks) {
        if (row.trackName.startsWith("titles"))
            titles += row.segments;
    }
    ASSERT_EQ(titles.size(), 3);
    // Sorting by x and then y puts the two centred titles first, as they share x, and the
    // left-aligned one last, because its centre lies further right.
    std::sort(titles.begin(), titles.end(), [](const auto &a, const auto &b) { return a.transform.transformX < b.transform.transformX
                                                                                      || (a.transform.transformX == b.transform.transformX
                                                                                          && a.transform.transformY < b.transform.transformY); });
    // The Position of a title counts in pixels of the 1920x1080 frame from its middle, 96 / 960 =
    // 0.1, unlike the hundredths of the height in adjust-transform.
    EXPECT_DOUBLE_EQ(titles[0].transform.transformX, 0.1);
    EXPECT_NEAR(titles[1].transform.transformY - titles[0].transform.transformY, 100.0 / 540.0, 1e-12);
    EXPECT_GT(titles[2].transform.transformX, 0.1) << "a left-aligned title moves right by half its box";
    EXPECT_EQ(titles[0].borderWidth, 2);
    EXPECT_EQ(titles[0].borderColorHex, "#000000");
    // Each title made from the template is reported, so there are three findings of the same
    // construct and not one for the effect.
    EXPECT_EQ(findingsWith(output, "title template 'Lower Third'").size(), 3);
    EXPECT_EQ(findingsWith(output, "title").size(), 1) << "a title without text is dropped";
}

TEST(FCPXMLMapperTest, ClipsThatAreNotConvertedSayWhy)
{
    // The first clip is both disabled and without an asset, and the disabled state is what gets
    // reported, so it is judged first. The second clip is enabled and fails on its asset; the
    // caption connected to it is lost with it. The last clip is converted, and each adjustment
    // that it cannot keep is reported by itself.
    const Output output = map(modelOf(R"(
        <asset-clip ref="missing" offset="0s" duration="2s" enabled="0"/>
        <asset-clip ref="missing" name="Lost" offset="2s" duration="2s"><caption offset="0s" duration="1s"><text>orphan</text></caption></asset-clip>
        <asset-clip ref="v" offset="4s" duration="0s"/>
        <asset-clip ref="v" offset="4s" duration="2s"><adjust-transform rotation="15"/><adjust-crop><crop-rect left="1"/></adjust-crop>
          <adjust-blend amount="0.5"/><adjust-conform type="stretchy"/><filter-video name="Glow"/></asset-clip>)"),
                              "P");
    QStringList constructs;
    // The first three findings are the missing media of modelOf() and are skipped. The list fixes
    // the order too: clips as they come on the spine, then the caption track. Within one clip the
    // order is the mapper's own, with the conform ahead of the rotation although it is written
    // after the opacity. A clip without a name is called "clip".
    for (const auto &finding : output.report.findings.mid(3))
        constructs.append(finding.construct);
    EXPECT_EQ(constructs, (QStringList{"clip", "Lost", "clip", "conform stretchy", "rotation 15.00°", "opacity 0.50", "adjust-crop",
                                       "Glow", "caption track"}));
    EXPECT_EQ(output.report.findings[3].disposition, "Clip is disabled in FCPXML; not converted.");
    // Index 5 is the third finding after the three media ones, the clip of 0 s.
    EXPECT_EQ(output.report.findings[5].timelineDuration, std::nullopt) << "no positive duration has no duration";
    EXPECT_EQ(output.report.findings.last().severity, Severity::failed);
    EXPECT_EQ(segmentsOn(output.draft, "main").size(), 1);
}

TEST(FCPXMLMapperTest, FinalCutsOwnEffectsAndTransitionsComeBackByDefault)
{
    // No mappings are passed to map() here, so its defaults apply. An effect is recognised through
    // the resource its ref points to, which is why the effect elements with their uids have to be
    // in the resources.
    const Output output = map(modelOf(R"(
        <asset-clip ref="v" offset="0s" duration="10s">
          <filter-video ref="c" name="Color Adjustments"><param name="Brightness" key="2" value="114"/></filter-video>
          <filter-video ref="g" name="Glow"/>
        </asset-clip>
        <transition name="Wipe" offset="9.5s" duration="1s">
          <filter-video ref="w" name="Wipe"><param name="Direction" key="13" value="0"/></filter-video>
        </transition>
        <asset-clip ref="v" offset="10s" duration="10s"/>)",
                                      R"(<effect id="c" name="Color Adjustments" uid="FxPlug:7E2022A5-202B-4EEB-A311-AC2B585D01B0"/>
        <effect id="w" name="Wipe" uid="FxPlug:857E2FBA-98DB-411B-A88C-CE6ABC1F65D8"/>
        <effect id="g" name="Glow" uid=".../Effects.localized/Stylize.localized/Glow.localized/Glow.moef"/>)"),
                              "P");
    const auto main = segmentsOn(output.draft, "main");
    ASSERT_EQ(main.size(), 2);
    ASSERT_EQ(main[0].filters.size(), 1);
    // The parameter is rescaled on the way: 114 in the document arrives as 0.2 in the filter.
    EXPECT_EQ(main[0].filters[0].type, VideoFilterModel::FilterType::brightness);
    EXPECT_NEAR(main[0].filters[0].value, 0.2, 1e-12);
    ASSERT_TRUE(main[0].transition);
    EXPECT_EQ(main[0].transition->name, "Wipe_right") << "Final Cut's left wipe is the editor's right wipe";
    EXPECT_EQ(findingsWith(output, "Glow").size(), 1) << "an effect without a counterpart is still reported";
    EXPECT_TRUE(findingsWith(output, "Color Adjustments").isEmpty());
}

// Opacity keyframes that rise from black at a clip's start and fall to black at its end are the
// project's fades; any other animation is said, kept as near as a fade holds it or dropped.
TEST(FCPXMLMapperTest, OpacityAnimationsBecomeFadesOrAreSaid)
{
    const auto animated = [](const QString &keyframes) {
        return QStringLiteral(R"(<adjust-blend><param name="amount"><keyframeAnimation>)") + keyframes
               + QStringLiteral("</keyframeAnimation></param></adjust-blend>");
    };
    // The first four optionals are what the segment must hold, where nullopt means unset and not
    // zero. Keyframes that already lie at full opacity say nothing, and a written fade beside them
    // is still used, with no curve because it names no type. A dip, a level below full at the peak
    // or a level that is no number leaves no fade, only a dropped finding.
    const struct {
        const char *name;
        QString adjustments;
        std::optional<double> fadeIn, fadeOut;
        std::optional<SegmentFadeCurve> curve;
        std::optional<Severity> finding; // of "keyframed opacity", or of the construct below
        const char *construct = "keyframed opacity";
    } cases[] = {
        {"a fade up from black", animated(R"(<keyframe time="0s" value="0"/><keyframe time="1s" value="1"/>)"), 1.0, std::nullopt,
         SegmentFadeCurve::linear, std::nullopt},
        {"eased up and down", animated(R"(<keyframe time="0s" value="0" interp="easeIn"/><keyframe time="1s" value="1"/>)"
                                       R"(<keyframe time="3s" value="1"/><keyframe time="4s" value="0"/>)"),
         1.0, 1.0, SegmentFadeCurve::easeIn, std::nullopt},
        {"a fade down past the clip's end", animated(R"(<keyframe time="2s" value="1"/><keyframe time="6s" value="0"/>)"), std::nullopt,
         2.0, SegmentFadeCurve::linear, Severity::approximated},
        {"up from half", animated(R"(<keyframe time="0s" value="0.5"/><keyframe time="1s" value="1"/>)"), 1.0, std::nullopt,
         SegmentFadeCurve::linear, Severity::approximated},
        {"a dip in the middle", animated(R"(<keyframe time="0s" value="1"/><keyframe time="2s" value="0.3"/><keyframe time="4s" value="1"/>)"),
         std::nullopt, std::nullopt, std::nullopt, Severity::dropped},
        {"never at full", animated(R"(<keyframe time="0s" value="0"/><keyframe time="4s" value="0.5"/>)"), std::nullopt, std::nullopt,
         std::nullopt, Severity::dropped},
        {"a level that is no number", animated(R"(<keyframe time="0s" value="0"/><keyframe time="1s" value="full"/>)"), std::nullopt,
         std::nullopt, std::nullopt, Severity::dropped},
        {"held at full", animated(R"(<keyframe time="0s" value="1"/><keyframe time="4s" value="1"/>)"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"a fade written as one, beside keyframes at full",
         QStringLiteral(R"(<adjust-blend><param name="amount"><fadeOut duration="1s"/><keyframeAnimation><keyframe time="0s" value="1"/>)"
                        R"(</keyframeAnimation></param></adjust-blend>)"),
         std::nullopt, 1.0, std::nullopt, std::nullopt},
        // The sound's level keeps no animation of its own and says nothing of one.
        {"keyframed volume", QStringLiteral(R"(<adjust-volume><param name="amount"><keyframeAnimation><keyframe time="0s" value="-96dB"/>)"
                                            R"(<keyframe time="1s" value="0dB"/></keyframeAnimation></param></adjust-volume>)"),
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, "keyframed volume"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = map(modelOf(QStringLiteral(R"(<asset-clip ref="v" duration="4s">)") + c.adjustments + QStringLiteral("</asset-clip>")), "P");
        const auto main = segmentsOn(output.draft, "main");
        ASSERT_EQ(main.size(), 1);
        EXPECT_EQ(main[0].opacityFadeIn, c.fadeIn);
        EXPECT_EQ(main[0].opacityFadeOut, c.fadeOut);
        EXPECT_EQ(main[0].opacityFadeCurve, c.curve);
        const auto found = findingsWith(output, QString::fromUtf8(c.construct));
        // Without an expected severity the construct must not appear at all, so the quiet cases
        // are checked for their silence as well.
        ASSERT_EQ(found.size(), c.finding ? 1 : 0) << output.report.summaryText().toStdString();
        if (c.finding) {
            EXPECT_EQ(found[0].severity, *c.finding);
        }
    }
}

// A lane of sound whose clips play under one Final Cut role is named after it, and exports as it.
TEST(FCPXMLMapperTest, AudioLanesAreNamedAfterTheirClipsRole)
{
    // The clips are connected to a video clip of 8 s, so that main exists in each case and the
    // lanes of sound lie below it.
    const auto below = [](const QString &clips) {
        return QStringLiteral(R"(<asset-clip ref="v" offset="0s" duration="8s">)") + clips + QStringLiteral("</asset-clip>");
    };
    // The chained arg() calls fill the lane, the offset in seconds and the role in that order, as
    // each call replaces the lowest number left.
    const QString clip = QStringLiteral(R"(<asset-clip ref="a" lane="%1" offset="%2s" duration="1s" audioRole="%3"/>)");
    // Two lanes of one role need distinct names, so the second becomes a subrole, "music.music-2",
    // which still belongs to music. "Music" is brought to the lower case of the known role, while
    // a subrole such as "Boom" keeps its spelling. A lane with two roles cannot be named after
    // either and keeps "audio_main", with a finding that lists both. An unfamiliar role still
    // names the lane, but is reported.
    const struct {
        const char *name;
        QString spine;
        QMap<QString, double> zIndexByTrack;
        const char *finding;
    } cases[] = {
        {"music above effects", below(clip.arg(-1).arg(0).arg("music") + clip.arg(-2).arg(1).arg("effects")),
         {{"main", 0}, {"music", -1}, {"effects", -2}}, nullptr},
        {"two lanes of music", below(clip.arg(-1).arg(0).arg("music") + clip.arg(-2).arg(1).arg("music")),
         {{"main", 0}, {"music", -1}, {"music.music-2", -2}}, nullptr},
        {"a subrole, and a role in capitals", below(clip.arg(-1).arg(0).arg("dialogue.Boom") + clip.arg(-2).arg(1).arg("Music")),
         {{"main", 0}, {"dialogue.Boom", -1}, {"music", -2}}, nullptr},
        {"plain dialogue keeps the lane's name", below(clip.arg(-1).arg(0).arg("dialogue")), {{"main", 0}, {"audio_main", -1}}, nullptr},
        {"roles mixed on one lane", below(clip.arg(-1).arg(0).arg("music") + clip.arg(-1).arg(2).arg("effects")),
         {{"main", 0}, {"audio_main", -1}}, "audio roles music, effects"},
        {"a role of the library's own", below(clip.arg(-1).arg(0).arg("Ambience")), {{"main", 0}, {"Ambience", -1}},
         "audio role 'Ambience'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = map(modelOf(c.spine), "P");
        QMap<QString, double> zIndexByTrack;
        for (const auto &row : output.draft.timeline.tracks)
            zIndexByTrack.insert(row.trackName, row.zIndex);
        EXPECT_EQ(zIndexByTrack, c.zIndexByTrack);
        if (c.finding) {
            EXPECT_EQ(findingsWith(output, QString::fromUtf8(c.finding)).size(), 1) << output.report.summaryText().toStdString();
        }
    }
}

// The roles a sync clip's audio configuration switched off play silent: the camera's under the
// recorder's, or the recorder's under the camera's; roles compare as Final Cut's do.
TEST(FCPXMLMapperTest, TheSoundASyncClipSwitchedOffIsSilent)
{
    // The first inner clip is the camera, on the storyline and so on main; the one on lane -1 is
    // the recorder, on "audio_main". The recorder's clip carries no role, yet switching off
    // "Dialogue" silences it, so without a role it counts as dialogue.
    const auto synced = [](const QString &source) {
        return QStringLiteral(R"(<sync-clip offset="0s" duration="4s"><asset-clip ref="v" offset="0s" duration="4s" audioRole="dialogue"/>)"
                              R"(<asset-clip ref="a" lane="-1" offset="0s" duration="4s"/>)")
               + source + QStringLiteral("</sync-clip>");
    };
    // An expected 0.0 is silence, while nullopt means that the volume was left alone. The sourceID
    // selects the side: "storyline" reaches the camera and "connected" the recorder. Roles match
    // without regard to case and by their main part, so "dialogue.dialogue-1" switches off plain
    // dialogue, and enabled="0" works like active="0". A role that the clip does not have changes
    // nothing.
    const struct {
        const char *name;
        QString source;
        std::optional<double> camera, recorder;
    } cases[] = {
        {"the camera's dialogue off", R"(<sync-source sourceID="storyline"><audio-role-source role="dialogue" active="0"/></sync-source>)",
         0.0, std::nullopt},
        {"the recorder's off", R"(<sync-source sourceID="connected"><audio-role-source role="Dialogue" active="0"/></sync-source>)",
         std::nullopt, 0.0},
        {"a subrole of the camera's off", R"(<sync-source sourceID="storyline"><audio-role-source role="dialogue.dialogue-1" active="0"/></sync-source>)",
         0.0, std::nullopt},
        {"the camera's disabled", R"(<sync-source sourceID="storyline"><audio-role-source role="dialogue" enabled="0"/></sync-source>)",
         0.0, std::nullopt},
        {"another role off", R"(<sync-source sourceID="storyline"><audio-role-source role="music" active="0"/></sync-source>)",
         std::nullopt, std::nullopt},
        {"everything on", R"(<sync-source sourceID="storyline"><audio-role-source role="dialogue" active="1"/></sync-source>)",
         std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = map(modelOf(synced(c.source)), "P");
        const auto camera = segmentsOn(output.draft, "main");
        const auto recorder = segmentsOn(output.draft, "audio_main");
        ASSERT_EQ(camera.size(), 1);
        ASSERT_EQ(recorder.size(), 1);
        EXPECT_EQ(camera[0].volume, c.camera);
        EXPECT_EQ(recorder[0].volume, c.recorder);
        EXPECT_TRUE(findingsWith(output, "sync-source").isEmpty()) << "the sync source is read, not passed over";
        // The right-hand side asks whether either optional holds a value, not whether that value
        // is nonzero, so an expected volume of 0.0 counts as true. The report therefore has to
        // mention the switched-off sound in just those cases where one side goes silent.
        EXPECT_EQ(output.report.summaryText().contains("Switched off in its sync clip's audio configuration"), c.camera || c.recorder);
    }
}
