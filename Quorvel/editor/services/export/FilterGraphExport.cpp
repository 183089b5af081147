// The draft's filter graph run by FFmpeg: the private working folder, the graph script, the
// output written aside and moved into place, and FFmpeg's last words on failure.

#include "Quorvel/editor/services/export/FilterGraphExport.h"

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FFmpegProcessRunner.h"
#include "Quorvel/editor/services/export/GraphChunks.h"
#include "Quorvel/editor/services/export/JobThreads.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TrackedPaths.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace quorvel {

namespace {

// How much of a failing FFmpeg's output the user is shown.
constexpr int reportedErrorLines = 20;

// Stretches encoded at once. A stretch's run spends much of its time starting and in the one
// thread of its graph, so a second run uses the cores the first leaves idle; more would only
// share the cores and hold more decoders in memory.
constexpr std::size_t stretchesAtOnce = 2;

QString lastLines(const QString &text, int count)
{
    QStringList lines;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(u'\n');
}

// Segments one FFmpeg run opens at most where the timeline allows: each is an input with its own
// decoder, and past a few dozen they cost more memory than the whole encoder. A decoder's memory
// grows with its picture: 16 of sources up to 1080p, fewer of larger ones.
int segmentsPerRun(VideoCompositionEngine &engine)
{
    constexpr int most = 16, fewest = 4;
    double largest = 0;
    for (const SegmentModel &segment : *engine.sortedSegmentModels()) {
        const auto path = segment.type == AssetModelType::video ? engine.assetResolver()(segment.assetKey) : std::nullopt;
        if (const auto size = path ? engine.videoSize(segment.assetKey, *path) : std::nullopt)
            largest = std::max(largest, size->width() * size->height());
    }
    return std::clamp(int(most * 1920.0 * 1080.0 / std::max(largest, 1.0)), fewest, most);
}

// The run of one graph: its arguments with the graph written into the script file.
QStringList graphRunArguments(const VideoCompositionEngine::FilterGraph &graph, const VideoExportConfig &config,
                              const QString &scriptPath)
{
    QStringList arguments = buildFFmpegArguments(graph.inputs, graph.videoGraph, graph.audioGraph.value_or(QString()), config);
    arguments.removeFirst();
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    FileOps::writeWorkingFile(scriptPath, arguments.at(at + 1).toUtf8());
    arguments[at] = QStringLiteral("-filter_complex_script");
    arguments[at + 1] = scriptPath;
    return arguments;
}

// A stretch's sound, silence where it has none, exactly as long as its frames: the joined
// stretches follow each other by their length, so a sample too few or too many would move the
// sound of every stretch after it.
QString stretchSound(const std::optional<QString> &audioGraph, const GraphChunk &chunk, int fps, int sampleRate)
{
    const qint64 samples = std::llround(double(chunk.frameCount()) * sampleRate / fps);
    QString sound = audioGraph ? QString(*audioGraph).replace(QStringLiteral("[final_audio]"), QStringLiteral("[stretch_mix]"))
                                     + QStringLiteral("; [stretch_mix]")
                               : QStringLiteral("anullsrc=r=%1:cl=stereo,").arg(sampleRate);
    return sound
           + QStringLiteral("aresample=%1,aformat=sample_fmts=s16:channel_layouts=stereo,apad,atrim=end_sample=%2[final_audio]")
                 .arg(sampleRate)
                 .arg(samples);
}

// The last run: the stretches joined in order by FFmpeg's concat demuxer, the pictures copied
// as encoded, the sound encoded once.
QStringList joiningRunArguments(const QStringList &parts, bool sound, const VideoExportConfig &config, const QString &listPath)
{
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (QString part : parts)
        list += QStringLiteral("file '%1'\n").arg(part.replace(QStringLiteral("'"), QStringLiteral("'\\''")));
    FileOps::writeWorkingFile(listPath, list.toUtf8());
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info"),
                          QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                          QStringLiteral("-i"), listPath, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-c:v"),
                          QStringLiteral("copy")};
    if (sound) {
        arguments << QStringLiteral("-map") << QStringLiteral("0:a:0") << audioEncodingArguments(config);
    } else {
        arguments << QStringLiteral("-an");
    }
    arguments << config.outputArgument.value_or(config.outputPath.toLocalFile());
    return arguments;
}

// One run of the export, logged when there are several.
FFmpegProcessResult runOne(const QString &ffmpeg, const FilterGraphRuns &runs, qsizetype index, const QString &folder)
{
    if (runs.size() > 1)
        ExportLog::verbose(QStringLiteral("Rendering run %1 of %2").arg(index + 1).arg(runs.size()));
    return runFFmpegProcess(ffmpeg, runs.at(index), folder);
}

// Runs the stretches, stretchesAtOnce at a time in their order, then the joining run once they
// all succeeded: the result of the first run that failed (no further stretch starts once one
// has), else of the last. A run that could not start throws, once every started run has ended.
FFmpegProcessResult runAll(const QString &ffmpeg, const FilterGraphRuns &runs, const QString &folder)
{
    const std::size_t stretches = std::size_t(std::max<qsizetype>(runs.size() - 1, 0));
    std::vector<FFmpegProcessResult> results(stretches);
    std::vector<std::exception_ptr> errors(stretches);
    runJobsOnThreads(stretches, stretchesAtOnce, [&](std::size_t i) {
        try {
            results[i] = runOne(ffmpeg, runs, qsizetype(i), folder);
            return results[i].status == 0;
        } catch (...) {
            errors[i] = std::current_exception();
            return false;
        }
    });
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (errors[i])
            std::rethrow_exception(errors[i]);
        if (results[i].status != 0)
            return results[i];
    }
    return runOne(ffmpeg, runs, runs.size() - 1, folder);
}

} // namespace

FilterGraphRuns prepareFilterGraphRuns(VideoCompositionEngine &engine, const VideoExportConfig &config, const QString &folder)
{
    const auto texts = engine.prerenderTextSegments(folder);
    const qint64 frames = std::llround(firstFrameAtOrAfter(std::max(engine.durationSeconds(), 0.1), engine.fps()));
    // The whole graph tells how far ahead each clip plays, which its pieces keep.
    const VideoCompositionEngine::FilterGraph whole = engine.generateFilterGraph(texts, {});
    const QList<GraphChunk> chunks =
        planGraphChunks(*engine.sortedSegmentModels(), frames, engine.fps(), segmentsPerRun(engine), whole.leads);
    if (chunks.size() <= 1)
        return {graphRunArguments(whole, config, QDir(folder).filePath(QStringLiteral("filter_graph.txt")))};
    ExportLog::verbose(QStringLiteral("The timeline is rendered in %1 stretches").arg(chunks.size()));
    QList<VideoCompositionEngine::FilterGraph> graphs;
    bool sound = false;
    for (const GraphChunk &chunk : chunks) {
        // Half a frame more of background, so that the stretch has its last frame however the length rounds.
        VideoCompositionEngine stretch = engine.part(chunk.segments, (double(chunk.frameCount()) + 0.5) / engine.fps(), chunk.leads);
        graphs.append(stretch.generateFilterGraph(texts, {}));
        sound = sound || graphs.last().audioGraph.has_value();
    }
    FilterGraphRuns runs;
    QStringList parts;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString name = QStringLiteral("part-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        VideoExportConfig stretchConfig = config;
        stretchConfig.outputArgument = QDir(folder).filePath(name + QStringLiteral(".mov"));
        stretchConfig.audioCodec = QStringLiteral("pcm_s16le");
        VideoCompositionEngine::FilterGraph graph = graphs.at(i);
        graph.audioGraph = sound ? std::optional(stretchSound(graph.audioGraph, chunks.at(i), engine.fps(), config.audioSampleRate))
                                 : std::nullopt;
        QStringList arguments = graphRunArguments(graph, stretchConfig, QDir(folder).filePath(name + QStringLiteral("-graph.txt")));
        arguments.insert(arguments.size() - 1, QStringLiteral("-frames:v"));
        arguments.insert(arguments.size() - 1, QString::number(chunks.at(i).frameCount()));
        runs.append(arguments);
        parts << *stretchConfig.outputArgument;
    }
    runs.append(joiningRunArguments(parts, sound, config, QDir(folder).filePath(QStringLiteral("parts.txt"))));
    return runs;
}

ExportResult exportDraftWithFilterGraph(VideoCompositionEngine &engine, const VideoExportConfig &config)
{
    const auto ffmpeg = FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-export-XXXXXX")));
    if (!folder.isValid())
        throw ExportError::unsupportedFeature(QStringLiteral("Cannot create a working folder: ") + folder.errorString());
    const TrackedPath trackedFolder(folder.path());
    ExportCleanup::markOwned(folder.path());

    // Encoded beside the output, under a name of its own with the output's extension (the
    // container follows it), so that a failed run never touches an earlier file of that name.
    const QString output = config.outputPath.toLocalFile();
    const QFileInfo outputInfo(output);
    QTemporaryFile partial(outputInfo.dir().filePath(QStringLiteral(".%1-XXXXXX.%2").arg(outputInfo.completeBaseName(), outputInfo.suffix())));
    if (!partial.open())
        throw ExportError::unsupportedFeature(QStringLiteral("Cannot write beside %1: %2").arg(output, partial.errorString()));
    partial.close();
    const TrackedPath trackedPartial(partial.fileName());
    VideoExportConfig encoding = config;
    encoding.outputArgument = partial.fileName();

    const FilterGraphRuns runs = prepareFilterGraphRuns(engine, encoding, folder.path());
    const FFmpegProcessResult run = runAll(ffmpeg->toLocalFile(), runs, folder.path());

    ExportResult result;
    result.outputPath = config.outputPath;
    result.width = config.width;
    result.height = config.height;
    result.fps = config.fps;
    result.duration = engine.durationSeconds();
    if (run.status != 0) {
        const QString tail = lastLines(run.standardError, reportedErrorLines);
        result.stderr = QStringLiteral("FFmpeg ended with status %1:\n%2").arg(run.status).arg(tail);
        return result;
    }
    QFile::setPermissions(partial.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(output).constData()) != 0) {
        result.stderr = QStringLiteral("The export could not be moved to %1").arg(output);
        return result;
    }
    result.success = true;
    result.fileSize = std::uint64_t(QFileInfo(output).size());
    return result;
}

const QSet<QString> &availableXfadeTransitions()
{
    static const QSet<QString> names = [] {
        QSet<QString> found;
        if (!FFmpegService::executableURL())
            return found;
        try {
            const QString help = FFmpegService::run({QStringLiteral("-hide_banner"), QStringLiteral("-h"), QStringLiteral("filter=xfade")}).stdout;
            // The constants of the "transition" option: "     fade   0   ..FV....... fade".
            static const QRegularExpression constant(QStringLiteral("^\\s+([a-z]+)\\s+-?\\d+\\s+[.A-Z]{4,}"),
                                                      QRegularExpression::MultilineOption);
            for (auto it = constant.globalMatch(help); it.hasNext();)
                found.insert(it.next().captured(1));
        } catch (const std::exception &) {
        }
        return found;
    }();
    return names;
}

} // namespace quorvel
