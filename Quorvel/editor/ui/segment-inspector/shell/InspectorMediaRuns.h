#pragma once

#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentEffects.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;
class ProjectViewModel;

// The inspector's background work on a segment's media: Auto Tune of the video filters, auto
// retouch and the image-to-video conversion. A run outlives the inspector that started it (a new
// selection makes a new inspector) and writes its result to the segment it started for, by id;
// its outcome reaches the inspector only while `receiver` lives. The runs live as a child of
// the editor store and end with it.
class InspectorMediaRuns : public QObject {
    Q_OBJECT
public:
    // What the runs reach outside the inspector; tests hand in their own sources.
    struct Services {
        std::function<QCoro::Task<std::optional<QImage>>(AssetModel asset, QSizeF size)> thumbnail;
        // The frames of a file Auto Tune looks at; blocking, so it runs off the event loop and is
        // awaited however long it takes.
        std::function<QList<QImage>(const QString &path, double clipStart, double clipEnd, int frameCount)> readFrames;
        // Picture in, five recommended effects or nothing out; may run on any thread.
        std::function<std::optional<QList<BeautyFilterModel>>(const QImage &picture)> measureRetouch;
        static Services standard();
    };

    static InspectorMediaRuns &of(EditorStore &store);
    void setServices(Services services) { m_services = std::move(services); }
    int runningCount() const { return m_running; }

    // The four tuned filters once a frame of the clip (or its thumbnail) could be read, committed
    // as "Update Video Filters"; none when nothing could be read.
    void autoTune(AssetModel asset, double clipStart, double clipEnd, QUuid segmentID,
                  std::optional<SegmentCropRect> cropRect, QPointer<QObject> receiver,
                  std::function<void(std::optional<QList<VideoFilterModel>>)> deliver);
    // The five recommended effects of the picture, committed as "Update Beauty Filters"; none
    // without a picture or a face.
    void autoRetouch(QUuid segmentID, AssetModelType segmentType, std::optional<QUuid> assetKey,
                     std::optional<SegmentCropRect> cropRect, double sampleTime, QPointer<QObject> receiver,
                     std::function<void(std::optional<QList<BeautyFilterModel>>)> deliver);
    // The generated video's file name, or the error's description as the failure.
    void convertImageToVideo(AssetModel asset, std::shared_ptr<ProjectViewModel> viewModel, QPointer<QObject> receiver,
                             std::function<void(QString message, bool isError)> deliver);

    // The fixed, mild filter set Auto Tune applies: contrast, temperature, tint, saturation.
    static QList<VideoFilterModel> tunedFilters();

private:
    explicit InspectorMediaRuns(EditorStore &store);
    QCoro::Task<> runAutoTune(AssetModel asset, double clipStart, double clipEnd, QUuid segmentID,
                              std::optional<SegmentCropRect> cropRect, QPointer<QObject> receiver,
                              std::function<void(std::optional<QList<VideoFilterModel>>)> deliver);
    QCoro::Task<> runAutoRetouch(QUuid segmentID, AssetModelType segmentType, std::optional<QUuid> assetKey,
                                 std::optional<SegmentCropRect> cropRect, double sampleTime, QPointer<QObject> receiver,
                                 std::function<void(std::optional<QList<BeautyFilterModel>>)> deliver);
    QCoro::Task<> runConversion(AssetModel asset, std::shared_ptr<ProjectViewModel> viewModel, QPointer<QObject> receiver,
                                std::function<void(QString, bool)> deliver);

    EditorStore &m_store;
    Services m_services = Services::standard();
    int m_running = 0;
    TaskScope m_tasks{QStringLiteral("InspectorMediaRuns")};
};

} // namespace quorvel
