#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <variant>

namespace quorvel {

class ImageRendererExportService;

// The runner's options, one record per run.
struct ExportRunnerOptions {
    QString outputPath;
    std::optional<QString> yamlConfigPath;
    bool printYAML = false;
    bool validateSemantic = false;
    std::optional<QString> saveFFmpegCommandPath;
    QString codec = QStringLiteral("libx264");
    std::optional<QString> bitrate;
    bool draft = false;
    bool useImageRenderer = true;
    bool noAudio = false;
    bool onlyAudio = false;
    std::optional<QString> timeSlice;
    std::optional<qint64> parallelWorkers;
    std::optional<QStringList> mergeFiles;
    std::optional<QString> workingDirectory;
};

// Exit statuses of export_to_video_impl.
namespace ExportExitStatus {
inline constexpr int success = 0;
inline constexpr int failure = 1;           // usage, bad arguments, a mode that reported failure
inline constexpr int yamlDecodingFailed = 2;
inline constexpr int ffmpegNotFound = 3;
inline constexpr int unsupportedStep = 4;
inline constexpr int unsupportedFeature = 5;
inline constexpr int invalidColor = 6;
inline constexpr int otherError = 7;
inline constexpr int assetPipelineError = 8;
inline constexpr int missingAsset = 9;
} // namespace ExportExitStatus

// The usage text, one log line per entry.
QStringList exportRunnerUsageLines();

// The options, or the status that ends the run (usage, unknown argument, bad worker count,
// missing --yaml-config). Switches exportVerboseLogging off for the machine-readable modes.
std::variant<ExportRunnerOptions, int> parseExportRunnerArguments(const QStringList &arguments);

// The status of an error, with its log lines.
int exportExitStatus(std::exception_ptr error);

// The draft-to-video command line: reads the YAML file, collapses its asset pipeline, then prints,
// validates, saves the FFmpeg command, exports through the filter graph ("--use-ffmpeg"), or
// merges or exports through `frames`. Never throws; every
// error ends as a status. Messages go to the application log only; a failed export's FFmpeg
// output is the one thing written to standard error.
QCoro::Task<int> export_to_video_impl(QStringList arguments, ImageRendererExportService &frames);

// ---- Preparation shared by the modes ------------------------------------------------------
// The folder "--working-dir" names, absolute and with its links resolved, so that a relative asset
// path joined to it names the file the system opens there ("link/.." is the link target's parent).
QString runnerWorkingFolder(const QString &path);
QString resolveRunnerVideoCodec(const QString &codec, const QString &autoDetected);
VideoExportConfig makeRunnerExportConfig(const QUrl &outputURL, const QString &videoCodec, const std::optional<QString> &bitrate);

// ---- Modes ---------------------------------------------------------------------------------
int runPrintYAMLMode(const QByteArray &yamlData);
QCoro::Task<int> runValidateSemanticMode(QByteArray yamlData, ExportRunnerOptions options);
QCoro::Task<int> runSaveFFmpegCommandMode(QByteArray yamlData, ExportRunnerOptions options, const ImageRendererExportService &frames);
QCoro::Task<int> runMergeMode(ExportRunnerOptions options, ImageRendererExportService &frames);
QCoro::Task<int> runSingleExport(QByteArray yamlData, ExportRunnerOptions options, ImageRendererExportService &frames);
QCoro::Task<int> runParallelExport(QByteArray yamlData, ExportRunnerOptions options, QString executablePath,
                                   ImageRendererExportService &frames);
int reportExportResult(const ExportResult &result);

} // namespace quorvel
