#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace quorvel::FCPXMLToQrvymlMapper {

namespace {

using Severity = FCPXMLConversionFinding::Severity;

// Frame counts the export reckons with stay well inside 64 bits (and exact in a double), so
// sums and the timecode shift it adds never overflow.
constexpr double largestFrameCount = 9007199254740992.0; // 2^53

bool withinFrames(double seconds, qint64 fps)
{
    return std::isfinite(seconds) && std::fabs(seconds) * double(std::max<qint64>(fps, 1)) < largestFrameCount;
}

// Times count in microseconds: a decimal time is read to the microsecond, and a segment
// shorter than that has no length a timeline can show or an export can place.
constexpr double shortestDuration = 1e-6;

bool exportableTiming(const SegmentModel &segment, qint64 fps)
{
    const double speed = segment.speed > 0 ? segment.speed : 1;
    const double sourceEnd = segment.sourceStart + segment.duration * speed;
    if (!withinFrames(segment.targetStart + segment.duration, fps) || !withinFrames(sourceEnd, fps)
        || !withinFrames(segment.targetStart, fps) || !withinFrames(segment.sourceStart, fps))
        return false;
    if (segment.targetStart < 0 || segment.sourceStart < 0 || !(segment.duration >= shortestDuration) || !(segment.speed > 0))
        return false;
    if (segment.caption) {
        for (const CaptionWordModel &word : segment.caption->words) {
            if (!withinFrames(word.start, fps) || !withinFrames(word.end, fps))
                return false;
        }
    }
    return true;
}

} // namespace

bool exportableFrameRate(double exactFPS)
{
    return std::isfinite(exactFPS) && exactFPS >= 0.5 && exactFPS < double(std::numeric_limits<int>::max()) + 0.5;
}

void dropUnexportableSegments(BuiltSegments &segments, qint64 fps, Findings &findings)
{
    // Compacted where they are: a long timeline is too large to copy.
    qsizetype kept = 0;
    for (qsizetype index = 0; index < std::ssize(segments); ++index) {
        BuiltSegment &built = segments[index];
        if (exportableTiming(built.segment, fps)) {
            if (kept != index)
                segments[kept] = std::move(built);
            ++kept;
            continue;
        }
        const auto shown = [](double value) { return std::isfinite(value) ? std::optional(value) : std::nullopt; };
        const double duration = built.segment.duration;
        const bool tooShort = duration > 0 && duration < shortestDuration;
        findings.append({Severity::dropped, built.fcpxmlPath, shown(built.segment.targetStart), shown(duration),
                         toRaw(built.segment.type) + QStringLiteral(" timing"),
                         tooShort ? QStringLiteral("Lasts %1 s, under a microsecond, too short for a timeline to hold; dropped.")
                                        .arg(QString::number(duration, 'g', 3))
                                  : QStringLiteral("Times are negative, not finite, or too large for a project to export; dropped.")});
    }
    segments.resize(kept);
}

std::optional<double> exportableSequenceDuration(const std::optional<double> &seconds, qint64 fps, Findings &findings)
{
    if (!seconds || (*seconds >= 0 && withinFrames(*seconds, fps)))
        return seconds;
    findings.append({Severity::dropped, QStringLiteral("sequence"), std::nullopt, std::nullopt, QStringLiteral("sequence duration"),
                     QStringLiteral("The sequence's duration is negative, not finite, or too large for a project to export; the "
                                    "clips' own extent is used.")});
    return std::nullopt;
}

} // namespace quorvel::FCPXMLToQrvymlMapper
