#pragma once

#include "platform/foundation/CodecDeclaration.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

namespace quorvel {

// The two ways the remove-background tool works; raw values are display texts.
enum class RemoveBackgroundMode { allForeground, guided };
QString toRaw(RemoveBackgroundMode mode);
QList<RemoveBackgroundMode> allRemoveBackgroundModes();

// A point the user places on a video frame, in normalised coordinates, to include (positive) or
// exclude a region from the foreground.
struct RemoveBGGuidePoint {
    QUuid id;
    QPointF normalizedPosition;
    bool isPositive = true;
};

// The guide points that apply to one stretch of the source video.
struct VideoSegmentGuide {
    QUuid id;
    double startTime = 0;
    double endTime = 0;
    QList<RemoveBGGuidePoint> guidePoints;
};

} // namespace quorvel

// "normalizedPosition" is the platform's point form: an array [x, y].
QUORVEL_DECLARE_CODEC(quorvel::RemoveBGGuidePoint)
