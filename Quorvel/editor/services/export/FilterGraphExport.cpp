// The draft's filter graph run by FFmpeg: the private working folder, the graph script, the
// output written aside and moved into place, and FFmpeg's last words on failure.

#include "Quorvel/editor/services/export/FilterGraphExport.h"

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/document/draft-document/FFmpegProcessRunner.h"
#include "Quorvel/editor/services/export/GraphChunks.h"
#include "Quorvel/editor/services/export/JobThreads.h"
#include "Quorvel/editor/services/export/StretchSoundEncoder.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/process/ChildProcess.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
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
// decoder, which FFmpeg keeps for the whole run, and two runs are encoded at once. A decoder of a
// 1080p camera clip holds about 70 MB (its reference pictures and the pictures on their way into
// the graph): 16 of them made each run a gigabyte and the two runs together 2.8 times the memory
// of a short draft. 8 per run of sources up to 1080p keep a long timeline near a short one's,
// more of smaller pictures, fewer of larger ones.
int segmentsPerRun(VideoCompositionEngine &engine)
{
    constexpr int at1080p = 8, most = 16, fewest = 2;
    double largest = 0;
    for (const SegmentModel &segment : *engine.sortedSegmentModels()) {
        const auto path = segment.type == AssetModelType::video ? engine.assetResolver()(segment.assetKey) : std::nullopt;
        if (const auto size = path ? engine.videoSize(segment.assetKey, *path) : std::nullopt)
            largest = std::max(largest, size->width() * size->height());
    }
    return std::clamp(int(at1080p * 1920.0 * 1080.0 / std::max(largest, 1.0)), fewest, most);
}

// The run of one graph: its arguments with the graph written into the script file, and the
// script itself in `script` when asked for.
QStringList graphRunArguments(const VideoCompositionEngine::FilterGraph &graph, const VideoExportConfig &config,
                              const QString &scriptPath, QByteArray *script = nullptr)
{
    QStringList arguments = buildFFmpegArguments(graph.inputs, graph.videoGraph, graph.audioGraph.value_or(QString()), config);
    arguments.removeFirst();
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    const QByteArray text = arguments.at(at + 1).toUtf8();
    if (!scriptPath.isEmpty())
        FileOps::writeWorkingFile(scriptPath, text);
    if (script)
        *script = text;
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

// PCM as the stretches write it and the sound run reads it: 16-bit stereo at the export's rate.
QStringList rawSoundFormat(const VideoExportConfig &config)
{
    return {QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"), QString::number(config.audioSampleRate),
            QStringLiteral("-ac"), QStringLiteral("2")};
}

// A stretch's run: exactly `frames` pictures into `picturePath` and, when the export has sound,
// the stretch's sound as raw PCM into `soundPath`.
QStringList stretchRunArguments(const VideoCompositionEngine::FilterGraph &graph, VideoExportConfig config, const QString &scriptPath,
                                qint64 frames, const QString &picturePath, const std::optional<QString> &soundPath)
{
    config.outputArgument = picturePath;
    config.audioCodec = QStringLiteral("pcm_s16le");
    QStringList arguments = graphRunArguments(graph, config, scriptPath);
    arguments.removeLast();
    const QStringList pictures{QStringLiteral("-frames:v"), QString::number(frames), picturePath};
    if (!soundPath)
        return arguments + pictures;
    // The pictures' output ends before the sound's options begin.
    const qsizetype sound = arguments.indexOf(QStringLiteral("[final_audio]")) - 1;
    return arguments.mid(0, sound) + pictures + arguments.mid(sound)
           + QStringList{QStringLiteral("-f"), QStringLiteral("s16le"), *soundPath};
}

// The sound run of the record: the stretches' PCM in order, joined sample for sample, encoded
// once.
QStringList soundRunArguments(const QStringList &parts, const VideoExportConfig &config, const QString &soundPath)
{
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info")};
    QString joined;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        arguments << rawSoundFormat(config) << QStringLiteral("-i") << parts.at(i);
        joined += QStringLiteral("[%1:a]").arg(i);
    }
    joined += QStringLiteral("concat=n=%1:v=0:a=1[sound]").arg(parts.size());
    return arguments << QStringLiteral("-filter_complex") << joined << QStringLiteral("-map") << QStringLiteral("[sound]")
                     << audioEncodingArguments(config) << soundPath;
}

// The same encoding as the sound run, reading the parts from its input as the export hands them
// over (StretchSoundEncoder).
QStringList streamedSoundArguments(const VideoExportConfig &config, const QString &soundPath)
{
    return QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info")}
           + rawSoundFormat(config) + QStringList{QStringLiteral("-i"), QStringLiteral("pipe:0")} + audioEncodingArguments(config)
           + QStringList{soundPath};
}

// The stretches in order, as FFmpeg's concat demuxer reads them; `scheme` names their protocol
// where the list is read from elsewhere than a file (its entries would be taken as relative to it).
QByteArray concatList(const QStringList &parts, const QString &scheme = QString())
{
    QString list = QStringLiteral("ffconcat version 1.0\n");
    for (QString part : parts)
        list += QStringLiteral("file '%1%2'\n").arg(scheme, part.replace(QStringLiteral("'"), QStringLiteral("'\\''")));
    return list.toUtf8();
}

// The last run: the stretches joined in order by FFmpeg's concat demuxer, the pictures copied
// as encoded, beside the sound encoded once.
QStringList joiningRunArguments(const QByteArray &list, const std::optional<QString> &sound, const VideoExportConfig &config,
                                const QString &listPath)
{
    FileOps::writeWorkingFile(listPath, list);
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info"),
                          QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                          QStringLiteral("-i"), listPath};
    if (sound)
        arguments << QStringLiteral("-i") << *sound;
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c:v") << QStringLiteral("copy");
    if (sound) {
        arguments << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:a") << QStringLiteral("copy");
    } else {
        arguments << QStringLiteral("-an");
    }
    arguments << config.outputArgument.value_or(config.outputPath.toLocalFile());
    return arguments;
}

// The runs of a draft (the record's lines) and how the export runs them: the first `stretches`
// side by side, the sound of the stretches, when there is any, encoded from `soundParts` while
// they run, then the last run.
struct FilterGraphPlan {
    FilterGraphRuns runs;
    QByteArray script;       // a single run's graph script
    std::size_t stretches = 0;
    QStringList soundParts;
    QStringList streamedSound;
    QStringList joinParts;   // the stretches the joining run joins
    QString joinListPath;    // where the record's joining run reads their list
    QSet<QString> filesKnownFromHeader;
};

// A run as the export starts it: the clips whose header told every fact FFmpeg's stream probe
// would find are opened without it, which would decode each file's first pictures again for
// every cut of it (a tenth of a second of a core per cut of 1080p camera footage, a third of
// what decoding a short cut takes). The record keeps FFmpeg's probe: it is run later, when the
// files may no longer be the ones read here.
QStringList openedAsKnown(QStringList arguments, const QSet<QString> &known)
{
    for (qsizetype at = 0; at + 1 < arguments.size(); ++at) {
        if (arguments.at(at) == QLatin1String("-i") && known.contains(arguments.at(at + 1))) {
            arguments.insert(at, QStringLiteral("-nofind_stream_info"));
            at += 2;
        }
    }
    return arguments;
}

// The joining run started with the stretches: FFmpeg starts and waits for its list of stretches
// on its input (joinedList), so that only the joining is left once they are done. Its list is
// the record's, read from the pipe instead of the file: the entries name their protocol and the
// input is allowed to open files.
std::unique_ptr<ChildProcess> startJoinAhead(const QString &ffmpeg, const FilterGraphPlan &plan, const QString &folder)
{
    QStringList arguments = plan.runs.last();
    const qsizetype list = arguments.indexOf(plan.joinListPath);
    arguments[list] = QStringLiteral("pipe:0");
    arguments.insert(list - 1, QStringLiteral("-protocol_whitelist"));
    arguments.insert(list, QStringLiteral("file,pipe"));
    return startFFmpegProcess(ffmpeg, arguments, folder);
}

QByteArray joinedList(const FilterGraphPlan &plan)
{
    return concatList(plan.joinParts, QStringLiteral("file:"));
}

// One run of the export, logged when there are several.
FFmpegProcessResult runOne(const QString &ffmpeg, const FilterGraphPlan &plan, qsizetype index, const QString &folder)
{
    if (plan.runs.size() > 1)
        ExportLog::verbose(QStringLiteral("Rendering run %1 of %2").arg(index + 1).arg(plan.runs.size()));
    return runFFmpegProcess(ffmpeg, openedAsKnown(plan.runs.at(index), plan.filesKnownFromHeader), folder);
}

// Runs the stretches, stretchesAtOnce at a time in their order, their sound encoded beside them,
// then hands the joining run (started with them) their list once they all succeeded: the result
// of the first run that failed (no further stretch starts once one has), else of the last. A run
// that could not start throws, once every started run has ended.
FFmpegProcessResult runAll(const QString &ffmpeg, const FilterGraphPlan &plan, const QString &folder)
{
    if (plan.stretches == 0)
        return runOne(ffmpeg, plan, 0, folder);
    const std::unique_ptr<ChildProcess> join = startJoinAhead(ffmpeg, plan, folder);
    std::unique_ptr<StretchSoundEncoder> sound;
    if (!plan.soundParts.isEmpty()) {
        ExportLog::verbose(QStringLiteral("Encoding the sound beside the stretches"));
        sound = std::make_unique<StretchSoundEncoder>(ffmpeg, plan.streamedSound, folder, plan.soundParts);
    }
    std::vector<FFmpegProcessResult> results(plan.stretches);
    std::vector<std::exception_ptr> errors(plan.stretches);
    runJobsOnThreads(plan.stretches, stretchesAtOnce, [&](std::size_t i) {
        try {
            results[i] = runOne(ffmpeg, plan, qsizetype(i), folder);
        } catch (...) {
            errors[i] = std::current_exception();
            return false;
        }
        if (results[i].status != 0)
            return false;
        if (sound)
            sound->partWritten(i);
        return true;
    });
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (errors[i] || results[i].status != 0) {
            if (sound)
                sound->abandon();
            if (errors[i])
                std::rethrow_exception(errors[i]);
            return results[i];
        }
    }
    if (sound) {
        const FFmpegProcessResult encoded = sound->finish();
        if (encoded.status != 0)
            return encoded;
    }
    ExportLog::verbose(QStringLiteral("Rendering run %1 of %1").arg(plan.runs.size()));
    return finishFFmpegProcess(*join, joinedList(plan));
}

QString scriptFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("filter_graph.txt"));
}

// How FFmpeg reads the graph of a run started before the graph was built: from its input.
constexpr QLatin1String scriptFromInput("pipe:0");

// The arguments of a draft's run, when FFmpeg renders it in one, as they follow from the draft
// before its titles are drawn: the titles' files are named ahead and their places only change the
// graph, which the run reads from its input. None for a draft of several runs, or one whose graph
// cannot be built yet (the planning that follows reports why).
std::optional<QStringList> singleRunAhead(VideoCompositionEngine &engine, const VideoExportConfig &config, const QString &folder)
{
    const ExportLog::QuietProgressLines quiet;
    try {
        const qint64 frames = std::llround(firstFrameAtOrAfter(std::max(engine.durationSeconds(), 0.1), engine.fps()));
        const VideoCompositionEngine::FilterGraph sketch = engine.sketchFilterGraph(engine.titleFiles(folder));
        const QList<GraphChunk> chunks =
            planGraphChunks(*engine.sortedSegmentModels(), frames, engine.fps(), segmentsPerRun(engine), sketch.leads);
        if (chunks.size() > 1)
            return std::nullopt;
        QStringList arguments = graphRunArguments(sketch, config, QString());
        arguments[arguments.indexOf(QStringLiteral("-filter_complex_script")) + 1] = scriptFromInput;
        return openedAsKnown(arguments, sketch.filesKnownFromHeader);
    } catch (...) {
        return std::nullopt;
    }
}

// The arguments of the plan's one run as the run started ahead reads them.
QStringList readingScriptFromInput(const FilterGraphPlan &plan)
{
    QStringList arguments = plan.runs.value(0);
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex_script"));
    if (at >= 0 && at + 1 < arguments.size())
        arguments[at + 1] = scriptFromInput;
    return openedAsKnown(arguments, plan.filesKnownFromHeader);
}

FilterGraphPlan planFilterGraphRuns(VideoCompositionEngine &engine, const VideoExportConfig &config, const QString &folder)
{
    const auto texts = engine.prerenderTextSegments(folder);
    const qint64 frames = std::llround(firstFrameAtOrAfter(std::max(engine.durationSeconds(), 0.1), engine.fps()));
    // The whole graph tells how far ahead each clip plays, which its pieces keep.
    const VideoCompositionEngine::FilterGraph whole = engine.generateFilterGraph(texts, {});
    const QList<GraphChunk> chunks =
        planGraphChunks(*engine.sortedSegmentModels(), frames, engine.fps(), segmentsPerRun(engine), whole.leads);
    if (chunks.size() <= 1) {
        FilterGraphPlan single;
        single.runs = {graphRunArguments(whole, config, scriptFile(folder), &single.script)};
        single.filesKnownFromHeader = whole.filesKnownFromHeader;
        return single;
    }
    ExportLog::verbose(QStringLiteral("The timeline is rendered in %1 stretches").arg(chunks.size()));
    QList<VideoCompositionEngine::FilterGraph> graphs;
    bool sound = false;
    QSet<QString> known;
    for (const GraphChunk &chunk : chunks) {
        // Half a frame more of background, so that the stretch has its last frame however the length rounds.
        VideoCompositionEngine stretch = engine.part(chunk.segments, (double(chunk.frameCount()) + 0.5) / engine.fps());
        graphs.append(stretch.generateFilterGraph(texts, {}));
        sound = sound || graphs.last().audioGraph.has_value();
        known.unite(graphs.last().filesKnownFromHeader);
    }
    FilterGraphPlan plan;
    plan.stretches = std::size_t(chunks.size());
    plan.filesKnownFromHeader = std::move(known);
    QStringList parts;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString name = QDir(folder).filePath(QStringLiteral("part-%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        VideoCompositionEngine::FilterGraph graph = graphs.at(i);
        graph.audioGraph = sound ? std::optional(stretchSound(graph.audioGraph, chunks.at(i), engine.fps(), config.audioSampleRate))
                                 : std::nullopt;
        const auto soundPart = sound ? std::optional(name + QStringLiteral(".pcm")) : std::nullopt;
        plan.runs.append(stretchRunArguments(graph, config, name + QStringLiteral("-graph.txt"), chunks.at(i).frameCount(),
                                             name + QStringLiteral(".mov"), soundPart));
        parts << name + QStringLiteral(".mov");
        if (soundPart)
            plan.soundParts << *soundPart;
    }
    std::optional<QString> encodedSound;
    if (sound) {
        encodedSound = QDir(folder).filePath(QStringLiteral("sound.m4a"));
        plan.runs.append(soundRunArguments(plan.soundParts, config, *encodedSound));
        plan.streamedSound = streamedSoundArguments(config, *encodedSound);
    }
    plan.joinParts = parts;
    plan.joinListPath = QDir(folder).filePath(QStringLiteral("parts.txt"));
    plan.runs.append(joiningRunArguments(concatList(parts), encodedSound, config, plan.joinListPath));
    return plan;
}

} // namespace

FilterGraphRuns prepareFilterGraphRuns(VideoCompositionEngine &engine, const VideoExportConfig &config, const QString &folder)
{
    return planFilterGraphRuns(engine, config, folder).runs;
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

    // A draft of one run starts FFmpeg before its titles are drawn and its graph is built, both
    // of which take less time than FFmpeg's own start; the graph follows on FFmpeg's input.
    const std::optional<QStringList> ahead = singleRunAhead(engine, encoding, folder.path());
    std::unique_ptr<ChildProcess> started = ahead ? startFFmpegProcess(ffmpeg->toLocalFile(), *ahead, folder.path()) : nullptr;
    const FilterGraphPlan plan = planFilterGraphRuns(engine, encoding, folder.path());
    if (started && (plan.stretches != 0 || plan.runs.size() != 1 || readingScriptFromInput(plan) != *ahead))
        started.reset(); // not the run the plan makes: ended, and the plan's run is made instead
    const FFmpegProcessResult run =
        started ? finishFFmpegProcess(*started, plan.script) : runAll(ffmpeg->toLocalFile(), plan, folder.path());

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
