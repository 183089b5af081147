#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class EditorStore;

// Empty time on the timeline: opened at a time on one or every track (straddling clips split),
// closed on the visual timeline or one track, and the gaps of the main storyline resized. Each
// change is one undoable edit of the store; refusals show their toast and answer false.
class SpaceEdits {
public:
    explicit SpaceEdits(EditorStore &store) : m_store(store) {}

    bool insertSpace(const std::optional<QUuid> &trackID, double time, double duration);
    bool compressEmptySpace(const std::optional<QUuid> &trackID);
    bool compressEmptySpaceOnTrack(const QUuid &trackID);
    bool canCompressEmptySpace(const std::optional<QUuid> &trackID) const;

    // Opens `length` of empty time at `time` on one track: later clips slide, a clip straddling the
    // time is cut in two. None, and the track unchanged, when such a clip cannot be cut there.
    struct SpanOpening {
        QList<QUuid> shiftedIDs;
        QList<QUuid> splitIDs; // each cut clip's id, then the ids of its two halves
        int splitCount = 0;
        bool changed() const { return !shiftedIDs.isEmpty() || splitCount > 0; }
    };
    std::optional<SpanOpening> openSpineSpan(TrackRowModel &track, double time, double length) const;

    // A gap of the main storyline, resolved from the clips on its two sides.
    struct StoryGapResolution {
        QUuid trackID;
        double gapStart = 0;
        double gapDuration = 0;
        double rightClipStart = 0;
    };
    std::optional<StoryGapResolution> storyGapResolution(const std::optional<QUuid> &leftSegmentID,
                                                         const std::optional<QUuid> &rightSegmentID) const;
    bool resolveStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                         double duration, const QString &actionLabel);

private:
    EditorStore &m_store;
};

} // namespace quorvel
