#pragma once

#include "Quorvel/editor/services/generate/MaskCompositingContext.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/RemoveBackgroundGuides.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class ForegroundMaskRequestHandler;
class MediaAsset;
class MediaImageGenerator;

// The observable state of the remove-background tool. The operations that fill it (opening the
// input, bringing frames on show, computing masks, exporting) belong to the frame pipeline; the
// generate page only keeps the fields and resets them when another tool family is chosen.
//
// Every write of a published field goes through its setter, which announces it by willChange
// just before the field takes the new value, also when the value is the same; an observer that
// wants the new value reads it once control is back in the event loop (a queued repaint).
class RemoveBackgroundStore : public QObject {
    Q_OBJECT

public:
    enum class Field {
        inputURL,
        asset,
        duration,
        frameRate,
        isImageMode,
        currentFrameTime,
        currentFrame,
        maskedFrame,
        mode,
        isProcessing,
        inferenceTimeMs,
        errorMessage,
        isPreviewPlaying,
        segments,
        currentSegmentIndex,
        isExporting,
        exportProgress,
        lastExportedURL,
        exportStatusMessage,
    };
    Q_ENUM(Field)

    explicit RemoveBackgroundStore(QObject *parent = nullptr);

    // ---- Published fields ----
    const std::optional<QString> &inputURL() const { return m_inputURL; }
    // The opened input video; none for a still image.
    const std::shared_ptr<const MediaAsset> &asset() const { return m_asset; }
    double duration() const { return m_duration; }
    double frameRate() const { return m_frameRate; }
    bool isImageMode() const { return m_isImageMode; }
    double currentFrameTime() const { return m_currentFrameTime; }
    const QImage &currentFrame() const { return m_currentFrame; } // null when no frame is on show
    const QImage &maskedFrame() const { return m_maskedFrame; }
    RemoveBackgroundMode mode() const { return m_mode; }
    bool isProcessing() const { return m_isProcessing; }
    double inferenceTimeMs() const { return m_inferenceTimeMs; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isPreviewPlaying() const { return m_isPreviewPlaying; }
    const QList<VideoSegmentGuide> &segments() const { return m_segments; }
    qint64 currentSegmentIndex() const { return m_currentSegmentIndex; }
    bool isExporting() const { return m_isExporting; }
    double exportProgress() const { return m_exportProgress; }
    const std::optional<QString> &lastExportedURL() const { return m_lastExportedURL; }
    const std::optional<QString> &exportStatusMessage() const { return m_exportStatusMessage; }

    void setInputURL(std::optional<QString> value) { assign(m_inputURL, std::move(value), Field::inputURL); }
    void setAsset(std::shared_ptr<const MediaAsset> value) { assign(m_asset, std::move(value), Field::asset); }
    void setDuration(double value) { assign(m_duration, value, Field::duration); }
    void setFrameRate(double value) { assign(m_frameRate, value, Field::frameRate); }
    void setIsImageMode(bool value) { assign(m_isImageMode, value, Field::isImageMode); }
    void setCurrentFrameTime(double value) { assign(m_currentFrameTime, value, Field::currentFrameTime); }
    void setCurrentFrame(QImage value) { assign(m_currentFrame, std::move(value), Field::currentFrame); }
    void setMaskedFrame(QImage value) { assign(m_maskedFrame, std::move(value), Field::maskedFrame); }
    void setMode(RemoveBackgroundMode value) { assign(m_mode, value, Field::mode); }
    void setIsProcessing(bool value) { assign(m_isProcessing, value, Field::isProcessing); }
    void setInferenceTimeMs(double value) { assign(m_inferenceTimeMs, value, Field::inferenceTimeMs); }
    void setErrorMessage(std::optional<QString> value) { assign(m_errorMessage, std::move(value), Field::errorMessage); }
    void setIsPreviewPlaying(bool value) { assign(m_isPreviewPlaying, value, Field::isPreviewPlaying); }
    void setSegments(QList<VideoSegmentGuide> value) { assign(m_segments, std::move(value), Field::segments); }
    void setCurrentSegmentIndex(qint64 value) { assign(m_currentSegmentIndex, value, Field::currentSegmentIndex); }
    void setIsExporting(bool value) { assign(m_isExporting, value, Field::isExporting); }
    void setExportProgress(double value) { assign(m_exportProgress, value, Field::exportProgress); }
    void setLastExportedURL(std::optional<QString> value) { assign(m_lastExportedURL, std::move(value), Field::lastExportedURL); }
    void setExportStatusMessage(std::optional<QString> value)
    {
        assign(m_exportStatusMessage, std::move(value), Field::exportStatusMessage);
    }

    // ---- Plain fields (their changes are not announced) ----
    // The foreground mask found for the frame on show (null when none).
    QImage observation;
    // The mask requests of the frame on show: made with the frame, dropped with it.
    std::shared_ptr<const ForegroundMaskRequestHandler> currentFrameHandler;
    // Extracts frames from asset.
    std::shared_ptr<MediaImageGenerator> imageGenerator;
    // Composes the masked frames, of the frame on show and of every export; made with the store
    // and kept for its whole life, a reset included.
    const std::shared_ptr<const MaskCompositingContext> ciContext = std::make_shared<const MaskCompositingContext>();
    // The running seek and preview work, stopped through their tokens.
    std::optional<CancellationToken> seekTask;
    std::optional<CancellationToken> previewPlaybackTask;

    // Back to rest: stops the running tasks without waiting, clears the input, frames, segments,
    // processing and export state. The chosen mode and the compositing context stay.
    void reset();

signals:
    void willChange(RemoveBackgroundStore::Field field);

private:
    template <class T>
    void assign(T &member, T value, Field field)
    {
        emit willChange(field);
        member = std::move(value);
    }

    std::optional<QString> m_inputURL;
    std::shared_ptr<const MediaAsset> m_asset;
    double m_duration = 0;
    double m_frameRate = 30;
    bool m_isImageMode = false;
    double m_currentFrameTime = 0;
    QImage m_currentFrame;
    QImage m_maskedFrame;
    RemoveBackgroundMode m_mode = RemoveBackgroundMode::allForeground;
    bool m_isProcessing = false;
    double m_inferenceTimeMs = 0;
    std::optional<QString> m_errorMessage;
    bool m_isPreviewPlaying = false;
    QList<VideoSegmentGuide> m_segments;
    qint64 m_currentSegmentIndex = 0;
    bool m_isExporting = false;
    double m_exportProgress = 0;
    std::optional<QString> m_lastExportedURL;
    std::optional<QString> m_exportStatusMessage;
};

} // namespace quorvel
