/*
 * Puts a draft with a fractional frame rate onto the exact frame grid of its sequence.
 * fractionalFrameDuration() decides whether the draft needs this and gives the reduced fraction;
 * onFrameGrid() then takes that fraction and returns a moved copy, leaving the input as it was.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLFrameGrid.h"

#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <numeric>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using RationalTime = FCPXMLSemanticPlan::RationalTime;

// "n/ds" with both parts positive, in lowest terms.
std::optional<RationalTime> parseFraction(const QString &text)
{
    if (!text.endsWith(u's'))
        return std::nullopt;
    const QStringList parts = text.chopped(1).split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    bool numeratorRead = false;
    bool denominatorRead = false;
    const qint64 numerator = parts.at(0).toLongLong(&numeratorRead);
    const qint64 denominator = parts.at(1).toLongLong(&denominatorRead);
    if (!numeratorRead || !denominatorRead || numerator <= 0 || denominator <= 0)
        return std::nullopt;
    // Lowest terms let the caller recognise a whole rate by a numerator of 1: "100/3000s" becomes
    // 1/30.
    const qint64 divisor = std::gcd(numerator, denominator);
    return RationalTime{numerator / divisor, denominator / divisor};
}

// Seconds moved to the nearest whole frame; a value that is not finite is left to the checks
// that refuse it.
double onGrid(double seconds, const RationalTime &frame)
{
    if (!std::isfinite(seconds))
        return seconds;
    // With 1001/30000, 1.0 s is 29.97 frames, which rounds to 30 and comes back as 1.001 s.
    const double frames = std::round(seconds * double(frame.denominator) / double(frame.numerator));
    return frames * double(frame.numerator) / double(frame.denominator);
}

} // namespace

std::optional<RationalTime> fractionalFrameDuration(const Draft &draft)
{
    if (!draft.frameDuration)
        return std::nullopt;
    const auto frame = parseFraction(*draft.frameDuration);
    if (!frame || frame->numerator == 1 || frame->denominator > std::numeric_limits<int>::max())
        return std::nullopt;
    // 30000/1001 is about 29.97 and rounds to 30, so it is accepted only for a draft at 30 fps.
    if (std::llround(double(frame->denominator) / double(frame->numerator)) != draft.fps)
        return std::nullopt;
    return frame;
}

Draft onFrameGrid(const Draft &draft, const RationalTime &frameDuration)
{
    Draft grid = draft;
    grid.fps = frameDuration.denominator;
    grid.duration = onGrid(draft.duration, frameDuration);
    for (TrackRowModel &track : grid.timeline.tracks) {
        for (SegmentModel &segment : track.segments) {
            // The end is snapped on its own, before targetStart is overwritten, and the length is
            // the difference. Rounding the length instead could open a gap or overlap of one frame
            // between clips that touch.
            const double end = onGrid(segment.targetStart + segment.duration, frameDuration);
            segment.targetStart = onGrid(segment.targetStart, frameDuration);
            segment.duration = end - segment.targetStart;
            if (segment.transition)
                segment.transition->duration = onGrid(segment.transition->duration, frameDuration);
        }
    }
    return grid;
}

} // namespace quorvel::FCPXMLSemanticPlanning
