/*
 * Checks a command line, builds a source segment from it and runs the caption generation as a
 * coroutine while the calling thread waits for its status. The checks run in a fixed order, and
 * the first that fails writes its line and ends the run with 1 before any service is made. Errors
 * thrown by the generation are caught within the coroutine and become log lines and a status of 1.
 * Output, usage and errors alike, goes through one helper to the log.
 */
#include "Quorvel/editor/cli/runners/CaptionGenerationCLI.h"

#include "Quorvel/editor/services/captions/CaptionGeneration.h"
#include "Quorvel/editor/services/captions/CaptionRunnerSupport.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

namespace quorvel {

namespace {

using CaptionRunnerSupport::mainThreadText;

void info(const QString &text)
{
    LoggingService::log(QStringList{text}, QStringLiteral(" "), QStringLiteral("CaptionGeneration"));
}

// Callers pass text that ends in an open "(main thread: "; the thread's state and the closing
// bracket are added here.
void infoOnThread(const QString &text)
{
    info(text + mainThreadText() + u')');
}

void writeCaptionUsage()
{
    for (const char *line : {
             "Usage: caption_generation <audio_file_path> <segment_type> <target_start> <duration> [options]",
             "Arguments:",
             "  audio_file_path    Path to the audio or video file",
             "  segment_type       Type of segment: 'audio' or 'video'",
             "  target_start       Timeline start time in seconds",
             "  duration           Duration in seconds",
             "Options:",
             "  --source-start <value>    Source media start time (default: 0.0)",
             "  --source-end <value>       Source media end time (default: full duration)",
             "  --speed <value>            Playback speed (default: 1.0)",
             "  --segment-id <uuid>        UUID for the source segment (default: auto-generated)",
         })
        info(QString::fromUtf8(line));
}

// The values hold for options that are not given. An absent source end stays empty and is passed
// on that way, while an absent segment id is replaced by a new one when the segment is built.
struct Options {
    double sourceStart = 0;
    std::optional<double> sourceEnd;
    double speed = 1;
    std::optional<QUuid> segmentID;
};

// The options after the four positions; an error line and nothing for the first bad one.
std::optional<Options> readOptions(const QStringList &options)
{
    Options read;
    for (qsizetype index = 0; index < options.size(); ++index) {
        const QString &option = options[index];
        // Three options take a number and one takes a UUID; this flag picks the parser and the
        // wording of the error for a missing value.
        const bool number = option == QStringLiteral("--source-start") || option == QStringLiteral("--source-end")
                            || option == QStringLiteral("--speed");
        if (!number && option != QStringLiteral("--segment-id")) {
            info(QStringLiteral("Unknown option: ") + option);
            return std::nullopt;
        }
        // The value must lie within the list: with three entries, an option at index 2 has none
        // after it.
        if (index + 1 >= options.size()) {
            info(number ? QStringLiteral("Error: %1 requires a value").arg(option)
                        : QStringLiteral("Error: --segment-id requires a UUID value"));
            return std::nullopt;
        }
        // Moves past the value, so that the loop's own step lands on the next option. Whatever
        // follows counts as the value, even text that looks like an option: in "--speed
        // --source-end 3" the speed's value is "--source-end".
        const QString &value = options[++index];
        if (!number) {
            read.segmentID = parseUuid(value);
            if (!read.segmentID) {
                info(QStringLiteral("Error: Invalid UUID format for --segment-id"));
                return std::nullopt;
            }
            continue;
        }
        const std::optional<double> parsed = parseCLocaleDouble(value);
        // Numbers are taken as given, a speed of 0 or below too: the generation judges the clip.
        if (!parsed) {
            info(QStringLiteral("Error: Invalid value for ") + option);
            return std::nullopt;
        }
        // A repeated option overwrites the earlier value, so "--speed 1 --speed 2" leaves 2.
        if (option == QStringLiteral("--source-start"))
            read.sourceStart = *parsed;
        else if (option == QStringLiteral("--source-end"))
            read.sourceEnd = *parsed;
        else
            read.speed = *parsed;
    }
    return read;
}

// The generation and its completion's lines. The task runs at once, up to the generation's first
// wait (or to its end, when it fails before it has to wait), before it returns to the caller.
QCoro::Task<int> generateAndReport(SegmentModel source, QString path, std::optional<QUrl> backendBaseURL)
{
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Invoking generateCaptionSegment (main thread: "));
    // The service is owned by the coroutine's frame, as are the parameters taken by value, so they
    // outlive each wait of the generation.
    auto service = std::make_shared<ElevenLabsScribeService>(
        std::make_shared<ElevenLabsScribe>(backendBaseURL, CaptionRunnerSupport::signedInUserId()));
    // The exception is kept rather than reported in the catch block, so that the completion line
    // below comes first for success and failure alike.
    std::exception_ptr failure;
    SegmentModel caption;
    try {
        // A relative path is resolved against the current directory before it becomes a file URL.
        QCoro::Task<SegmentModel> generation = CaptionGeneration::generateCaptionSegment(
            source, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), service);
        caption = co_await std::move(generation);
    } catch (...) {
        failure = std::current_exception();
    }
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Completion closure invoked (main thread: "));
    int status = 0;
    if (failure) {
        info(QStringLiteral("Error: Caption generation failed"));
        info(QStringLiteral("  ") + errorText(failure));
        status = 1;
    } else {
        QByteArray bytes;
        // Kept apart from the text below, because a segment that cannot be encoded and bytes that
        // are not valid UTF-8 are reported with different lines.
        std::optional<QString> encodingError;
        try {
            bytes = coding::encodeJson(caption, coding::JsonStyle::file);
        } catch (const std::exception &error) {
            encodingError = errorText(error);
        }
        // The bytes are converted only after an encoding that succeeded; otherwise they would be
        // empty, and the wrong failure could be reported.
        const std::optional<QString> text = encodingError ? std::nullopt : Text::strictUtf8(bytes);
        if (encodingError) {
            info(QStringLiteral("Error: Failed to encode SegmentModel to JSON: ") + *encodingError);
            status = 1;
        } else if (!text) {
            info(QStringLiteral("Error: Failed to convert JSON data to string"));
            status = 1;
        } else {
            info(QStringLiteral("Caption Segment Generated (JSON):"));
            info(*text);
        }
    }
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Signaling semaphore (main thread: "));
    co_return status;
}

} // namespace

int runCaptionGenerationCLI(const QStringList &arguments, std::optional<QUrl> backendBaseURL)
{
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Starting CLI (main thread: "));
    info(QStringLiteral("[CaptionGenerationCLI] Raw arguments: ") + CaptionRunnerSupport::printedArguments(arguments));
    // The program's name at index 0 and the four positions make five entries, the least a run
    // needs; the reads below rely on it.
    if (arguments.size() < 5) {
        writeCaptionUsage();
        return 1;
    }
    const QString path = arguments[1];
    const QString segmentType = arguments[2];
    const QString targetStartText = arguments[3];
    const QString durationText = arguments[4];
    // Options are read before the positions are checked, so a bad option is reported ahead of a
    // missing file or a wrong segment type.
    const std::optional<Options> options = readOptions(arguments.mid(5));
    if (!options)
        return 1;
    if (!QFileInfo::exists(path)) {
        info(QStringLiteral("Error: Audio file not found: ") + path);
        return 1;
    }
    if (segmentType != QStringLiteral("audio") && segmentType != QStringLiteral("video")) {
        info(QStringLiteral("Error: segment_type must be 'audio' or 'video', got: ") + segmentType);
        return 1;
    }
    // Checks only that the text is a number; its range is not judged here.
    const std::optional<double> targetStart = parseCLocaleDouble(targetStartText);
    if (!targetStart) {
        info(QStringLiteral("Error: Invalid value for target_start: ") + targetStartText);
        return 1;
    }
    const std::optional<double> duration = parseCLocaleDouble(durationText);
    if (!duration) {
        info(QStringLiteral("Error: Invalid value for duration: ") + durationText);
        return 1;
    }
    SegmentModel source;
    source.id = options->segmentID.value_or(QUuid::createUuid());
    // The check above leaves only two possible texts, so anything but "audio" is "video" here.
    source.type = segmentType == QStringLiteral("audio") ? AssetModelType::audio : AssetModelType::video;
    source.targetStart = *targetStart;
    source.duration = *duration;
    source.sourceStart = options->sourceStart;
    source.sourceEnd = options->sourceEnd;
    source.speed = options->speed;
    QCoro::Task<int> generation = generateAndReport(source, path, backendBaseURL);
    // The wait begins once the call has returned: an early failure has written its completion's
    // lines by then.
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Waiting on semaphore (main thread: "));
    // The task is handed over with its ownership. Its value is the status chosen in the coroutine,
    // 0 only once the JSON has been written.
    const int status = CaptionRunnerSupport::blockUntilDone(std::move(generation));
    infoOnThread(QStringLiteral("[CaptionGenerationCLI] Semaphore wait finished (main thread: "));
    return status;
}

} // namespace quorvel
