#include "shared/local-api/LocalAPIFFmpegService.h"

#include "shared/local-api/FFmpegCommandParts.h"
#include "shared/local-api/FFmpegFilterGraph.h"
#include "shared/local-api/FFmpegOutputStaging.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/OutputLimitError.h"
#include "shared/process/TerminalService.h"

#include <QDirIterator>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

struct CommandResult {
    bool success = false;
    QString command;
    std::int32_t exitCode = -1;
    QString stdout;
    QString stderr;
    std::optional<QString> error;
};

QString trimmed(const nlohmann::json &value)
{
    return Text::trimmingWhitespaceAndNewlines(QString::fromStdString(value.get<std::string>()));
}

QString wholeSeconds(double seconds)
{
    return QString::number(static_cast<long long>(std::trunc(seconds)));
}

CommandResult runTool(const QString &text, const QStringList &arguments, const CLIToolRequest &request, const QString &workspacePath,
                      const CancellationToken &cancellation, qint64 outputBudget)
{
    const QString tool = request.useFFprobe ? QStringLiteral("FFprobe") : QStringLiteral("FFmpeg");
    MediaToolRunOptions options;
    options.workingDirectory = workspacePath;
    options.timeout = request.timeout;
    options.cancellation = cancellation;
    options.outputLimitBytes = outputBudget;
    CommandResult result{false, text};
    try {
        const TerminalProcessResult run = request.useFFprobe
                                              ? FFprobeService::run(arguments, options)
                                              : FFmpegService::run(LocalAPIFFmpegService::withNoOverwriteFlag(arguments), options);
        result.exitCode = run.exitCode;
        result.stdout = run.stdout;
        result.stderr = run.stderr;
        result.success = run.exitCode == 0;
        if (!result.success)
            result.error = tool + " exited with code " + QString::number(run.exitCode);
    } catch (const MediaToolError &error) {
        switch (error.errorCase()) {
        case MediaToolError::Case::spawnFailed: result.error = "Failed to spawn " + tool + ": " + error.message(); break;
        case MediaToolError::Case::nonZeroExit:
            result.error = tool + " exited with code " + QString::number(error.status()) + ": " + error.standardError();
            break;
        case MediaToolError::Case::timedOut: result.error = tool + " timed out after " + wholeSeconds(error.timeoutSeconds()) + " seconds"; break;
        case MediaToolError::Case::binaryNotFound: result.error = tool + " binary not found"; break;
        }
    } catch (const TerminalServiceError &error) {
        switch (error.errorCase()) {
        case TerminalServiceError::Case::executableMissing: result.error = tool + " executable not found: " + error.text(); break;
        case TerminalServiceError::Case::spawnFailed: result.error = "Failed to launch " + tool + ": " + error.text(); break;
        case TerminalServiceError::Case::nonZeroExit:
            result.exitCode = error.status();
            result.stderr = error.standardError();
            result.error = tool + " exited with code " + QString::number(error.status());
            break;
        case TerminalServiceError::Case::timedOut: result.error = tool + " timed out after " + wholeSeconds(error.timeoutSeconds()) + " seconds"; break;
        }
    } catch (const OutputLimitError &) {
        throw; // the whole request is answered 413
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

// Runs one command with its outputs written in a private folder first and moved to where it
// named them once it has run.
CommandResult runOne(const QString &text, const CLIToolRequest &request, const QString &workspacePath,
                     const QStringList &mediaRoots, const CancellationToken &cancellation, qint64 outputBudget)
{
    std::optional<FFmpegOutputStaging> staging;
    try {
        staging.emplace(LocalAPIFFmpegService::toolArguments(text), request.useFFprobe, workspacePath, mediaRoots);
    } catch (const FileSystemError &error) {
        return {false, text, -1, {}, {}, QStringLiteral("Could not make a private folder for the outputs: ") + error.description()};
    }
    if (staging->refusal())
        return {false, text, -1, {}, {}, staging->refusal()};
    CommandResult result = runTool(text, staging->arguments(), request, workspacePath, cancellation, outputBudget);
    result.stdout = staging->withNamesAsGiven(result.stdout);
    result.stderr = staging->withNamesAsGiven(result.stderr);
    if (result.error)
        result.error = staging->withNamesAsGiven(*result.error);
    if (std::optional<QString> failure = staging->publish()) {
        result.success = false;
        if (!result.error)
            result.error = std::move(failure);
    }
    return result;
}

// The muxers an output may name with "-f": each writes the one file (or, for image2, the
// numbered files of one pattern) that its output argument names. Muxers that name further
// outputs of their own ("tee", "segment", "hls", "dash", ...) are not among them.
bool isAllowedOutputFormat(const QString &format)
{
    static const QSet<QString> formats{
        "mp4", "mov", "ipod", "3gp", "m4v", "matroska", "webm", "avi", "mpegts", "mpeg", "dv", "flv", "nut", "mxf",
        "wav", "w64", "aiff", "caf", "au", "flac", "mp3", "adts", "ac3", "eac3", "opus", "ogg", "oga", "wv", "s16le",
        "s24le", "s32le", "f32le", "f64le", "u8", "rawvideo", "h264", "hevc", "mjpeg", "image2", "gif", "apng", "webp",
        "null", "framemd5", "framecrc", "md5", "crc", "hash", "framehash", "srt", "webvtt", "ass", "ffmetadata",
        "yuv4mpegpipe"};
    return formats.contains(format);
}

QString notPlainRefusal(const QString &argument)
{
    return QStringLiteral("Output must be a plain file path, not a protocol, URL or list of outputs: ") + argument;
}

bool liesInside(const QString &path, const QString &root)
{
    return root != u"/" && Paths::isInside(path, root);
}

// What the workspace keeps for itself: its records, the agent's instructions, the library's
// current export, the chat threads and the tools' folders. The agents' workspace tools keep the
// same list.
bool isKeptByTheWorkspace(const QString &relative)
{
    static const QStringList files{"workspace.json", "ASSET_MANIFEST.md", "CLAUDE.md", "AGENTS.md", "FCPXML_SPEC.md",
                                   "fcp/current_library.fcpxml", "fcp/current_project.fcpxml", ".current_spec.yaml",
                                   ".project_metadata.json"};
    static const QStringList folders{".quorvel", ".opencode", ".claude", ".codex", ".git", "fcp/threads", ".spec_history"};
    if (relative.isEmpty())
        return true;
    const auto same = [&](const QString &kept) { return relative.compare(kept, Qt::CaseInsensitive) == 0; };
    return std::any_of(files.begin(), files.end(), same)
        || std::any_of(folders.begin(), folders.end(), [&](const QString &kept) {
               return same(kept) || relative.startsWith(kept + u'/', Qt::CaseInsensitive);
           });
}

// A filter script is read as ffmpeg will read it, bounded, and judged as a graph.
std::optional<QString> graphFileRefusal(const QString &file, const QString &workspace)
{
    const QString path = file.startsWith(u'/') ? file : Paths::joined(workspace, file);
    const std::optional<QByteArray> text = BoundedFile::readIfReadable(path, LocalAPIFFmpegService::maxFilterScriptBytes);
    if (!text)
        return QStringLiteral("Filter script could not be read (a regular file of at most 1 MiB): ") + file;
    return FFmpegFilterGraph::refusal(QString::fromUtf8(*text));
}

// The refusal of one command's filter graphs and encoder parameters.
std::optional<QString> graphRefusal(const FFmpegCommandParts &parts, const QString &workspace)
{
    for (const QString &graph : parts.graphs)
        if (auto refusal = FFmpegFilterGraph::refusal(graph))
            return refusal;
    for (const QString &file : parts.graphFiles)
        if (auto refusal = graphFileRefusal(file, workspace))
            return refusal;
    for (const QString &parameters : parts.encoderParameters)
        if (auto refusal = FFmpegCommandParts::encoderParameterRefusal(parameters))
            return refusal;
    return std::nullopt;
}

nlohmann::json resultObject(const CommandResult &result)
{
    nlohmann::json object = {{"success", result.success},
                             {"command", result.command.toStdString()},
                             {"exit_code", result.exitCode},
                             {"stdout", result.stdout.toStdString()},
                             {"stderr", result.stderr.toStdString()}};
    if (result.error)
        object["error"] = result.error->toStdString();
    return object;
}

} // namespace

std::variant<CLIToolRequest, QString> LocalAPIFFmpegService::parseRequest(const std::optional<QByteArray> &body)
{
    if (!body || body->isEmpty())
        return QStringLiteral("Request body must be valid JSON");
    return parseRequest(ToolAPIJSON::parse(*body));
}

std::variant<CLIToolRequest, QString> LocalAPIFFmpegService::parseRequest(const nlohmann::json &root)
{
    if (root.is_discarded() || !(root.is_object() || root.is_array()))
        return QStringLiteral("Request body must be valid JSON");
    if (!root.is_object())
        return QStringLiteral("Request body must be a JSON object");

    CLIToolRequest request;
    const auto command = root.find("command");
    if (command == root.end())
        return QStringLiteral("command is required");
    if (!command->is_string())
        return QStringLiteral("command must be a string");
    request.command = trimmed(*command);
    if (request.command.isEmpty())
        return QStringLiteral("command must be non-empty");

    if (const auto inputs = root.find("batch_inputs"); inputs != root.end()) {
        if (!inputs->is_array())
            return QStringLiteral("batch_inputs must be an array");
        if (inputs->empty())
            return QStringLiteral("batch_inputs cannot be an empty array");
        QStringList list;
        for (size_t index = 0; index < inputs->size(); ++index) {
            const nlohmann::json &item = (*inputs)[index];
            const QString prefix = "batch_inputs[" + QString::number(index) + "]";
            if (!item.is_string())
                return prefix + " must be a string";
            const QString value = trimmed(item);
            if (value.isEmpty())
                return prefix + " must be non-empty";
            list.push_back(value);
        }
        if (!request.command.contains(u"{input}") && !request.command.contains(u"{stem}") && !request.command.contains(u"{ext}"))
            return QStringLiteral("When using batch_inputs, command must include at least one placeholder: {input}, {stem}, or {ext}");
        request.batchInputs = list;
    }

    if (const auto timeout = root.find("timeout"); timeout != root.end()) {
        if (!timeout->is_number())
            return QStringLiteral("timeout must be a number");
        const double seconds = timeout->get<double>();
        if (seconds <= 0)
            return QStringLiteral("timeout must be > 0");
        if (seconds > maxTimeoutSeconds)
            return QStringLiteral("timeout cannot exceed 600 seconds");
        request.timeout = seconds;
    }
    const auto probe = root.find("use_ffprobe");
    request.useFFprobe = probe != root.end() && probe->is_boolean() && probe->get<bool>();
    return request;
}

QStringList LocalAPIFFmpegService::commandTexts(const CLIToolRequest &request)
{
    if (!request.batchInputs)
        return {request.command};
    QStringList texts;
    for (const QString &input : *request.batchInputs)
        texts.push_back(expandPlaceholders(request.command, input));
    return texts;
}

QList<LocalAPIFFmpegService::OutputArgument> LocalAPIFFmpegService::outputArguments(const QStringList &arguments, bool ffprobe)
{
    QList<OutputArgument> outputs;
    for (const FFmpegCommandParts::Output &output : FFmpegCommandParts::of(arguments, ffprobe).outputs)
        outputs.push_back({output.argument, output.format});
    return outputs;
}

std::optional<QString> LocalAPIFFmpegService::outputRefusal(const CLIToolRequest &request, const QString &workspacePath,
                                                            const QStringList &mediaRoots)
{
    const QString workspace = Paths::standardized(workspacePath);
    const QString resolvedWorkspace = Paths::resolved(workspace);
    for (const QString &text : commandTexts(request)) {
        const FFmpegCommandParts parts = FFmpegCommandParts::of(toolArguments(text), request.useFFprobe);
        if (auto refusal = graphRefusal(parts, workspace))
            return refusal;
        for (const FFmpegCommandParts::Output &output : parts.outputs) {
            if (output.format && !isAllowedOutputFormat(*output.format))
                return QStringLiteral("Output format is not one this route writes: -f ") + *output.format;
            // The standard output, which the route captures.
            if (output.argument == u"-" && !request.useFFprobe)
                continue;
            const std::optional<QString> file = FFmpegCommandParts::plainOutputFile(output.argument);
            if (!file)
                return notPlainRefusal(output.argument);
            const QString path = Paths::standardized(file->startsWith(u'/') ? *file : Paths::joined(workspace, *file));
            const bool inWorkspace = liesInside(path, workspace);
            if (!inWorkspace
                && std::none_of(mediaRoots.begin(), mediaRoots.end(), [&](const QString &root) { return liesInside(path, root); }))
                return QStringLiteral("Output path is outside the Final Cut workspace and its media folders: ") + output.argument;
            const QString resolved = Paths::resolved(path);
            if (inWorkspace && isKeptByTheWorkspace(resolved.mid(resolvedWorkspace.size() + 1)))
                return QStringLiteral("Refusing to write ") + output.argument
                    + QStringLiteral(": the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/.");
            if (!parts.overwrite && FileOps::itemExists(path))
                return output.argument + QStringLiteral(" already exists; add -y to the command to replace it, or choose another output.");
        }
    }
    return std::nullopt;
}

QString LocalAPIFFmpegService::quoteForCommandLine(const QString &value)
{
    static const QString special = QStringLiteral(" \"'\\$`()&|;<>*?[]!");
    const bool needsQuotes = std::any_of(value.begin(), value.end(), [](QChar c) { return special.contains(c); });
    if (!needsQuotes)
        return value;
    QString escaped = value;
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

QString LocalAPIFFmpegService::expandPlaceholders(const QString &command, const QString &input)
{
    const QString name = QFileInfo(input).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString text = command;
    text.replace(QStringLiteral("{input}"), quoteForCommandLine(input));
    text.replace(QStringLiteral("{stem}"), quoteForCommandLine(stem));
    text.replace(QStringLiteral("{ext}"), quoteForCommandLine(extension));
    return text;
}

QStringList LocalAPIFFmpegService::toolArguments(const QString &command)
{
    QStringList arguments = TerminalService::splitCommandLine(command);
    if (!arguments.isEmpty()) {
        const QString first = arguments.first().toLower();
        if (first.endsWith(u"ffmpeg") || first.endsWith(u"ffprobe"))
            arguments.removeFirst();
    }
    return arguments;
}

QStringList LocalAPIFFmpegService::withNoOverwriteFlag(const QStringList &arguments)
{
    if (FFmpegCommandParts::of(arguments, false).overwrite || arguments.contains(QStringLiteral("-n")))
        return arguments;
    return QStringList{QStringLiteral("-n")} + arguments;
}

QSet<QString> LocalAPIFFmpegService::regularFilePaths(const QString &folder)
{
    QSet<QString> paths;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile())
            paths.insert(Paths::standardized(path));
    }
    return paths;
}

QStringList LocalAPIFFmpegService::newFiles(const QSet<QString> &before, const QSet<QString> &after, const QString &workspacePath)
{
    const QString root = Paths::standardized(workspacePath);
    QStringList added;
    for (const QString &path : after) {
        if (before.contains(path) || !path.startsWith(root + u'/'))
            continue;
        QString relative = path.mid(root.size());
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        while (relative.endsWith(u'/'))
            relative.chop(1);
        added.push_back(relative);
    }
    added.sort();
    return added;
}

nlohmann::json LocalAPIFFmpegService::execute(const CLIToolRequest &request, const QString &workspacePath,
                                              const QStringList &mediaRoots, const CancellationToken &cancellation)
{
    const QSet<QString> before = regularFilePaths(workspacePath);
    const QStringList texts = commandTexts(request);
    nlohmann::json results = nlohmann::json::array();
    int succeeded = 0;
    // What every command of the request prints is kept in memory for the answer: bounded together.
    qint64 outputBudget = maxCapturedOutputBytes;
    for (const QString &text : texts) {
        if (cancellation.isCancelled())
            break;
        const CommandResult result = runOne(text, request, workspacePath, mediaRoots, cancellation, outputBudget);
        outputBudget = std::max<qint64>(0, outputBudget - result.stdout.toUtf8().size() - result.stderr.toUtf8().size());
        succeeded += result.success ? 1 : 0;
        results.push_back(resultObject(result));
    }
    const int failed = int(texts.size()) - succeeded;
    nlohmann::json newFileList = nlohmann::json::array();
    for (const QString &path : newFiles(before, regularFilePaths(workspacePath), workspacePath))
        newFileList.push_back(path.toStdString());
    return {{"success", failed == 0},
            {"results", results},
            {"summary", QStringLiteral("%1/%2 commands succeeded").arg(succeeded).arg(texts.size()).toStdString()},
            {"new_files", newFileList},
            {"succeeded_count", succeeded},
            {"failed_count", failed}};
}

} // namespace quorvel
