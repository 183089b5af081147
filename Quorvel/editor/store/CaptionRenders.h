#pragma once

#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;

// The caption overlays rendered ahead of playback, one background render per caption segment: a
// newer request supersedes a running one, and only the current job's completion records its token
// and evicts the one it replaced. Owned by the store, rendering for its draft and project.
class CaptionRenders {
public:
    struct CaptionRenderJob {
        quint64 requestID = 0;
        OneShot<> done; // settled once the job has ended; fails with its error
        CancellationToken cancellation;
    };

    explicit CaptionRenders(EditorStore &store) : m_store(store) {}

    void setCaptionOverlayCache(std::shared_ptr<CaptionOverlayCache> cache) { m_captionOverlayCache = std::move(cache); }
    const std::shared_ptr<CaptionOverlayCache> &captionOverlayCache() const { return m_captionOverlayCache; }
    const QHash<QUuid, CaptionRenderJob> &captionRenderJobs() const { return m_captionRenderJobs; }
    quint64 captionRenderSequence() const { return m_captionRenderSequence; }
    const QHash<QUuid, QString> &latestCaptionRenderTokens() const { return m_latestCaptionRenderTokens; }
    // The job's completion, or none for a segment with nothing to render (or no cache).
    std::optional<OneShot<>> scheduleCaptionRender(const SegmentModel &segment,
                                                   const std::optional<CaptionOverlayDraftSpec> &spec = std::nullopt);
    // Joins the segment's running job whatever spec it was made with, else starts one; rethrows
    // the job's error (CancelledError for a superseded job).
    QCoro::Task<> renderCaptionOverlay(SegmentModel segment, CaptionOverlayDraftSpec spec);
    // The overlay the cache holds for the segment at the draft's size, or none.
    QCoro::Task<std::optional<CaptionOverlayAsset>> resolveCaptionOverlay(SegmentModel segment);

private:
    CaptionOverlayDraftSpec draftSpec() const;
    void finishCaptionRender(const QUuid &segmentID, quint64 requestID, const QString &token,
                             const std::optional<QString> &previousToken, const std::optional<Project> &project,
                             const std::shared_ptr<EditorProjectHost> &host);
    void endCaptionRender(const QUuid &segmentID, quint64 requestID, std::exception_ptr error);
    static QCoro::Task<> runCaptionRenderJob(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                             SegmentModel segment, CaptionOverlayDraftSpec spec,
                                             std::optional<Project> project, std::shared_ptr<EditorProjectHost> host,
                                             quint64 requestID, std::optional<QString> previousToken,
                                             CaptionRenderJob job);
    static QCoro::Task<> evictCaptionOverlay(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                             QString token, QUuid segmentID, std::optional<Project> project,
                                             std::shared_ptr<EditorProjectHost> host);

    EditorStore &m_store;
    std::shared_ptr<CaptionOverlayCache> m_captionOverlayCache;
    QHash<QUuid, CaptionRenderJob> m_captionRenderJobs;
    quint64 m_captionRenderSequence = 0;
    QHash<QUuid, QString> m_latestCaptionRenderTokens;
};

} // namespace quorvel
