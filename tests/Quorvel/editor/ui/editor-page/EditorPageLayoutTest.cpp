/*
 * Checks the pure size arithmetic behind the editor page by passing plain numbers to static
 * functions and comparing the results, so no window is built. One group covers the stacked layout,
 * where the canvas sits over the timeline; the other covers the column layout used for portrait
 * drafts. The last two tests read the layout's log line, once through the application log file and
 * once straight from the formatter.
 */
#include "Quorvel/editor/ui/editor-page/EditorPageLayout.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(EditorPageLayout, ChatColumnShowsFrom1400WideAndIsNeverNarrowerThan300)
{
    EXPECT_FALSE(EditorPageLayout::isWideEnoughForChat(1399));
    EXPECT_TRUE(EditorPageLayout::isWideEnoughForChat(1400));
    struct Case {
        const char *name;
        double width, height, expected;
    };
    // At height 900 the expected width grows by half of each added point: 1400 gives 325, 1450
    // gives 350 and 1600 gives 425. At 1600 x 500 the lower height pulls the result down to the
    // 300 floor.
    for (const Case &c : {Case{"1600 x 900 takes the width rule", 1600, 900, 425},
                          Case{"1400 x 900 at the threshold", 1400, 900, 325},
                          Case{"1450 x 900", 1450, 900, 350},
                          Case{"1600 x 500 floors at 300", 1600, 500, 300},
                          Case{"zero size floors at 300", 0, 0, 300}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(EditorPageLayout::chatColumnWidth(c.width, c.height), c.expected, 1e-9);
    }
}

TEST(EditorPageLayout, StackedSplitKeepsTheCanvasMinimumAndClampsTheChosenHeight)
{
    struct Case {
        const char *name;
        double height, chosen;
        double minT, maxT, timeline, canvas;
    };
    // Timeline and canvas add up to the height less 8 while both fit: 396.8 + 595.2 = 992. At 500
    // only 492 - 260 = 232 is left for the timeline, so its minimum and maximum meet there. At 200
    // nothing is left, so the timeline is 0 and the canvas still gets 260. A chosen height of -1
    // means none was set.
    for (const Case &c : {Case{"1000 high, unset", 1000, -1, 280, 720, 396.8, 595.2},
                          Case{"500 high, unset", 500, -1, 232, 232, 232, 260},
                          Case{"200 high: no timeline, the canvas keeps 260", 200, -1, 0, 0, 0, 260},
                          Case{"zero size", 0, -1, 0, 0, 0, 260},
                          Case{"900 chosen in a taller window shows the maximum", 1000, 900, 280, 720, 720, 272},
                          Case{"a chosen 0 is raised to the minimum", 1000, 0, 280, 720, 280, 712}}) {
        SCOPED_TRACE(c.name);
        const EditorPageLayout::StackedSplit split = EditorPageLayout::stackedSplit(c.height, c.chosen);
        EXPECT_NEAR(split.minTimelineHeight, c.minT, 1e-9);
        EXPECT_NEAR(split.maxTimelineHeight, c.maxT, 1e-9);
        EXPECT_NEAR(split.timelineHeight, c.timeline, 1e-9);
        EXPECT_NEAR(split.canvasHeight, c.canvas, 1e-9);
    }
}

TEST(EditorPageLayout, CanvasWidthAndTheAspectRatioThatPicksTheLayout)
{
    // A height of 600 contributes 480 to the canvas, so 16:9 gives 853.33 and the added 40 makes
    // 893.33, which fits within 1200.
    EXPECT_NEAR(EditorPageLayout::stackedCanvasWidth(1200, 600, 16.0 / 9.0), 16.0 / 9.0 * 480 + 40, 1e-9);
    EXPECT_NEAR(EditorPageLayout::stackedCanvasWidth(300, 600, 16.0 / 9.0), 200, 1e-9);
    struct Case {
        const char *name;
        qint64 width, height;
        bool stacked;
    };
    // A ratio of exactly 1 still stacks, so one extra row (1080 / 1081) is enough to switch
    // layouts. A zero side must yield a portrait ratio instead of a division by zero.
    for (const Case &c : {Case{"square", 1080, 1080, true}, Case{"one row taller", 1080, 1081, false},
                          Case{"no width counts as portrait", 0, 1080, false},
                          Case{"no height counts as portrait", 1080, 0, false}, Case{"landscape", 1920, 1080, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorPageLayout::draftAspectRatio(c.width, c.height) >= 1, c.stacked);
    }
    EXPECT_DOUBLE_EQ(EditorPageLayout::draftAspectRatio(0, 1080), 0.5625);
}

TEST(EditorColumnLayout, WidthsAndHeightsOfThePortraitLayout)
{
    struct Case {
        const char *name;
        double width, height, chosen;
        double optimal, canvas, left, timeline, upper;
    };
    // The optimal widths follow 0.45 x height + 40, so 900 gives 445. The canvas is then held
    // between 300 and what a 750 left pane leaves: at 1400 x 2000 the optimum 940 is cut to 1400 -
    // 750 = 650. Timeline and upper pane share the height less 8, as in 900 - 8 - 360 = 532, until
    // their minimums of 280 and 200 no longer fit.
    for (const Case &c : {Case{"1600 x 900", 1600, 900, 360, 445, 445, 1155, 360, 532},
                          Case{"1200 x 900", 1200, 900, 360, 445, 445, 755, 360, 532},
                          Case{"1000 x 400 overflows by 50", 1000, 400, 360, 220, 300, 750, 280, 200},
                          Case{"1400 x 2000: the upper bound wins", 1400, 2000, 360, 940, 650, 750, 360, 1632},
                          Case{"a chosen 100 is raised to 280", 1600, 900, 100, 445, 445, 1155, 280, 612},
                          Case{"a chosen 2000 leaves the inspector 200", 1600, 900, 2000, 445, 445, 1155, 692, 200},
                          Case{"300 high: both panes keep their minimums", 1600, 300, 360, 175, 850 > 0 ? 300 : 0, 1300,
                               280, 200}}) {
        SCOPED_TRACE(c.name);
        const EditorColumnLayout layout = EditorColumnLayout::compute(c.width, c.height, c.chosen);
        EXPECT_NEAR(layout.optimalCanvasWidth, c.optimal, 1e-9);
        EXPECT_NEAR(layout.canvasWidth, c.canvas, 1e-9);
        EXPECT_NEAR(layout.leftPaneWidth, c.left, 1e-9);
        EXPECT_NEAR(layout.timelineHeight, c.timeline, 1e-9);
        EXPECT_NEAR(layout.upperPaneHeight, c.upper, 1e-9);
        EXPECT_EQ(layout.minTimelineHeight, 280);
    }
    // At 300 high only 300 - 8 - 200 = 92 would remain for the timeline, so the maximum is lifted
    // to the minimum and the range stays valid.
    EXPECT_EQ(EditorColumnLayout::compute(1600, 300, 360).maxTimelineHeight, 280);
}

QStringList columnLogLines()
{
    // Draining comes before the read so that lines logged just before are counted. A log that
    // cannot be opened gives an empty list, which fails the caller's size check.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[ColumnProbe] layout ")))
                lines.append(line.mid(line.indexOf(QStringLiteral("[ColumnProbe]"))));
    return lines;
}

TEST(EditorColumnLayout, LogsEachRoundedLayoutOnceWithItsOverflow)
{
    quorvel::testing::clearApplicationLog();
    const EditorColumnLayout layout = EditorColumnLayout::compute(1000, 400, 360);
    EditorColumnLayout::logIfChanged(1000, 400, layout.leftPaneWidth, layout.canvasWidth, layout.optimalCanvasWidth);
    // 1000.2 and 400.3 round to the values already logged, so this call must add no line. The next
    // call changes the rounded width and must add one, with an overflow of 1050 - 1001 = 49.
    EditorColumnLayout::logIfChanged(1000.2, 400.3, layout.leftPaneWidth, layout.canvasWidth, layout.optimalCanvasWidth);
    EditorColumnLayout::logIfChanged(1001, 400, layout.leftPaneWidth, layout.canvasWidth, layout.optimalCanvasWidth);
    const QStringList lines = columnLogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[ColumnProbe] layout usableWidth=1000 availableHeight=400 leftPaneWidth=750 "
                                       "canvasWidth=300 optimalCanvasWidth=220 sum=1050 overflow=50"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("usableWidth=1001 ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("overflow=49")));
}

// The overflow here is 749.5 + 530.5 - 1000.5 = 279.5, which prints as 280, the even neighbour;
// 749.5 likewise prints as 750.
TEST(EditorColumnLayout, PrintsEachValueAsPrintfsWholeNumberFormDoes)
{
    // An exact half rounds to even in "%.0f": 530.5 prints 530 and 531.5 prints 532.
    EXPECT_EQ(EditorColumnLayout::logLine(1000.5, 400.5, 749.5, 530.5, 531.5).toStdString(),
              "[ColumnProbe] layout usableWidth=1000 availableHeight=400 leftPaneWidth=750 "
              "canvasWidth=530 optimalCanvasWidth=532 sum=1280 overflow=280");
}

} // namespace
} // namespace quorvel
