#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLText.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

// A boundary on the primary storyline between two clips, or before the first or after the last.
struct TimelineStorylineEdge {
    enum class Side { leading, trailing, internalBoundary };
    Side side = Side::leading;
    double boundaryTime = 0;
    std::optional<QUuid> leftSegmentID;
    std::optional<QUuid> rightSegmentID;

    bool operator==(const TimelineStorylineEdge &) const = default;
};

// The primary selection: a segment, a track or a storyline edge.
struct TimelineSelection {
    enum class Kind { segment, track, edge };
    Kind kind = Kind::segment;
    QUuid id; // segment or track id
    TimelineStorylineEdge edge;

    static TimelineSelection segment(const QUuid &id) { return {Kind::segment, id, {}}; }
    static TimelineSelection track(const QUuid &id) { return {Kind::track, id, {}}; }
    static TimelineSelection storylineEdge(const TimelineStorylineEdge &edge) { return {Kind::edge, {}, edge}; }

    // "segment:<uuid>", "track:<uuid>" or "edge(<side>):L=<8>,R=<8>@<t>" for diagnostics.
    QString identityKey() const;

    bool operator==(const TimelineSelection &other) const
    {
        if (kind != other.kind)
            return false;
        return kind == Kind::edge ? edge == other.edge : id == other.id;
    }
};

// What the user copied: one track or some segments.
struct ClipboardPayload {
    enum class Kind { track, segments };
    Kind kind = Kind::segments;
    TrackRowModel track;
    QList<SegmentModel> segments;

    // The first copied segment; a copied track has none.
    std::optional<SegmentModel> firstSegment() const;
    // The asset keys of every copied segment that has one.
    QList<QUuid> assetKeys() const;
};

struct TimelineToastRequest {
    QUuid id;
    QString message;
    double autoHideAfter = 0;

    bool operator==(const TimelineToastRequest &) const = default;
};

// The undo label of removing an asset with its clips; undo and redo of it are told apart by it.
inline const QString assetDeletionActionLabel = QStringLiteral("Asset Deletion");

// One committed editing state, with the project YAML generated from it: the tracks, the assets
// and the whole canvas (size and frame rate), so that undo gives all of it back.
struct EditorSnapshot {
    QList<TrackRowModel> tracks;
    QList<AssetModel> assets;
    YAMLText yaml;
    qint64 draftWidth = 0;
    qint64 draftHeight = 0;
    qint64 draftFPS = 0;
    std::optional<QString> draftFrameDuration; // what makes a whole `draftFPS` of 30 a 29.97

    bool operator==(const EditorSnapshot &other) const
    {
        return tracks == other.tracks && assets == other.assets && yaml == other.yaml && draftWidth == other.draftWidth
               && draftHeight == other.draftHeight && draftFPS == other.draftFPS && draftFrameDuration == other.draftFrameDuration;
    }
};

// The record of one committed edit, for the project view model's workspace snapshots.
struct ProjectSnapshotEvent {
    QString actionLabel;
    YAMLText yaml;
    std::optional<QString> diff; // none when the YAML difference reports no change
    QMap<QString, QString> metadata;
    QList<QUuid> affectedSegmentIDs;
    std::optional<QUuid> projectID;
    std::optional<QString> projectDisplayName;
    QDateTime timestamp;
};

struct HistoryRecord {
    QString label;
    EditorSnapshot before;
    EditorSnapshot after;
};

} // namespace quorvel
