#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/RemoveBackgroundGuides.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

// The observable state of the remove-background tool. The operations that fill it (opening the
// input, bringing frames on show, computing masks, exporting) belong to the frame pipeline; the
// generate page only keeps the fields and resets them when another tool family is chosen.
class RemoveBackgroundStore : public QObject {
    Q_OBJECT

public:
    enum class Field {
        inputURL,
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

    std::optional<QString> inputURL;
    double duration = 0;
    double frameRate = 30;
    bool isImageMode = false;
    double currentFrameTime = 0;
    QImage currentFrame; // null when no frame is on show
    QImage maskedFrame;
    RemoveBackgroundMode mode = RemoveBackgroundMode::allForeground;
    bool isProcessing = false;
    double inferenceTimeMs = 0;
    std::optional<QString> errorMessage;
    bool isPreviewPlaying = false;
    QList<VideoSegmentGuide> segments;
    qint64 currentSegmentIndex = 0;
    bool isExporting = false;
    double exportProgress = 0;
    std::optional<QString> lastExportedURL;
    std::optional<QString> exportStatusMessage;

    // The running seek and preview work, stopped through their tokens.
    std::optional<CancellationToken> seekTask;
    std::optional<CancellationToken> previewPlaybackTask;

    // Writes a field and announces it, also when the value is unchanged.
    template <class T>
    void set(T RemoveBackgroundStore::*member, T value, Field field)
    {
        this->*member = std::move(value);
        emit changed(field);
    }

    // Back to rest: stops the running tasks without waiting, clears the input, frames, segments,
    // processing and export state. The chosen mode stays.
    void reset();

signals:
    void changed(RemoveBackgroundStore::Field field);
};

} // namespace quorvel
