#pragma once

// The frame arithmetic of the editor's transport: stepping the playhead by whole frames within the
// playable duration, and the rule that decides whether a split at the playhead is possible.
namespace quorvel::EditorTransport {

// A frame lasts 1 / fps seconds, or 1 s when fps is 1 or less (a zero or negative rate included).
double frameDuration(double fps);
double halfFrame(double fps);

bool canStepBackward(double playhead, double fps);
bool canStepForward(double playhead, double fps, double duration);
// The playhead after stepping `frames` (below 1 counts as 1) back: 0 within half a frame of the start.
double steppedBackward(double playhead, double fps, int frames);
// The playhead after stepping forward: the duration itself within half a frame of the end.
double steppedForward(double playhead, double fps, int frames, double duration);

// A split needs the playhead more than 1 ms inside the segment on both sides.
inline constexpr double splitEdgeMargin = 0.001;
bool isInsideForSplit(double segmentStart, double segmentDuration, double playhead);

// The zoom factors of the transport's buttons and the page's shortcuts.
inline constexpr double zoomStep = 1.2;
inline constexpr double largeZoomInFactor = 2;
inline constexpr double largeZoomOutFactor = 0.5;

} // namespace quorvel::EditorTransport
