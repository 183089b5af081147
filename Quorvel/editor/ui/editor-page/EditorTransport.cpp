/*
 * Pure arithmetic on seconds and frame rates, with no state kept: half a frame is the tolerance at
 * both ends, so each step function snaps to 0 or to the duration exactly where its canStep test
 * turns false.
 */
#include "Quorvel/editor/ui/editor-page/EditorTransport.h"

#include <algorithm>

namespace quorvel::EditorTransport {

double frameDuration(double fps)
{
    return fps <= 1 ? 1.0 : 1.0 / fps;
}

double halfFrame(double fps)
{
    return fps <= 1 ? 0.5 : 0.5 / fps;
}

bool canStepBackward(double playhead, double fps)
{
    return playhead > halfFrame(fps);
}

bool canStepForward(double playhead, double fps, double duration)
{
    return playhead < duration - halfFrame(fps);
}

double steppedBackward(double playhead, double fps, int frames)
{
    if (playhead <= halfFrame(fps))
        return 0;
    // Five frames back from 0.1 s at 30 fps would land at -0.067 s, which the outer max lifts to
    // 0.
    return std::max(playhead - frameDuration(fps) * std::max(frames, 1), 0.0);
}

double steppedForward(double playhead, double fps, int frames, double duration)
{
    if (!canStepForward(playhead, fps, duration))
        return duration;
    return std::min(duration, playhead + frameDuration(fps) * std::max(frames, 1));
}

bool isInsideForSplit(double segmentStart, double segmentDuration, double playhead)
{
    return segmentStart + splitEdgeMargin < playhead && playhead < segmentStart + segmentDuration - splitEdgeMargin;
}

} // namespace quorvel::EditorTransport
