// The runner's modes: print, validate and save the FFmpeg command of a draft; merge chunks; and
// export through the frame-rendered export, in this process or with worker processes.

#include "Quorvel/editor/services/export/ExportRunner.h"

#include "Quorvel/editor/document/draft-document/CaptionStep.h"
#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/document/draft-document/SemanticValidation.h"
#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/services/export/DraftMedia.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/ExportSupportHelpers.h"
#include "Quorvel/editor/services/export/FilterGraphExport.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/YamlDecoding.h"
#include "platform/foundation/YamlNode.h"
#include "shared/process/FFmpegService.h"
#include "shared/timeline-model/DraftAssetPath.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace quorvel {

namespace {

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    std::optional<QString> text = Text::strictUtf8(bytes);
    if (!text)
        ExportLog::info(QStringLiteral("[Export] Could not decode YAML data as UTF-8"));
    return text;
}

// A path from the command line, absolute: an absolute one as written, since shortening "link/.." as
// text would name another place than the one the system opens.
QString absolutePath(const QString &path)
{
    return resolveDraftAssetPath(path, std::nullopt);
}

} // namespace

QString runnerWorkingFolder(const QString &path)
{
    const QString absolute = absolutePath(path);
    const QString resolved = QFileInfo(absolute).canonicalFilePath();
    return resolved.isEmpty() ? absolute : resolved;
}

namespace {

QUrl standardizedOutputURL(const QString &path)
{
    return QUrl::fromLocalFile(absolutePath(path));
}

QCoro::Task<VideoExportConfig> runnerConfig(const ExportRunnerOptions &options)
{
    QString detected;
    if (options.codec == QLatin1String("auto")) {
        detected = co_await preferredH264Encoder();
        ExportLog::info(QStringLiteral("Auto-detected video codec: ") + detected);
    }
    co_return makeRunnerExportConfig(standardizedOutputURL(options.outputPath), resolveRunnerVideoCodec(options.codec, detected),
                                     options.bitrate);
}

// Whether the time slice, when one is given, reads as START-END; says why not. Checked by the
// single and the parallel export after their configuration is made.
bool timeSliceReads(const ExportRunnerOptions &options)
{
    if (!options.timeSlice || parseTimeSlice(*options.timeSlice))
        return true;
    ExportLog::info(QStringLiteral("[Export] Invalid time slice format: '%1'. Expected 'START-END' (e.g., '0.0-5.0')").arg(*options.timeSlice));
    return false;
}

// The folder relative asset paths are read from: "--working-dir" made absolute, else none (the
// current folder).
std::optional<QString> assetFolder(const ExportRunnerOptions &options)
{
    if (!options.workingDirectory)
        return std::nullopt;
    return runnerWorkingFolder(*options.workingDirectory);
}

ImageRendererExportConfig frameConfig(const QUrl &outputURL, const VideoExportConfig &config)
{
    ImageRendererExportConfig frames(outputURL);
    frames.videoCodec = config.videoCodec;
    frames.videoBitrate = config.videoBitrate;
    return frames;
}

// A size or rate of the draft, at least 1 and within what an int holds; how large a picture or
// rate may be is ffmpeg's to say.
int settingValue(const std::optional<qint64> &value, int fallback)
{
    return int(std::clamp<qint64>(value.value_or(fallback), 1, std::numeric_limits<int>::max()));
}

// The draft's size and rate over the configuration's defaults.
VideoExportConfig atDraftSettings(const DraftDocument &document, VideoExportConfig config)
{
    config.width = settingValue(document.settings.width, config.width);
    config.height = settingValue(document.settings.height, config.height);
    config.fps = settingValue(document.settings.fps, config.fps);
    return config;
}

// A draft's media steps at the files their paths name and its segments, once per export; a
// missing file or a range past its file's end is refused here.
struct DraftGraphInput {
    DraftMedia media;
    YAMLImportLogic::ImportedSteps steps;
};

// The filter-graph engine of a draft at the configuration's size and rate, its titles drawn as
// `frames` draws them.
VideoCompositionEngine draftEngine(const DraftGraphInput &input, const DraftDocument &document, const VideoExportConfig &config,
                                   const ImageRendererExportService &frames)
{
    const QList<AssetModel> assets = input.media.assets;
    VideoCompositionEngine engine(input.steps.segments, assets, config.width, config.height, config.fps, document.settings.duration,
                                  input.steps.trackZIndices.hash(), input.steps.trackVolumes.hash(),
                                  [assets](const std::optional<QUuid> &key) { return resolveAssetPath(key, assets); });
    engine.setTitlePainter(frames.titlePainter());
    return engine;
}

ExportError withPayload(const ExportError &error, const QString &text)
{
    switch (error.kind()) {
    case ExportError::Kind::unsupportedFeature:
        return ExportError::unsupportedFeature(text);
    case ExportError::Kind::missingAsset:
        return ExportError::missingAsset(text);
    case ExportError::Kind::unsupportedStep:
        return ExportError::unsupportedStep(text);
    default:
        return error;
    }
}

// Runs `work` with the graph's refusals naming the step the user wrote ("steps[2] (add_video)")
// instead of the segment's made-up id.
template <class Work>
auto namingSteps(const DraftGraphInput &input, Work work)
{
    try {
        return work();
    } catch (const ExportError &error) {
        const QList<SegmentModel> &segments = input.steps.segments;
        const QList<DraftStepType> &steps = input.media.document.steps;
        QString text = error.payload();
        for (qsizetype i = 0; i < segments.size() && i < steps.size(); ++i) {
            const QString id = QRegularExpression::escape(uuidText(segments.at(i).id));
            text.replace(QRegularExpression(QStringLiteral("(?:[Ss]egment (?:id=)?)?") + id),
                         QStringLiteral("steps[%1] (%2)").arg(i).arg(draftStepKey(steps.at(i))));
        }
        if (text == error.payload())
            throw;
        throw withPayload(error, text);
    }
}

// A clip whose file holds sound and no picture (an .mp4 of a recording) plays as sound over
// what lies below it, as the frame-rendered export plays it: the graph asks a clip for pictures.
void playSoundOnlyClipsAsSound(DraftGraphInput &input)
{
    QHash<QString, bool> soundOnly;
    for (SegmentModel &segment : input.steps.segments) {
        if (segment.type != AssetModelType::video)
            continue;
        const auto path = resolveAssetPath(segment.assetKey, input.media.assets);
        if (!path)
            continue;
        if (!soundOnly.contains(*path))
            soundOnly.insert(*path, !ExportMediaProbe::displayedVideoSize(*path) && ExportMediaProbe::hasAudioTrack(*path));
        if (soundOnly.value(*path))
            segment.type = AssetModelType::audio;
    }
}

// The draft's clip and sound files, each once, read side by side before the checks below ask
// about them one by one.
void probeMediaAhead(const DraftGraphInput &input)
{
    QStringList files;
    QSet<QString> seen;
    for (const SegmentModel &segment : input.steps.segments) {
        if (segment.type != AssetModelType::video && segment.type != AssetModelType::audio)
            continue;
        const auto path = resolveAssetPath(segment.assetKey, input.media.assets);
        if (path && !seen.contains(*path)) {
            seen.insert(*path);
            files << *path;
        }
    }
    ExportMediaProbe::probeAhead(files);
}

DraftGraphInput draftGraphInput(const DraftDocument &document, const ExportRunnerOptions &options, int fps)
{
    DraftGraphInput input{DraftMedia::resolve(document, assetFolder(options)), {}};
    input.media.refuseMissing();
    input.steps = input.media.segments();
    probeMediaAhead(input);
    playSoundOnlyClipsAsSound(input);
    refuseRangesPastMediaEnd(input.media, input.steps.segments, fps);
    refuseUnknownTransitions(input.media, input.steps.segments);
    // Times no export can draw (a negative start, a length or speed of 0 or less) are refused in
    // every mode alike.
    namingSteps(input, [&] {
        for (const SegmentModel &segment : input.steps.segments)
            requireExportableTiming(segment);
    });
    return input;
}

// The whole draft through the filter graph, at the draft's own size and rate, over its media as
// they were resolved and checked for this run.
ExportResult exportWithFilterGraph(const DraftDocument &document, const DraftGraphInput &input, VideoExportConfig config,
                                   const ImageRendererExportService &frames)
{
    config = atDraftSettings(document, config);
    return namingSteps(input, [&] {
        VideoCompositionEngine engine = draftEngine(input, document, config, frames);
        return exportDraftWithFilterGraph(engine, config);
    });
}

} // namespace

std::optional<std::pair<double, double>> parseTimeSlice(const QString &text)
{
    // Empty pieces are dropped, so dashes at the ends or side by side leave nothing behind ("0-5-"
    // and "-0-5" are 0 to 5).
    const QStringList pieces = text.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    // Each piece is wholly a number: toDouble would step over spaces around it.
    for (const QString &piece : pieces) {
        if (piece.trimmed() != piece)
            return std::nullopt;
    }
    bool startOk = false, endOk = false;
    const double start = pieces.at(0).toDouble(&startOk);
    const double end = pieces.at(1).toDouble(&endOk);
    if (!startOk || !endOk || !(start >= 0) || !(start < end))
        return std::nullopt;
    return std::pair(start, end);
}

QString resolveRunnerVideoCodec(const QString &codec, const QString &autoDetected)
{
    if (codec == QLatin1String("auto"))
        return autoDetected;
    if (codec == QLatin1String("h264_videotoolbox") || codec == QLatin1String("videotoolbox"))
        return QStringLiteral("h264_videotoolbox");
    return QStringLiteral("libx264");
}

VideoExportConfig makeRunnerExportConfig(const QUrl &outputURL, const QString &videoCodec, const std::optional<QString> &bitrate)
{
    VideoExportConfig config;
    config.outputPath = outputURL;
    config.outputArgument = outputURL.toLocalFile();
    config.width = 1080;
    config.height = 1920;
    config.fps = 30;
    config.videoBitrate = bitrate.value_or(QStringLiteral("16000k"));
    config.audioBitrate = QStringLiteral("96k");
    config.audioCodec = QStringLiteral("aac");
    config.audioChannels = 2;
    config.audioSampleRate = 44100;
    config.videoCodec = videoCodec;
    config.preset = QStringLiteral("medium");
    config.crf = QStringLiteral("23");
    return config;
}

int runPrintYAMLMode(const QByteArray &yamlData)
{
    if (!utf8Text(yamlData))
        return ExportExitStatus::failure;
    QVariantMap map;
    try {
        const yaml::YamlNodePtr document = yaml::composeYaml(yamlData);
        if (!document || document->resolved().kind != yaml::YamlNodeKind::mapping)
            throw yaml::YamlError(yaml::YamlError::Kind::composer, QStringLiteral("the document is not a mapping"));
        for (const auto &[key, value] : document->resolved().pairs) {
            const yaml::YamlValue decoded(value.get(), {});
            map.insert(key->resolved().value, unwrapExportValue(ExportAnyDecodable::decodeYaml(decoded).value));
        }
    } catch (const std::exception &error) {
        ExportLog::info(QStringLiteral("[Export] Error parsing YAML: ") + QString::fromUtf8(error.what()));
        return ExportExitStatus::failure;
    }
    ExportLog::info(renderExportValue(map, 0));
    return ExportExitStatus::success;
}

QCoro::Task<int> runValidateSemanticMode(QByteArray yamlData, ExportRunnerOptions options)
{
    const auto text = utf8Text(yamlData);
    if (!text)
        co_return ExportExitStatus::failure;
    const DraftDocument document = DraftDocument::decode(yamlData);
    const DraftMedia media = DraftMedia::resolve(document, assetFolder(options));
    const auto steps = media.segments();
    SemanticValidationResult result = validateDraftSemantics(document, steps.segments, steps.trackZIndices, *text, media.assets);
    // A range past its media's end is what every export refuses.
    const int fps = settingValue(document.settings.fps, 30);
    for (const auto &[step, line] : rangesPastMediaEnd(media, steps.segments, fps))
        result.warnings.append({SemanticValidationWarning::Severity::error, line, step});
    const QByteArray report = SemanticValidationReport(result).json();
    // Decoded into a QString at once: the decoder's lazy result refers to the decoder.
    if (const QString reportText = QString::fromUtf8(report); !reportText.isEmpty())
        ExportLog::info(reportText);
    co_return result.isValid() ? ExportExitStatus::success : ExportExitStatus::failure;
}

QCoro::Task<int> runSaveFFmpegCommandMode(QByteArray yamlData, ExportRunnerOptions options, const ImageRendererExportService &frames)
{
    if (!utf8Text(yamlData))
        co_return ExportExitStatus::failure;
    const DraftDocument document = DraftDocument::decode(yamlData);
    // The saved command renders at the runner's own 1080 x 1920 at 30 fps, whatever the draft declares.
    const VideoExportConfig config = co_await runnerConfig(options);
    // The saved command reads the graph script and the titles it names, so they stay in a new
    // private folder beside the command file (never one that already exists).
    const QFileInfo commandFile(absolutePath(*options.saveFFmpegCommandPath));
    QTemporaryDir folder(commandFile.dir().filePath(commandFile.fileName() + QStringLiteral("-text-XXXXXX")));
    // A folder the system cannot make is a file error of this run, not a feature the export lacks.
    if (!folder.isValid())
        throw std::runtime_error((QStringLiteral("Cannot create a working folder: ") + folder.errorString()).toStdString());
    const DraftGraphInput input = draftGraphInput(document, options, config.fps);
    if (const auto transition = transitionOnlyFramesDraw(input.media, input.steps.segments))
        throw ExportError::unsupportedFeature(*transition + QStringLiteral(", which only the frame-rendered export draws: no FFmpeg command draws it"));
    const FilterGraphRuns runs = namingSteps(input, [&] {
        VideoCompositionEngine engine = draftEngine(input, document, config, frames);
        return prepareFilterGraphRuns(engine, config, folder.path());
    });
    // One line per run, joined as the arguments stand: the file is a record of the commands, not a
    // shell script.
    QString lines;
    for (const QStringList &run : runs)
        lines += QStringLiteral("ffmpeg ") + run.join(u' ') + u'\n';
    AtomicFile::write(commandFile.filePath(), lines.toUtf8());
    folder.setAutoRemove(false);
    ExportLog::info(QStringLiteral("FFmpeg command saved to: ") + *options.saveFFmpegCommandPath);
    co_return ExportExitStatus::success;
}

QCoro::Task<int> runMergeMode(ExportRunnerOptions options, ImageRendererExportService &frames)
{
    const QUrl outputURL = standardizedOutputURL(options.outputPath);
    const VideoExportConfig config = co_await runnerConfig(options);
    ExportLog::info(QStringLiteral("Merging %1 files...").arg(options.mergeFiles->size()));
    QList<QUrl> chunks;
    std::optional<QUrl> audio;
    static const QSet<QString> audioExtensions = {QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("mp3"), QStringLiteral("wav")};
    for (const QString &file : *options.mergeFiles) {
        const QUrl url = QUrl::fromLocalFile(absolutePath(file));
        if (audioExtensions.contains(QFileInfo(file).suffix().toLower()))
            audio = url;
        else
            chunks.append(url);
    }
    const auto ffmpeg = FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    const bool merged = co_await frames.mergeChunks(chunks, audio, outputURL, frameConfig(outputURL, config), *ffmpeg, false);
    if (merged) {
        ExportLog::info(QStringLiteral("Merge succeeded: ") + outputURL.toLocalFile());
        co_return ExportExitStatus::success;
    }
    ExportLog::error(QStringLiteral("Merge failed for output ") + outputURL.toLocalFile());
    ExportLog::info(QStringLiteral("[Export] Merge failed"));
    co_return ExportExitStatus::failure;
}

QCoro::Task<int> runSingleExport(QByteArray yamlData, ExportRunnerOptions options, ImageRendererExportService &frames)
{
    const QUrl outputURL = standardizedOutputURL(options.outputPath);
    const VideoExportConfig config = co_await runnerConfig(options);
    if (!timeSliceReads(options))
        co_return ExportExitStatus::failure;
    // Refused alike in both modes, before anything is drawn.
    const DraftDocument document = DraftDocument::decode(yamlData);
    const DraftGraphInput input = draftGraphInput(document, options, atDraftSettings(document, config).fps);
    if (!options.useImageRenderer) {
        // A transition the graph does not draw is drawn by the frame-rendered export, never cut.
        if (const auto transition = transitionOnlyFramesDraw(input.media, input.steps.segments)) {
            ExportLog::info(QStringLiteral("[Export] ") + *transition
                            + QStringLiteral(", which the frame-rendered export draws: the draft is exported frame by frame"));
            options.useImageRenderer = true;
        }
    }
    if (options.useImageRenderer) {
        ExportLog::info(QStringLiteral("Using ImageRenderer export path (default)..."));
        ImageRendererExportService::SingleExport request;
        request.yamlData = yamlData;
        request.outputURL = outputURL;
        request.config = config;
        request.noAudio = options.noAudio;
        request.onlyAudio = options.onlyAudio;
        if (options.timeSlice)
            request.timeSlice = parseTimeSlice(*options.timeSlice);
        request.draft = options.draft;
        request.workingDirectory = options.workingDirectory;
        co_return reportExportResult(co_await frames.exportToVideoViaImageRenderer(std::move(request)));
    }
    ExportLog::info(QStringLiteral("Using FFmpeg filter graph export path..."));
    if (options.noAudio || options.onlyAudio || options.timeSlice)
        ExportLog::info(QStringLiteral("[Export] --no-audio, --only-audio, and --time-slice are only supported with ImageRenderer path"));
    co_return reportExportResult(exportWithFilterGraph(document, input, config, frames));
}

QCoro::Task<int> runParallelExport(QByteArray yamlData, ExportRunnerOptions options, QString executablePath,
                                   ImageRendererExportService &frames)
{
    const QUrl outputURL = standardizedOutputURL(options.outputPath);
    const VideoExportConfig config = co_await runnerConfig(options);
    if (!timeSliceReads(options))
        co_return ExportExitStatus::failure;
    if (!executablePath.startsWith(u'/')) {
        ExportLog::info(QStringLiteral("[Export] CLI executable path is not absolute: '%1'. Parallel workers may fail to spawn. "
                                       "Consider using an absolute path or running the built executable directly.")
                            .arg(executablePath));
    }
    if (!utf8Text(yamlData))
        co_return ExportExitStatus::failure;
    const DraftDocument document = DraftDocument::decodeYaml(yaml::YamlValue::root(yaml::composeYaml(yamlData)));
    const int width = settingValue(document.settings.width, 1080);
    const int height = settingValue(document.settings.height, 1920);
    const int fps = settingValue(document.settings.fps, 30);
    // Refused here, before any worker starts, as the single run refuses it.
    const DraftGraphInput input = draftGraphInput(document, options, fps);
    const auto &steps = input.steps;
    double contentEnd = 0;
    for (const SegmentModel &segment : steps.segments) {
        const double end = segment.targetStart + std::max(segment.duration, 0.0);
        if (std::isfinite(end))
            contentEnd = std::max(contentEnd, end);
    }
    const double duration = std::max(document.settings.duration.value_or(0), contentEnd);
    if (!(duration > 0) || !std::isfinite(duration)) {
        ExportLog::info(QStringLiteral("[Export] Could not determine video duration for parallel export"));
        co_return ExportExitStatus::failure;
    }
    Draft summary;
    summary.id = QUuid::createUuid();
    summary.name = QStringLiteral("Parallel Export");
    summary.createdAt = summary.modifiedAt = QDateTime::currentDateTimeUtc();
    summary.width = width;
    summary.height = height;
    summary.fps = fps;
    summary.duration = duration;
    ImageRendererExportConfig frameSettings = frameConfig(outputURL, config);
    frameSettings.width = width;
    frameSettings.height = height;
    frameSettings.fps = fps;
    frameSettings.draftMode = options.draft;
    const qint64 workers = *options.parallelWorkers;
    ExportLog::info(options.draft ? QStringLiteral("Starting parallel export with %1 workers in DRAFT mode...").arg(workers)
                                  : QStringLiteral("Starting parallel export with %1 workers...").arg(workers));
    // The export cuts a draft into at most one slice a frame, so a count past the int range asks
    // for no more workers than that range holds; the export starts as many as there are frames.
    const int asked = int(std::min<qint64>(workers, std::numeric_limits<int>::max()));
    ImageRendererExportService::ParallelExport request{summary, outputURL, frameSettings, asked, executablePath,
                                                       *options.yamlConfigPath, options.workingDirectory};
    const ImageRendererExportResult result = co_await frames.exportInParallel(std::move(request));
    if (result.success) {
        ExportLog::info(QStringLiteral("Parallel export succeeded: ") + outputURL.toLocalFile());
        co_return ExportExitStatus::success;
    }
    const QString message = result.errorMessage.value_or(QStringLiteral("Unknown error"));
    ExportLog::error(QStringLiteral("Parallel export failed: ") + message);
    ExportLog::info(QStringLiteral("[Export] Parallel export failed: ") + message);
    co_return ExportExitStatus::failure;
}

int reportExportResult(const ExportResult &result)
{
    if (result.success) {
        ExportLog::info(QStringLiteral("Export succeeded!"));
        ExportLog::info(QStringLiteral("Output path: ") + result.outputPath.toLocalFile());
        ExportLog::info(QStringLiteral("Duration: %1s").arg(formatDouble(result.duration)));
        ExportLog::info(QStringLiteral("Resolution: %1x%2").arg(result.width).arg(result.height));
        ExportLog::info(QStringLiteral("FPS: %1").arg(result.fps));
        ExportLog::info(QStringLiteral("File size: %1 bytes").arg(result.fileSize));
        return ExportExitStatus::success;
    }
    ExportLog::error(QStringLiteral("Export failed. See stderr for details."));
    ExportLog::info(QStringLiteral("[Export] Export failed!"));
    ExportLog::info(QStringLiteral("[Export] Export failed. See stderr for details."));
    if (result.stderr && !result.stderr->isEmpty()) {
        ExportLog::info(QStringLiteral("[Export] FFmpeg stderr: ") + *result.stderr);
        ExportLog::info(QStringLiteral("[Export] ") + *result.stderr);
        const QByteArray bytes = result.stderr->toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    } else if (result.stderrData && !result.stderrData->isEmpty()) {
        std::fwrite(result.stderrData->constData(), 1, size_t(result.stderrData->size()), stderr);
        std::fflush(stderr);
        ExportLog::info(QStringLiteral("[Export] FFmpeg stderr (raw bytes only, %1 bytes):\n").arg(result.stderrData->size())
                        + hexString(*result.stderrData).join(u' '));
    } else {
        ExportLog::info(QStringLiteral("[Export] No stderr output captured (result.stderr is nil or empty)."));
        ExportLog::info(QStringLiteral("[Export] Process stderr length: %1 characters").arg(result.stderr ? result.stderr->size() : 0));
    }
    return ExportExitStatus::failure;
}

} // namespace quorvel
