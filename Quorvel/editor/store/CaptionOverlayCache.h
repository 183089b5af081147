#pragma once

#include "Quorvel/editor/timeline-model/SegmentModel.h"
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
// assets. The editor store's render jobs are its only callers here.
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
};

} // namespace quorvel
