/*
 * Turns one workspace clip into a new file, either a caption segment as JSON or a voice-only
 * recording. Both commands settle the input and output paths first, then run a service coroutine
 * to its end with waitFor. The coroutines hand failures back as values, which the commands turn
 * into printed outcomes. A result is first written under a temporary name beside its destination
 * and then put in place, so an unfinished file never carries the final name.
 */
#include "Quorvel/editor/cli/agent-commands/MediaCommands.h"

#include "Quorvel/editor/cli/agent-commands/CommandSupport.h"
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/services/captions/CaptionGeneration.h"
#include "Quorvel/editor/services/captions/CaptionRunnerSupport.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/Paths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/FFprobeService.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <QCoroTask>

namespace quorvel {

namespace {

using namespace CommandSupport;

// Compared with a lower-cased suffix, so the entries must stay in lower case and without a dot.
const QStringList mediaVideoExtensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm"),
                                       QStringLiteral("mkv"), QStringLiteral("avi")};

// The backend named by QUORVEL_BACKEND_BASE_URL when it is set (another backend, a test's);
// otherwise the services' own choice.
std::optional<QUrl> mediaBackend(const DraftCommands::Context &context)
{
    // A value of blanks counts as unset, since it is trimmed before the test.
    if (context.environment.value(QStringLiteral("QUORVEL_BACKEND_BASE_URL")).trimmed().isEmpty())
        return std::nullopt;
    return QUrl(context.environment.value(QStringLiteral("QUORVEL_BACKEND_BASE_URL")).trimmed());
}

// The input clip: a regular file inside the workspace.
QString inputClip(const QString &root, const Options &options)
{
    const QString relative = workspaceRelative(root, options.required(QStringLiteral("input-file")), QStringLiteral("input-file"));
    const QString path = QDir(root).filePath(relative);
    const QFileInfo info(path);
    // The canonical path has its symbolic links resolved, so a link in the workspace that leads to
    // a file outside it is refused. The message is the same as for a missing file.
    if (!info.isFile() || !Paths::isInside(info.canonicalFilePath(), root))
        throw CommandFailure{failed(QStringLiteral("File not found: ") + relative)};
    return path;
}

// Builds a workspace-relative name from the clip's name, turning each run of other characters into
// one underscore. "My clip (1).mp4" with "_captions.json" gives "My_clip_1__captions.json" in the
// folder. The stem is cut to 60 characters, and a name with nothing before its last dot becomes
// "clip".
QString defaultOutput(const QString &input, const QString &folder, const QString &suffix)
{
    QString stem = QFileInfo(input).completeBaseName();
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    return folder + u'/' + (stem.isEmpty() ? QStringLiteral("clip") : stem.left(60)) + suffix;
}

// A hidden name in the destination's own folder: "a.json" at millisecond 5000 gives
// ".a.json.partial-5000". Sharing the folder lets the last step be a rename rather than a copy.
QString partialBeside(const QString &destination)
{
    const QFileInfo info(destination);
    return info.dir().filePath(QStringLiteral(".%1.partial-%2").arg(info.fileName()).arg(QDateTime::currentMSecsSinceEpoch()));
}

// The clip's length in seconds as ffprobe reports it, always above zero; anything else throws.
double clipSeconds(const QString &path)
{
    // Waited for as long as ffprobe takes, as the command's own render and services are: the
    // agent's cancel ends the command and its children.
    const MediaToolRunOptions options;
    const TerminalProcessResult probe = FFprobeService::run(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
         QStringLiteral("-of"), QStringLiteral("default=nokey=1:noprint_wrappers=1"), path},
        options);
    // The format options make ffprobe print the bare number, without key or section lines, so the
    // trimmed output can be parsed whole.
    const std::optional<double> seconds = parseCLocaleDouble(probe.stdout.trimmed());
    // Written as !(x > 0) rather than x <= 0 so that NaN is refused too, since every ordered
    // comparison with NaN is false.
    if (probe.exitCode != 0 || !seconds || !(*seconds > 0))
        throw CommandFailure{failed(QStringLiteral("ffprobe could not read the duration of ") + QFileInfo(path).fileName())};
    return *seconds;
}

// What a service call gave: its value, or why it failed. Failures are caught inside the
// coroutine: a task that ends in an exception would never let waitFor's loop return. (The awaited
// value is named before it is wrapped; docs/building.md says why.)
template <class T>
struct ServiceResult {
    // Empty exactly when the call failed; test it before reading, as failure holds text only in
    // that case.
    std::optional<T> value;
    QString failure;
};

// The parameters are taken by value, so the coroutine's frame owns its copies across each
// suspension.
QCoro::Task<ServiceResult<SegmentModel>> transcribed(SegmentModel source, QString path, std::optional<QUrl> backend)
{
    auto service = std::make_shared<ElevenLabsScribeService>(
        std::make_shared<ElevenLabsScribe>(std::move(backend), CaptionRunnerSupport::signedInUserId()));
    try {
        QCoro::Task<SegmentModel> generating = CaptionGeneration::generateCaptionSegment(source, QUrl::fromLocalFile(path), service);
        SegmentModel caption = co_await std::move(generating);
        co_return ServiceResult<SegmentModel>{std::move(caption), {}};
    } catch (const std::exception &error) {
        co_return ServiceResult<SegmentModel>{std::nullopt, errorText(error)};
    }
}

QCoro::Task<ServiceResult<QString>> isolated(QString path, std::optional<QUrl> backend)
{
    // Lives in the coroutine's frame, and so stays alive while isolateAudio is awaited.
    ElevenLabsAudioIsolationService service(std::move(backend), CaptionRunnerSupport::signedInUserId());
    try {
        QCoro::Task<QString> isolating = service.isolateAudio(path);
        QString cleaned = co_await std::move(isolating);
        co_return ServiceResult<QString>{std::move(cleaned), {}};
    } catch (const std::exception &error) {
        co_return ServiceResult<QString>{std::nullopt, errorText(error)};
    }
}

// One clip command's files: the input clip and the new output file, its default named after the
// clip in `folder` with `suffix`.
struct ClipFiles {
    // The path to open, already checked to be a file inside the workspace.
    QString input;
    // The form used in messages and in the printed result.
    QString output;      // workspace-relative
    QString destination; // absolute, nothing there yet
};

// Settles both paths before any service is called, so a bad input or an unusable output name costs
// no transcription or isolation.
ClipFiles clipFiles(const QStringList &arguments, const DraftCommands::Context &context, const QString &folder, const QString &suffix)
{
    const QString root = workspaceOf(context.environment);
    const Options options = parseOptions(arguments, {QStringLiteral("input-file"), QStringLiteral("output")});
    const QString input = inputClip(root, options);
    // The default name goes through the same workspace check as one the caller gave.
    const QString output = workspaceRelative(
        root, options.has(QStringLiteral("output")) ? options.value(QStringLiteral("output")) : defaultOutput(input, folder, suffix),
        QStringLiteral("output"));
    return {input, output, newWorkspaceFile(root, output)};
}

} // namespace

CommandOutcome MediaCommands::captions(const QStringList &arguments, const DraftCommands::Context &context)
{
    try {
        const auto [input, output, destination] =
            clipFiles(arguments, context, QStringLiteral("generated/captions"), QStringLiteral("_captions.json"));
        SegmentModel source;
        source.id = QUuid::createUuid();
        // Decided by the extension alone: "talk.MOV" is video, while an unlisted or missing
        // extension counts as audio.
        source.type = mediaVideoExtensions.contains(QFileInfo(input).suffix().toLower()) ? AssetModelType::video : AssetModelType::audio;
        // Measured before the transcription starts, so a clip ffprobe cannot read ends the command
        // here.
        source.duration = clipSeconds(input);
        QCoro::Task<ServiceResult<SegmentModel>> running = transcribed(source, input, mediaBackend(context));
        const ServiceResult<SegmentModel> result = QCoro::waitFor(std::move(running));
        if (!result.value)
            return failed(QStringLiteral("Caption generation failed: ") + result.failure);
        const SegmentModel &caption = *result.value;
        const QString partial = partialBeside(destination);
        AtomicFile::write(partial, coding::encodeJson(caption, coding::JsonStyle::file));
        placeNewFile(partial, destination, output);
        // A segment without a caption part is reported as 0 words and empty text instead of being
        // dereferenced.
        const qsizetype words = caption.caption ? caption.caption->words.size() : 0;
        return printed(0, {{"success", true},
                           {"captions_file", output.toStdString()},
                           {"word_count", words},
                           {"text", caption.caption ? caption.caption->fullText().toStdString() : std::string()}});
    } catch (const CommandFailure &failure) {
        return failure.outcome;
    }
}

// Unlike the captions, the result arrives as a file made by the service, so this command has to
// copy it into the workspace and dispose of the original.
CommandOutcome MediaCommands::cleanVoice(const QStringList &arguments, const DraftCommands::Context &context)
{
    try {
        const auto [input, output, destination] = clipFiles(arguments, context, QStringLiteral("assets/audio"), QStringLiteral("_cleaned.m4a"));
        QCoro::Task<ServiceResult<QString>> running = isolated(input, mediaBackend(context));
        const ServiceResult<QString> result = QCoro::waitFor(std::move(running));
        if (!result.value)
            return failed(QStringLiteral("Voice cleaning failed: ") + result.failure);
        const QString cleaned = *result.value;
        // The service leaves its result in the private temporary folder: copied beside the
        // destination first, so that the final step is a move on one file system.
        const QString partial = partialBeside(destination);
        const bool copied = QFile::copy(cleaned, partial);
        // Removed before the copy's success is examined, so that the temporary recording is
        // cleared away on the failure path too.
        QFile::remove(cleaned);
        if (!copied)
            return failed(QStringLiteral("Cannot write ") + output);
        placeNewFile(partial, destination, output);
        return printed(0, {{"success", true}, {"output_path", output.toStdString()}, {"size_bytes", QFileInfo(destination).size()}});
    } catch (const CommandFailure &failure) {
        return failure.outcome;
    }
}

} // namespace quorvel
