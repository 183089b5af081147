#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QList>
#include <QString>

namespace quorvel {

// The tracks and assets of a draft, compared and hashed by value (assets by their keys).
struct TimelineModel {
    QList<TrackRowModel> tracks;
    QList<AssetModel> assets;

    // The timeline without tracks and assets, made once.
    static const TimelineModel &empty();
    qsizetype segmentCount() const;

    bool operator==(const TimelineModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("tracks", tracks);
        c.required("assets", assets);
    }
};

size_t qHash(const TimelineModel &timeline, size_t seed = 0);

// A video's pixel size and frame rate; all three whole numbers (a fractional one fails to read).
struct VideoSpecModel {
    qint64 width = 0;
    qint64 height = 0;
    qint64 frameRate = 0;

    template <class C> void code(C &c)
    {
        c.required("width", width);
        c.required("height", height);
        c.required("frameRate", frameRate);
    }
};

// One asset placed on a simple timeline.
struct TimelineClipModel {
    QUuid id;
    AssetModel asset;
    double startSeconds = 0;
    double durationSeconds = 0;

    bool operator==(const TimelineClipModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("asset", asset);
        c.required("startSeconds", startSeconds);
        c.required("durationSeconds", durationSeconds);
    }
};

size_t qHash(const TimelineClipModel &clip, size_t seed = 0);

// The state an upload shows. Coded as an object whose one member, named by the case, holds an
// empty object.
enum class UploadUIStatusModel { uploading, success, failure };

// The user-info keys of the notification that the mentionable workspace documents changed.
namespace WorkspaceDocumentMentionNotificationUserInfoKey {
inline QString notificationName() { return QStringLiteral("Quorvel.WorkspaceDocumentMentionInventoryDidChange"); }
inline QString projectId() { return QStringLiteral("projectId"); }
inline QString workspaceURL() { return QStringLiteral("workspaceURL"); }
} // namespace WorkspaceDocumentMentionNotificationUserInfoKey

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::TimelineModel)
QUORVEL_DECLARE_CODEC(quorvel::VideoSpecModel)
QUORVEL_DECLARE_CODEC(quorvel::TimelineClipModel)
QUORVEL_DECLARE_CODEC(quorvel::UploadUIStatusModel)
