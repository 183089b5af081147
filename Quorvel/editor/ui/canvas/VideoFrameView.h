#pragma once

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;
class FrameTicker;

// How a frame layer sits on the canvas: the picture's rectangle, the layout slot it is clipped to,
// its fit, corners, transform (opacity, rotation about the container's centre), selection outline
// and the layer's own opacity.
struct CanvasFramePlacement {
    QRectF frameRect;
    std::optional<QRectF> slotClipRect;
    VideoFitMode fitMode = VideoFitMode::fill;
    double cornerRadius = 0;
    SegmentTransformModel transform;
    bool isSelected = false;
    double layerOpacity = 1;
    // A placeholder turns a spinner at its centre while its frame is on the way.
    bool isLoading = false;
    // A transition's blend keeps a thinner, fainter outline while it is not selected.
    bool outlinedWhenUnselected = false;
};

// Draws a frame (or, without one, the grey placeholder) as the frame layers show it: framed in
// the slot (else the frame rectangle), clipped to rounded corners of 0.67 × the corner radius, the
// green outline when selected (a fainter, thinner one when asked for). Answers whether it drew the loading spinner, which turns only
// while the widget keeps repainting.
bool paintCanvasFrame(QPainter &painter, const QImage *image, const CanvasFramePlacement &placement);

// The loader's answer, with the loader kept alive until it comes: a view that goes away stops
// waiting, and the request then finishes on a loader still there.
QCoro::Task<ExtractionAttempt> frameHoldingLoader(std::shared_ptr<PreviewFrameLoader> loader, QString contentHash,
                                                  QString assetURL, double timeSeconds, FrameQuality quality,
                                                  QString supersedeKey);

// One frame of a video clip or an animated sticker on the canvas, at a source time: asked of the
// shared frame loader, cut to the clip's crop, mirrored by its flips and drawn in the clip's
// rectangle (clipped to its layout slot) at the transform's opacity and rotation. A frame stays
// while only the time moves, unless a picture of the clip nearer the new time is at hand while
// its frame decodes; while none belongs to the current picture the newest remembered frame of
// the same picture at the same place is shown, else a grey placeholder. Superseded or stale
// loads leave the view as it is. The widget covers the whole canvas.
class VideoFrameView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SegmentModel segment;
        QString assetURL;
        QString assetContentHash;
        double playhead = 0;
        double timeSeconds = 0;
        SegmentTransformModel transform;
        QRectF frameRect;
        bool isSelected = false;
        double cornerRadius = 0;
        VideoFitMode fitMode = VideoFitMode::fill;
        VideoFrameFallbackScope fallbackScope = VideoFrameFallbackScope::videoSegment;
        std::optional<QRectF> slotClipRect;
        // The layer's opacity over everything it draws (a slot video before its start in playback).
        double layerOpacity = 1;
    };

    VideoFrameView(EditorStore &store, std::shared_ptr<PreviewFrameLoader> frameLoader, QWidget *parent = nullptr);
    ~VideoFrameView() override;

    // Starts a load when the task identity changed (and the view is on screen).
    void setInputs(const Inputs &inputs);

    // A frame goes through the filter engine for colour filters, a beauty filter of some
    // strength (1e-4 or more), a chroma key, or a clip effect at the playhead.
    static bool needsFilterEngine(const SegmentModel &segment, double playhead);

    // The frame diagnostic of a video near its start ([PlaybackBoundaryFrame], from 0.2 s before
    // to 0.4 s after it) while playback debug logging is on; none otherwise.
    static std::optional<QString> playbackBoundaryFrameLine(const Inputs &inputs, const QString &event,
                                                            bool debugLoggingEnabled);
    // The beauty filters of some strength, as "skin_smoothing=0.50,..."; "none" without any.
    static QString beautySummary(const SegmentModel &segment);

    QString currentTaskIdentifier() const;
    QString currentRenderIdentity() const;
    const std::optional<QImage> &frameImage() const { return m_frameImage; }
    bool isLoading() const { return m_isLoading; }
    const QString &displayedRenderIdentity() const { return m_displayedRenderIdentity; }
    // What a paint shows now: "frame", "skim", "nearest", "fallback" or "placeholder".
    QString displayedContent() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> load();
    bool isActive(const QString &taskIdentifier) const;
    void finish(const QString &taskIdentifier);
    void publish(const QImage &image, const QString &taskIdentifier, const QString &renderIdentity, double sourceTime);
    // A frame of the clip's file as this view shows one: cut to the crop, mirrored by the flips.
    QImage asShown(const QImage &frame) const;
    std::optional<QImage> skimProxyFrame() const;
    std::optional<QImage> nearestPictureAtHand(const QString &renderIdentity) const;
    std::optional<QImage> shownImage(QString *content) const;
    void startLoad();
    // The loader's slot of a view's requests for the segment.
    static QString supersedeKey(const SegmentModel &segment);
    // The load under way is wanted no more (see PreviewFrameLoader::leaveRequest).
    void leaveLoad();
    void logPlaybackBoundaryFrame(const QString &event) const;
    static void logBeauty(const QString &message);

    QPointer<EditorStore> m_store;
    std::shared_ptr<PreviewFrameLoader> m_frameLoader;
    Inputs m_inputs;
    std::optional<QImage> m_frameImage;
    bool m_isLoading = false;
    SegmentModel m_loadingSegment; // of the load under way
    bool m_spinnerShown = false; // the last paint turned the placeholder's spinner
    FrameTicker *m_loadingTicker;
    QString m_activeTaskIdentifier;
    QString m_displayedRenderIdentity;
    QString m_displayedTaskIdentifier;
    double m_displayedSourceTime = 0; // the source time m_frameImage shows
    mutable QString m_lastLoggedDisplay; // what the last paint put on screen, for the diagnostic
    TaskScope m_tasks; // last: no load resumes once the view's fields are gone
};

} // namespace quorvel
