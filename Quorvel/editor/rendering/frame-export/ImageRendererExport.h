#pragma once

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/workspace/Draft.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>

#include <exception>
#include <functional>
#include <string>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class SnapshotBatch;

namespace ImageRendererExport {

// A run refused before it drew anything: domain "ImageRendererExport", code 1, and a one-line text.
class ImageRendererExportError : public QuorvelError {
public:
    explicit ImageRendererExportError(QString description) : m_description(std::move(description)), m_what(m_description.toStdString()) {}
    static inline const QString domain = QStringLiteral("ImageRendererExport");
    int code() const { return 1; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// The audio part of a video run's encode command.
struct ExportAudio {
    QString filterGraph;
    bool hasAudio = false;
    QList<FFmpegInput> inputs; // FFmpeg inputs 1, 2, … (input 0 is the frame sequence)
};
// A run of one slice of the timeline hears only that slice, from `heard` start to end in seconds,
// starting with its first frame.
ExportAudio prepareExportAudio(const Draft &draft, const QList<AssetModel> &assets, const SnapshotBatch *batch, bool noAudio,
                               std::optional<std::pair<double, double>> heard = std::nullopt);

// Only the draft's sound, into `outputURL`: the offline bounce, or an ffmpeg mix when the process
// runs with "--no-avfoundation-audio". The whole timeline, whatever slice the config names.
QCoro::Task<ImageRendererExportResult> exportAudioOnly(Draft draft, QUrl outputURL, ImageRendererExportConfig config,
                                                       QString ffmpegPath, std::shared_ptr<AssetSnapshotManager> snapshotManager,
                                                       CancellationToken token = CancellationToken());

// How a composed frame becomes pixels; a null image fails the run at that frame.
using FrameRenderer = std::function<QImage(const ExportPlaybackView &view)>;

struct SingleRunOptions {
    std::optional<ImageRendererExportConfig> config; // none: the defaults for the output URL
    std::optional<QUrl> ffmpegURL;                    // none: found through FFmpegService
    std::shared_ptr<AssetSnapshotManager> snapshotManager;
    CancellationToken token;  // looked at every 30 frames
    FrameRenderer renderFrame; // empty: ExportPlaybackView::render
};

// One frame-rendered export of a draft (or a slice of it): every frame composed and painted, and
// streamed raw to one ffmpeg that encodes it with the export's audio into `outputURL`; PNG-only
// mode writes "frame_%05d.png" into a frames folder of the private temporary root and copies them out. An audio-only config goes
// straight to exportAudioOnly. The frames folder is removed on every way out. A run that ran but
// failed comes back with success false and its message; invalid input, a missing ffmpeg, file
// system and launch errors and cancellation (CancelledError) are thrown.
QCoro::Task<ImageRendererExportResult> exportToVideoViaImageRenderer(Draft draft, QUrl outputURL, SingleRunOptions options = {});

} // namespace ImageRendererExport

} // namespace quorvel
