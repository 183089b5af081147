#pragma once

#include "Quorvel/editor/rendering/frame-export/TimeSlice.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/Draft.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;

namespace ImageRendererExport {

// The draft cut into `workerCount` slices rendered side by side as tasks of this process, each
// into its own chunk without audio, and one audio-only run of the whole draft beside them; the
// chunks and the audio are then joined into `outputURL` (copied audio unless the process runs
// with "--no-avfoundation-audio"). The working folder "parallel_export_<UUID>" goes on every way
// out. A failed run is a result with success false and its message; a missing ffmpeg, file
// system errors and cancellation are thrown.
QCoro::Task<ImageRendererExportResult> exportParallelInProcess(Draft draft, QUrl outputURL, ImageRendererExportConfig config,
                                                               int workerCount, std::optional<QUrl> ffmpegURL,
                                                               std::shared_ptr<AssetSnapshotManager> snapshotManager,
                                                               CancellationToken token = CancellationToken());

// The runner's arguments for one video worker: its chunk, the YAML, "--no-audio", the slice as
// START-END, the codec, the bit rate (the draft one in draft mode, then "--draft") and the
// working folder when there is one.
QStringList videoWorkerArguments(const QString &chunkPath, const QString &yamlConfigPath, const TimeSlice &slice,
                                 const ImageRendererExportConfig &config, const std::optional<QString> &workingDirectory);
// The audio worker's: "audio.m4a", the YAML, "--only-audio", the working folder when there is
// one and "--no-avfoundation-audio" when asked.
QStringList audioWorkerArguments(const QString &audioPath, const QString &yamlConfigPath,
                                 const std::optional<QString> &workingDirectory, bool noAVFoundationAudio);

struct WorkerProcessExport {
    Draft draft; // only its duration is read
    QUrl outputURL;
    ImageRendererExportConfig config{QUrl()};
    int workerCount = 4;
    QString executablePath; // the runner, started once per worker
    QString yamlConfigPath;
    std::optional<QString> workingDirectory;
};

// The same export with worker processes of the runner: one per slice and one for the audio,
// all started at once and awaited in slice order, their chunks then merged. When a worker cannot
// be started, or a video worker fails, the workers still running are ended with their process
// trees, so none outlives the failed run. The run folder goes once the chunks are joined and
// stays, with what the workers wrote, when the run fails.
QCoro::Task<ImageRendererExportResult> exportWithWorkerProcesses(WorkerProcessExport request);

} // namespace ImageRendererExport

} // namespace quorvel
