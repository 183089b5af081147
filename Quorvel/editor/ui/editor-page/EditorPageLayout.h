#pragma once

#include <QString>

#include <QtGlobal>

// The sizes of the editor page's regions, computed afresh at every layout pass from the space the
// page has. All values are in points (device-independent pixels).
namespace quorvel::EditorPageLayout {

inline constexpr double wideWindowThreshold = 1400;
inline constexpr double chatColumnMinimumWidth = 300;
inline constexpr double chatColumnReserve = 750;
inline constexpr double canvasAreaMinimumHeight = 260;
inline constexpr double dividerHandleSize = 8;
inline constexpr double timelineDefaultHeight = 360;
inline constexpr double timelineDefaultFraction = 0.4;
inline constexpr double timelineMinimumHeight = 280;
inline constexpr double timelineMaximumHeight = 720;
inline constexpr double inspectorReserve = 240;
inline constexpr double canvasMinimumWidth = 200;
inline constexpr double portraitAspectRatio = 0.5625;

// Width over height, or the portrait ratio when either side is below 1.
double draftAspectRatio(qint64 width, qint64 height);
// Whether the main area is wide enough to show the chat column.
bool isWideEnoughForChat(double mainAreaWidth);
// The chat column beside a main area of `width` × `height`; never narrower than 300.
double chatColumnWidth(double width, double height);

// The split of the stacked (landscape) layout between the canvas area and the timeline.
struct StackedSplit {
    double available = 0;       // the height left after the divider's handle
    double minTimelineHeight = 0;
    double maxTimelineHeight = 0;
    double timelineHeight = 0;  // shown
    double canvasHeight = 0;    // never below the canvas minimum; the rest is clipped
};
// `chosenTimelineHeight` below 0 means that the user has not chosen one yet.
StackedSplit stackedSplit(double height, double chosenTimelineHeight);
// The canvas beside the inspector in a canvas area of `width` × `height`.
double stackedCanvasWidth(double width, double height, double aspectRatio);

} // namespace quorvel::EditorPageLayout

namespace quorvel {

// The portrait layout: a left pane (inspector over timeline) beside a canvas column sized for a
// tall picture.
struct EditorColumnLayout {
    static constexpr double minimumCanvasWidth = 300;
    static constexpr double minimumLeftPaneWidth = 750;
    static constexpr double canvasHeightFraction = 0.8;
    static constexpr double canvasPadding = 40;
    static constexpr double dividerAllowance = 8;
    static constexpr double minimumTimelineHeight = 280;
    static constexpr double minimumUpperPaneHeight = 200;
    static constexpr double seamProbeWidth = 96;

    double leftPaneWidth = 0;
    double canvasWidth = 0;
    double upperPaneHeight = 0;
    double timelineHeight = 0;
    double minTimelineHeight = minimumTimelineHeight;
    double maxTimelineHeight = minimumTimelineHeight;
    double optimalCanvasWidth = 0; // the width of a 9:16 picture 80 % as tall as the space, plus 40

    // Below 1050 wide the two minimums overflow the width; below 488 high the two panes do.
    static EditorColumnLayout compute(double usableWidth, double availableHeight, double chosenTimelineHeight);

    // The rounded values joined with "|": what decides whether the layout's log line repeats.
    static QString logSignature(double usableWidth, double availableHeight, double leftPaneWidth, double canvasWidth,
                                double optimalCanvasWidth);
    static QString logLine(double usableWidth, double availableHeight, double leftPaneWidth, double canvasWidth,
                           double optimalCanvasWidth);
    // Logs the "[ColumnProbe] layout" line unless the process logged the same rounded values last.
    static void logIfChanged(double usableWidth, double availableHeight, double leftPaneWidth, double canvasWidth,
                             double optimalCanvasWidth);
};

} // namespace quorvel
