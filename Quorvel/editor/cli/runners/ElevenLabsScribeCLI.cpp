/*
 * Transcribes one media file and writes the transcript to the log, as JSON or as readable lines.
 * The arguments are settled first, with help ahead of everything else; then a coroutine does the
 * transcription while the calling thread waits for its exit status. Exceptions from the
 * transcription end in that coroutine as two error lines and a status of 1.
 */
#include "Quorvel/editor/cli/runners/ElevenLabsScribeCLI.h"

#include "Quorvel/editor/services/captions/CaptionRunnerSupport.h"
#include "Quorvel/editor/services/captions/ElevenLabsError.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribe.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeLog.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QFileInfo>

namespace quorvel {

namespace {


void writeScribeUsage()
{
    ScribeLog::info(QStringLiteral("Usage: ElevenLabsScribeCLI <audio_file_path> [--json]"));
    ScribeLog::info(QStringLiteral("Options:"));
    ScribeLog::info(QStringLiteral("  --json         Output results as JSON instead of human-readable format"));
    ScribeLog::info(QStringLiteral("  -h, --help    Show this help message and exit"));
}

// An exception pointer does not reveal its type, so the exception is thrown again here and sorted
// by the catch clauses.
QString failureLine(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ElevenLabsError &error) {
        switch (error.errorCase()) {
        case ElevenLabsError::Case::requestFailed: return QStringLiteral("  Request failed: ") + error.message();
        case ElevenLabsError::Case::transcriptionFailed: return QStringLiteral("  Transcription failed: ") + error.message();
        case ElevenLabsError::Case::jobFailed: return QStringLiteral("  Job failed: ") + error.message();
        case ElevenLabsError::Case::invalidURL: return QStringLiteral("  Invalid URL");
        case ElevenLabsError::Case::invalidResponse: return QStringLiteral("  Invalid response from API");
        case ElevenLabsError::Case::missingUserId: return QStringLiteral("  Missing user ID. Sign in and try again.");
        }
    } catch (...) {
    }
    // Serves exceptions of other types, which the empty catch lets through to this point, and any
    // error case the switch does not list.
    return QStringLiteral("  ") + errorText(failure);
}

// The transcript's lines; gives the exit status.
int writeTranscript(const TranscriptionResult &result, bool json)
{
    if (json) {
        // Bytes left empty mark an encoding that threw, so that this and invalid UTF-8 end in the
        // same error line and a status of 1.
        QByteArray bytes;
        try {
            bytes = coding::encodeJson(result, coding::JsonStyle::file);
        } catch (const std::exception &) {
        }
        const std::optional<QString> text = bytes.isEmpty() ? std::nullopt : Text::strictUtf8(bytes);
        if (!text) {
            ScribeLog::info(QStringLiteral("Error: Failed to encode transcription as JSON"));
            return 1;
        }
        ScribeLog::info(*text);
        return 0;
    }
    ScribeLog::info(QStringLiteral("\nTranscription Results:"));
    ScribeLog::info(QStringLiteral("Language: %1 (probability: %2)").arg(result.language_code, formatFixed(result.language_probability, 2)));
    ScribeLog::info(QStringLiteral("\nFull Text:"));
    ScribeLog::info(result.text);
    ScribeLog::info(QStringLiteral("\nWord-level Timestamps:"));
    // The word's text is filled in last: a transcript may contain something like "%1", which a
    // later arg call would take for a place to fill.
    for (const TranscriptionWord &word : result.word)
        ScribeLog::info(QStringLiteral("[%1 - %2] Speaker %3: %4")
                 .arg(formatFixed(word.start, 3), formatFixed(word.end, 3))
                 .arg(word.speaker)
                 .arg(word.text));
    return 0;
}

// Parameters are taken by value because the coroutine goes on after waits; its share of the scribe
// keeps that object alive until the transcription has ended.
QCoro::Task<int> transcribeAndReport(std::shared_ptr<ElevenLabsScribe> scribe, QString path, bool json)
{
    std::exception_ptr failure;
    TranscriptionResult result;
    try {
        QCoro::Task<TranscriptionResult> transcription = scribe->transcribe(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
        result = co_await std::move(transcription);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is reported outside the catch block, from the kept exception, and no part of a
    // transcript is written for it.
    if (failure) {
        ScribeLog::info(QStringLiteral("Error: Transcription failed"));
        ScribeLog::info(failureLine(failure));
        co_return 1;
    }
    co_return writeTranscript(result, json);
}

} // namespace

int runElevenLabsScribeCLI(const QStringList &arguments, std::optional<QUrl> backendBaseURL)
{
    const QStringList rest = arguments.mid(1);
    // Help wins wherever it stands: "a.wav --other -h" shows the usage and gives 0, although
    // "--other" alone would be refused.
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
        writeScribeUsage();
        return 0;
    }
    // The same usage text, but a status of 1, since nothing was asked for.
    if (rest.isEmpty()) {
        writeScribeUsage();
        return 1;
    }
    bool json = false;
    std::optional<QString> path;
    for (const QString &argument : rest) {
        if (argument == QStringLiteral("--json")) {
            json = true;
        } else if (argument.startsWith(QStringLiteral("--"))) {
            ScribeLog::info(QStringLiteral("Unknown option: ") + argument);
            return 1;
        } else {
            // Anything that does not start with "--" is a path, and the last one counts: "a.wav
            // b.wav" transcribes b.wav. A file whose name starts with "--" has to be given as
            // "./--name".
            path = argument;
        }
    }
    // Reached without a path when "--json" is the only argument, as an empty list has already been
    // answered.
    if (!path) {
        ScribeLog::info(QStringLiteral("Error: Audio file path is required"));
        ScribeLog::info(QStringLiteral("Usage: elevenlabs_scribe <audio_file_path> [--json]"));
        return 1;
    }
    if (!QFileInfo::exists(*path)) {
        ScribeLog::info(QStringLiteral("Error: Audio file not found: ") + *path);
        return 1;
    }
    ScribeLog::info(QStringLiteral("Transcribing audio file: ") + *path);
    auto scribe = std::make_shared<ElevenLabsScribe>(backendBaseURL, CaptionRunnerSupport::signedInUserId());
    // Blocks until the coroutine is done and passes its status on as the exit status.
    return CaptionRunnerSupport::blockUntilDone(transcribeAndReport(scribe, *path, json));
}

} // namespace quorvel
