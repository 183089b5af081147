#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quorvel {

// The settings of one video export; an output path alone gives a 1080 × 1920 H.264 export at 30 fps.
struct VideoExportConfig {
    QUrl outputPath;
    std::optional<QString> outputArgument; // replaces the output file as the command's last argument
    int width = 1080;
    int height = 1920;
    int fps = 30;
    QString videoBitrate = QStringLiteral("16000k");
    QString audioBitrate = QStringLiteral("96k");
    QString audioCodec = QStringLiteral("aac");
    int audioChannels = 2;
    int audioSampleRate = 44100;
    QString videoCodec = QStringLiteral("libx264");
    QString preset = QStringLiteral("medium"); // libx264 only
    QString crf = QStringLiteral("23");        // libx264 only
};

// The outcome of one export.
struct ExportResult {
    bool success = false;
    QUrl outputPath;
    double duration = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
    std::uint64_t fileSize = 0;
    std::optional<QString> stderr;
    std::optional<QByteArray> stderrData;
    std::optional<QStringList> framePaths;
    std::optional<QList<double>> frameTimestamps;
};

// Why an export failed. The payload is the case's detail; description() words one line.
class ExportError : public QuorvelError {
public:
    enum class Kind {
        yamlDecodingFailed,
        ffmpegBinaryNotFound,
        unsupportedStep,
        unsupportedFeature,
        invalidColor,
        missingAsset,
        deprecated,
        emptyCommand,
        processLaunchFailed,
    };

    static ExportError yamlDecodingFailed(QString text) { return ExportError(Kind::yamlDecodingFailed, std::move(text)); }
    static ExportError ffmpegBinaryNotFound(const QUrl &hint);
    static ExportError unsupportedStep(QString text) { return ExportError(Kind::unsupportedStep, std::move(text)); }
    static ExportError unsupportedFeature(QString text) { return ExportError(Kind::unsupportedFeature, std::move(text)); }
    static ExportError invalidColor(QString text) { return ExportError(Kind::invalidColor, std::move(text)); }
    static ExportError missingAsset(QString text) { return ExportError(Kind::missingAsset, std::move(text)); }
    static ExportError deprecated(QString text) { return ExportError(Kind::deprecated, std::move(text)); }
    static ExportError emptyCommand() { return ExportError(Kind::emptyCommand, {}); }
    static ExportError processLaunchFailed() { return ExportError(Kind::processLaunchFailed, {}); }

    Kind kind() const { return m_kind; }
    // The text payload (the file path for ffmpegBinaryNotFound); empty for the cases without one.
    const QString &payload() const { return m_payload; }
    const QUrl &url() const { return m_url; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    ExportError(Kind kind, QString payload);

    Kind m_kind;
    QString m_payload;
    QUrl m_url;
    std::string m_what;
};

// The index of the first frame at or after `seconds` on a grid of `fps` frames a second. A time
// at most a thousandth of a frame past a frame is that frame: sums of seconds carry rounding noise
// (1.8 s + 0.2 s is 2.0000000000000027 s) that must not add a frame. Every export counts the
// frames of [start, end) as the difference of the two, so all of them write as many.
double firstFrameAtOrAfter(double seconds, double fps);

// "h264_videotoolbox" when the ffmpeg on this machine lists it among its encoders, whatever its
// exit status and error output, else "libx264" (also when there is no ffmpeg, it cannot start, its
// list is not UTF-8, or it does not answer within 10 s). Runs ffmpeg on a background thread.
QCoro::Task<QString> preferredH264Encoder();
// The decision alone, from the text ffmpeg printed for "-hide_banner -encoders".
QString preferredH264EncoderFromList(const QString &encoderList);

// The filter-graph export is out of service: always throws ExportError::deprecated.
QCoro::Task<ExportResult> exportToVideoWithFilterGraph(const QString &yamlPath, std::optional<VideoExportConfig> config = std::nullopt);

} // namespace quorvel
