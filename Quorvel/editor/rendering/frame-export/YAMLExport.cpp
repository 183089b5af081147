/*
 * Turns a project YAML document and the runner's flags into a draft and a run configuration, then
 * exports them. The document is decoded, its media resolved and its steps turned into segments,
 * which are checked before they are grouped into tracks. The same size and frame rate go into both
 * the draft and the configuration. The export then goes either to a single run or to in-process
 * workers, and both results come back through one conversion.
 */
#include "Quorvel/editor/rendering/frame-export/YAMLExport.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/services/export/DraftMedia.h"
#include "shared/process/FFmpegService.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <limits>

namespace quorvel::ImageRendererExport {

namespace {

// The export counts frames in an int: a rate past its range would wrap round.
constexpr qint64 highestYAMLExportFps = std::numeric_limits<int>::max();

// Describes the flags as given, not the route taken: a worker count is logged even when png-only
// or a count below 1 leads to a single run. The frame rate appears only when the request sets it,
// since the text is built before the document is decoded.
QString describeYAMLRun(const YAMLExportRequest &request)
{
    QString text = QStringLiteral("YAML-based export via ImageRenderer");
    if (request.noAudio)
        text += QStringLiteral(" (no-audio)");
    if (request.onlyAudio)
        text += QStringLiteral(" (only-audio)");
    if (request.timeSlice)
        text += QStringLiteral(" (time-slice: %1-%2)").arg(decimal(request.timeSlice->first), decimal(request.timeSlice->second));
    if (request.draftMode)
        text += QStringLiteral(" (draft)");
    if (request.pngOnly)
        text += QStringLiteral(" (png-only)");
    if (request.parallelInProcessWorkers)
        text += QStringLiteral(" (parallel-inprocess: %1)").arg(*request.parallelInProcessWorkers);
    if (request.fps)
        text += QStringLiteral(" (fps=%1)").arg(*request.fps);
    return text;
}

// The later of the last segment's end and the declared duration, so a declared value can lengthen
// the timeline but never cut it. A segment starting at 2 and lasting 5 ends at 7: a declared 6
// gives 7, a declared 10 gives 10.
double timelineDuration(const QList<SegmentModel> &segments, const std::optional<double> &declared)
{
    double end = 0;
    for (const SegmentModel &segment : segments) {
        // A negative length counts as zero, and an end that is NaN or infinite is passed over so
        // that it cannot spoil the maximum.
        const double segmentEnd = segment.targetStart + std::max(segment.duration, 0.0);
        if (std::isfinite(segmentEnd))
            end = std::max(end, segmentEnd);
    }
    if (!declared || !std::isfinite(*declared))
        return end;
    return end >= *declared ? end : *declared;
}

ExportResult exportResultOf(const ImageRendererExportResult &result)
{
    ExportResult converted;
    converted.success = result.success;
    converted.outputPath = result.outputPath;
    converted.duration = result.duration;
    converted.width = result.width;
    converted.height = result.height;
    converted.fps = result.fps;
    // The target is unsigned, so a negative size becomes 0 here instead of wrapping to a huge
    // number.
    converted.fileSize = std::uint64_t(std::max<qint64>(result.fileSize, 0));
    converted.stderr = result.errorMessage;
    converted.framePaths = result.framePaths;
    converted.frameTimestamps = result.frameTimestamps;
    return converted;
}

int pixelCount(const std::optional<qint64> &value, int fallback)
{
    // The run's sides are ints: one past their range becomes the nearest, which no machine can
    // draw either, never a wrapped small number drawn as though the document asked for it.
    return int(std::clamp<qint64>(value.value_or(fallback), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::optional<AssetModel> makeSourceAsset(const QString &path, bool isSticker)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    // Lower-cased because the sets below hold lower-case names: "Photo.PNG" has to match "png".
    const QString extension = QFileInfo(path).suffix().toLower();
    static const QSet<QString> audio = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("m4a")};
    static const QSet<QString> image = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                                        QStringLiteral("webp")};
    // Tested before the extension, or a sticker stored as a PNG would become a plain image.
    if (isSticker)
        asset.type = AssetModelType::sticker;
    else if (audio.contains(extension))
        asset.type = AssetModelType::audio;
    else if (image.contains(extension))
        asset.type = AssetModelType::image;
    else
        asset.type = AssetModelType::video;
    asset.importedAt = QDateTime::currentDateTimeUtc();
    asset.importMethod = AssetModel::ImportMethod::yamlImport;
    return asset;
}

// Takes the request by value, so the coroutine owns it across its suspensions. Errors found while
// preparing the draft are thrown; the outcome of a run that returns is carried in the result,
// success or not.
QCoro::Task<ExportResult> exportFromYAML(YAMLExportRequest request)
{
    logRun(QStringLiteral("Starting ") + describeYAMLRun(request));
    const DraftDocument document = DraftDocument::decode(request.yamlData);

    std::optional<QString> workingDirectory;
    if (request.workingDirectory) {
        // A relative folder is taken from the process's current folder and made absolute before
        // any media path is resolved against it.
        workingDirectory = QDir::cleanPath(QDir::current().absoluteFilePath(*request.workingDirectory));
        logRun(QStringLiteral("Working directory: ") + *workingDirectory);
    }
    DraftMedia media = DraftMedia::resolve(document, workingDirectory);
    media.refuseMissing();
    for (AssetModel &asset : media.assets) {
        // The frame export reads a file by the kind its extension names (a sticker stays one).
        if (const auto typed = makeSourceAsset(asset.fileURL.toLocalFile(), asset.type == AssetModelType::sticker))
            asset.type = typed->type;
    }
    YAMLImportLogic::ImportedSteps steps = media.segments();
    const QList<AssetModel> &assets = media.assets;
    // The request's rate hides the document's before the range checks, so a document rate of 0 is
    // refused only when the request gives none.
    const std::optional<qint64> chosenFps = request.fps ? request.fps : document.settings.fps;
    if (chosenFps && *chosenFps < 1)
        throw ExportError::yamlDecodingFailed(QStringLiteral("FPS must be >= 1 (got %1)").arg(*chosenFps));
    if (chosenFps && *chosenFps > highestYAMLExportFps)
        throw ExportError::yamlDecodingFailed(QStringLiteral("FPS must be <= %1 (got %2)").arg(highestYAMLExportFps).arg(*chosenFps));
    // The two checks above keep this cast within int; with no rate from either side the export
    // runs at 30.
    const int fps = int(chosenFps.value_or(30));
    refuseRangesPastMediaEnd(media, steps.segments, fps);
    refuseUnknownTransitions(media, steps.segments);
    // A draft may name a transition by an alias of the exports' ("Fade" is the black fade): it is
    // drawn under its own name, as the FFmpeg export draws it.
    for (SegmentModel &segment : steps.segments) {
        if (segment.transition)
            segment.transition->name = canonicalTransitionName(segment.transition->name);
    }

    Draft draft;
    draft.id = QUuid::createUuid();
    draft.name = QStringLiteral("ImageRenderer Export");
    draft.createdAt = draft.modifiedAt = QDateTime::currentDateTimeUtc();
    draft.width = pixelCount(document.settings.width, 1080);
    draft.height = pixelCount(document.settings.height, 1920);
    draft.fps = fps;
    // Has to come before the grouping below, which moves the segments away.
    draft.duration = timelineDuration(steps.segments, document.settings.duration);
    draft.timeline = TrackRowModel::groupSegmentsIntoTracks(std::move(steps.segments), assets, steps.trackZIndices.hash(),
                                                            steps.trackVolumes.hash());

    ImageRendererExportConfig config(request.outputURL);
    // pixelCount() has already brought both sides into int's range, so these casts lose nothing.
    config.width = int(draft.width);
    config.height = int(draft.height);
    config.fps = fps;
    config.noAudio = request.noAudio;
    config.onlyAudio = request.onlyAudio;
    config.timeSlice = request.timeSlice;
    config.draftMode = request.draftMode;
    config.pngOnly = request.pngOnly;
    config.pngOutputDirectory = request.pngOutputDirectory;
    // Without a video configuration the codec and bit rate keep the defaults of
    // ImageRendererExportConfig.
    if (request.videoConfig) {
        config.videoCodec = request.videoConfig->videoCodec;
        config.videoBitrate = request.videoConfig->videoBitrate;
    }

    // The lookup happens only when the request names no binary. Finding none ends every kind of
    // export here, png-only included, before a run starts.
    const std::optional<QUrl> ffmpeg = request.ffmpegURL ? request.ffmpegURL : FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());

    // Png-only wins over the worker count: with 4 workers asked for it is still one run. Past this
    // branch the count is known to be present and at least 1, which the dereference below relies
    // on.
    if (request.pngOnly || !request.parallelInProcessWorkers || *request.parallelInProcessWorkers < 1) {
        auto run = exportToVideoViaImageRenderer(draft, request.outputURL,
                                                 SingleRunOptions{config, ffmpeg, request.snapshotManager, request.token, {}});
        const ImageRendererExportResult result = co_await run;
        co_return exportResultOf(result);
    }
    auto parallel = exportParallelInProcess(draft, request.outputURL, config, *request.parallelInProcessWorkers, ffmpeg,
                                            request.snapshotManager, request.token);
    const ImageRendererExportResult result = co_await parallel;
    co_return exportResultOf(result);
}

} // namespace quorvel::ImageRendererExport
