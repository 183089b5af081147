/*
 * Finds and decodes the pictures that the video layers and movie stickers of an export frame need.
 * prepareFrameSources sets up the loaders and the tracks that the later calls read. For each frame
 * gatherVideoFrames asks layerReads which segments play, has videoFrameSurface decode them, blends
 * the two sides of a transition and returns the pictures by segment id. sourcesComingUp runs the
 * same layerReads and sourceRead over a list of times, so that a warm-up asks for the key, file
 * and time the real read will use.
 */
#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "Quorvel/editor/rendering/compositor/AVBufferedVideoFrameProvider.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/playback-layers/SegmentPicture.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/StickerMovieTime.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QSet>

#include <cmath>

namespace quorvel::ImageRendererExport {

namespace {

// The pointer leads into the caller's list and holds only while that list lives unchanged.
const AssetModel *findAsset(const QList<AssetModel> &assets, const std::optional<QUuid> &key)
{
    if (!key)
        return nullptr;
    for (const AssetModel &asset : assets) {
        if (asset.assetKey == *key)
            return &asset;
    }
    return nullptr;
}

// The key the run's loader keeps an asset's decoder under: its content hash, else its file, so
// that the frames of an asset without a hash are decoded on from the last one instead of each
// opening the file and decoding from its key frame again.
QString sourceKey(const AssetModel &asset, const QString &path)
{
    // An empty hash counts as a missing one; otherwise all assets with an empty hash would share
    // one key, and with it one decoder.
    const QString hash = asset.workspaceContentMD5.value_or(QString());
    return hash.isEmpty() ? QStringLiteral("file:") + path : hash;
}

// A transition's two sides blended at `size`: each fitted to it, then mixed by the player's 8-bit
// premultiplied steps, so that the export shows the player's picture; the picture engine's blend
// when those steps cannot take the sides.
std::optional<QImage> transitionBlend(const QImage &outgoing, VideoFitMode outgoingMode, const QImage &incoming,
                                      VideoFitMode incomingMode, TimelineTransitionType type, QSize size, double progress)
{
    const QImage from = VideoFilterEngineService::fittedFrame(outgoing, outgoingMode, size);
    const QImage to = VideoFilterEngineService::fittedFrame(incoming, incomingMode, size);
    if (std::optional<QImage> blended = blendTransitionPremultiplied(from, to, type, progress))
        return blended;
    // The fallback gets the unfitted pictures with their fit modes, not `from` and `to`.
    return VideoFilterEngineService::renderTransitionFrame(outgoing, outgoingMode, incoming, incomingMode, type, size.width(),
                                                           size.height(), progress);
}

} // namespace

FrameSources prepareFrameSources(const Draft &draft, bool draftMode, int renderWidth, int renderHeight,
                                 const QString &mediaDirectory)
{
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = mediaDirectory;
    // Draft mode holds decoded frames to twice the render size: a 640x360 render reads at most
    // 1280x720. Otherwise the loader's default limit stays.
    if (draftMode)
        limits.maxFrameSize = QSize(2 * renderWidth, 2 * renderHeight);
    FrameSources sources;
    sources.frameLoader = PreviewFrameLoader::create(limits);
    sources.frameLoader->setCachingEnabled(false);
    // The fallback reader gets the same limit, so a recovered picture is held to the same size as
    // a normally decoded one.
    sources.bufferedProvider = std::make_shared<AVBufferedVideoFrameProvider>(limits.maxFrameSize);
    LoggingService::log(QStringList{QStringLiteral("[ImageRendererExport] Source decode bridge: "
                                                   "legacy_image_generator_with_vt_decoder_malfunction_reader_fallback")},
                        QStringLiteral(" "), QStringLiteral("ImageRendererExportService"));
    // A rate below 1 is taken as 1, so that a frame length worked out from it stays finite and
    // positive.
    const double fps = draft.fps < 1 ? 1.0 : double(draft.fps);
    // The placements and transitions below are looked up in these tracks and not in the draft's,
    // so segment times may differ slightly from the draft's where a gap was closed.
    for (const TrackRowModel &track : draft.timeline.tracks)
        sources.preparedTracks.append(TimelineHelpers::closingSmallGaps(track, fps));
    return sources;
}

bool isVideoSegment(const SegmentModel &segment)
{
    return segment.type == AssetModelType::video;
}

// With a batch its file is used as it is; without one the full-resolution representation comes
// before the asset's own file.
QString videoSourceFile(const AssetModel &asset, const SnapshotBatch *batch)
{
    if (batch)
        return batch->url(asset);
    return asset.fullResolutionRepresentationURL().value_or(asset.fileURL).toLocalFile();
}

// Unlike the picture, the sound without a batch is read from the asset's own file even when a
// full-resolution representation exists.
QString audioSourceFile(const AssetModel &asset, const SnapshotBatch *batch)
{
    return batch ? batch->url(asset) : asset.fileURL.toLocalFile();
}

// A size declared in the metadata wins, and the loader is then not asked at all; the file is
// consulted only when none is declared.
std::optional<QSizeF> intrinsicVideoSize(const AssetModel &asset, PreviewFrameLoader &frameLoader, const SnapshotBatch *batch)
{
    if (const auto declared = declaredPixelSize(asset))
        return declared;
    const QString path = videoSourceFile(asset, batch);
    if (const auto size = frameLoader.displaySize(sourceKey(asset, path), path))
        return QSizeF(*size);
    return std::nullopt;
}

QHash<QUuid, QSizeF> videoSourceSizes(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                      PreviewFrameLoader &frameLoader, const SnapshotBatch *batch)
{
    // Indexed once, so that each segment's asset is found without going through the whole list
    // again.
    QHash<QUuid, AssetModel> byKey;
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, asset);
    QHash<QUuid, QSizeF> sizes;
    for (const TrackRowModel &track : tracks) {
        if (track.type != AssetModelType::video)
            continue;
        for (const SegmentModel &segment : track.segments) {
            if (!segment.assetKey || !byKey.contains(*segment.assetKey))
                continue;
            const auto size = intrinsicVideoSize(byKey.value(*segment.assetKey), frameLoader, batch);
            // Kept by segment and not by asset, so two segments of one asset get an entry each. A
            // segment without an asset or a usable size gets none, and readers must expect that.
            if (size && size->width() > 0 && size->height() > 0)
                sizes.insert(segment.id, *size);
        }
    }
    return sizes;
}

namespace {

// Where a video segment's picture at a timeline time is read: its source's key and file and the
// time in it.
std::optional<SourceWarmUp> sourceRead(const SegmentModel &segment, const QList<AssetModel> &assets, const SnapshotBatch *batch,
                                     double time)
{
    const AssetModel *asset = findAsset(assets, segment.assetKey);
    if (!asset)
        return std::nullopt;
    // A segment placed at 10 with speed 2 and source start 3 has played up to (12 - 10) * 2 + 3 =
    // 7 at time 12.
    const double played = (time - segment.targetStart) * segment.speed + segment.sourceStart;
    double sourceTime = TimelineHelpers::sourceTimeHeldInRange(segment, played);
    // Held a millisecond before the end, since at the end itself there is no frame left to decode:
    // a 5 s asset is read at 4.999 at the latest. A duration of 0 sets no limit.
    if (asset->duration > 0)
        sourceTime = std::min(sourceTime, std::max(asset->duration - 0.001, 0.0));
    sourceTime = std::max(sourceTime, 0.0);
    const QString path = videoSourceFile(*asset, batch);
    return SourceWarmUp{sourceKey(*asset, path), path, sourceTime};
}

// One video layer of a frame: the segment as it plays and the time its picture is read at, and
// for a transition its incoming side and the transition itself.
struct LayerRead {
    // The id the picture is stored under, taken from the placement. In a transition it can differ
    // from segment.id, as `segment` is then the outgoing side whichever side was placed.
    QUuid layer;
    SegmentModel segment;
    // For a transition this is the outgoing side's time; the incoming side is read at the frame's
    // own time.
    double time = 0;
    std::optional<SegmentModel> incoming;
    std::optional<TimelineHelpers::ActiveTimelineTransition> transition;
    // Empty for a plain layer; for a transition, the placed frame rounded to whole pixels.
    QSize blendSize;
};

// Lists what has to be decoded at `time`, in the order of the placements, without decoding
// anything. The asset list serves only for durations here; a segment whose asset is missing is
// still listed and drops out in sourceRead.
QList<LayerRead> layerReads(double time, QSizeF draftSize, QSizeF canvasSize, const QList<AssetModel> &assets,
                            const FrameSources &sources, const QHash<QUuid, double> &timeAdjustments)
{
    const auto transitions = TimelineHelpers::activeTransitions(sources.preparedTracks, {AssetModelType::video}, time);
    QSet<QUuid> partners;
    // Each transition is kept under the id of one of its sides, and the other side is its partner.
    // With the transition under A, from A to B, B goes into the set.
    for (auto it = transitions.constBegin(); it != transitions.constEnd(); ++it)
        partners.insert(it.key() == it->incoming.id ? it->outgoing.id : it->incoming.id);

    // A clip whose transition showed the start of its range plays the rest of its source over its
    // slot, as the player and its sound play it.
    auto played = [&](const SegmentModel &segment) {
        const AssetModel *asset = findAsset(assets, segment.assetKey);
        // A segment without an adjustment is passed 0, and so is the duration of a missing asset.
        return TimelineHelpers::playedAfterLead(segment, timeAdjustments.value(segment.id, 0), asset ? asset->duration : 0);
    };

    QList<LayerRead> reads;
    const auto placements =
        CanvasLayerPlacement::placements(sources.preparedTracks, {}, &isVideoSegment, draftSize, canvasSize, time, 1);
    for (const CanvasLayerPlacement &placement : placements) {
        const SegmentModel &segment = placement.segment;
        // The partner's picture is already part of the blend, so a layer of its own would show it
        // twice.
        if (partners.contains(segment.id))
            continue;
        const auto transition = transitions.constFind(segment.id);
        if (transition == transitions.constEnd()) {
            reads.append(LayerRead{segment.id, played(segment), time, std::nullopt, std::nullopt, {}});
            continue;
        }
        const SegmentModel outgoing = played(transition->outgoing);
        // From the window's start, with the media before its in-point where it has some.
        const SegmentModel incoming = TimelineHelpers::playedUnderTransition(transition->incoming, transition->duration / 2);
        // Holds the outgoing side on its last picture once it has ended: one that starts at 2 and
        // lasts 3 is read at 4.999 when the frame is at 5.2. The outer max keeps the time from
        // falling before the start for a segment shorter than a millisecond.
        const double outgoingTime =
            std::min(std::max(outgoing.targetStart, outgoing.targetStart + std::max(outgoing.duration, 0.0) - 0.001), time);
        reads.append(LayerRead{segment.id, outgoing, outgoingTime, incoming, *transition, placement.handshake.frame.size().toSize()});
    }
    return reads;
}

} // namespace

// Decodes one segment's picture at a timeline time and passes it through segmentPicture. An empty
// result means there is nothing to show, and the callers carry on without it.
QCoro::Task<std::optional<VideoFrameSurface>> videoFrameSurface(SegmentModel segment, QList<AssetModel> assets,
                                                               std::shared_ptr<SnapshotBatch> batch, FrameSources sources,
                                                               double time)
{
    const std::optional<SourceWarmUp> read = sourceRead(segment, assets, batch.get(), time);
    if (!read)
        co_return std::nullopt;
    const QString path = read->path;
    const double sourceTime = read->sourceTime;
    auto extraction = sources.frameLoader->frame(read->key, path, sourceTime, FrameQuality::exact);
    const ExtractionAttempt attempt = co_await extraction;
    QImage picture;
    if (const auto *result = std::get_if<ImageResult>(&attempt)) {
        picture = result->image;
    } else {
        const auto &failure = std::get<ExtractionFailure>(attempt);
        // Only a decoder malfunction is worth the second reader; after any other failure the
        // segment has no picture for this frame.
        if (failure.kind != ExtractionFailureKind::imageGeneratorDecoderMalfunction)
            co_return std::nullopt;
        auto recovery = sources.bufferedProvider->frameAsync(path, sourceTime);
        const std::optional<QImage> recovered = co_await recovery;
        if (!recovered) {
            // A failed recovery is logged but does not stop the export.
            LoggingService::log(QStringList{QStringLiteral("[ImageRendererExport] Failed to recover image-generator decoder "
                                                           "malfunction at %1s for %2: %3")
                                                .arg(formatFixed(sourceTime, 6), path, failure.message)},
                                QStringLiteral(" "), QStringLiteral("ImageRendererExportService"));
            co_return std::nullopt;
        }
        picture = *recovered;
    }
    // The segment's own clock, never negative: with a start of 10, time 12.5 gives 2.5 and time
    // 9.5 gives 0.
    co_return segmentPicture(picture, segment, std::max(time - segment.targetStart, 0.0));
}

// A layer whose picture could not be read has no entry in the result, so whoever draws the frame
// must not count on finding one.
QCoro::Task<QHash<QUuid, VideoFrameSurface>> gatherVideoFrames(double time, int fps, QSizeF draftSize, QSizeF canvasSize,
                                                               QList<AssetModel> assets, std::shared_ptr<SnapshotBatch> batch,
                                                               FrameSources sources, QHash<QUuid, double> timeAdjustments)
{
    Q_UNUSED(fps);
    QHash<QUuid, VideoFrameSurface> frames;
    for (const LayerRead &read : layerReads(time, draftSize, canvasSize, assets, sources, timeAdjustments)) {
        if (!read.incoming) {
            auto surfaceTask = videoFrameSurface(read.segment, assets, batch, sources, read.time);
            if (auto surface = co_await surfaceTask)
                frames.insert(read.layer, *surface);
            continue;
        }
        // Both sides decode at once, each on its source's own queue.
        auto outgoingTask = videoFrameSurface(read.segment, assets, batch, sources, read.time);
        // A QCoro task starts running when it is created, so both must exist before the first
        // co_await. Awaiting each one as it is made would decode them one after the other.
        auto incomingTask = videoFrameSurface(*read.incoming, assets, batch, sources, time);
        const auto outgoingSurface = co_await outgoingTask;
        const auto incomingSurface = co_await incomingTask;
        if (outgoingSurface && incomingSurface) {
            const auto blended = transitionBlend(*outgoingSurface, read.segment.effectiveFitMode(), *incomingSurface,
                                                 read.incoming->effectiveFitMode(), read.transition->type, read.blendSize,
                                                 read.transition->progress);
            // When neither blend works the outgoing picture stands alone, so the layer does not go
            // blank.
            frames.insert(read.layer, blended.value_or(*outgoingSurface));
        } else if (outgoingSurface || incomingSurface) {
            // With one side missing the other is shown unblended for the whole time it is missing.
            frames.insert(read.layer, outgoingSurface ? *outgoingSurface : *incomingSurface);
        }
    }
    // A movie sticker (the movie a headless run makes of an animated GIF among them) is decoded
    // here too: the image cache reads only still pictures.
    const auto stickers = CanvasLayerPlacement::placements(sources.preparedTracks, {}, segmentTypeFilter(AssetModelType::sticker),
                                                           draftSize, canvasSize, time, 1);
    for (const CanvasLayerPlacement &placement : stickers) {
        const AssetModel *asset = findAsset(assets, placement.segment.assetKey);
        const std::optional<QString> movie = asset ? stickerMovieFile(*asset) : std::nullopt;
        if (!movie)
            continue;
        // The time is worked out from the sticker's own segment and the movie's duration; the time
        // adjustments of the video layers play no part.
        const double movieTime = stickerMovieReadTime(placement.segment, asset->duration, time);
        // Kept under its file even when the asset has a content hash. A failed read is passed
        // over: no second reader is tried and the sticker gets no entry.
        auto extraction = sources.frameLoader->frame(QStringLiteral("file:") + *movie, *movie, movieTime, FrameQuality::exact);
        const ExtractionAttempt attempt = co_await extraction;
        if (const auto *result = std::get_if<ImageResult>(&attempt))
            frames.insert(placement.segment.id, result->image);
    }
    co_return frames;
}

// `times` has to run forward from the frames being read now. A source is listed once, with the
// read at the first time it turns up: with A in use at index 0 and again at 3, and B first seen at
// index 2, only B is returned, at its time for index 2.
QList<SourceWarmUp> sourcesComingUp(const QList<double> &times, QSizeF draftSize, QSizeF canvasSize, const QList<AssetModel> &assets,
                                    const SnapshotBatch *batch, const FrameSources &sources,
                                    const QHash<QUuid, double> &timeAdjustments)
{
    QSet<QString> inUse;
    QList<SourceWarmUp> coming;
    for (qsizetype index = 0; index < times.size(); ++index) {
        const double time = times.at(index);
        for (const LayerRead &layer : layerReads(time, draftSize, canvasSize, assets, sources, timeAdjustments)) {
            // The same pairing as in gatherVideoFrames: the first side at its held time, the
            // incoming one at the frame's time. A plain layer has no incoming side, and its null
            // entry is skipped below.
            const std::pair<const SegmentModel *, double> sides[] = {{&layer.segment, layer.time},
                                                                    {layer.incoming ? &*layer.incoming : nullptr, time}};
            for (const auto &[segment, readTime] : sides) {
                if (!segment)
                    continue;
                const std::optional<SourceWarmUp> read = sourceRead(*segment, assets, batch, readTime);
                if (!read || inUse.contains(read->key))
                    continue;
                // Noted for the first two times as well, so that a source busy now is not offered
                // again when it turns up later in the list.
                inUse.insert(read->key);
                // The first two times are the frames being read now: their sources are busy.
                if (index >= 2)
                    coming.append(*read);
            }
        }
    }
    return coming;
}

// The picture is thrown away: what counts is the decoder the loader keeps under source.key, which
// then stands near the time the export will ask for. A failure is ignored here, since the real
// read meets it again and deals with it. Holding the loader by shared pointer keeps it alive until
// the read is done.
QCoro::Task<void> warmUpSource(std::shared_ptr<PreviewFrameLoader> frameLoader, SourceWarmUp source)
{
    auto extraction = frameLoader->frame(source.key, source.path, source.sourceTime, FrameQuality::exact);
    co_await extraction;
}

} // namespace quorvel::ImageRendererExport
