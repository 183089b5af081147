#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorvel {

class EditorStore;

// The timeline's clipboard: copies write only the clipboard; pastes make new ids, never change
// it, and each is one undoable edit of the store.
class ClipboardEdits {
public:
    explicit ClipboardEdits(EditorStore &store) : m_store(store) {}

    const std::optional<ClipboardPayload> &payload() const { return m_payload; }
    void setPayload(const std::optional<ClipboardPayload> &payload);
    // Forgets a payload that shows an asset the project no longer has.
    void clearWhenAssetsLeft();

    bool copyTrack(const QUuid &trackID);
    bool copySegment(const QUuid &segmentID);
    bool copySegments(const QSet<QUuid> &segmentIDs);
    bool canPasteTrack() const;
    bool canPaste(const std::optional<QUuid> &trackID, const std::optional<AssetModelType> &trackType) const;
    std::optional<TrackRowModel> pasteClipboard(const std::optional<QUuid> &trackID);
    std::optional<SegmentModel> pasteSegment(const QUuid &trackID, double time, bool atPlayhead);
    // The clipboard's segments on the magnetic timeline: into the main storyline, which opens room,
    // or as connected clips; at the playhead when no time is given. None when refused.
    std::optional<QList<SegmentModel>> pasteClipboardSegmentsMagnetic(std::optional<double> time = std::nullopt);

private:
    EditorStore &m_store;
    std::optional<ClipboardPayload> m_payload;
};

} // namespace quorvel
