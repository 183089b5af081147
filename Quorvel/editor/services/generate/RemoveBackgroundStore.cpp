/*
 * Sets up the store and returns it to its resting state. Each setter announces its change before
 * writing, so an observer reading during a reset sees a mix of old and cleared fields.
 */
#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"

namespace quorvel {

RemoveBackgroundStore::RemoveBackgroundStore(QObject *parent) : QObject(parent) {}

void RemoveBackgroundStore::reset()
{
    // Tasks are cancelled before the state they work on is cleared.
    for (std::optional<CancellationToken> *task : {&seekTask, &previewPlaybackTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    setIsPreviewPlaying(false);
    setInputURL(std::nullopt);
    setAsset(nullptr);
    imageGenerator.reset();
    setDuration(0);
    // The same 30 the member starts with.
    setFrameRate(30);
    setIsImageMode(false);
    setCurrentFrameTime(0);
    setCurrentFrame(QImage());
    setMaskedFrame(QImage());
    observation = QImage();
    currentFrameHandler.reset();
    setSegments({});
    setCurrentSegmentIndex(0);
    setIsProcessing(false);
    setInferenceTimeMs(0);
    setErrorMessage(std::nullopt);
    setIsExporting(false);
    setExportProgress(0);
    setLastExportedURL(std::nullopt);
    setExportStatusMessage(std::nullopt);
}

} // namespace quorvel
