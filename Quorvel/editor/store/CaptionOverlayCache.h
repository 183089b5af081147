#pragma once

#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class EditorProjectHost;

// The draft geometry a caption overlay is rendered for.
struct CaptionOverlayDraftSpec {
    qint64 width = 0;
    qint64 height = 0;
    qint64 fps = 0;
    std::optional<QSizeF> canvasSize;
    bool operator==(const CaptionOverlayDraftSpec &) const = default;
};

// One rendered caption overlay video; the render jobs pass it through unchanged.
struct CaptionOverlayAsset {
    QUuid segmentID;
    std::optional<QUuid> assetKey;
    QString token;
    QUrl url;
    double duration = 0;
    QSizeF videoSize;
};

// A caption segment the overlay renderer has something to draw for: a transcript with at least
// one render group or one effect.
bool hasRenderableCaption(const SegmentModel &segment);

// Renders caption overlay videos and keeps them by content token, in memory and as project
// assets. The editor store's render jobs write and remove; the playback composition looks
// prerendered overlays up through the store.
class CaptionOverlayCache {
public:
    virtual ~CaptionOverlayCache() = default;

    struct Written {
        QString token;
        CaptionOverlayAsset asset;
    };
    // Renders the segment's overlay, or reuses the cached one; persisted as a project asset when
    // a project and its host are given. Throws for a segment that needs no rendering and when
    // the render fails.
    virtual QCoro::Task<Written> write(SegmentModel segment, CaptionOverlayDraftSpec spec, std::optional<Project> project,
                                       std::shared_ptr<EditorProjectHost> host) = 0;
    // Drops the token's overlay from memory and disk (and the project when given). Throws when
    // the file cannot be deleted.
    virtual QCoro::Task<> remove(QString token, std::optional<Project> project,
                                 std::shared_ptr<EditorProjectHost> host) = 0;
    // The token of the segment's caption descriptor at the draft's size and rate.
    virtual QCoro::Task<QString> makeToken(SegmentModel segment, CaptionOverlayDraftSpec draft) = 0;
    // The token's overlay from memory, else from the project's persisted assets; none when neither
    // has it.
    virtual QCoro::Task<std::optional<CaptionOverlayAsset>> get(QString token, QUuid segmentID,
                                                                std::optional<Project> project) = 0;
};

} // namespace quorvel
