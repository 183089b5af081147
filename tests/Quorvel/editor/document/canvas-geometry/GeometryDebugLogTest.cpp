/*
 * Checks the debug lines that the canvas geometry writes when playback logging is on. A test sets
 * launch flags through launchedWith, calls geometry functions and collects what they logged with
 * lines(), which also empties the log, so a comparison covers only the calls since the last one.
 * The expected numbers follow from a 1080 by 1920 draft and from text boxes that grow by 1.2.
 * Where lines are joined and compared as one text, their order and number count as well.
 */
#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"

#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/SegmentModel.h"
#include "tests/testkit/ClearedLog.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QSizeF debugDraft(1080, 1920);
// lines() keeps only the log lines that contain this text and cuts them just after it, so messages
// of other categories don't disturb the comparisons.
const QString marker = QStringLiteral("[INFO] [MasterGeometry] ");

// Lines as one text, so a failure shows them readably.
std::string joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

SegmentModel debugSegmentOf(AssetModelType type)
{
    SegmentModel segment;
    segment.type = type;
    // The segment covers 2 to 5 s of the timeline, which decides whether a time window passed to a
    // handshake touches it.
    segment.targetStart = 2;
    segment.duration = 3;
    return segment;
}

// Words 0-2 from 0.0 to 1.2 s, word 3 an instant at 2.0 s.
SegmentModel debugCaptionSegment(QList<CaptionRenderGroupModel> groups)
{
    SegmentModel segment = debugSegmentOf(AssetModelType::caption);
    CaptionTranscriptModel caption;
    // The last word has no length, so a group holding only that word has to be stretched to the
    // minimum duration, which writes a line of its own.
    caption.words = {{"w0", 0, 0.4}, {"w1", 0.4, 0.8}, {"w2", 0.8, 1.2}, {"w3", 2, 2}};
    caption.renderGroups = std::move(groups);
    segment.caption = caption;
    return segment;
}

CaptionRenderGroupModel debugGroup(qint64 first, qint64 last)
{
    return {QUuid::createUuid(), first, last, CaptionRenderGroupAlignment::center};
}

class GeometryDebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, lines left in the log by earlier work would be counted as the test's own.
        quorvel::testing::clearApplicationLog();
    }

    // The geometry's lines written so far, each without its time, level and category.
    static QStringList lines()
    {
        LoggingService::drain();
        QFile log(LoggingService::logFilePath());
        QStringList found;
        // A file that can't be opened counts as no lines, and the removal and reset below are
        // skipped.
        if (!log.open(QIODevice::ReadOnly))
            return found;
        for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                found.append(line.mid(at + marker.size()));
        }
        // A call uses up the log, so a second one without new work in between finds nothing. Tests
        // that look at their lines more than once keep the list in a variable.
        QFile::remove(LoggingService::logFilePath());
        LoggingService::resetForTesting();
        return found;
    }

    // The first entry stands for the program's own path, as in argv, and the flags follow it.
    // Callers hold the returned object in a local variable, as the override ends with it.
    static LaunchEnvironment::ScopedOverride launchedWith(const QStringList &flags)
    {
        return LaunchEnvironment::ScopedOverride(
            QStringList{QStringLiteral("/opt/Quorvel.app/Contents/MacOS/Quorvel")} + flags, std::nullopt);
    }

    // Every operation that writes a debug line, once.
    static void exerciseEverything()
    {
        canvasRectTopLeft(QSizeF(100, 50), 0, 0, 1, 1, debugDraft, QPointF());
        SegmentModel text = debugSegmentOf(AssetModelType::text);
        text.text = QStringLiteral("Hello");
        const SegmentGeometry geometry = SegmentGeometry::make(text, nullptr, {}, {}, {}, debugDraft);
        // The window from 9 to 10 s misses the segment's 2 to 5 s, so this handshake is declined,
        // which is logged for a text segment.
        CanvasGeometryHandshake::make(geometry, QSizeF(540, 960), SegmentTimelineWindow{9, 10}, 1);
        const SegmentModel caption = debugCaptionSegment({debugGroup(0, 2), debugGroup(3, 3)});
        textContentSize(caption, debugDraft.width(), debugDraft.height(), 1);
        activeCaptionWindow(caption, 0.5, 3, 0.01);
    }
};

TEST_F(GeometryDebugLogTest, NothingIsWrittenUnlessPlaybackDebugLoggingIsOn)
{
    // The second set shows that export logging doesn't bring the geometry lines with it, and the
    // third that switching playback off wins over switching everything on.
    const QStringList offSwitches[] = {{}, {"--log-debug-export"}, {"--log-debug-all", "--no-log-debug-playback"}};
    for (const QStringList &flags : offSwitches) {
        SCOPED_TRACE(flags.join(u' ').toStdString());
        auto scope = launchedWith(flags);
        exerciseEverything();
        EXPECT_EQ(joined(lines()), joined(QStringList()));
    }
    // The same calls must write something once logging is on, or the empty results above would
    // prove nothing.
    auto scope = launchedWith({"--log-debug-all"});
    exerciseEverything();
    EXPECT_FALSE(lines().isEmpty());
}

TEST_F(GeometryDebugLogTest, RectangleAndHandshakeLines)
{
    auto scope = launchedWith({"--log-debug-playback"});

    // The centre is 540 + 0.5 × 540 = 810 across and 960 down. Taking off half of 100 by 50 gives
    // the corner 760, 935.
    canvasRectTopLeft(QSizeF(100, 50), 0.5, 0, 1, 1, debugDraft, QPointF());
    canvasRectTopLeft(std::nullopt, 0.5, 0, 1, 1, debugDraft, QPointF()); // no override: no line
    EXPECT_EQ(joined(lines()), joined(QStringList{"[GEOMETRY] canvasRectTopLeft: contentSizeOverride=(100.0, 50.0), "
                                   "center=(810.0, 960.0), result=(760.0, 935.0, 100.0, 50.0), "
                                   "draftSize=(1080.0, 1920.0), transform=(x:0.5, y:0.0)"}));

    SegmentModel text = debugSegmentOf(AssetModelType::text);
    text.fontSize = 54;
    text.borderWidth = 2;
    // The box of 500 by 100 grows by 1.2 to 600 by 120. Centred on 540, 960, its corner is at 240,
    // 900.
    text.boxWidth = 500;
    text.boxHeight = 100;
    const SegmentGeometry geometry = SegmentGeometry::make(text, nullptr, {}, {}, {}, debugDraft);
    // The 540 by 960 canvas is half the draft, so the frame is halved to 120, 450, 300, 60 and the
    // font from 54 px to 27 pt.
    ASSERT_TRUE(CanvasGeometryHandshake::make(geometry, QSizeF(540, 960), std::nullopt, 2));
    // Building a geometry from the same inputs logs this line again, so the later comparison uses
    // it too.
    const QString boxLine = QStringLiteral(
        "[GEOMETRY] canvasRectTopLeft: contentSizeOverride=(600.0, 120.0), center=(540.0, 960.0), "
        "result=(240.0, 900.0, 600.0, 120.0), draftSize=(1080.0, 1920.0), transform=(x:0.0, y:0.0)");
    // Making the geometry logs the first two lines and the handshake the last two.
    EXPECT_EQ(joined(lines()), joined((QStringList{
                           boxLine,
                           "[GEOMETRY] SegmentGeometry convenience init: text segment - intrinsicSize=(600.0, 120.0), "
                           "transform=(x:0.0, y:0.0, scale:1.0x1.0), draftSize=(1080.0, 1920.0)",
                           "[GEOMETRY] swiftUICanvasHandshake: text segment - canonical=(240.0, 900.0, 600.0, 120.0), "
                           "scaled=(120.0, 450.0, 300.0, 60.0), targetCanvasSize=(540.0, 960.0), "
                           "draftSize=(1080.0, 1920.0)",
                           "[GEOMETRY] font 54.0 pt \u2192 54.0 px @draft, scaled to canvas: 27.0 pt, borderWidth: 2.0 "
                           "\u2192 100.0",
                       })));

    // Declined handshakes: only a text segment reports a window that misses it.
    EXPECT_FALSE(CanvasGeometryHandshake::make(geometry, std::nullopt, SegmentTimelineWindow{5.5, 6}, 1));
    // The window from 5.5 to 6 s starts after the segment's end at 5 s, so a caption is declined
    // as well, but without a line about it. Only the asset type differs from the text geometry's
    // inputs.
    SegmentGeometry::Inputs captionInputs = geometry.inputs();
    captionInputs.metadata->assetType = AssetModelType::caption;
    EXPECT_FALSE(CanvasGeometryHandshake::make(SegmentGeometry(captionInputs), std::nullopt,
                                               SegmentTimelineWindow{5.5, 6}, 1));
    // Without metadata the handshake is declined even though no time window is asked for, and this
    // is logged.
    SegmentGeometry::Inputs anonymous = geometry.inputs();
    anonymous.metadata.reset();
    EXPECT_FALSE(CanvasGeometryHandshake::make(SegmentGeometry(anonymous), std::nullopt, std::nullopt, 1));
    // The other handshakes never log.
    EXPECT_TRUE(FFmpegSegmentGeometryHandshake::make(geometry, "w", "h", std::nullopt, debugDraft));
    // The first handshake reuses the existing geometry and so adds no box line. The caption and
    // the anonymous geometry add one each, and the last line comes from the anonymous handshake.
    EXPECT_EQ(joined(lines()), joined((QStringList{
                           "[GEOMETRY] swiftUICanvasHandshake: timeWindow 5.5...6.0 does NOT intersect timeRange "
                           "2.0...5.0 for text segment",
                           // Each geometry built from the inputs places its text box again.
                           boxLine,
                           boxLine,
                           "[GEOMETRY] swiftUICanvasHandshake: metadata is nil",
                       })));

    // A frame without area is reported and still handed out.
    SegmentGeometry::Inputs flat = geometry.inputs();
    // With an empty override the frame takes the draft's width of 1080, while the scale of 0
    // leaves it no height. Centred on 540, 960, that makes 0, 960, 1080, 0.
    flat.contentSizeOverride = QSizeF(0, 0);
    flat.transform.scaleY = 0;
    flat.textFontSize.reset();
    const auto handshake = CanvasGeometryHandshake::make(SegmentGeometry(flat), std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(handshake);
    const QStringList flatLines = lines();
    // The warning must be the second and last line. The count is asserted first because index 1 is
    // read next.
    ASSERT_EQ(flatLines.size(), 2);
    EXPECT_EQ(flatLines[1], QStringLiteral("[GEOMETRY] \u26a0\ufe0f swiftUICanvasHandshake: text segment has invalid "
                                           "frame (0.0, 960.0, 1080.0, 0.0)"))
        << joined(flatLines);
}

TEST_F(GeometryDebugLogTest, TextSizeLines)
{
    auto scope = launchedWith({"--log-debug-playback"});

    // The caption measured per render group names its prefix itself: it must appear once.
    SegmentModel grouped = debugCaptionSegment({debugGroup(0, 2), debugGroup(3, 3)});
    // With both box sides set, the expected size needs no font measurement: 500 by 100 times the
    // padScale of 1.2 is 600 by 120.
    grouped.boxWidth = 500;
    grouped.boxHeight = 100;
    ASSERT_TRUE(textContentSize(grouped, 1080, 1920, 1));
    EXPECT_EQ(joined(lines()), joined(QStringList{"[GEOMETRY] textContentSize: caption segment with 2 render group(s) - "
                                   "maxSizePx=(600.0, 120.0), draftSize=(1080.0, 1920.0), padScale=1.2"}));

    SegmentModel single = debugCaptionSegment({});
    single.boxWidth = 500;
    single.boxHeight = 100;
    // The line quotes this text and not the words w0 to w3, which the segment also holds.
    single.text = QStringLiteral("Hi there");
    ASSERT_TRUE(textContentSize(single, 1080, 1920, 1));
    EXPECT_EQ(joined(lines()), joined(QStringList{"[GEOMETRY] textContentSize: caption segment - text='Hi there', "
                                   "sizePts=(500.0, 100.0), sizePx=(600.0, 120.0), draftSize=(1080.0, 1920.0), "
                                   "fontSize=54.0, constrainedWidth=true"}));

    // An invalid size is reported for any text segment, and still returned.
    SegmentModel text = debugSegmentOf(AssetModelType::text);
    text.text = QStringLiteral("Hello");
    text.boxHeight = 80;
    // A draft 0 wide brings the width to 0, while the height is still 80 × 1.2 = 96.
    const auto size = textContentSize(text, 0, 1920, 1);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 0);
    const QStringList invalid = lines();
    ASSERT_EQ(invalid.size(), 1);
    // The size in points between the two compared parts includes a width measured from the text,
    // as no box width is set, so only the start and the end of the line are checked.
    EXPECT_TRUE(invalid[0].startsWith("[GEOMETRY] \u26a0\ufe0f textContentSize: invalid size (0.0, 96.0) (from points "))
        << invalid[0].toStdString();
    EXPECT_TRUE(invalid[0].endsWith(") for text 'Hello' fontSize=54.0 boxWidth=nil boxHeight=80.0"))
        << invalid[0].toStdString();
}

TEST_F(GeometryDebugLogTest, CaptionWindowLines)
{
    auto scope = launchedWith({"--log-debug-playback"});
    // The groups are passed last first, but the lines list them by start time.
    const SegmentModel segment = debugCaptionSegment({debugGroup(3, 3), debugGroup(0, 2)});
    const QString extendedEnd = QStringLiteral("2.0083333333333333"); // 2 + 1/120

    ASSERT_TRUE(activeCaptionWindow(segment, 0.5, 3, 0.01));
    // The group line shows the raw end of 2.0 for w3, the window line the stretched one. The dots
    // after the text appear even when nothing was cut off.
    EXPECT_EQ(joined(lines()), joined((QStringList{
                           "  [captionRenderWindows] group 0-2: startTime=0.0, endTime=1.2, "
                           "wordTimes=[0.0, 0.4] [0.4, 0.8] [0.8, 1.2]",
                           "  [captionRenderWindows] group 3-3: startTime=2.0, endTime=2.0, wordTimes=[2.0, 2.0]",
                           "  [captionRenderWindows] Extended window from [2.0, 2.0] to [2.0, " + extendedEnd +
                               "] to meet minimum duration",
                           "[activeCaptionWindow] relativeTime=0.5, tolerance=0.01",
                           "  window[0]: [0.0, 1.2], wordIndices=[0, 1, 2], text='w0 w1 w2...', matches=true",
                           "  window[1]: [2.0, " + extendedEnd + "], wordIndices=[3], text='w3...', matches=false",
                           "  -> Selected window with wordIndices=[0, 1, 2], text='w0 w1 w2...'",
                       })));

    // Windows without render groups log nothing of their own; a miss is reported.
    EXPECT_FALSE(activeCaptionWindow(debugCaptionSegment({}), 2.9, 3, 0.01));
    // The single window runs from the start of w0 to the end of w3 at 2.0, so 2.9 lies 0.9 past
    // it, far more than the tolerance of 0.01.
    EXPECT_EQ(joined(lines()), joined((QStringList{
                           "[activeCaptionWindow] relativeTime=2.9, tolerance=0.01",
                           "  window[0]: [0.0, 2.0], wordIndices=[0, 1, 2, 3], text='w0 w1 w2 w3...', matches=false",
                           "  -> No window matched",
                       })));

    // The text is cut after 30 whole characters: an emoji across the cut is kept whole.
    SegmentModel longWords = debugCaptionSegment({});
    // 29 letters and the first emoji make 30 characters, so the second emoji must be gone. An
    // emoji takes two UTF-16 units in a QString, and a cut after 30 units would split the first
    // one in half.
    longWords.caption->words = {{QString(29, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600"), 0, 1}};
    activeCaptionWindow(longWords, 0.5, 3, 0);
    const QStringList cut = lines();
    // Three lines are due: the time asked for, the only window and the selection, which is
    // compared below.
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut[2], "  -> Selected window with wordIndices=[0], text='" + QString(29, QLatin1Char('a')) +
                          QStringLiteral("\U0001F600...'"))
        << joined(cut);
}

} // namespace
