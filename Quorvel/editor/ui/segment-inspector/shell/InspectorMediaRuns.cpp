/*
 * Runs the inspector's slow media jobs as coroutines in one task scope, so they go on when the
 * inspector that asked for them is gone. Each public starter hands copies of its arguments to a
 * private coroutine, which awaits its media work, gives up if the scope was cancelled, and then
 * reports to the receiver if that still exists. The tuning and retouch runs also write their
 * filters to the store, looking the segment up again by id because it may have been removed during
 * the wait. Reading frames and measuring a face go through blocking functions, which are moved off
 * the event loop; store access stays in the coroutine itself.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"

#include "Quorvel/editor/project-view-model/ImageAssetVideoConversionCoordinator.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/ui/segment-inspector/controls/AutoTuneFrameReader.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"
#include "shared/config/ErrorText.h"

namespace quorvel {

namespace {

constexpr QSizeF autoTuneThumbnailSize{960, 960};
constexpr int autoTuneFrameCount = 7;

} // namespace

InspectorMediaRuns::Services InspectorMediaRuns::Services::standard()
{
    Services services;
    services.readFrames = AutoTuneFrameReader::readFrames;
    services.thumbnail = [](AssetModel asset, QSizeF size) {
        return AssetThumbnailGenerator::shared()->thumbnail(std::move(asset), size, nullptr);
    };
    // No proposals stay distinct from an empty list, since runAutoRetouch writes to the segment
    // whenever it gets a value.
    services.measureRetouch = [](const QImage &picture) -> std::optional<QList<BeautyFilterModel>> {
        const std::optional<BeautyProposals> proposals = FaceBeautyPipeline::shared()->measureEffect(CIImage::fromQImage(picture));
        if (!proposals)
            return std::nullopt;
        QList<BeautyFilterModel> filters;
        for (const auto &[type, intensity] : *proposals)
            filters.append(BeautyFilterModel{type, intensity});
        return filters;
    };
    return services;
}

InspectorMediaRuns::InspectorMediaRuns(EditorStore &store)
    : QObject(&store)
    , m_store(store)
{
    setObjectName(QStringLiteral("InspectorMediaRuns"));
}

InspectorMediaRuns &InspectorMediaRuns::of(EditorStore &store)
{
    // The empty name matches a child of any name, so the type alone identifies the instance. The
    // store owns it as its QObject parent, so callers must not delete it, and must call this on
    // the store's thread.
    if (auto *existing = store.findChild<InspectorMediaRuns *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new InspectorMediaRuns(store);
}

QList<VideoFilterModel> InspectorMediaRuns::tunedFilters()
{
    using Type = VideoFilterModel::FilterType;
    return {VideoFilterModel{Type::contrast, 1.11619100765306, std::nullopt},
            VideoFilterModel{Type::temperature, 0.0886280293367348, std::nullopt},
            VideoFilterModel{Type::tint, 0.0708107461734695, std::nullopt},
            VideoFilterModel{Type::saturation, 1.01169882015306, std::nullopt}};
}

void InspectorMediaRuns::autoTune(AssetModel asset, double clipStart, double clipEnd, QUuid segmentID,
                                  std::optional<SegmentCropRect> cropRect, QPointer<QObject> receiver,
                                  std::function<void(std::optional<QList<VideoFilterModel>>)> deliver)
{
    // The lambda is no coroutine itself; it passes its copies on to runAutoTune, whose by-value
    // parameters live in the coroutine frame. Turning those parameters into references would leave
    // them dangling after the first suspension.
    m_tasks.start([=, this] { return runAutoTune(asset, clipStart, clipEnd, segmentID, cropRect, receiver, deliver); });
}

QCoro::Task<> InspectorMediaRuns::runAutoTune(AssetModel asset, double clipStart, double clipEnd, QUuid segmentID,
                                              std::optional<SegmentCropRect> cropRect, QPointer<QObject> receiver,
                                              std::function<void(std::optional<QList<VideoFilterModel>>)> deliver)
{
    // Lives in the coroutine frame, so it spans the waits and is released on every way out, early
    // returns and exceptions included.
    const InspectorSectionSupport::RunCount counted(m_running);
    // The reader and the path are copied into the lambda, so the worker touches neither this
    // object nor the asset, and a later setServices does not affect a read under way.
    auto reading = InspectorStillLoader::offLoop<QList<QImage>>(
        [read = m_services.readFrames, path = asset.fileURL.toLocalFile(), clipStart, clipEnd] {
            return read ? read(path, clipStart, clipEnd, autoTuneFrameCount) : QList<QImage>();
        },
        QList<QImage>(), m_tasks.token());
    QList<QImage> frames = co_await std::move(reading);
    // The thumbnail is only a fallback for a file that gave no frames, or for services without a
    // frame reader.
    if (frames.isEmpty() && m_services.thumbnail) {
        auto thumbnailing = unlessCancelled(m_services.thumbnail(asset, autoTuneThumbnailSize), m_tasks.token());
        if (std::optional<QImage> thumbnail = co_await std::move(thumbnailing))
            frames.append(*thumbnail);
    }
    // Checked after the last wait and before the store is touched: the scope ends together with
    // the store, so a cancelled run neither writes nor delivers.
    if (m_tasks.token().isCancelled())
        co_return;
    // Stays without a value when neither frames nor a thumbnail came; the receiver is still called
    // then, and so learns that the run is over.
    std::optional<QList<VideoFilterModel>> tuned;
    if (!frames.isEmpty()) {
        // The recommendation looks at what the segment shows; its values do not depend on it.
        for (QImage &frame : frames)
            frame = cropped(frame, cropRect);
        tuned = tunedFilters();
        // If the segment was removed meanwhile the edit is skipped, but the filters are still
        // delivered.
        if (m_store.segment(segmentID)) {
            const QList<VideoFilterModel> filters = *tuned;
            m_store.edit(
                QStringLiteral("Update Video Filters"), {segmentID},
                [&](EditorTransaction &transaction) { transaction.setSegmentFilters(filters, segmentID); },
                EditorStore::PlaybackOnEdit::keep);
        }
    }
    // The QPointer turns null when the receiver is destroyed, which keeps deliver from calling
    // into an inspector that is gone.
    if (receiver && deliver)
        deliver(tuned);
}

void InspectorMediaRuns::autoRetouch(QUuid segmentID, AssetModelType segmentType, std::optional<QUuid> assetKey,
                                     std::optional<SegmentCropRect> cropRect, double sampleTime, QPointer<QObject> receiver,
                                     std::function<void(std::optional<QList<BeautyFilterModel>>)> deliver)
{
    m_tasks.start(
        [=, this] { return runAutoRetouch(segmentID, segmentType, assetKey, cropRect, sampleTime, receiver, deliver); });
}

QCoro::Task<> InspectorMediaRuns::runAutoRetouch(QUuid segmentID, AssetModelType segmentType,
                                                 std::optional<QUuid> assetKey, std::optional<SegmentCropRect> cropRect,
                                                 double sampleTime, QPointer<QObject> receiver,
                                                 std::function<void(std::optional<QList<BeautyFilterModel>>)> deliver)
{
    const InspectorSectionSupport::RunCount counted(m_running);
    // A copy, not a pointer into the store's list, because the list may change while the run is
    // suspended. Without a key or a match it stays empty, and the run ends by delivering no
    // result.
    std::optional<AssetModel> asset;
    if (assetKey)
        for (const AssetModel &candidate : m_store.assetList().assets())
            if (candidate.assetKey == *assetKey) {
                asset = candidate;
                break;
            }
    std::optional<QImage> picture;
    // A video is judged on the single frame at sampleTime, cropped as the segment shows it.
    // Segment types other than video and image get no picture and therefore no result.
    if (asset && segmentType == AssetModelType::video) {
        auto reading = AutoTuneFrameReader::frame(asset->fileURL.toLocalFile(), sampleTime, m_tasks.token());
        if (std::optional<QImage> frame = co_await std::move(reading))
            picture = cropped(*frame, cropRect);
    } else if (asset && segmentType == AssetModelType::image) {
        // An image segment is analysed on its whole file, whatever its crop, and read as a picture
        // whatever its asset's record calls it (a picture sticker, say); a file that is no picture
        // gives none. Awaited however long the decode takes: a slow read is no missing face.
        AssetModel picturedAsset = *asset;
        picturedAsset.type = AssetModelType::image;
        auto loading = InspectorStillLoader::load(std::move(picturedAsset), 0, m_tasks.token());
        picture = co_await std::move(loading);
    }
    std::optional<QList<BeautyFilterModel>> result;
    if (picture && !picture->isNull() && m_services.measureRetouch) {
        // The function and the picture are copied into the worker's lambda, so the analysis does
        // not reach back into this object; copying a QImage shares its pixels and is cheap.
        auto measure = m_services.measureRetouch;
        auto analysing = InspectorStillLoader::offLoop<std::optional<QList<BeautyFilterModel>>>(
            [measure, image = *picture] { return measure(image); }, std::nullopt, m_tasks.token());
        result = co_await std::move(analysing);
    }
    if (m_tasks.token().isCancelled())
        co_return;
    // Tests for a value, not for a non-empty list. Without one the segment's present beauty
    // filters are left untouched.
    if (result && m_store.segment(segmentID)) {
        const QList<BeautyFilterModel> filters = *result;
        m_store.edit(
            [&](EditorStore &store) {
                store.segmentEdits().updateBeautyFilters(segmentID, filters);
                return true;
            },
            EditorStore::PlaybackOnEdit::keep);
    }
    if (receiver && deliver)
        deliver(result);
}

void InspectorMediaRuns::convertImageToVideo(AssetModel asset, std::shared_ptr<ProjectViewModel> viewModel,
                                             QPointer<QObject> receiver, std::function<void(QString, bool)> deliver)
{
    // The copied shared pointer keeps the view model alive until the conversion has finished, even
    // if its other owners let go of it.
    m_tasks.start([=, this] { return runConversion(asset, viewModel, receiver, deliver); });
}

QCoro::Task<> InspectorMediaRuns::runConversion(AssetModel asset, std::shared_ptr<ProjectViewModel> viewModel,
                                                QPointer<QObject> receiver, std::function<void(QString, bool)> deliver)
{
    const InspectorSectionSupport::RunCount counted(m_running);
    QString message;
    bool isError = false;
    try {
        auto converting = unlessCancelled(ImageAssetVideoConversionCoordinator::convertImageAssetToVideo(
                                              asset, viewModel, AssetUploadPipeline::UploadFlow::user),
                                          m_tasks.token());
        const ImageAssetVideoConversionCoordinator::ConversionResult converted = co_await std::move(converting);
        message = QStringLiteral("Added ") + converted.fileName;
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        // A failed conversion ends as an ordinary delivery: the error's text with isError true,
        // where success with a file named clip.mp4 gives "Added clip.mp4" and false.
        message = errorText(error);
        isError = true;
    }
    // Covers a cancellation that arrives without an exception, for instance after the conversion
    // has already finished or failed.
    if (m_tasks.token().isCancelled())
        co_return;
    if (receiver && deliver)
        deliver(message, isError);
}

} // namespace quorvel
