#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include "shared/toolkit/CanvasAspectRatio.h"
#include "Quorvel/editor/store/state/EditorTransaction.h"

namespace quorvel {

class EditorStore;

// Edits of clips that are already on the timeline: deleting, committing an edited clip (rippled on
// the main storyline), replacing a clip's asset, its caption text and retouching, and the canvas's
// aspect ratio. Each is one undoable edit of the store.
class SegmentEdits {
public:
    explicit SegmentEdits(EditorStore &store) : m_store(store) {}

    // Segment edits; a ripple variant is validated on a working copy and refused with a toast.
    void deleteSegments(const QList<QUuid> &ids, const QString &actionLabel);
    bool commitSegmentEdit(const QUuid &segmentID, const QUuid &trackID, const SegmentModel &edited,
                           const QString &plainLabel, const QString &rippleLabel, double oldEnd);
    void rippleAddSegment(const SegmentModel &segment, const QUuid &trackID, const QString &actionLabel);
    void updateCaption(const QUuid &segmentID, const std::optional<QString> &text,
                       const std::optional<CaptionTranscriptModel> &caption);
    void updateBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters);
    // Refused with the syncing toast while agent YAML is being applied.
    void setCanvasAspectRatio(CanvasAspectRatio ratio);
    // The clip takes the asset and, for video and audio, grows up to the next clip on its track or
    // the asset's end; the toast tells when it was held short. An unknown asset or one of another
    // type than the track changes nothing.
    void replaceSegmentAsset(const std::optional<QUuid> &assetKey, const QUuid &segmentID, EditorTransaction &tx);

private:

    EditorStore &m_store;

};

} // namespace quorvel
