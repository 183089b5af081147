#pragma once

#include "Quorvel/editor/store/state/EditorTransaction.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

class EditorStore;

// The captions on their own tracks: named after the clip they are anchored to ("caption_for_…",
// "caption2_for_…"), placed on the first such track with room, and taken away with their anchor.
// Each change is one undoable edit of the store.
class CaptionTrackEdits {
public:
    explicit CaptionTrackEdits(EditorStore &store) : m_store(store) {}

    // Named after its anchor's track; an anchor gone meanwhile is logged and the caption goes by
    // its own track name.
    void addCaptionSegment(const SegmentModel &caption, qint64 preferredTrackNumber);
    QList<QUuid> anchoredCaptionSegments(const QUuid &segmentID) const;
    int deleteSegmentWithAnchoredCaptions(const QUuid &segmentID);
    // Deletes every caption anchored to the segment, and the caption tracks that leaves empty, in
    // one edit "Delete Anchored Captions"; the segment itself stays. The number deleted (0: nothing
    // changed).
    int deleteAnchoredCaptions(const QUuid &segmentID);
    // Adds a caption made from its anchor in place of the captions anchored there before: one edit
    // "Add Caption" that removes them (and the caption tracks left empty) and places the new one,
    // so one undo brings the old captions back. Without an anchor it is addCaptionSegment.
    void replaceAnchoredCaptions(const SegmentModel &caption, qint64 preferredTrackNumber);
    qint64 nextCaptionTrackIndex(const QString &baseName) const;
    static std::optional<qint64> captionTrackIndex(const QString &trackName, const QString &baseName);
    static QString captionTrackName(qint64 index, const std::optional<QString> &baseName, const QString &fallback);

private:
    // The body of the edit that places a caption on its caption track.
    std::function<void(EditorTransaction &)> captionPlacement(const SegmentModel &caption, qint64 preferredTrackNumber) const;

    EditorStore &m_store;
};

} // namespace quorvel
