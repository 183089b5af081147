#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "shared/workspace/Draft.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace quorvel {

// The settings of a frame-rendered export.
struct ImageRendererExportConfig {
    int width = 1080;
    int height = 1920;
    int fps = 30;
    QString videoCodec = QStringLiteral("libx264");
    QString videoBitrate = QStringLiteral("16000k");
    QString audioCodec = QStringLiteral("aac");
    QString audioBitrate = QStringLiteral("192k");
    int audioChannels = 2;
    int audioSampleRate = 48000;
    QUrl outputPath;
    bool noAudio = false;
    bool onlyAudio = false;
    std::optional<std::pair<double, double>> timeSlice;
    bool draftMode = false;
    double draftScale = 0.4;
    double draftRendererScale = 1.0;
    QString draftBitrate = QStringLiteral("2000k");
    bool pngOnly = false;
    std::optional<QString> pngOutputDirectory;

    explicit ImageRendererExportConfig(QUrl output) : outputPath(std::move(output)) {}
};

struct ImageRendererExportResult {
    bool success = false;
    QUrl outputPath;
    double duration = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
    qint64 frameCount = 0;
    qint64 fileSize = 0;
    std::optional<QString> errorMessage;
    // PNG-only runs: the written frame files in frame order and each frame's time in seconds.
    std::optional<QStringList> framePaths;
    std::optional<QList<double>> frameTimestamps;
};

// The frame-rendered export the runner's video modes hand their work to: it draws every frame of
// a draft and encodes it, in this process or with worker processes of the same runner.
class ImageRendererExportService {
public:
    virtual ~ImageRendererExportService() = default;

    struct SingleExport {
        QByteArray yamlData;
        QUrl outputURL;
        std::optional<VideoExportConfig> config;
        bool noAudio = false;
        bool onlyAudio = false;
        std::optional<std::pair<double, double>> timeSlice;
        bool draft = false;
        std::optional<QString> workingDirectory;
    };
    virtual QCoro::Task<ExportResult> exportToVideoViaImageRenderer(SingleExport request) = 0;

    struct ParallelExport {
        Draft draft;
        QUrl outputURL;
        ImageRendererExportConfig config;
        int workerCount = 4;
        QString executablePath;
        QString yamlPath;
        std::optional<QString> workingDirectory;
    };
    virtual QCoro::Task<ImageRendererExportResult> exportInParallel(ParallelExport request) = 0;

    // How the FFmpeg export draws its titles: as these frames draw them.
    virtual VideoCompositionEngine::TitlePainter titlePainter() const = 0;

    virtual QCoro::Task<bool> mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                          ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio) = 0;
};

// "START-END" seconds: two numbers around "-" (empty pieces dropped), start ≥ 0 and below end.
std::optional<std::pair<double, double>> parseTimeSlice(const QString &text);

} // namespace quorvel
