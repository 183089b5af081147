#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class AssetSnapshotManager;

// What one plan build shares between its steps: the running story and resource numbers and one
// resource per media file (keyed by the file's cleaned path), so a file used by many clips,
// overlays and event clips is probed once and listed once. Lives for one build.
struct FCPXMLPlanBuildState {
    qint64 storyCounter = 1;
    qint64 resourceCounter = 2;
    // Pieces of looped stickers made so far, which the machine's memory bounds over the build.
    qint64 stickerPieces = 0;
    QHash<QString, FCPXMLSemanticPlan::Resource> resourcesByPath;
    // Media is read through the asset's snapshot when the manager holds one.
    const AssetSnapshotManager *snapshots = nullptr;

    // "story-<n>" of the current number; the caller advances it once the element is complete, so
    // a failing element uses no number.
    QString storyID() const { return QStringLiteral("story-%1").arg(storyCounter); }
    // Advances a counter; throws invalidSegmentTiming of the segment when it would overflow.
    static void advance(qint64 &counter, const QUuid &segmentID);
};

namespace FCPXMLSemanticPlanning {

// round(seconds × fps), halves away from zero, without the one-frame floor of frames(); throws
// invalidSegmentTiming of the segment when the value is not finite or leaves the 64-bit range.
qint64 roundedFramePosition(double seconds, qint64 fps, const QUuid &segmentID);
// frames() of a duration, or invalidSegmentTiming of the segment.
qint64 durationFrames(double seconds, qint64 fps, const QUuid &segmentID);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
