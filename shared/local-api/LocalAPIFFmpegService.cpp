#include "shared/local-api/LocalAPIFFmpegService.h"

#include "shared/local-api/FFmpegCommandParts.h"
#include "shared/local-api/FFmpegFilterGraph.h"
#include "shared/local-api/FFmpegOutputStaging.h"
#include "shared/local-api/FFmpegPrivateFiles.h"
#include "shared/local-api/FFmpegSandbox.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "platform/sandbox/Sandbox.h"
#include "platform/sandbox/SandboxError.h"
#include "shared/local-api/StreamedJSONAnswer.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/ScratchFile.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/MemoryLimitError.h"
#include "shared/process/OutputLimitError.h"
#include "shared/process/TerminalService.h"

#include <QDirIterator>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvel {

namespace {

struct CommandResult {
    bool success = false;
    QString command;
    std::int32_t exitCode = -1;
    QString stdout;
    QString stderr;
    std::optional<QString> error;
    // What the tool printed, captured in files of its private folder as it came: shown as
    // "stdout" and "stderr" where the outcome shows them, and standard error after the error
    // text where that ends with it.
    QString stdoutCapture;
    QString stderrCapture;
    bool showsOutput = false;
    bool showsStderr = false;
    bool errorEndsWithStderr = false;
    // Said after the error: the memory budget, when the tool ran out of it.
    QString errorNote;
};

QString trimmed(const nlohmann::json &value)
{
    return Text::trimmingWhitespaceAndNewlines(QString::fromStdString(value.get<std::string>()));
}

QString wholeSeconds(double seconds)
{
    return QString::number(static_cast<long long>(std::trunc(seconds)));
}

CommandResult runTool(const QString &text, const QStringList &arguments, const CLIToolRequest &request,
                      const MediaToolRunOptions &options)
{
    const QString tool = request.useFFprobe ? QStringLiteral("FFprobe") : QStringLiteral("FFmpeg");
    CommandResult result{false, text};
    try {
        const TerminalProcessResult run = request.useFFprobe
                                              ? FFprobeService::run(arguments, options)
                                              : FFmpegService::run(LocalAPIFFmpegService::withNoOverwriteFlag(arguments), options);
        result.exitCode = run.exitCode;
        result.stdout = run.stdout;
        result.stderr = run.stderr;
        result.showsOutput = result.showsStderr = true;
        result.success = run.exitCode == 0;
        if (!result.success)
            result.error = tool + " exited with code " + QString::number(run.exitCode);
    } catch (const MediaToolError &error) {
        switch (error.errorCase()) {
        case MediaToolError::Case::spawnFailed: result.error = "Failed to spawn " + tool + ": " + error.message(); break;
        case MediaToolError::Case::nonZeroExit:
            result.error = tool + " exited with code " + QString::number(error.status()) + ": " + error.standardError();
            result.errorEndsWithStderr = true;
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
            result.showsStderr = true;
            result.error = tool + " exited with code " + QString::number(error.status());
            break;
        case TerminalServiceError::Case::timedOut: result.error = tool + " timed out after " + wholeSeconds(error.timeoutSeconds()) + " seconds"; break;
        }
    } catch (const OutputLimitError &) {
        throw; // the whole request is answered 413
    } catch (const MemoryLimitError &) {
        result.error = tool + QStringLiteral(" ran out of memory");
        result.errorNote = FFmpegSandbox::memoryBudgetNote();
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

// Writes one command's result object into the answer, what it printed streamed from its captures.
void writeResult(StreamedJSONAnswer &answer, const CommandResult &result, const StreamedJSONAnswer::Replacements &names)
{
    const auto captured = [&](bool shows, const QString &capture, const QString &text) {
        if (shows && !capture.isEmpty())
            answer.capture({}, capture, names);
        else
            answer.string(text);
    };
    answer.raw(QByteArray("{\"success\":") + (result.success ? "true" : "false") + ",\"command\":");
    answer.string(result.command);
    answer.raw(",\"exit_code\":" + QByteArray::number(result.exitCode) + ",\"stdout\":");
    captured(result.showsOutput, result.stdoutCapture, result.stdout);
    answer.raw(",\"stderr\":");
    captured(result.showsStderr, result.stderrCapture, result.stderr);
    if (result.error) {
        answer.raw(",\"error\":");
        const QString note = result.errorNote.isEmpty() ? QString() : u'\n' + result.errorNote;
        if (result.errorEndsWithStderr && !result.stderrCapture.isEmpty())
            answer.capture(*result.error, result.stderrCapture, names, note);
        else
            answer.string(*result.error + note);
    }
    answer.raw("}");
}

struct RunOutcome {
    bool success = false;
    qint64 printedBytes = 0;
};

RunOutcome written(StreamedJSONAnswer &answer, const CommandResult &result, const StreamedJSONAnswer::Replacements &names = {})
{
    writeResult(answer, result, names);
    return {result.success, 0};
}

// Whether one of the tool's last messages says so.
bool lastMessagesSay(const QString &stderrCapture, const std::function<bool(const QByteArray &message)> &says)
{
    QFile capture(stderrCapture);
    if (!capture.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 tail = 64 * 1024;
    capture.seek(std::max<qint64>(0, capture.size() - tail));
    const QList<QByteArray> lines = capture.read(tail).split('\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) { return says(line.trimmed()); });
}

// Whether the tool's last messages say it could not allocate: its memory budget was reached.
bool ranOutOfMemory(const QString &stderrCapture)
{
    return lastMessagesSay(stderrCapture, [](const QByteArray &message) {
        return message.endsWith("Cannot allocate memory") || message.endsWith("out of memory") || message.contains("std::bad_alloc");
    });
}

// What the request's answer may still need on the disk of the private folders: the captures of
// what its commands print and the answer that carries them, each up to the cap.
constexpr qint64 answerReserveBytes = 2 * LocalAPIFFmpegService::maxCapturedOutputBytes;

qint64 freeBytes(const QString &folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return std::numeric_limits<qint64>::max();
    return qint64(std::min<unsigned long long>(disk.f_bavail * disk.f_frsize, std::numeric_limits<qint64>::max()));
}

// The most one file a command writes may hold: the space free on the disk of its private folder,
// where it writes first, and on the workspace's own when that is another (where the file is
// copied), less what the answer may still need there; at least one byte.
qint64 outputBound(const QString &privateFolder, const QString &workspace)
{
    struct stat staged {};
    struct stat destination {};
    qint64 free = freeBytes(privateFolder);
    if (::stat(QFile::encodeName(privateFolder).constData(), &staged) == 0 && ::stat(QFile::encodeName(workspace).constData(), &destination) == 0
        && staged.st_dev != destination.st_dev)
        free = std::min(free, freeBytes(workspace));
    return free == std::numeric_limits<qint64>::max() ? 0 : std::max<qint64>(1, free - answerReserveBytes);
}

QString mebibytes(qint64 bytes)
{
    return formatFixed(double(bytes) / double(1 << 20), 1) + QStringLiteral(" MiB");
}

// A capture file of the command's private folder, made new (0600).
UniqueFd captureFile(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.isValid())
        throw FileSystemError::fromErrno(path, QStringLiteral("Creating the capture file"));
    return fd;
}

// The refusal of a command without "-y" whose output file exists. A batch asks again before each
// command runs, since an earlier command of the batch may have made the file meanwhile: a run
// whose output could not be moved in would be work thrown away and reported as failed.
std::optional<QString> existingOutputRefusal(const FFmpegCommandParts &parts, const QString &workspace, bool ffprobe)
{
    if (parts.overwrite)
        return std::nullopt;
    for (const FFmpegCommandParts::Output &output : parts.outputs) {
        if (output.argument == u"-" && !ffprobe)
            continue;
        const std::optional<QString> file = FFmpegCommandParts::plainOutputFile(output.argument);
        if (file && FileOps::itemExists(Paths::standardized(file->startsWith(u'/') ? *file : Paths::joined(workspace, *file))))
            return output.argument + QStringLiteral(" already exists; add -y to the command to replace it, or choose another output.");
    }
    return std::nullopt;
}

// Runs one command with its outputs written in a private folder first and moved to where it
// named them once it has run, what it prints captured there; writes its result into the answer.
RunOutcome runOne(const QString &text, const CLIToolRequest &request, const QString &workspacePath, const QStringList &mediaRoots,
                  const CancellationToken &cancellation, qint64 outputBudget, StreamedJSONAnswer &answer)
{
    if (std::optional<QString> refusal = existingOutputRefusal(
            FFmpegCommandParts::of(LocalAPIFFmpegService::toolArguments(text), request.useFFprobe), workspacePath, request.useFFprobe))
        return written(answer, {false, text, -1, {}, {}, refusal});
    std::optional<FFmpegOutputStaging> staging;
    try {
        staging.emplace(LocalAPIFFmpegService::toolArguments(text), request.useFFprobe, workspacePath, mediaRoots);
    } catch (const FileSystemError &error) {
        return written(answer, {false, text, -1, {}, {}, QStringLiteral("Could not make a private folder for the outputs: ") + error.description()});
    }
    // Asked to report, the sandbox lets a command the route refuses run as given: what the
    // kernel refuses then shows in the tool's own messages.
    const bool asGiven = staging->refusal() && Sandbox::reportsOnly();
    if (staging->refusal() && !asGiven)
        return written(answer, {false, text, -1, {}, {}, staging->refusal()});
    CommandResult result{false, text};
    // No file it writes outgrows the disk: past the space free for it the tool is stopped.
    const qint64 bound = outputBound(staging->privateFolder(), workspacePath);
    result.stdoutCapture = staging->privateFolder() + QStringLiteral("/stdout");
    result.stderrCapture = staging->privateFolder() + QStringLiteral("/stderr");
    MediaToolRunOptions options;
    options.workingDirectory = workspacePath;
    options.timeout = request.timeout;
    options.cancellation = cancellation;
    options.outputLimitBytes = outputBudget;
    options.environment = staging->environment();
    try {
        const UniqueFd out = captureFile(result.stdoutCapture);
        const UniqueFd err = captureFile(result.stderrCapture);
        options.standardOutputSink = out.get();
        options.standardErrorSink = err.get();
        options.sandbox = FFmpegSandbox::make({workspacePath, mediaRoots, staging->privateFolder(),
                                               FFmpegSandbox::toolExecutable(request.useFFprobe), request.timeout, false,
                                               std::uint64_t(std::max<qint64>(0, bound))});
        CommandResult ran = runTool(text, asGiven ? LocalAPIFFmpegService::toolArguments(text) : staging->arguments(), request, options);
        ran.stdoutCapture = result.stdoutCapture;
        ran.stderrCapture = result.stderrCapture;
        result = std::move(ran);
    } catch (const SandboxError &error) {
        return written(answer, {false, text, -1, {}, {}, error.description()});
    } catch (const FileSystemError &error) {
        return written(answer, {false, text, -1, {}, {}, error.description()});
    }
    if (result.error)
        result.error = staging->withNamesAsGiven(*result.error);
    // ffmpeg takes an input it can no longer read for its end and may exit with 0: an output
    // cut short by the memory budget is a failure, and says so.
    if (ranOutOfMemory(result.stderrCapture)) {
        result.success = false;
        if (!result.error)
            result.error = (request.useFFprobe ? QStringLiteral("FFprobe") : QStringLiteral("FFmpeg")) + QStringLiteral(" ran out of memory");
        result.errorNote = FFmpegSandbox::memoryBudgetNote();
    }
    // A command stopped by a full disk, at the bound or by the disk itself, leaves nothing of its
    // outputs: what it wrote is cut short.
    const bool diskFull = !result.success
        && ((bound > 0 && staging->largestWritten() >= bound)
            || lastMessagesSay(result.stderrCapture, [](const QByteArray &message) { return message.contains("No space left on device"); }));
    if (diskFull) {
        staging->discardOutputs();
        result.error = (request.useFFprobe ? QStringLiteral("FFprobe") : QStringLiteral("FFmpeg"))
            + QStringLiteral(" was stopped: its output filled the room its disk had for it (%1, the answer's own share kept free), "
                             "so none of its outputs was kept: No space left on device")
                  .arg(mebibytes(bound))
            + (result.errorEndsWithStderr ? QStringLiteral("\n") : QString());
    } else if (std::optional<QString> failure = staging->publish()) {
        result.success = false;
        if (!result.error)
            result.error = std::move(failure);
    }
    writeResult(answer, result, staging->nameReplacements());
    return {result.success, QFileInfo(result.stdoutCapture).size() + QFileInfo(result.stderrCapture).size()};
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

// Where a file read by name may lie: the workspace and the library's media; a filter's font or
// text also the system's own folders (its fonts).
std::optional<QString> readRefusal(const QString &file, const QString &workspace, const QStringList &mediaRoots, bool systemToo,
                                   const QString &message)
{
    const QString path = Paths::standardized(file.startsWith(u'/') ? file : Paths::joined(workspace, file));
    if (FFmpegPrivateFiles::liesInWorkspaceOrMedia(path, workspace, mediaRoots))
        return std::nullopt;
    const QStringList &system = Sandbox::systemFolders();
    if (systemToo && std::any_of(system.begin(), system.end(), [&](const QString &root) { return Paths::isInside(path, root); }))
        return std::nullopt;
    return message + file;
}

// Whether a file of the workspace has a second name: a hard link the agent planted to a file
// outside, which the kernel's confinement, allowing by path, would let the tool read.
bool hasSeveralLinks(const QString &file, const QString &workspace)
{
    const QString path = Paths::standardized(file.startsWith(u'/') ? file : Paths::joined(workspace, file));
    struct stat info {};
    return liesInside(Paths::resolved(path), Paths::resolved(workspace)) && ::stat(QFile::encodeName(path).constData(), &info) == 0
        && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

// Whether an input is read by a demuxer that opens further files it names (a concat list, an
// HLS or DASH playlist, an IMF composition): by its "-f", or, without one, by how the file
// begins, which is what ffmpeg's probe goes by.
bool namesFurtherFiles(const FFmpegCommandParts::Value &read, const QString &file, const QString &workspace)
{
    static const QStringList listFormats{"concat", "hls", "applehttp", "dash", "imf"};
    if (read.format)
        return listFormats.contains(*read.format);
    const QString path = Paths::standardized(file.startsWith(u'/') ? file : Paths::joined(workspace, file));
    // Opened without blocking (a FIFO planted there never holds the route) and read only if regular.
    const UniqueFd input(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!input.isValid() || ::fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    QByteArray head(4096, '\0');
    head.truncate(std::max<ssize_t>(0, ::pread(input.get(), head.data(), size_t(head.size()), 0)));
    const QByteArray start = head.trimmed().left(32).toLower();
    return start.startsWith("ffconcat") || start.startsWith("#extm3u") || head.contains("<MPD") || head.contains("CompositionPlaylist");
}

// Whether an input's name is one the image sequence reader takes as a pattern of further names:
// numbered ("%d", "%03d", a "%%" standing for "%") or, with "-pattern_type glob", a glob.
bool isPattern(const QString &file)
{
    return std::any_of(file.begin(), file.end(), [](QChar c) { return QStringView(u"%*?[{").contains(c); });
}

const QString unconfinedReason = QStringLiteral(", which cannot be confined here: this machine's kernel has no Landlock. ");

// The refusal of the files one graph's filters read by name.
std::optional<QString> graphReadRefusal(const QString &graph, const QString &workspace, const QStringList &mediaRoots)
{
    for (const QString &file : FFmpegFilterGraph::filesRead(graph)) {
        if (!Sandbox::confinesFiles())
            return QStringLiteral("A filter reads a file by its name") + unconfinedReason + QStringLiteral("Refused: ") + file;
        if (auto refusal = readRefusal(file, workspace, mediaRoots, true,
                                       QStringLiteral("A filter reads a file outside the Final Cut workspace, the library's media "
                                                      "files and the system's fonts: ")))
            return refusal;
        if (hasSeveralLinks(file, workspace))
            return QStringLiteral("A filter reads a file with more than one link, which may be a file outside the workspace: ") + file;
    }
    return std::nullopt;
}

// A filter script is read as ffmpeg will read it, bounded, and judged as a graph; one outside
// the workspace and its media folders is not read at all, and none is ever quoted.
std::optional<QString> graphFileRefusal(const QString &file, const QString &workspace, const QStringList &mediaRoots)
{
    const QString path = Paths::standardized(file.startsWith(u'/') ? file : Paths::joined(workspace, file));
    if (!FFmpegPrivateFiles::liesInWorkspaceOrMedia(path, workspace, mediaRoots))
        return QStringLiteral("Filter script must be a file in the workspace or the library's media files: ") + file;
    const std::optional<QByteArray> text = BoundedFile::readIfReadable(path, LocalAPIFFmpegService::maxFilterScriptBytes);
    if (!text)
        return QStringLiteral("Filter script could not be read (a regular file of at most 1 MiB): ") + file;
    if (auto refusal = FFmpegPrivateFiles::scriptRefusal(file, *text))
        return refusal;
    if (graphReadRefusal(QString::fromUtf8(*text), workspace, mediaRoots))
        return QStringLiteral("Filter script reads a file this route does not let it read: ") + file;
    return std::nullopt;
}

// The refusal of one command's filter graphs, encoder parameters and protocol lists.
std::optional<QString> graphRefusal(const FFmpegCommandParts &parts, const QString &workspace, const QStringList &mediaRoots)
{
    for (const QString &graph : parts.graphs) {
        if (auto refusal = FFmpegFilterGraph::refusal(graph))
            return refusal;
        if (auto refusal = graphReadRefusal(graph, workspace, mediaRoots))
            return refusal;
    }
    for (const QString &file : parts.graphFiles)
        if (auto refusal = graphFileRefusal(file, workspace, mediaRoots))
            return refusal;
    for (const QString &parameters : parts.encoderParameters)
        if (auto refusal = FFmpegCommandParts::encoderParameterRefusal(parameters))
            return refusal;
    for (const FFmpegCommandParts::Value &list : parts.protocolLists)
        if (auto refusal = FFmpegCommandParts::protocolListRefusal(list))
            return refusal;
    return std::nullopt;
}

// The input formats that open a capture device (a microphone, a camera, a screen, a sound
// server) rather than a file: the user's room and desktop are nothing an agent's command reads.
bool isCaptureDevice(const QString &format)
{
    static const QSet<QString> devices{"pulse", "alsa", "jack", "oss", "openal", "sndio", "x11grab", "xcbgrab", "v4l2",
                                       "video4linux2", "fbdev", "kmsgrab", "decklink", "dv1394", "iec61883", "libcdio",
                                       "libdc1394", "android_camera", "avfoundation", "dshow", "gdigrab", "vfwcap"};
    return devices.contains(format);
}

// The inputs and attachments: files in the workspace or the library's media ("-" is the standard
// input). The kernel confines what the tool reads; this names the argument first.
std::optional<QString> inputRefusal(const FFmpegCommandParts &parts, const QString &workspace, const QStringList &mediaRoots)
{
    for (const FFmpegCommandParts::Value &read : parts.reads) {
        if (read.format && isCaptureDevice(*read.format))
            return QStringLiteral("Input is a capture device (a microphone, a camera or the screen), which this route never opens: -f ")
                + *read.format;
        if (read.value == u"-")
            continue;
        if (read.option == u"attach" && !Sandbox::confinesFiles())
            return QStringLiteral("-attach reads a file by its name") + unconfinedReason + QStringLiteral("Refused: ") + read.value;
        const std::optional<QString> file = FFmpegCommandParts::plainOutputFile(read.value);
        if (!file)
            return QStringLiteral("Input must be a plain file path, not a protocol, URL or list of files: ") + read.value;
        if (auto refusal = readRefusal(*file, workspace, mediaRoots, false,
                                       QStringLiteral("Input path is outside the Final Cut workspace and the library's media files: ")))
            return refusal;
        if (!Sandbox::confinesFiles() && namesFurtherFiles(read, *file, workspace))
            return QStringLiteral("This input can name further files (a list or a playlist)") + unconfinedReason
                + QStringLiteral("Refused: ") + read.value;
        if (!Sandbox::confinesFiles() && isPattern(*file))
            return QStringLiteral("This input is a pattern of file names (numbered or a glob)") + unconfinedReason
                + QStringLiteral("Refused: ") + read.value;
        if (hasSeveralLinks(*file, workspace))
            return QStringLiteral("Input is a file with more than one link, which may be a file outside the workspace: ") + read.value;
    }
    return std::nullopt;
}

// Where the kernel cannot confine the tool, a file it opens by a name of its own choosing (a
// two-pass log, an option this reading does not know) is refused.
std::optional<QString> unconfinedOutputRefusal(const FFmpegCommandParts &parts)
{
    if (Sandbox::confinesFiles())
        return std::nullopt;
    for (const FFmpegCommandParts::Output &output : parts.outputs)
        if (!output.writesOnly)
            return QStringLiteral("The tool would write this file itself (-passlogfile, or an option this route does not know)")
                + unconfinedReason + QStringLiteral("Refused: ") + output.argument;
    return std::nullopt;
}

// The length of every command of a batch with its inputs filled in, counted without filling them
// in (saturating).
qint64 filledInBytes(const QString &command, const QStringList &inputs)
{
    const qint64 inputs_ = command.count(QStringLiteral("{input}"));
    const qint64 stems = command.count(QStringLiteral("{stem}"));
    const qint64 extensions = command.count(QStringLiteral("{ext}"));
    const qint64 rest = command.size() - 7 * inputs_ - 6 * stems - 5 * extensions;
    constexpr qint64 most = std::numeric_limits<qint64>::max() / 4;
    qint64 total = 0;
    for (const QString &input : inputs) {
        const QString name = QFileInfo(input).fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        const bool hasExtension = dot > 0 && dot < name.size() - 1;
        const qint64 one = rest + inputs_ * LocalAPIFFmpegService::quoteForCommandLine(input).size()
            + stems * LocalAPIFFmpegService::quoteForCommandLine(hasExtension ? name.left(dot) : name).size()
            + extensions * LocalAPIFFmpegService::quoteForCommandLine(hasExtension ? name.mid(dot) : QString()).size();
        total = std::min(most, total + std::min(most, one));
    }
    return total;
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
        // Filled in, a batch's commands are held and run one by one: together they may be no
        // longer than one request may carry written out, or a short body of many inputs (or of
        // a command full of placeholders) would make work and memory without end.
        const qint64 filledIn = filledInBytes(request.command, list);
        const qint64 carried = LocalHTTPLimits{}.maxBodyBytes;
        if (filledIn > carried)
            return QStringLiteral("batch_inputs would fill in commands of %1 bytes in all, more than the %2 one request may carry: "
                                  "send the inputs in several requests")
                .arg(filledIn)
                .arg(carried);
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
        if (text.contains(QChar(0)))
            return QStringLiteral("An argument holds a NUL character, at which the tool would cut it short: refused.");
        const FFmpegCommandParts parts = FFmpegCommandParts::of(toolArguments(text), request.useFFprobe);
        if (auto refusal = graphRefusal(parts, workspace, mediaRoots))
            return refusal;
        if (auto refusal = inputRefusal(parts, workspace, mediaRoots))
            return refusal;
        if (auto refusal = unconfinedOutputRefusal(parts))
            return refusal;
        if (auto refusal = FFmpegPrivateFiles::presetsRefusal(parts, workspace, mediaRoots))
            return refusal;
        std::optional<QString> writtenByTheTool;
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
            // Nowhere but the workspace: the library's media are the user's files, to be read.
            if (!liesInside(path, workspace))
                return QStringLiteral("Output path is outside the Final Cut workspace: ") + output.argument;
            const QString resolved = Paths::resolved(path);
            if (FFmpegSandbox::isKeptByTheWorkspace(resolved.mid(resolvedWorkspace.size() + 1)))
                return FFmpegSandbox::keptByTheWorkspaceRefusal(output.argument);
            // What the tool may read back as well as write (a two-pass log, an option this reading
            // does not know) is copied into its private folder and moved back out: it stays in a
            // folder of the workspace, never at its top level, beside the records.
            if (!writtenByTheTool && !output.writesOnly && !resolved.mid(resolvedWorkspace.size() + 1).contains(u'/'))
                writtenByTheTool = QStringLiteral("The tool writes this file itself, so it must lie in one of the workspace's folders (renders/, "
                                      "generated/, ...), not at its top level: ")
                    + output.argument;
        }
        if (auto refusal = existingOutputRefusal(parts, workspace, request.useFFprobe))
            return refusal;
        if (writtenByTheTool)
            return writtenByTheTool;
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

void LocalAPIFFmpegService::executeInto(const CLIToolRequest &request, const QString &workspacePath, const QStringList &mediaRoots,
                                        const CancellationToken &cancellation, const QString &answerPath,
                                        const std::function<std::shared_ptr<void>()> &takeTurn)
{
    const QSet<QString> before = regularFilePaths(workspacePath);
    const QStringList texts = commandTexts(request);
    StreamedJSONAnswer answer(answerPath);
    // The cap holds for what the answer carries, escaped, not only for what was printed.
    answer.setCaptureBudget(maxCapturedOutputBytes);
    answer.raw("{\"results\":[");
    int succeeded = 0;
    // What every command of the request prints counts together against the cap.
    qint64 outputBudget = maxCapturedOutputBytes;
    for (qsizetype i = 0; i < texts.size() && !cancellation.isCancelled(); ++i) {
        const std::shared_ptr<void> turn = takeTurn ? takeTurn() : nullptr;
        if (takeTurn && !turn)
            break;
        if (i > 0)
            answer.raw(",");
        const RunOutcome outcome = runOne(texts[i], request, workspacePath, mediaRoots, cancellation, outputBudget, answer);
        outputBudget = std::max<qint64>(0, outputBudget - outcome.printedBytes);
        succeeded += outcome.success ? 1 : 0;
    }
    const int failed = int(texts.size()) - succeeded;
    nlohmann::json newFileList = nlohmann::json::array();
    for (const QString &path : newFiles(before, regularFilePaths(workspacePath), workspacePath))
        newFileList.push_back(path.toStdString());
    const nlohmann::json rest = {
        {"success", failed == 0},
        {"summary", QStringLiteral("%1/%2 commands succeeded").arg(succeeded).arg(texts.size()).toStdString()},
        {"new_files", newFileList},
        {"succeeded_count", succeeded},
        {"failed_count", failed}};
    // The other keys after the results, the object's opening brace left off.
    answer.raw("]," + QByteArray::fromStdString(rest.dump()).mid(1));
    answer.finish();
}

nlohmann::json LocalAPIFFmpegService::execute(const CLIToolRequest &request, const QString &workspacePath,
                                              const QStringList &mediaRoots, const CancellationToken &cancellation)
{
    const ScratchFile answer(QStringLiteral("ffmpeg-answer"), QStringLiteral(".json"));
    executeInto(request, workspacePath, mediaRoots, cancellation, answer.path());
    QFile file(answer.path());
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json::object();
    return ToolAPIJSON::parse(file.readAll());
}

} // namespace quorvel
