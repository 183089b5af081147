#pragma once

#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

namespace quorvel {
class EditorStore;
}

namespace quorvel::canvas {

// The one way into playback of the editing canvas. A request first makes sure the overlay video
// of every caption that needs one exists (checked against the store's caption overlay cache and
// rendered through the store, one caption at a time), then waits for the pictures the first
// frames need, checks that the canvas is still in a playing mode, and only then sets the store's
// isPlaying. Each request has an id; only the newest may change the store, so an older request
// still working is dropped silently at its next check.
class PlaybackStartGate {
public:
    // Decodes the pictures playback starts with; completes when they are in memory.
    using ImagePrewarm = std::function<QCoro::Task<>()>;
    // The toggle diagnostics line for a reason.
    using ToggleDiagnostics = std::function<void(const QString &reason)>;

    static constexpr double failureToastSeconds = 2.5;

    PlaybackStartGate(EditorStore &store, ImagePrewarm prewarm, ToggleDiagnostics toggleDiagnostics);
    ~PlaybackStartGate();

    // The entry of the transport: refused while a request prepares, else a new current request.
    void startPlaybackPrerender(const QString &reason);
    QUuid beginPlaybackPrerenderRequest();
    bool isCurrentPlaybackPrerenderRequest(const QUuid &requestID) const;
    void playbackCanvasCaptionPrerenderCheck(const QUuid &requestID);

    // The caption segments of the playing tracks whose overlay video must exist, in track order.
    static QList<SegmentModel> captionSegmentsRequiringVideo(const QList<TrackRowModel> &playbackTracks);
    // The overlay draft of the store's draft size and rate, each at least 1.
    static CaptionOverlayDraftSpec overlayDraftSpec(qint64 width, qint64 height, qint64 fps);

private:
    using Work = std::function<QCoro::Task<>(CancellationToken)>;

    void launchPlaybackPrerenderTask(const QUuid &requestID, Work work);
    QCoro::Task<> runImagePrewarmThenStart(QUuid requestID, QString label, CancellationToken cancel);
    QCoro::Task<> runCaptionPrerender(QUuid requestID, QString label, QList<SegmentModel> segments,
                                      CaptionOverlayDraftSpec draft, CancellationToken cancel);
    // Whether the request may go on after an await: neither cancelled nor superseded.
    bool stillCurrent(const QUuid &requestID, const CancellationToken &cancel) const;
    // The prewarm awaited for a request; false when the request was left meanwhile.
    QCoro::Task<bool> prewarmFor(QUuid requestID, CancellationToken cancel);
    bool canvasMayStart() const;
    QString canvasModeName() const;
    // Clears the request id, the task and isPrerending when the request is current; whether it was.
    bool closeRequest(const QUuid &requestID);
    void approvePlaybackStart(const QUuid &requestID);
    void endPlaybackPrerenderWithoutStart(const QUuid &requestID);
    void failPlaybackPrerender(const QUuid &requestID, const QString &label, std::exception_ptr error);
    void setPreparingFlags();

    QPointer<EditorStore> m_store;
    ImagePrewarm m_prewarm;
    ToggleDiagnostics m_toggleDiagnostics;
    TaskScope m_tasks{QStringLiteral("PlaybackStartGate")}; // last: its children read the fields above
};

} // namespace quorvel::canvas
