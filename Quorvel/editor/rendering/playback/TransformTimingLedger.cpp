/*
 * Checks each requested ramp against the sorted set points, then against the ramps accepted so
 * far, and stores it only when both scans find nothing.
 */
#include "Quorvel/editor/rendering/playback/TransformTimingLedger.h"

#include <algorithm>

namespace quorvel {

TransformTimingLedger::TransformTimingLedger(QList<SetPoint> setPoints)
    : m_setPoints(std::move(setPoints))
{
    std::sort(m_setPoints.begin(), m_setPoints.end(), [](const SetPoint &a, const SetPoint &b) {
        return a.seconds < b.seconds || (a.seconds == b.seconds && a.label < b.label);
    });
}

std::optional<TransformTimingLedger::Conflict> TransformTimingLedger::reserveRamp(const QString &label, double startSeconds,
                                                                                  double endSeconds)
{
    for (const SetPoint &point : m_setPoints)
        if (startSeconds < point.seconds && point.seconds < endSeconds)
            return point;
    // Strict comparisons let ramps touch: with 1–2 s reserved, 2–3 s fits, while 1.5–3 s returns
    // the 1–2 s ramp.
    for (const Ramp &ramp : m_ramps)
        if (startSeconds < ramp.endSeconds && ramp.startSeconds < endSeconds)
            return ramp;
    m_ramps.append(Ramp{startSeconds, endSeconds, label});
    return std::nullopt;
}

} // namespace quorvel
