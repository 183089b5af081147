#pragma once

// The compositor's debug lines about a whole output frame that read pixels and ramps: what a
// source buffer holds (BUFFER_DIAG) and how every track stands while a transition or an opacity
// ramp runs (TRANSITION DIAG). Written only while playback debug logging is on; they never change
// the output.

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "platform/composition/VideoComposition.h"

#include <QColorSpace>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>

namespace quorvel::CompositorFrameDiagnostics {

using ActiveTransitions = QHash<std::int32_t, AlphaVideoCompositionInstruction::ActiveTransition>;

// The pixel format as four characters ("BGRA" for the 32-bit frames the compositor takes).
QString pixelFormatCode(const QImage &frame);

// The buffer line of one source frame: its size and format, the raw bytes at its centre (BGRA
// frames) and the picture as shown (RGBA in `displaySpace`) at its centre and four corners; the
// raw corners and the centre's alpha when the picture cannot be sampled.
QString bufferLine(double seconds, std::int32_t track, const QImage &frame, const QColorSpace &displaySpace);

// The crop line of one layer: the source size, the crop (or "nil"), the layer transform, the
// clip window (or "nil") and the extent the placed image covers once clipped and padded.
QString cropLine(double seconds, std::int32_t track, QSizeF source, const std::optional<QRectF> &crop,
                 const QTransform &layerTransform, const std::optional<QRectF> &clip, const QRectF &finalExtent);

// The line of what the output holds after a layer was laid over it: its centre and four corners
// as RGBA in `displaySpace`; none when the picture cannot be sampled.
std::optional<QString> compositeLine(double seconds, std::int32_t track, const QImage &output,
                                     const QColorSpace &displaySpace);

// Whether the frame deserves the transition line: a transition is active, or some layer's
// opacity ramp at `time` goes between values more than 0.01 apart.
bool showsTransitionActivity(const LayerInstructionList &layers, const ActiveTransitions &transitions,
                             const CompositionTime &time);

// The transition line: how many tracks have a frame, how many transitions run, and per layer
// whether it has a frame, its opacity ramp at `time` and whether a transition holds it.
QString transitionLine(double seconds, const LayerInstructionList &layers, const QSet<std::int32_t> &tracksWithFrames,
                       const ActiveTransitions &transitions, const CompositionTime &time);

} // namespace quorvel::CompositorFrameDiagnostics
