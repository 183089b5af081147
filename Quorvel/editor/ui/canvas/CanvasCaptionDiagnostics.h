#pragma once

#include <QString>

namespace quorvel {

struct CaptionLiveTextSnapshot;
struct SegmentModel;
struct SegmentTransformModel;

// The canvas's caption lines for the "playback" debug switch: what the layer draws for a caption
// segment at the playhead, and the colours it takes. Built only while the switch is on.
namespace CanvasCaptionDiagnostics {

// "captionLayer rendering video …" for a caption with words or groups, "… static text …" for one
// without (which draws nothing).
QString layerLine(const SegmentModel &segment, const SegmentTransformModel &transform, double playhead,
                  bool renderable);
// "[CaptionDebug] fontColor RGB: (…)", the numbers in their shortest form.
QString colourLine(const CaptionLiveTextSnapshot &snapshot, const SegmentTransformModel &transform);

} // namespace CanvasCaptionDiagnostics

} // namespace quorvel
