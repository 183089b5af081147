#pragma once

#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "shared/workspace/Draft.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class AVBufferedVideoFrameProvider;
class PreviewFrameLoader;
class SnapshotBatch;

namespace ImageRendererExport {

// The decoders of one run and the tracks it works from.
struct FrameSources {
    std::shared_ptr<PreviewFrameLoader> frameLoader; // frame cache off
    std::shared_ptr<AVBufferedVideoFrameProvider> bufferedProvider;
    QList<TrackRowModel> preparedTracks; // the draft's tracks with small gaps closed
};

// Draft mode caps both decoders at twice the render size. `mediaDirectory` is where the loader
// may keep imported media (the run's own folder).
FrameSources prepareFrameSources(const Draft &draft, bool draftMode, int renderWidth, int renderHeight,
                                 const QString &mediaDirectory);

bool isVideoSegment(const SegmentModel &segment);

// The file a video segment's pictures are read from: the batch's snapshot, else the
// full-resolution representation, else the asset's file.
QString videoSourceFile(const AssetModel &asset, const SnapshotBatch *batch);
// The file its sound is read from: the batch's snapshot, else the asset's file.
QString audioSourceFile(const AssetModel &asset, const SnapshotBatch *batch);

// The declared size of the asset, else the display size of its first video track.
std::optional<QSizeF> intrinsicVideoSize(const AssetModel &asset, PreviewFrameLoader &frameLoader, const SnapshotBatch *batch);

// The natural size of every video segment of video tracks whose size is known and positive.
QHash<QUuid, QSizeF> videoSourceSizes(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                      PreviewFrameLoader &frameLoader, const SnapshotBatch *batch);

// The picture of a video segment at a timeline time: through the frame loader, or, when its image
// generator reports a decoder malfunction, through the buffered reader; then cropped, filtered
// and mirrored as the segment asks. None for a missing asset or a failed extraction.
QCoro::Task<std::optional<VideoFrameSurface>> videoFrameSurface(SegmentModel segment, QList<AssetModel> assets,
                                                               std::shared_ptr<SnapshotBatch> batch, FrameSources sources,
                                                               double time);

// The picture of every video segment visible at `time`, a transition's blend under the id of the
// side that owns the playhead, and of every movie sticker there (undecorated: the sticker layer
// crops and mirrors it).
QCoro::Task<QHash<QUuid, VideoFrameSurface>> gatherVideoFrames(double time, int fps, QSizeF draftSize, QSizeF canvasSize,
                                                               QList<AssetModel> assets, std::shared_ptr<SnapshotBatch> batch,
                                                               FrameSources sources, QHash<QUuid, double> timeAdjustments);

// Where a picture is read: its source's key and file and the time in it (for a warm-up, the
// first picture a frame coming up reads of a source).
struct SourceWarmUp {
    QString key;
    QString path;
    double sourceTime = 0;
};

// The sources the frames at `times` read (in order) that the first two of them do not: each
// with the first picture read of it. Opening a clip and decoding its first picture (from its key
// frame) takes as long as several frames; asked for ahead, it is ready when its frame comes, and
// the frames in between keep both cores busy.
QList<SourceWarmUp> sourcesComingUp(const QList<double> &times, QSizeF draftSize, QSizeF canvasSize, const QList<AssetModel> &assets,
                                    const SnapshotBatch *batch, const FrameSources &sources,
                                    const QHash<QUuid, double> &timeAdjustments);

// Opens `source` and decodes its picture on its own queue of the loader, for the frame that reads
// it next.
QCoro::Task<void> warmUpSource(std::shared_ptr<PreviewFrameLoader> frameLoader, SourceWarmUp source);

} // namespace ImageRendererExport

} // namespace quorvel
