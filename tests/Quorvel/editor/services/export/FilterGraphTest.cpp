/*
 * Checks, as text, the FFmpeg filter graphs and input arguments that the export builds from a
 * draft. Small factories make segments and an asset sharing one key, an engine is built over them,
 * and generateFilterGraph returns the video graph, an optional audio graph and the input list for
 * comparison with exact strings. The audio chain, fit and appearance helpers are also called
 * directly. Refused drafts surface as ExportError, whose payload is compared. The verbose-logging
 * flag and the log sink are shared by the tests, so whichever test changes one puts it back before
 * the next runs.
 */
#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include "tests/testkit/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <limits>

// Text geometry measures fonts through the GUI platform; the test kit makes this application.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // A platform named in the environment wins; otherwise offscreen lets the tests run without a
    // display. The variable has to be set before the application is constructed, since Qt picks
    // its platform plugin there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps the reference to argc, so the caller's argc and argv must outlive the
    // returned object.
    return std::make_unique<QGuiApplication>(argc, argv);
}

using namespace quorvel;

namespace {

// Ties the fixtures together: segment() puts it on media segments, asset() carries it, and the
// resolver in engine() knows only this key.
const QUuid clipKey = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));

// Each call gives a fresh random id, so expected texts that name a segment have to take the id
// from the object. Fields not set here keep the model's defaults, which many expected strings
// below depend on.
SegmentModel segment(AssetModelType type, double start, double duration, const QString &track = QStringLiteral("main"))
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = type;
    s.trackName = track;
    s.targetStart = start;
    s.duration = duration;
    // Text, caption, sticker and subtitle segments stay without a key.
    if (type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::image)
        s.assetKey = clipKey;
    return s;
}

// Metadata sizes keep the probes away from files that do not exist.
AssetModel asset()
{
    // Silent by default, so a graph made from this asset has no audio part unless a test turns
    // hasAudioTrack on.
    AssetModel a;
    a.assetKey = clipKey;
    a.fileURL = QUrl::fromLocalFile(QStringLiteral("/media/clip.mov"));
    a.hasAudioTrack = false;
    a.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("1920")}, {QStringLiteral("height"), QStringLiteral("1080")}};
    return a;
}

VideoCompositionEngine engine(const QList<SegmentModel> &segments, std::optional<double> duration = std::nullopt,
                              int width = 1920, int height = 1080)
{
    // The frame rate is fixed at 30, which is what turns seconds into the frame counts expected
    // below, such as 7 s into end_frame=210.
    return VideoCompositionEngine(segments, {asset()}, width, height, 30, duration, {}, {},
                                  [](const std::optional<QUuid> &key) -> std::optional<QString> {
                                      // Any other key, or none, resolves to no path; the refusal
                                      // cases use this to reach the missing-path error.
                                      if (key == clipKey)
                                          return QStringLiteral("/media/clip.mov");
                                      return std::nullopt;
                                  });
}

// Returns the payload of the ExportError thrown by the action, or an empty string when it
// finishes. Only ExportError is caught, so another exception still fails the test through
// googletest.
QString exportErrorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ExportError &error) {
        return error.payload();
    }
    return {};
}

// Turns verbose logging off around each test that uses it. The FilterGraphLog tests are plain
// TESTs because they read the verbose lines and need the flag on.
class QuietExport : public ::testing::Test {
protected:
    void SetUp() override { exportVerboseLogging = false; }
    // Sets the flag to true rather than to a remembered value; googletest calls this even after a
    // fatal assertion in the test body.
    void TearDown() override { exportVerboseLogging = true; }
};

} // namespace

TEST(ExportAudioTest, NumbersAndTempoStages)
{
    using namespace ExportAudioProcessingHelper;
    // Numbers keep at least one decimal and at most six, so 2 gains ".0", a third is cut to
    // 0.333333, and a ten-millionth rounds to zero instead of appearing with an exponent.
    EXPECT_EQ(formatAudioFilterNumber(2), "2.0");
    EXPECT_EQ(formatAudioFilterNumber(1.0 / 3), "0.333333");
    EXPECT_EQ(formatAudioFilterNumber(0.0000001), "0.0");
    // A speed is split into atempo stages between 0.5 and 2 whose product is the speed: 3 becomes
    // 2.0 × 1.5, and 0.3 becomes 0.5 × 0.6. Speed 1 needs no stage, and 0 and NaN give none
    // instead of looping or failing.
    const std::pair<double, QStringList> cases[] = {
        {1.5, {"atempo=1.5"}},
        {3, {"atempo=2.0", "atempo=1.5"}},
        {4, {"atempo=2.0", "atempo=2.0"}},
        {0.25, {"atempo=0.5", "atempo=0.5"}},
        {0.3, {"atempo=0.5", "atempo=0.6"}},
        {1, {}},
        {0, {}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
    };
    for (const auto &[speed, stages] : cases)
        EXPECT_EQ(atempoFilters(speed), stages) << speed;
}

TEST(ExportAudioTest, SegmentChainsAndMix)
{
    using namespace ExportAudioProcessingHelper;
    // One counter runs through all the chains of a mix to keep labels distinct. A chain uses up
    // one number for its aseg label; a delayed label shows the next number without using it up, so
    // the second chain makes aseg_1 and aseg_delayed_2, and the third starts at aseg_2.
    int counter = 0;
    QStringList parts, labels;
    SegmentModel first = segment(AssetModelType::audio, 0, 5);
    appendSegmentAudioChain(first, 2, counter, parts, labels, 1);
    SegmentModel second = segment(AssetModelType::audio, 1.5, 2);
    second.sourceStart = 3;
    // An end equal to the start is no usable range, so atrim gets a start alone. The first
    // segment, with no end given, is trimmed to its start plus duration times speed, 0 + 5 × 1.
    second.sourceEnd = 3;
    second.speed = 2;
    second.volume = 0.8;
    appendSegmentAudioChain(second, 3, counter, parts, labels, 1);
    EXPECT_EQ(parts, (QStringList{"[2:a]atrim=start=0.0:end=5.0,asetpts=PTS-STARTPTS[aseg_0]",
                                  "[3:a]atrim=start=3.0,asetpts=PTS-STARTPTS,atempo=2.0,volume=0.8[aseg_1]",
                                  "[aseg_1]adelay=1500|1500[aseg_delayed_2]"}));
    // The mix must read the last label of each chain: the plain one for a segment at 0, the
    // delayed one otherwise.
    EXPECT_EQ(labels, (QStringList{"[aseg_0]", "[aseg_delayed_2]"}));
    // With normalize=0 amix adds the inputs at their own volumes instead of scaling them down by
    // their number. A single chain needs no mix and only passes through anull, so the output label
    // is final_audio either way.
    EXPECT_EQ(finalAudioMix(labels), "[aseg_0][aseg_delayed_2]amix=inputs=2:dropout_transition=0:normalize=0[final_audio]");
    EXPECT_EQ(finalAudioMix({"[aseg_0]"}), "[aseg_0]anull[final_audio]");

    // 0.0005 s is half a millisecond and rounds up to a delay of 1; rounding halves to even would
    // give 0.
    SegmentModel halfMillisecond = segment(AssetModelType::audio, 0.0005, 1);
    halfMillisecond.volume = 0.5;
    appendSegmentAudioChain(halfMillisecond, 4, counter, parts, labels, 2);
    EXPECT_EQ(parts.last(), "[aseg_2]adelay=1|1[aseg_delayed_3]");
    // The delay is the last part, so the trim and volume chain is the one before it.
    EXPECT_FALSE(parts.at(parts.size() - 2).contains("volume")); // 0.5 × track 2 is unity gain

    SegmentModel endless = segment(AssetModelType::audio, std::numeric_limits<double>::infinity(), 1);
    EXPECT_NE(exportErrorText([&] { appendSegmentAudioChain(endless, 5, counter, parts, labels, 1); }), "");
    // The delay no longer fits a 64-bit integer, whose limit is about 9.2e18, so it is refused
    // before a conversion could overflow. The 1e15 ms in the next test still fits.
    SegmentModel beyondMilliseconds = segment(AssetModelType::audio, 1e17, 1); // 1e20 ms
    EXPECT_NE(exportErrorText([&] { appendSegmentAudioChain(beyondMilliseconds, 5, counter, parts, labels, 1); }), "");
}

// Times the segment step refuses still give a chain when the chain is built on its own.
TEST(ExportAudioTest, ChainsOfTimesNoSegmentStepTakes)
{
    struct Case {
        const char *name;
        double targetStart, duration, sourceStart, speed;
        QStringList parts;
    };
    // In the first two cases no atempo is written, while the trimmed span is the 5 s duration
    // times 0.000001, giving ends of 0.000005 and 2.000005. An end at or before the start is left
    // out, and a start of 0 is then left out with it, so duration -1 from 0 has no atrim at all. A
    // speed of 2^21 takes exactly 21 doublings.
    const Case cases[] = {
        {"speed 0 plays at 1", 0, 5, 0, 0, {"[1:a]atrim=start=0.0:end=0.000005,asetpts=PTS-STARTPTS[aseg_0]"}},
        {"a negative speed plays at 1", 0, 5, 2, -2, {"[1:a]atrim=start=2.0:end=2.000005,asetpts=PTS-STARTPTS[aseg_0]"}},
        {"a negative start is not delayed", -1.5, 2, 0, 1, {"[1:a]atrim=start=0.0:end=2.0,asetpts=PTS-STARTPTS[aseg_0]"}},
        {"duration 0 trims only the start", 1, 0, 3, 1,
         {"[1:a]atrim=start=3.0,asetpts=PTS-STARTPTS[aseg_0]", "[aseg_0]adelay=1000|1000[aseg_delayed_1]"}},
        {"a negative duration from 0 is not trimmed", 0, -1, 0, 1, {"[1:a]asetpts=PTS-STARTPTS[aseg_0]"}},
        {"a negative source start", 0, 2, -1, 1, {"[1:a]atrim=start=-1.0:end=1.0,asetpts=PTS-STARTPTS[aseg_0]"}},
        {"a start years away", 1e12, 1, 0, 1,
         {"[1:a]atrim=start=0.0:end=1.0,asetpts=PTS-STARTPTS[aseg_0]",
          "[aseg_0]adelay=1000000000000000|1000000000000000[aseg_delayed_1]"}},
        {"a speed of 2^21", 0, 1, 0, 2097152,
         {"[1:a]atrim=start=0.0:end=2097152.0,asetpts=PTS-STARTPTS," + QStringList(21, "atempo=2.0").join(',') + "[aseg_0]"}},
    };
    // Counter and lists are new for each case, so every expected chain starts at aseg_0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel s = segment(AssetModelType::audio, c.targetStart, c.duration);
        s.sourceStart = c.sourceStart;
        s.speed = c.speed;
        int counter = 0;
        QStringList parts, labels;
        EXPECT_EQ(exportErrorText([&] { ExportAudioProcessingHelper::appendSegmentAudioChain(s, 1, counter, parts, labels, 1); }), "");
        EXPECT_EQ(parts, c.parts);
        // Delayed or not, a segment hands exactly one label to the mix.
        EXPECT_EQ(labels.size(), 1);
    }
}

TEST_F(QuietExport, EngineDurationOrderAndInputs)
{
    // The duration is the larger of the requested one and the end of the last segment. A segment
    // from 3 lasting 5 ends at 8, so a request for 5 gives 8 and a request for 10 gives 10.
    EXPECT_EQ(engine({}).durationSeconds(), 0);
    EXPECT_EQ(engine({}, 4).durationSeconds(), 4);
    EXPECT_EQ(engine({segment(AssetModelType::video, 3, 5)}, 5).durationSeconds(), 8);
    EXPECT_EQ(engine({segment(AssetModelType::video, 3, 5)}, 10).durationSeconds(), 10);

    SegmentModel late = segment(AssetModelType::video, 2, 1, QStringLiteral("a"));
    SegmentModel early = segment(AssetModelType::video, 1, 1, QStringLiteral("b"));
    SegmentModel sound = segment(AssetModelType::audio, 0, 1);
    // Layer values are looked up by type and track joined with "::". The value given to track a is
    // a fraction of a millionth, and the order below is still that of the starts.
    const VideoCompositionEngine ordered(QList<SegmentModel>{late, early, sound}, {asset()}, 100, 100, 30, std::nullopt,
                                         {{"video::a", 0.0000005}}, {}, {});
    // Passed in with starts 2, 1, 0, the segments come out as 0, 1, 2. The graph is built by
    // walking this order, so it also decides input indices and what is drawn over what.
    const QList<SegmentModel> sorted = *ordered.sortedSegmentModels();
    EXPECT_EQ(sorted.at(0).id, sound.id);
    EXPECT_EQ(sorted.at(1).id, early.id);
    EXPECT_EQ(sorted.at(2).id, late.id);

    // Starts at 1 as it does in a graph, where input 0 is the background.
    int counter = 1;
    QList<VideoCompositionEngine::InputRecord> inputs;
    // The return value is the index the new input got, and the counter moves on by one per input
    // whatever the second argument is: 2, 1 and 2 still give the indices 1, 2 and 3.
    EXPECT_EQ(VideoCompositionEngine::appendInput(FFmpegInput::positional("a"), 2, counter, inputs), 1);
    EXPECT_EQ(VideoCompositionEngine::appendInput(FFmpegInput::positional("b"), 1, counter, inputs), 2);
    EXPECT_EQ(VideoCompositionEngine::appendInput(FFmpegInput::positional("c"), 2, counter, inputs), 3);
    EXPECT_EQ(counter, 4);
}

// Sizes from the asset's metadata only when both are numbers as written; otherwise the file
// is probed, and a file that cannot be opened has none.
TEST_F(QuietExport, MetadataSizesAreNumbersAsWritten)
{
    // A space before the number or a newline after it is enough to discard the metadata size. The
    // path given below does not exist, so the probe that follows finds nothing and the result is
    // empty.
    for (const auto &[width, expected] : {std::pair{QStringLiteral("640"), std::optional(QSizeF(640, 360))},
                                          std::pair{QStringLiteral(" 640"), std::optional<QSizeF>()},
                                          std::pair{QStringLiteral("640\n"), std::optional<QSizeF>()}}) {
        SCOPED_TRACE(width.toStdString());
        AssetModel sized = asset();
        sized.metadata = QMap<QString, QString>{{QStringLiteral("width"), width}, {QStringLiteral("height"), QStringLiteral("360")}};
        VideoCompositionEngine e({}, {sized}, 100, 100, 30, std::nullopt, {}, {}, {});
        EXPECT_EQ(e.videoSize(clipKey, QStringLiteral("/no/such/clip.mov")), expected);
    }
}

TEST_F(QuietExport, EmptyDraftAndBackground)
{
    // With no segments the duration is 0, yet the background colour source is given 0.1 s so that
    // it still yields pictures. The background is input 0 and is drawn even when nothing lies over
    // it.
    const auto graph = engine({}).generateFilterGraph({}, {});
    EXPECT_EQ(graph.videoGraph, "[0:v]null[bg]; [bg]null[final_video]");
    EXPECT_FALSE(graph.audioGraph);
    // ASSERT rather than EXPECT, because the lines after it index into the list.
    ASSERT_EQ(graph.inputs.size(), 1);
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(graph.inputs.at(0).value).arguments,
              (QStringList{"-f", "lavfi", "-i", "color=c=black:size=1920x1080:r=30:d=0.1"}));
    const auto twelveAndAHalf = engine({}, 12.5).generateFilterGraph({}, {});
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(twelveAndAHalf.inputs.at(0).value).arguments.last(),
              "color=c=black:size=1920x1080:r=30:d=12.5");
    const auto tenSeconds = engine({}, 10).generateFilterGraph({}, {});
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(tenSeconds.inputs.at(0).value).arguments.last(),
              "color=c=black:size=1920x1080:r=30:d=10.0");
}

TEST_F(QuietExport, VideoChainMatchesTheDocumentedForm)
{
    // Runs from 3 to 7 s. The file's clock is reset to 0 and then moved by 3.0/TB to its place,
    // and the overlay is centred on 960,540, half the canvas. The enable window is half open, so
    // the picture is gone at 7.0 itself and a clip starting there does not overlap it. The whole
    // is cut at 7 × 30 = 210 frames. FFmpeg requires every filter output to be connected, so the
    // split branch kept for a transition ends in nullsink when there is none.
    SegmentModel video = segment(AssetModelType::video, 3, 4);
    auto e = engine({video});
    const auto graph = e.generateFilterGraph({}, {});
    EXPECT_EQ(graph.videoGraph,
              "[0:v]null[bg]; "
              "[1:v]setpts=PTS-STARTPTS,scale=1920:1080:force_original_aspect_ratio=increase,"
              "crop=1920:1080:(iw-ow)/2:(ih-oh)/2[vid0]; [vid0]null[v0]; [v0]split=2[v0_ov][v0_xf]; "
              "[v0_ov]setpts=PTS+3.0/TB[v0_ts]; [bg][v0_ts]overlay=960-w/2:540-h/2:enable='gte(t\\,3.0)*lt(t\\,7.0)'[layer1]; "
              "[layer1]trim=end_frame=210[final_video]; [v0_xf]nullsink");
    EXPECT_FALSE(graph.audioGraph); // the asset says it has no sound

    video.sourceStart = 3;
    video.speed = 2;
    // The clip takes 4 × 2 = 8 s of its file from 3 s on. Reading starts at 2.900001, so the
    // in-point lies 0.099999 s into what is read; that is subtracted before dividing by the speed.
    // The -t value is 8 + 0.099999.
    const QString fast = engine({video}).generateFilterGraph({}, {}).videoGraph;
    // The clip's clock starts at its in-point, which its file, read from a picture earlier (a
    // tenth of a second for a file that says no rate), holds.
    EXPECT_TRUE(fast.contains("[1:v]setpts=(PTS-0.099999/TB)/2.0,")) << fast.toStdString();
    // The clip's range is read by input seeking; two segments showing one range share its input.
    const auto inputs = engine({video, video}).generateFilterGraph({}, {}).inputs;
    // The background and one shared file input, though there are two segments.
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(inputs.at(1).value).arguments.mid(0, 4),
              (QStringList{"-ss", "2.900001", "-t", "8.099999"}));
}

TEST_F(QuietExport, TransitionsBetweenTouchingClips)
{
    // The cut is at 4 s and the dissolve lasts 1 s, so its window is 3.5 to 4.5 s. The outgoing
    // clip has 0.5 s left in it and its last picture is held for the rest. The blend is made on
    // its own clock from 0 and moved into place by 105 frames, 3.5 × 30.
    SegmentModel first = segment(AssetModelType::video, 0, 4);
    first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    SegmentModel second = segment(AssetModelType::video, 4, 4);
    const QString graph = engine({first, second}).generateFilterGraph({}, {}).videoGraph;
    // The window showed the second clip's first half second: from its place on it plays on from
    // there, its file holding all it needs.
    for (const char *part : {"[v1_ov]setpts=PTS-0.5/TB,trim=end=4.0[v1_ov_body]",
                             "enable='gte(t\\,4.0)*lt(t\\,8.0)'[layer2]",
                             "[v0_xf]setpts=PTS-3.5/TB,trim=end=0.5,tpad=stop_mode=clone:stop_duration=1.0,trim=end=1.0[v0_tail]",
                             "[v1_xf]setpts=PTS,trim=end=1.0[v1_head]",
                             "[v0_tail]fps=fps=30:round=up:start_time=0,scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd,format=gbrp,"
                             "tpad=stop=-1:stop_mode=clone,settb=AVTB[v0_1_A_cfr]",
                             "[layer2]split=1[v0_1_carry]",
                             "[v0_1_A_cfr][v0_1_B_cfr]xfade=transition=fade:duration=1.0:offset=0.0[v0_1_trans]",
                             "[v0_1_trans]scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd,format=yuv420p,"
                             "settb=1/30,setpts=PTS+105[v0_1_trans_ts]",
                             "[v0_1_carry][v0_1_trans_ts]overlay=0:0:enable='gte(t\\,3.5)*lt(t\\,4.5)'[layer2_tr]",
                             "[layer2_tr]trim=end_frame=240[final_video]"}) {
        EXPECT_TRUE(graph.contains(QString::fromUtf8(part))) << part << "\n" << graph.toStdString();
    }
    // Both clips use their second split branch here, one as tail and one as head, so nothing is
    // left to discard.
    EXPECT_FALSE(graph.contains("nullsink"));

    struct Case {
        const char *name;
        QString transition;
        double gap;
        double length;
        const char *expected; // the filters that draw the transition, or none
    };
    // A black fade fades each side on its own half: through black on straight lines, as the player
    // draws it. The graph leaves pulls and wipes to the frame-rendered export.
    const Case cases[] = {
        {"pull in", "Pull In", 0, 1, nullptr},
        {"pull out", "pull-out", 0, 1, nullptr},
        {"fade", "fade-black", 0, 1,
         "[v0_1_A_cfr]fade=t=out:st=0.0:d=0.5,trim=end_frame=32[v0_1_A_fade]; [v0_1_B_cfr]fade=t=in:st=0.5:d=0.5[v0_1_B_fade]; "
         "[v0_1_A_fade][v0_1_B_fade]overlay=0:0:enable='gte(t\\,0.5)'[v0_1_trans]"},
        {"cross dissolve", "Cross Dissolve", 0, 1, nullptr},
        {"wipe", "Wipe_Left", 0, 1, nullptr},
        {"gap", "Dissolve", 0.0002, 1, nullptr},
        {"tiny gap", "Dissolve", 0.00005, 1, "xfade=transition=fade:"},
        {"too short", "Dissolve", 0, 0.0008, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel a = segment(AssetModelType::video, 0, 2);
        a.transition = SegmentTransitionModel{c.transition, c.length};
        SegmentModel b = segment(AssetModelType::video, 2 + c.gap, 3);
        const QString text = engine({a, b}).generateFilterGraph({}, {}).videoGraph;
        if (c.expected) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.expected))) << text.toStdString();
        } else {
            // Both texts are needed: the black fade is drawn without xfade, while a drawn
            // transition of either kind leaves a label ending in _trans.
            EXPECT_FALSE(text.contains("xfade"));
            EXPECT_FALSE(text.contains("_trans"));
        }
    }
}

// Told in verbose logging where the check stands, after the incoming picture's input and filters
// and its split, though the transition is planned first (it sets where the clip's source starts):
// for a video "Processing transition" and "Between segment", for an image the first alone, each
// before the window of its chains.
TEST(FilterGraphLog, ATransitionIsToldAfterTheIncomingPicturesInputAndFilters)
{
    for (const AssetModelType type : {AssetModelType::video, AssetModelType::image}) {
        SCOPED_TRACE(int(type));
        QStringList lines;
        // The sink writes into a local list by reference, so it is replaced with an empty one
        // below before the list goes out of scope.
        LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
            if (category == ExportLog::progressCategory)
                lines << message.trimmed();
        });
        // Two touching segments of the same type with a dissolve, the smallest draft in which a
        // transition is planned.
        SegmentModel first = segment(type, 0, 4);
        first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
        engine({first, segment(type, 4, 4)}).generateFilterGraph({}, {});
        LogSink::install({});
        // Index of the first line at or after a position that begins with the text, or -1. A
        // missing line therefore fails the comparisons below instead of passing them.
        const auto at = [&](const QString &start, qsizetype from = 0) {
            for (qsizetype k = from; k < lines.size(); ++k)
                if (lines[k].startsWith(start))
                    return k;
            return qsizetype(-1);
        };
        // Starts searching one past the first match to find the second clip's line. If there is no
        // first match, the search starts at 0 and gives -1 again, which the ASSERT catches.
        const qsizetype secondFilters = at(QStringLiteral("Applied filters"), at(QStringLiteral("Applied filters")) + 1);
        const qsizetype told = at(QStringLiteral("Processing transition: "));
        ASSERT_GE(secondFilters, 0) << lines.join(u'\n').toStdString();
        EXPECT_GT(told, secondFilters) << lines.join(u'\n').toStdString();
        EXPECT_LT(told, at(QStringLiteral("Transition window")));
        // Has to be true for videos and false for images: the "Between" line comes straight after
        // the first message, or is missing and gives -1, which cannot equal told + 1.
        EXPECT_EQ(at(QStringLiteral("Between segment 0 and 1")) == told + 1, type == AssetModelType::video);
    }
}

// A file or track name holding "%3" is written into the lines as it is: alone, and when two
// touching clips are played as one stream.
TEST(FilterGraphLog, AVideoInputLineNamesItsFileAsItIs)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        if (category == ExportLog::progressCategory)
            lines << message;
    });
    // QString::arg replaces the lowest-numbered markers in the text it is called on, including any
    // brought in by an earlier argument. A "%3" from a name would be taken for a placeholder if
    // the line were filled one argument at a time.
    const QString path = QStringLiteral("/media/take 100%3.mov");
    const QString track = QStringLiteral("cuts%3");
    // The clip on the main track stands alone, while the two on the other track touch at 6 s and
    // are joined. The resolver gives the odd path for every key.
    VideoCompositionEngine(QList<SegmentModel>{segment(AssetModelType::video, 0, 4), segment(AssetModelType::video, 5, 1, track),
                                               segment(AssetModelType::video, 6, 1, track)},
                           {asset()}, 1920, 1080, 30, std::nullopt, {}, {},
                           [&](const std::optional<QUuid> &) -> std::optional<QString> { return path; })
        .generateFilterGraph({}, {});
    LogSink::install({});
    // Index 1 because the background holds 0. Lines are kept untrimmed here, so the leading spaces
    // are part of the match.
    EXPECT_TRUE(lines.contains(QStringLiteral("    Input index: 1, URL: /media/take 100%3.mov, streams: 1"))) << lines.join(u'\n').toStdString();
    // Layer 1, since the main-track clip before it is layer 0 and the joined pair counts as one.
    EXPECT_TRUE(lines.contains(QStringLiteral("Concatenating 2 clips of track cuts%3 into layer 1"))) << lines.join(u'\n').toStdString();
}

TEST_F(QuietExport, MiddleClipOfAChainGetsASecondBranch)
{
    // Cuts at 2 and 4 s with windows of 0.5 s: 1.75 to 2.25 and 3.75 to 4.25. At 30 frames a
    // second these open at frames 52.5 and 112.5, which is where the fractions in the expected
    // strings come from.
    SegmentModel a = segment(AssetModelType::video, 0, 2);
    a.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
    SegmentModel b = segment(AssetModelType::video, 2, 2);
    b.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
    SegmentModel c = segment(AssetModelType::video, 4, 2);
    // The middle clip is needed three times: for its own place, as head of the first window and as
    // tail of the second. A filter output can be read only once, hence the three-way split. The
    // first window's first whole frame is 53, at 1.766667 s, which is 0.016667 past its opening
    // and leaves 0.483333 to its end.
    const QString graph = engine({a, b, c}).generateFilterGraph({}, {}).videoGraph;
    // For the tail, the stream starts on frame 112, at 3.733333 s. The clip has been playing since
    // 1.75, so that is 1.983333 into its file, with 0.266667 left to the cut at 4 s and 0.516667
    // to the end of the window.
    EXPECT_TRUE(graph.contains("[v1]split=3[v1_ov][v1_xf][v1_xf_tail]")) << graph.toStdString();
    // The windows open half a frame past a frame: each side's clock starts at the frame its
    // stream starts on, the incoming one's at the window's first frame.
    EXPECT_TRUE(graph.contains("[v1_xf]setpts=PTS-0.016667/TB,trim=end=0.483333[v1_head]")) << graph.toStdString();
    // Both windows are centred on their cuts: the middle clip came in a quarter second early and
    // plays on from there; the second window shows what it plays over its last quarter second.
    EXPECT_TRUE(graph.contains("[v1_xf_tail]setpts=PTS-1.983333/TB,trim=end=0.266667,tpad=stop_mode=clone:stop_duration=0.5,"
                               "trim=end=0.516667[v1_tail]"))
        << graph.toStdString();
    // Its range ending at 2 s, it plays the 1.75 s left over its 2 s, slower, and so does its tail.
    b.sourceEnd = 2;
    // Speed becomes 1.75 / 2 = 0.875. The tail's frame at 3.733333 s is 1.733333 into the clip's
    // place, so its position in the file is 0.25 + 1.733333 × 0.875 = 1.766667.
    const QString trimmed = engine({a, b, c}).generateFilterGraph({}, {}).videoGraph;
    EXPECT_TRUE(trimmed.contains("[v1_ov]setpts=(PTS-0.25/TB)/0.875,trim=end=2.0[v1_ov_body]")) << trimmed.toStdString();
    EXPECT_TRUE(trimmed.contains("[v1_xf_tail]setpts=(PTS-1.766667/TB)/0.875,trim=end=0.266667,tpad=stop_mode=clone:stop_duration=0.5,"
                                 "trim=end=0.516667[v1_tail]"))
        << trimmed.toStdString();
}

TEST_F(QuietExport, RefusalsAndErrors)
{
    // An expected text may hold %1, filled with the segment's random id at run time. "*" accepts
    // any non-empty error, and an empty text means the export must go through.
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> change;
        QString expected;
    };
    const QString effects = "Video and beauty effects are not supported in the FFmpeg export path yet. Use ImageRenderer export.";
    // A filter refuses the export only when it differs from its neutral value by more than a
    // tolerance, which lies between 0.00005 and 0.0002 for brightness. Neutral depends on the
    // type: a vignette of 0 with 0.6 passes, while contrast at 1 is refused for its secondary 0.2.
    // A negative beauty amount counts as an effect, but a clip effect with negative strength or no
    // length does not.
    const Case cases[] = {
        {"brightness within tolerance", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::brightness, 0.00005, std::nullopt}}; }, ""},
        {"brightness", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::brightness, 0.0002, std::nullopt}}; }, effects},
        {"vignette softness", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::vignette, 0, 0.6}}; }, ""},
        {"contrast secondary", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::contrast, 1, 0.2}}; }, effects},
        {"chroma key", [](SegmentModel &s) { s.chromaKeyConfig = ChromaKeyConfig{}; }, effects},
        {"beauty filter at 0", [](SegmentModel &s) { s.beautyFilters = {{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0}}; }, ""},
        {"beauty filter", [](SegmentModel &s) { s.beautyFilters = {{BeautyFilterModel::BeautyEffectType::teethWhitening, -0.0002}}; },
         effects},
        {"clip effect without length", [](SegmentModel &s) { s.clipEffects = {{QUuid::createUuid(), ClipEffectType::shake, 0, 0, {}}}; }, ""},
        {"clip effect without strength",
         [](SegmentModel &s) { s.clipEffects = {{QUuid::createUuid(), ClipEffectType::flash, 0, 1, {ClipEffectType::flash, -0.5}}}; }, ""},
        {"clip effect", [](SegmentModel &s) { s.clipEffects = {{QUuid::createUuid(), ClipEffectType::pulse, 0, 1, {}}}; }, effects},
        {"no key", [](SegmentModel &s) { s.assetKey.reset(); }, "missing assetKey for video segment id=%1 track=main"},
        {"unknown key", [](SegmentModel &s) { s.assetKey = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}")); },
         "missing asset path for assetKey=22222222-2222-2222-2222-222222222222 (video segment id=%1 track=main)"},
        {"start not finite", [](SegmentModel &s) { s.targetStart = std::numeric_limits<double>::quiet_NaN(); }, "*"},
        {"scale not finite", [](SegmentModel &s) { s.transform.scaleX = std::numeric_limits<double>::infinity(); }, "*"},
        {"no placement", [](SegmentModel &s) { s.transform.scaleX = 0; }, "No FFmpeg handshake for overlay positioning (segment id=%1 track=main)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel video = segment(AssetModelType::video, 0, 2);
        c.change(video);
        const QString text = exportErrorText([&] { engine({video}).generateFilterGraph({}, {}); });
        // arg() is called only when there is a marker, as Qt warns about a string without one.
        if (c.expected == "*")
            EXPECT_FALSE(text.isEmpty());
        else
            EXPECT_EQ(text, c.expected.contains("%1") ? c.expected.arg(uuidText(video.id)) : c.expected);
    }
    // Only videos are held to the check: a still's filter does not refuse the export.
    SegmentModel still = segment(AssetModelType::image, 0, 2);
    still.filters = {{VideoFilterModel::FilterType::brightness, 0.5, std::nullopt}};
    EXPECT_EQ(exportErrorText([&] { engine({still}).generateFilterGraph({}, {}); }), "");
    // Caught by hand rather than through exportErrorText because the kind of the error is checked
    // as well as its payload.
    SegmentModel subtitle = segment(AssetModelType::subtitle, 0, 1);
    try {
        engine({subtitle}).generateFilterGraph({}, {});
        ADD_FAILURE();
    } catch (const ExportError &error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::unsupportedStep);
        EXPECT_EQ(error.payload(), "add_subtitle");
    }
    // No drawn title file is passed for this segment, so the engine has to draw it and reports
    // that it could not. The caption below fails differently, for want of a placement.
    SegmentModel text = segment(AssetModelType::text, 0, 1);
    text.text = QStringLiteral("hi");
    EXPECT_TRUE(exportErrorText([&] { engine({text}).generateFilterGraph({}, {}); }).startsWith("The title could not be drawn"));
    SegmentModel caption = segment(AssetModelType::caption, 0, 1);
    caption.text = QStringLiteral("hi");
    EXPECT_TRUE(exportErrorText([&] { engine({caption}).generateFilterGraph({}, {}); }).startsWith("No FFmpeg handshake for overlay positioning"));
}

TEST_F(QuietExport, TextCaptionStickerAndImagePlacement)
{
    SegmentModel text = segment(AssetModelType::text, 1.5, 2);
    text.text = QStringLiteral("Hello");
    // White space alone counts as no text. The segment comes first in the walk, so if it took an
    // input or a layer, the indices of those after it would shift.
    SegmentModel blank = segment(AssetModelType::text, 0, 2);
    blank.text = QStringLiteral(" \n ");
    SegmentModel sticker = segment(AssetModelType::sticker, 2, 1);
    sticker.transform.alpha = 1.7;
    auto e = engine({blank, text, sticker}, std::nullopt, 1080, 1920);
    // The first argument maps a segment id to the movie already drawn for its text. That file
    // becomes input 1, shown from 1.5 to 3.5 s and centred on 540,960 of the portrait canvas.
    const auto graph = e.generateFilterGraph({{text.id, QStringLiteral("/tmp/text.mov")}}, {});
    EXPECT_TRUE(graph.videoGraph.contains("[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuva420p,setpts=PTS+1.5/TB[text0_ts]; [bg][text0_ts]overlay=540-overlay_w/2:960-overlay_h/2:"
                                          "enable='gte(t\\,1.5)*lt(t\\,3.5)'[layer1]"))
        << graph.videoGraph.toStdString();
    EXPECT_TRUE(graph.videoGraph.contains("[layer1][sticker_1]overlay=")) << graph.videoGraph.toStdString();
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(graph.inputs.at(2).value).arguments.last(),
              "color=c=0xFF00FF@1.0000:s=400x400:r=30:d=1.0");
    EXPECT_FALSE(graph.videoGraph.contains("colorchannelmixer"));
    EXPECT_EQ(graph.inputs.size(), 3); // the blank text takes no input and no layer
}

TEST(FitFiltersTest, ModesAndAppearance)
{
    SegmentModel s = segment(AssetModelType::video, 0, 1);
    FFmpegSegmentGeometryHandshake handshake;
    // Both sizes end in a half and round up, to 1281 × 720, so the filters work in whole pixels.
    handshake.renderRectTopLeft = QRectF(0, 0, 1280.5, 719.5);
    // Fit shrinks the picture inside the rectangle and pads the rest evenly. Fill, also used when
    // no mode is set, covers the rectangle and crops, and stretch scales without regard to the
    // aspect ratio.
    s.fitMode = VideoFitMode::fit;
    EXPECT_EQ(VideoCompositionEngine::fitFilters(s, handshake),
              (QStringList{"scale=1281:720:force_original_aspect_ratio=decrease", "pad=1281:720:(ow-iw)/2:(oh-ih)/2"}));
    s.fitMode.reset();
    const QStringList fill = VideoCompositionEngine::fitFilters(s, handshake);
    s.fitMode = VideoFitMode::fill;
    EXPECT_EQ(VideoCompositionEngine::fitFilters(s, handshake), fill);
    s.fitMode = VideoFitMode::stretch;
    EXPECT_EQ(VideoCompositionEngine::fitFilters(s, handshake), QStringList{"scale=1281:720"});
    // Without a rectangle there is no size to fit to, so no filters result; an infinite width is
    // an error instead.
    EXPECT_EQ(VideoCompositionEngine::fitFilters(s, std::nullopt), QStringList{});
    handshake.renderRectTopLeft = QRectF(0, 0, std::numeric_limits<double>::infinity(), 10);
    EXPECT_NE(exportErrorText([&] { VideoCompositionEngine::fitFilters(s, handshake); }), "");

    SegmentModel look = segment(AssetModelType::video, 0, 1);
    // Default values add nothing, so an untouched clip is spared needless filters.
    EXPECT_EQ(appearanceFilters(look, {}), QStringList{});
    look.transform.scaleX = 0.5;
    look.transform.rotation = 90;
    look.transform.alpha = 0.5;
    look.flipHorizontal = look.flipVertical = true;
    look.cropRect = SegmentCropRect{0.1, 0.2, 0.9, 0.8};
    // The order matters: the crop is given in fractions of the source picture, so it comes before
    // flips, scale and rotation. Its size is the difference of the edges, 0.9 - 0.1 = 0.8 wide and
    // 0.8 - 0.2 = 0.6 high. Degrees are turned into radians inside the expression, as rotate
    // expects.
    EXPECT_EQ(appearanceFilters(look, {}), (QStringList{"crop=iw*0.8:ih*0.6:iw*0.1:ih*0.2", "hflip", "vflip", "scale=iw*0.5:ih*1.0",
                                                        "rotate=90.0*PI/180", "colorchannelmixer=aa=0.5"}));
}

TEST_F(QuietExport, LayerNumbersInputsAndTheWalkOrder)
{
    // Sound takes no layer: the first picture after it is still layer 0 over the background.
    const QString afterSound =
        engine({segment(AssetModelType::audio, 0, 1), segment(AssetModelType::video, 1, 1)}).generateFilterGraph({}, {}).videoGraph;
    EXPECT_TRUE(afterSound.contains("[bg][v0_ts]overlay=")) << afterSound.toStdString();
    // The clip ends at 2 s, so 60 frames. Layer labels count drawn pictures, so the sound before
    // it leaves the first result at layer1.
    EXPECT_TRUE(afterSound.contains("[layer1]trim=end_frame=60[final_video]")) << afterSound.toStdString();

    // A stand-in sticker's opacity is its colour's, kept within 0 … 1.
    SegmentModel faint = segment(AssetModelType::sticker, 0, 1);
    faint.transform.alpha = -0.2;
    const auto stand = engine({faint}).generateFilterGraph({}, {});
    EXPECT_EQ(std::get<FFmpegInput::ArgumentList>(stand.inputs.at(1).value).arguments.last(),
              "color=c=0xFF00FF@0.0000:s=400x400:r=30:d=1.0");

    // A clip with sound reads its picture and its sound from one input.
    AssetModel loud = asset();
    loud.hasAudioTrack = true;
    // Built directly because engine() uses the silent asset.
    VideoCompositionEngine withSound({segment(AssetModelType::video, 0, 2)}, {loud}, 1920, 1080, 30, std::nullopt, {}, {},
                                     [](const std::optional<QUuid> &) { return QStringLiteral("/media/clip.mov"); });
    const auto graph = withSound.generateFilterGraph({}, {});
    // The background and one file; the [1:v] and [1:a] below both read input 1, so the file is
    // opened once.
    EXPECT_EQ(graph.inputs.size(), 2);
    EXPECT_TRUE(graph.videoGraph.contains("[1:v]")) << graph.videoGraph.toStdString();
    // Stops the test here if there is no audio graph, since the next line dereferences it.
    ASSERT_TRUE(graph.audioGraph);
    EXPECT_TRUE(graph.audioGraph->startsWith("[1:a]")) << graph.audioGraph->toStdString();

    // A subtitle stops the export where the walk reaches it, after the clips before it were drawn.
    SegmentModel subtitle = segment(AssetModelType::subtitle, 3, 1, QStringLiteral("subs"));
    try {
        engine({segment(AssetModelType::video, 0, 2), subtitle}).generateFilterGraph({}, {});
        ADD_FAILURE() << "a subtitle was exported";
    } catch (const ExportError &error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::unsupportedStep);
        EXPECT_EQ(error.payload(), "add_subtitle");
    }
}

TEST_F(QuietExport, WhichNeighboursTransitionAndForHowLong)
{
    struct Case {
        const char *name;
        std::function<QList<SegmentModel>()> segments;
        const char *expected; // the blend's xfade, or none
    };
    // Adds an optional transition to segment(); without a name the segment carries none and the
    // length is ignored.
    const auto clip = [](AssetModelType type, double start, double duration, std::optional<QString> transition = std::nullopt,
                         double length = 0, const QString &track = QStringLiteral("main")) {
        SegmentModel s = segment(type, start, duration, track);
        if (transition)
            s.transition = SegmentTransitionModel{*transition, length};
        return s;
    };
    const QString dissolve = QStringLiteral("Dissolve");
    // The length is capped by the shorter clip, so 2.5 s asked for between clips of 2 and 3 s
    // gives 2.0. The transition belongs to neighbours on one track only. The native fit mode
    // blocks it when both clips are videos, as the last two cases show.
    const Case cases[] = {
        {"alone on its track", [&] { return QList<SegmentModel>{clip(AssetModelType::video, 0, 2, dissolve, 1)}; }, nullptr},
        {"longer than the clips", [&] {
             return QList<SegmentModel>{clip(AssetModelType::video, 0, 2, dissolve, 2.5), clip(AssetModelType::video, 2, 3)};
         }, "xfade=transition=fade:duration=2.0:"},
        // Both ask for one: the outgoing clip's name and length win.
        {"both neighbours", [&] {
             return QList<SegmentModel>{clip(AssetModelType::video, 0, 2, dissolve, 0.5),
                                        clip(AssetModelType::video, 2, 3, QStringLiteral("Black_Fade"), 1)};
         }, "xfade=transition=fade:duration=0.5:"},
        {"touching on another track", [&] {
             return QList<SegmentModel>{clip(AssetModelType::video, 0, 2, dissolve, 1),
                                        clip(AssetModelType::video, 2, 3, std::nullopt, 0, QStringLiteral("other"))};
         }, nullptr},
        {"a native video pair", [&] {
             QList<SegmentModel> pair{clip(AssetModelType::video, 0, 2, dissolve, 1), clip(AssetModelType::video, 2, 3)};
             pair[0].fitMode = VideoFitMode::native;
             return pair;
         }, nullptr},
        {"a native video, then an image", [&] {
             QList<SegmentModel> pair{clip(AssetModelType::video, 0, 2, dissolve, 1), clip(AssetModelType::image, 2, 3)};
             pair[0].fitMode = VideoFitMode::native;
             return pair;
         }, "xfade=transition=fade:duration=1.0:"},
    };
    // Segments are built by a function per case, so some can be altered after construction, as the
    // native pairs are.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString graph = engine(c.segments()).generateFilterGraph({}, {}).videoGraph;
        if (c.expected)
            EXPECT_TRUE(graph.contains(QString::fromUtf8(c.expected))) << graph.toStdString();
        else
            EXPECT_FALSE(graph.contains("_trans")) << graph.toStdString();
    }

    // A title drawn between two touching clips of one track (its layer theirs, its start between
    // theirs) leaves their transition standing.
    SegmentModel title = segment(AssetModelType::text, 1.5, 1);
    title.text = QStringLiteral("Between");
    // Giving both the video and the text track the layer value 1.0 makes the start decide the
    // walk: clip at 0, title at 1.5, clip at 2.
    VideoCompositionEngine sameLayer({clip(AssetModelType::video, 0, 2, dissolve, 1), title, clip(AssetModelType::video, 2, 3)},
                                     {asset()}, 1920, 1080, 30, std::nullopt, {{"video::main", 1.0}, {"text::main", 1.0}}, {},
                                     [](const std::optional<QUuid> &key) -> std::optional<QString> {
                                         if (key == clipKey)
                                             return QStringLiteral("/media/clip.mov");
                                         return std::nullopt;
                                     });
    const auto withTitle = sameLayer.generateFilterGraph({{title.id, QStringLiteral("/tmp/title.mov")}}, {});
    // Background, first clip, title, second clip, in that order, which puts the title at index 2.
    // Finding it there proves that it stands between the clips in the walk, so the neighbour
    // search has to pass over it to find the pair.
    ASSERT_EQ(withTitle.inputs.size(), 4);
    EXPECT_EQ(std::get<FFmpegInput::Positional>(withTitle.inputs.at(2).value).path, "/tmp/title.mov") << "drawn between the clips";
    EXPECT_TRUE(withTitle.videoGraph.contains("xfade=transition=fade:duration=1.0:")) << withTitle.videoGraph.toStdString();
}
