#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QString>

#include <optional>

namespace quorvel {

struct AssetModel;
struct SegmentModel;
struct TrackRowModel;

// A segment's look and sound as Final Cut values: colour texts, the title text style, fades in
// frames, one volume factor, and the sticker tests.
namespace FCPXMLSemanticPlanning {

// "r g b a" fractions of a colour text as Color::fromText reads it (white when it reads none), the
// alpha the given one clamped to 0…1 times the colour's own: "#FF8000" with 0.5 gives
// "1 0.501961 0 0.5", "red@0.5" with 1 gives "1 0 0 0.5".
QString colorString(const QString &hex, double alpha);
FCPXMLSemanticPlan::TextStyle textStyle(const SegmentModel &segment, bool includeStroke);
// Fades above 0 s in frames; none when neither counts. A fade too long for a frame count is
// left out (the preflight reports such timing).
std::optional<FCPXMLSemanticPlan::FadeEnvelope> fadeEnvelope(std::optional<double> fadeIn, std::optional<double> fadeOut,
                                                            SegmentFadeCurve curve, qint64 fps);
// Audio and video segments only; the curve is easeInOut when the segment names none.
std::optional<FCPXMLSemanticPlan::FadeEnvelope> audioFadeEnvelope(const SegmentModel &segment, qint64 fps);
// Track × segment volume of sounding segments; none when it is 1 within 0.000001; at least 0.
std::optional<double> clipVolume(const SegmentModel &segment, const TrackRowModel &track, const AssetModel &asset);
bool isStillSticker(const AssetModel &asset);
// An animated sticker shorter (at the segment's speed) than its segment repeats to fill it.
bool stickerNeedsLoop(const AssetModel &asset, const SegmentModel &segment);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
