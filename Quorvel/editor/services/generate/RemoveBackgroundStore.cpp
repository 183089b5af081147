#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"

namespace quorvel {

RemoveBackgroundStore::RemoveBackgroundStore(QObject *parent) : QObject(parent) {}

void RemoveBackgroundStore::reset()
{
    for (std::optional<CancellationToken> *task : {&seekTask, &previewPlaybackTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    set(&RemoveBackgroundStore::isPreviewPlaying, false, Field::isPreviewPlaying);
    set(&RemoveBackgroundStore::inputURL, std::optional<QString>(), Field::inputURL);
    set(&RemoveBackgroundStore::duration, 0.0, Field::duration);
    set(&RemoveBackgroundStore::frameRate, 30.0, Field::frameRate);
    set(&RemoveBackgroundStore::isImageMode, false, Field::isImageMode);
    set(&RemoveBackgroundStore::currentFrameTime, 0.0, Field::currentFrameTime);
    set(&RemoveBackgroundStore::currentFrame, QImage(), Field::currentFrame);
    set(&RemoveBackgroundStore::maskedFrame, QImage(), Field::maskedFrame);
    set(&RemoveBackgroundStore::segments, QList<VideoSegmentGuide>(), Field::segments);
    set(&RemoveBackgroundStore::currentSegmentIndex, qint64(0), Field::currentSegmentIndex);
    set(&RemoveBackgroundStore::isProcessing, false, Field::isProcessing);
    set(&RemoveBackgroundStore::inferenceTimeMs, 0.0, Field::inferenceTimeMs);
    set(&RemoveBackgroundStore::errorMessage, std::optional<QString>(), Field::errorMessage);
    set(&RemoveBackgroundStore::isExporting, false, Field::isExporting);
    set(&RemoveBackgroundStore::exportProgress, 0.0, Field::exportProgress);
    set(&RemoveBackgroundStore::lastExportedURL, std::optional<QString>(), Field::lastExportedURL);
    set(&RemoveBackgroundStore::exportStatusMessage, std::optional<QString>(), Field::exportStatusMessage);
}

} // namespace quorvel
