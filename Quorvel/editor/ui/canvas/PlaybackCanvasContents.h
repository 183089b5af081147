#pragma once

#include "Quorvel/editor/ui/canvas/CanvasImageLayer.h"
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryDiagnostics.h"
#include "Quorvel/editor/ui/canvas/PlaybackImagePrewarm.h"
#include "Quorvel/editor/ui/canvas/PlaybackLayerResolution.h"
#include "Quorvel/editor/ui/canvas/PlaybackStickerMovies.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {
class EditorStore;
class MultisourcePlaybackController;
}

namespace quorvel::canvas {

class PlaybackRendererView;

// What the canvas shows in the playback and audio-recording modes, stacked back to front: the
// player's picture, the still layers at the playhead (pictures, texts, stickers and, unless the
// playback output is being prerendered, live captions) drawn from the image cache only (a sticker
// memory does not hold yet is decoded as it is drawn, so it shows on its first frame; recording
// sound, pictures are drawn as outside playback), a buffering indicator while playback runs
// without output yet, and a dimming card while captions are prerendered. Every evaluation places
// the layers afresh from the normalised tracks and, once per 0.1 s of playhead movement,
// schedules the decode of the pictures of the next second; once
// per 0.05 s it writes the boundary diagnostics (under the playback switch). Both run again each
// time playback shows the contents, wherever the playhead stands.
class PlaybackCanvasContents : public QWidget {
    Q_OBJECT

public:
    PlaybackCanvasContents(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                           NativeSizeFunction nativeSize, QWidget *parent = nullptr,
                           PlaybackImageCache *imageCache = &PlaybackImageCache::shared(),
                           StickerFrameDecoder *stickerDecoder = nullptr);
    ~PlaybackCanvasContents() override;

    // Evaluates the contents again; nothing outside the playback modes.
    void refresh();
    // Told the fitted size of each picture the contents draw themselves, and none as it goes.
    void setImageSizeRecorder(std::function<void(const QUuid &, const std::optional<QSizeF> &)> recorder)
    {
        m_imageLayers.setImageSizeRecorder(std::move(recorder));
    }
    // Every picture of the playing tracks decoded; what the start gate awaits before playing.
    QCoro::Task<> prewarmPlaybackBoundaryImages();

    const PlaybackLayers &layers() const { return m_layers; }
    PlaybackRendererView *renderer() const { return m_renderer; }
    bool isPrerenderOverlayVisible() const;
    bool isBufferingIndicatorVisible() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PlaybackRenderingHelpers renderingHelpers(const QList<TrackRowModel> &tracks);
    std::shared_ptr<PreviewFrameLoader> frameLoader();
    // Where the pictures are read from: the project's assets and its snapshot manager, if any.
    PlaybackImageSources imageSources() const;
    void restartBucketTasks(const PlaybackLayers &layers);
    QCoro::Task<bool> bucketTurn(CancellationToken cancel);
    QCoro::Task<> runBoundaryPrewarm(QList<TrackRowModel> tracks, CancellationToken cancel);
    QCoro::Task<> runBoundaryDiagnostics(PlaybackLayers layers, QSizeF canvasSize, CancellationToken cancel);

    QPointer<EditorStore> m_store;
    std::shared_ptr<MultisourcePlaybackController> m_controller;
    NativeSizeFunction m_nativeSize;
    PlaybackImageCache *m_imageCache;
    PlaybackLayers m_layers;
    PlaybackBoundaryDiagnostics m_diagnostics;
    std::optional<qint64> m_prewarmBucket;
    std::optional<qint64> m_diagnosticsBucket;
    CancellationToken m_prewarmRun;
    CancellationToken m_diagnosticsRun;

    PlaybackRendererView *m_renderer = nullptr;
    QWidget *m_overlayLayer = nullptr;
    QWidget *m_bufferingIndicator = nullptr;
    QWidget *m_prerenderOverlay = nullptr;
    StickerFrameDecoder *m_stickerDecoder;
    // The store's frame loader, whose caches the timeline and the player share; a private one without it.
    std::shared_ptr<PreviewFrameLoader> m_frameLoader;
    PlaybackStickerMovies m_stickerMovies;
    CanvasImageLayer m_imageLayers;
    TaskScope m_tasks{QStringLiteral("PlaybackCanvasContents")}; // last: the playhead tasks read the fields above
};

} // namespace quorvel::canvas
