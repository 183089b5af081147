/*
 * Turns the page's space into region sizes with plain arithmetic: the stacked functions split
 * canvas and timeline vertically, while EditorColumnLayout::compute puts a canvas column beside a
 * left pane. Minimums are applied last, so a small space yields sizes that add up to more than it
 * holds, not sizes too small to use. The log functions report the column result, and only they
 * keep state between calls.
 */
#include "Quorvel/editor/ui/editor-page/EditorPageLayout.h"

#include "shared/process/LoggingService.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::EditorPageLayout {

double draftAspectRatio(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        return portraitAspectRatio;
    // The cast comes before the division because whole-number division would turn 1920 by 1080
    // into 1 instead of about 1.78.
    return double(width) / double(height);
}

bool isWideEnoughForChat(double mainAreaWidth)
{
    return mainAreaWidth >= wideWindowThreshold;
}

double chatColumnWidth(double width, double height)
{
    // The tighter of the two limits wins, then the minimum. At 1400 by 900 the width allows 325
    // and the height 445, so the column gets 325; at 1200 wide the width allows 225 and the
    // minimum of 300 applies.
    const double byWidth = (width - chatColumnReserve) * 0.5;
    const double byHeight = height * 0.8 * portraitAspectRatio + 40;
    return std::max(chatColumnMinimumWidth, std::min(byWidth, byHeight));
}

StackedSplit stackedSplit(double height, double chosenTimelineHeight)
{
    StackedSplit split;
    split.available = std::max(height - dividerHandleSize, 0.0);
    const double minCanvas = canvasAreaMinimumHeight; // no top or bottom padding around the canvas area
    // The canvas minimum is set aside first, so in a short space the timeline gives way. A height
    // of 408 leaves 400 available and a maximum of 140, which also pulls the timeline's minimum
    // below down from 280 to 140.
    split.maxTimelineHeight = std::max(std::min(std::max(split.available - minCanvas, 0.0), timelineMaximumHeight), 0.0);
    split.minTimelineHeight = std::min(split.maxTimelineHeight, timelineMinimumHeight);
    const double wanted = chosenTimelineHeight >= 0
                              ? chosenTimelineHeight
                              : std::max(timelineDefaultHeight, timelineDefaultFraction * split.available);
    // With no chosen height, a total of 808 gives 800 available and a default of max(360, 320) =
    // 360, leaving 440 for the canvas. A chosen 700 is cut to the maximum of 540, leaving 260.
    split.timelineHeight = std::min(split.maxTimelineHeight, std::max(split.minTimelineHeight, wanted));
    split.canvasHeight = std::max(minCanvas, split.available - split.timelineHeight);
    return split;
}

double stackedCanvasWidth(double width, double height, double aspectRatio)
{
    // Both limits are raised to the canvas minimum before the smaller is taken, so the result
    // cannot fall below 200. A 1000 by 500 area with ratio 1.5 allows 760 by width and 640 by
    // height, giving 640.
    const double byWidth = std::max(width - inspectorReserve, canvasMinimumWidth);
    const double byHeight = std::max(aspectRatio * 0.8 * height + 40, canvasMinimumWidth);
    return std::min(byWidth, byHeight);
}

} // namespace quorvel::EditorPageLayout

namespace quorvel {

EditorColumnLayout EditorColumnLayout::compute(double usableWidth, double availableHeight, double chosenTimelineHeight)
{
    EditorColumnLayout layout;
    // The canvas may grow only into what the left pane's minimum leaves. At 1400 by 1000 the bound
    // is 650 and the optimal width 490, so the canvas gets 490 and the left pane 910. At 900 wide
    // they get 300 and 750, 150 more than there is.
    const double canvasUpperBound = std::max(minimumCanvasWidth, usableWidth - minimumLeftPaneWidth);
    layout.optimalCanvasWidth = availableHeight * canvasHeightFraction * EditorPageLayout::portraitAspectRatio + canvasPadding;
    layout.canvasWidth = std::min(canvasUpperBound, std::max(minimumCanvasWidth, layout.optimalCanvasWidth));
    layout.leftPaneWidth = std::max(minimumLeftPaneWidth, usableWidth - layout.canvasWidth);
    const double innerHeight = std::max(availableHeight - dividerAllowance, 0.0);
    // Never below the timeline's minimum, which also keeps the bounds of the clamp below in order;
    // std::clamp is undefined when the lower bound exceeds the upper.
    layout.maxTimelineHeight = std::max(minimumTimelineHeight, innerHeight - minimumUpperPaneHeight);
    layout.minTimelineHeight = minimumTimelineHeight;
    layout.timelineHeight = std::clamp(chosenTimelineHeight, layout.minTimelineHeight, layout.maxTimelineHeight);
    layout.upperPaneHeight = std::max(minimumUpperPaneHeight, innerHeight - layout.timelineHeight);
    return layout;
}

namespace {

struct ColumnLogValues {
    qint64 width, height, left, canvas, optimal, sum, overflow;
};

ColumnLogValues roundedColumnLogValues(double width, double height, double left, double canvas, double optimal)
{
    // The sum and the overflow are rounded from the exact values, not from the rounded widths:
    // 750.4 and 300.4 show as 750 and 300, but their sum as 1051.
    const double sum = left + canvas;
    return {std::llround(width), std::llround(height), std::llround(left),  std::llround(canvas),
            std::llround(optimal), std::llround(sum), std::llround(sum - width)};
}

} // namespace

QString EditorColumnLayout::logSignature(double usableWidth, double availableHeight, double leftPaneWidth,
                                         double canvasWidth, double optimalCanvasWidth)
{
    const ColumnLogValues v =
        roundedColumnLogValues(usableWidth, availableHeight, leftPaneWidth, canvasWidth, optimalCanvasWidth);
    QStringList parts;
    for (qint64 value : {v.width, v.height, v.left, v.canvas, v.optimal, v.sum, v.overflow})
        parts.append(QString::number(value));
    return parts.join(QLatin1Char('|'));
}

QString EditorColumnLayout::logLine(double usableWidth, double availableHeight, double leftPaneWidth, double canvasWidth,
                                    double optimalCanvasWidth)
{
    // The signature rounds half away from zero, but the line prints each value as C's "%.0f" does,
    // which rounds an exact half to even: 530.5 prints 530. Qt's own formatter rounds halves up, so
    // the C library formats here; a whole number has no decimal point for the locale to change.
    const double sum = leftPaneWidth + canvasWidth;
    const auto whole = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return QString::fromLatin1(text);
    };
    return QStringLiteral("[ColumnProbe] layout usableWidth=%1 availableHeight=%2 leftPaneWidth=%3 canvasWidth=%4 "
                          "optimalCanvasWidth=%5 sum=%6 overflow=%7")
        .arg(whole(usableWidth), whole(availableHeight), whole(leftPaneWidth), whole(canvasWidth),
             whole(optimalCanvasWidth), whole(sum), whole(sum - usableWidth));
}

void EditorColumnLayout::logIfChanged(double usableWidth, double availableHeight, double leftPaneWidth,
                                      double canvasWidth, double optimalCanvasWidth)
{
    // One remembered signature for the whole process; the page lays out on the UI thread only.
    static QString lastSignature;
    // Only the latest signature is remembered, so a layout pass that changes nothing visible in
    // whole points stays quiet, while switching back and forth between two sizes logs each time.
    const QString signature = logSignature(usableWidth, availableHeight, leftPaneWidth, canvasWidth, optimalCanvasWidth);
    if (signature == lastSignature)
        return;
    lastSignature = signature;
    LoggingService::log({logLine(usableWidth, availableHeight, leftPaneWidth, canvasWidth, optimalCanvasWidth)},
                        QStringLiteral(" "), QStringLiteral("EditorPage"));
}

} // namespace quorvel
