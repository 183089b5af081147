#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace quorvel {

class EditorStore;

// The timeline's tracks: added, deleted, reordered, muted or hidden, each as one undoable edit of
// the store; the main storyline among them; and the track a new clip goes to, made when none fits.
class TrackEdits {
public:
    explicit TrackEdits(EditorStore &store) : m_store(store) {}

    // The spine chosen among `tracks`, whether or not the magnetic timeline is on.
    static std::optional<QUuid> spineTrackID(const QList<TrackRowModel> &tracks);
    // The spine of the magnetic timeline; none while the magnetic timeline is off.
    bool isMainStorylineTrack(const QUuid &trackID) const;
    // Whether a clip of another track starts inside `segment` on the main storyline.
    bool hasConnectedClips(const SegmentModel &segment, const QUuid &trackID) const;
    // Tracks: a new empty track of `type` inside its band of `tracks`; the list ends in display order.
    static QUuid insertTrack(AssetModelType type, std::optional<qsizetype> position, QList<TrackRowModel> &tracks);
    bool deleteTrackIfEmpty(const QUuid &trackID);
    void addTrack(bool atTop, std::optional<double> zIndex);
    std::optional<double> newTrackZIndex(bool atTop) const;
    void updateVisibleTracks(const QList<QUuid> &ids, const std::optional<QUuid> &top, const std::optional<QUuid> &bottom);
    const QList<QUuid> &visibleTrackIDs() const { return m_visibleTrackIDs; }
    const std::optional<QUuid> &topVisibleTrackID() const { return m_topVisibleTrackID; }
    const std::optional<QUuid> &bottomVisibleTrackID() const { return m_bottomVisibleTrackID; }
    bool deleteTrack(const TrackRowModel &track, const QString &actionLabel);
    bool deleteTrack(const QUuid &trackID);
    bool deleteSelectedTrackIfEmpty();
    void reorderTrack(const QUuid &trackID, qsizetype index);
    // Audio tracks mute, other typed tracks hide; untyped ones are written back unchanged.
    void toggleTrackVisibility(const QUuid &trackID);
    // Replaces the track with the same id (or appends it), then sorts in display order; two writes.
    void upsertTrack(const TrackRowModel &track);
    void sortTracksInDisplayOrder();
    // Which track a new segment goes to, creating one when none fits. The created track is part of
    // the next recorded edit (the "Add Segment" that asked for it): undoing that edit takes the
    // track away too and gives the other tracks their layers back.
    QUuid resolveAudioTrack(double time);
    QUuid resolveTrack(AssetModelType type, double time);
    static bool isTrackOccupied(const TrackRowModel &track, double time);
    QUuid autoCreateTrack(AssetModelType type, std::optional<qsizetype> position = std::nullopt);

private:
    std::optional<double> zIndexBetween(const TrackRowModel &outer, const TrackRowModel &inner, bool upward,
                                        double minimumDifference, double largestNudge) const;
    double zIndexBeyond(const TrackRowModel &track, bool upward, double distance, double nudge) const;
    EditorStore &m_store;
    QList<QUuid> m_visibleTrackIDs;
    std::optional<QUuid> m_topVisibleTrackID;
    std::optional<QUuid> m_bottomVisibleTrackID;
};

} // namespace quorvel
