#pragma once

#include "Quorvel/editor/document/draft-document/CaptionEffectPresetCompiler.h"
#include "Quorvel/editor/document/draft-document/CaptionStep.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/timeline-model/CaptionModels.h"
#include "shared/workspace/TextStyle.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quorvel {

// The caption to draw.
struct CaptionSegment {
    QString text;
    double transformX = 0;
    double transformY = 0;
    double alpha = 1;
    TextStyle style;
    std::optional<QString> anchoredToSegmentID;
    std::optional<QList<CaptionWordModel>> words;
    std::optional<QList<CaptionRenderGroupModelDecodable>> renderGroups;
    std::optional<QList<CaptionEffectPreset>> presets;
};

// Draws one caption into a transparent overlay video of the caption's own size: its words appear
// group by group in step with their timings, the spoken word restyled by its effect presets.
// Frames are drawn with QPainter at twice the content size and written to disk as they are
// drawn, in a private folder below the config's temporary folder, then encoded by ffmpeg.
class CaptionVideoRenderer {
public:
    struct Config {
        double fps = 30;
        int width = 1080;
        int height = 1920;
        QString tempDirectory; // exists; the caller's
    };

    static constexpr double drawingScale = 2;

    // Without a compiler no effect preset restyles a word.
    explicit CaptionVideoRenderer(Config config, const CaptionEffectPresetCompiler *compiler = nullptr);

    const Config &config() const { return m_config; }

    // Throws ExportError::unsupportedFeature (a duration × fps that is not finite or beyond a 64-bit count, a frame that
    // cannot be drawn, the encoder's failures), processLaunchFailed when ffmpeg fails, or
    // ExportError::ffmpegBinaryNotFound. Throws CancelledError once `cancellation` is cancelled or
    // the application object is being destroyed: the drawing stops at its next frame, and the
    // application's teardown waits for the frame in hand.
    QCoro::Task<void> render(CaptionSegment segment, std::optional<QList<CaptionEffectPreset>> effects,
                             std::optional<QList<CaptionWordModel>> words, QUrl outputURL, double duration,
                             CancellationToken cancellation = {}) const;

    // max(1, ⌈duration × fps⌉); none when not finite or beyond a 64-bit count.
    static std::optional<qint64> frameCount(double duration, double fps);

private:
    Config m_config;
    const CaptionEffectPresetCompiler *m_compiler;
};

// Writes the frames as "frame_%05d.png" into a private folder below `frameDirectory`, runs ffmpeg
// (`ffmpegURL`, else the one FFmpegService finds) to a ProRes 4444 video with alpha scaled to the
// rectangle's size, and removes the frames once ffmpeg has run, whatever its status; the frames
// written before a frame that fails, or before an ffmpeg that cannot start, stay.
// Throws ExportError: unsupportedFeature (no frames, bounds below one pixel or not finite, a frame
// that cannot be turned into PNG), ffmpegBinaryNotFound, processLaunchFailed (ffmpeg failed; its
// standard error is logged under "CaptionOverlay"); FileSystemError where a frame file (or its
// folder) cannot be written; an ffmpeg that cannot start throws its own error.
QCoro::Task<void> encodeOverlayVideo(QList<QImage> frames, QUrl outputURL, QString frameDirectory, std::optional<QUrl> ffmpegURL,
                                     double fps, QRectF contentRect);

} // namespace quorvel
