// The draft's filter graph run by FFmpeg: the private working folder, the graph script, the
// output written aside and moved into place, and FFmpeg's last words on failure.

#include "Quorvel/editor/services/export/FilterGraphExport.h"

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FFmpegProcessRunner.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TrackedPaths.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

namespace quorvel {

namespace {

// How much of a failing FFmpeg's output the user is shown.
constexpr int reportedErrorLines = 20;

QString lastLines(const QString &text, int count)
{
    QStringList lines;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(u'\n');
}

} // namespace

FilterGraphCommand prepareFilterGraphCommand(VideoCompositionEngine &engine, const VideoExportConfig &config,
                                             const QString &folder)
{
    const auto texts = engine.prerenderTextSegments(folder);
    const auto graph = engine.generateFilterGraph(texts, {});
    QStringList arguments = buildFFmpegArguments(graph.inputs, graph.videoGraph, graph.audioGraph.value_or(QString()), config);
    arguments.removeFirst();
    FilterGraphCommand command;
    command.scriptPath = QDir(folder).filePath(QStringLiteral("filter_graph.txt"));
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    AtomicFile::write(command.scriptPath, arguments.at(at + 1).toUtf8(), AtomicFile::secretMode);
    arguments[at] = QStringLiteral("-filter_complex_script");
    arguments[at + 1] = command.scriptPath;
    command.arguments = arguments;
    return command;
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

    const FilterGraphCommand command = prepareFilterGraphCommand(engine, encoding, folder.path());
    ExportLog::verbose(QStringLiteral("Running FFmpeg with the graph script %1").arg(command.scriptPath));
    const FFmpegProcessResult run = runFFmpegProcess(ffmpeg->toLocalFile(), command.arguments, folder.path());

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
