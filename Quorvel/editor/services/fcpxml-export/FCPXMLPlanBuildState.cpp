/*
 * Turns counter overflow and unusable times into an invalidSegmentTiming error that names the
 * segment, so the planning steps get either a plain frame number or an exception.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuildState.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"

#include <cmath>

namespace quorvel {

void FCPXMLPlanBuildState::advance(qint64 &counter, const QUuid &segmentID)
{
    const auto next = checked::add(counter, 1);
    if (!next)
        throw FCPXMLExportError::invalidSegmentTiming(segmentID);
    counter = *next;
}

namespace FCPXMLSemanticPlanning {

qint64 roundedFramePosition(double seconds, qint64 fps, const QUuid &segmentID)
{
    // At 25 fps, 0.01 s is 0.25 frames and gives 0 here, where frames() would give 1. Negative
    // positions pass through, so the caller has to check the sign.
    const auto value = checked::integer(std::round(seconds * static_cast<double>(fps)));
    if (!value)
        throw FCPXMLExportError::invalidSegmentTiming(segmentID);
    return *value;
}

qint64 durationFrames(double seconds, qint64 fps, const QUuid &segmentID)
{
    const auto value = frames(seconds, fps);
    if (!value)
        throw FCPXMLExportError::invalidSegmentTiming(segmentID);
    return *value;
}

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
