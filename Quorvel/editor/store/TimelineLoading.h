#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "shared/workspace/Project.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

class EditorStore;

// The store's tracks rebuilt from a project's steps or a whole draft: per kind of track, and only
// where the content differs from the tracks held. Owned by the store.
class TimelineLoading {
public:
    explicit TimelineLoading(EditorStore &store) : m_store(store) {}

    // A project load rebuilds the tracks and restarts the history from them; a labelled load is
    // one undoable edit; any other load rebuilds without history.
    void load(const QList<SegmentModel> &segments, const std::optional<QString> &actionLabel,
              const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey,
              bool isProjectLoad);
    void loadFromStepsInternal(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                               const QHash<QString, double> &volumeByTrackKey);
    // Replaces the tracks of `type`, unless they already hold exactly these segments.
    void setSegments(const QList<SegmentModel> &segments, AssetModelType type,
                     const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey);
    // The draft's tracks and size, with the user's mute and hide kept by track key.
    void applyTimeline(const Draft &draft, const std::optional<QString> &actionLabel);
    static bool hasSameContent(const TrackRowModel &a, const TrackRowModel &b);

private:
    EditorStore &m_store;
};

} // namespace quorvel
