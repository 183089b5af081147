#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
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

// One rendered caption overlay video, a value; the render jobs pass it through unchanged.
struct CaptionOverlayAsset {
    QUuid segmentID;
    std::optional<QUuid> assetKey;
    QString token;
    QUrl url;
    double duration = 0;
    QSizeF videoSize;

    // Equal when all six fields are, the sizes exactly: a size compared within a tolerance could
    // make two equal records hash apart.
    bool operator==(const CaptionOverlayAsset &other) const;
};
// Covers the six fields equality compares, so records can key a set or a table.
size_t qHash(const CaptionOverlayAsset &asset, size_t seed = 0);

// A caption segment the overlay renderer has something to draw for: a transcript with at least
// one render group or one effect.
bool hasRenderableCaption(const SegmentModel &segment);

// The cache's own failures: a token it holds nowhere, and a segment that needs no overlay (the
// error of domain "CaptionOverlayCache", code 1).
class CaptionOverlayCacheError : public QuorvelError {
public:
    enum class Case { cacheMiss, segmentNotRenderable };

    static CaptionOverlayCacheError cacheMiss(const QString &token);
    static CaptionOverlayCacheError segmentNotRenderable();

    Case errorCase() const { return m_case; }
    static QString domain() { return QStringLiteral("CaptionOverlayCache"); }
    // 1 for the refusal of a segment that needs no overlay, 0 for a miss.
    int code() const { return m_case == Case::segmentNotRenderable ? 1 : 0; }
    // "CaptionOverlayCache: Cache miss for token <token>. Asset must be written ahead of time using
    // write()." or "Segment does not require video rendering".
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    CaptionOverlayCacheError(Case errorCase, QString token);

    Case m_case;
    QString m_token;
    QByteArray m_what;
};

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
    // Renders the segment's overlay anew (a cached one is replaced), keeps it in memory and, when
    // a project and its host are given, records it as one of the project's internal assets. A
    // cancelled token stops the work at its next check with CancelledError. Throws
    // CaptionOverlayCacheError (segmentNotRenderable) for a segment that needs no rendering, and
    // the render's failure.
    virtual QCoro::Task<Written> write(SegmentModel segment, CaptionOverlayDraftSpec spec, std::optional<Project> project,
                                       std::shared_ptr<EditorProjectHost> host, CancellationToken cancellation = {}) = 0;
    // Drops the token's overlay from memory and disk (and the project when given). Throws when
    // the file cannot be deleted.
    virtual QCoro::Task<> remove(QString token, std::optional<Project> project,
                                 std::shared_ptr<EditorProjectHost> host) = 0;
    // The token of the segment's caption descriptor at the draft's size and rate.
    virtual QCoro::Task<QString> makeToken(SegmentModel segment, CaptionOverlayDraftSpec draft) = 0;
    // The token's overlay from memory, else from the project's persisted assets; never renders.
    // Throws CaptionOverlayCacheError (cacheMiss) when neither has it.
    virtual QCoro::Task<CaptionOverlayAsset> get(QString token, QUuid segmentID, std::optional<Project> project) = 0;
    // Whether get() would find the token's overlay (with its file on disk); never renders.
    virtual QCoro::Task<bool> check(QString token, QUuid segmentID, std::optional<Project> project) = 0;
};

} // namespace quorvel
