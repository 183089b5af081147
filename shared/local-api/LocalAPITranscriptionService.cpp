/*
 * Turns an audio or video file of the workspace into a timed transcript through the backend, and
 * stores it as a JSON record. transcribeFile drives the whole run: paths are resolved and judged,
 * a video's sound is first cut out by a sandboxed ffmpeg, the sound is streamed to the backend as
 * a multipart form, and a queued job is polled until it ends. Whichever way the backend answers,
 * parseTranscriptionResponse checks the body and brings it into one fixed shape. Blocking file
 * work goes to the shared executor, while the coroutines await the network, ffmpeg and timers.
 * Failures found here leave as LocalHTTPServerError through fail(), except in parseRequest, which
 * returns its refusal as text.
 */
#include "shared/local-api/LocalAPITranscriptionService.h"

#include "shared/local-api/BackendHTTPRequest.h"
#include "shared/local-api/FCPMediaError.h"
#include "shared/local-api/FFmpegSandbox.h"
#include "shared/local-api/FramedFileBody.h"
#include "shared/local-api/JudgedMediaFile.h"
#include "shared/local-api/LocalAPIMediaPaths.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "shared/config/MultipartForm.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/OpenFolder.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/ScratchFolder.h"
#include "platform/sandbox/SandboxError.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/TerminalService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Counted for each request on its own, so a polled job may take far longer in all.
constexpr int requestTimeoutSeconds = 60;
// Given both to the process run and to the sandbox, so the two limits agree.
constexpr double extractionTimeoutSeconds = 120;
// Counted in graphemes, not bytes or UTF-16 units.
constexpr qsizetype excerptCharacters = 500;
// The audio is streamed from disk into the form, never held whole; about 1.9 MB per minute of
// speech, and the backend takes nothing near this.
constexpr qint64 maxAudioBytes = 1024 * BoundedFile::mebibyte;

// Being noreturn, it may end a function that returns a value, as in resolveTranscriptionTool.
[[noreturn]] void fail(const QString &message)
{
    throw LocalHTTPServerError::serverFailure(message);
}

enum class MediaKind { video, audio, other };

// Judged by the last extension alone, in any letter case: "Talk.MP4" is a video, and a name
// without an extension is `other`. The content is not looked at.
MediaKind mediaKind(const QString &path)
{
    static const QStringList video{"mp4", "mov", "m4v", "webm", "mkv", "avi"};
    static const QStringList audio{"mp3", "wav", "m4a", "aac", "flac", "ogg"};
    const QString extension = QFileInfo(path).suffix().toLower();
    if (video.contains(extension))
        return MediaKind::video;
    if (audio.contains(extension))
        return MediaKind::audio;
    return MediaKind::other;
}

// Missing, not a string and blank all give the same empty result, so callers can chain a second
// key or a default. The text comes back trimmed.
std::optional<QString> nonBlankText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    const QString text = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(found->get<std::string>()));
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// A number, or a text in decimal or exponent notation. A value beyond a double's range counts
// as unreadable: the record could only carry it as null.
std::optional<double> readNumber(const nlohmann::json &value)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = parseDecimalDouble(QString::fromStdString(value.get<std::string>()));
    return number && std::isfinite(*number) ? number : std::nullopt;
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Whatever does not fit a qint64
// is empty rather than wrapped or clamped.
std::optional<qint64> readInteger(const nlohmann::json &value)
{
    // Tested before is_number_integer, which is also true for unsigned values: 9223372036854775808
    // would otherwise reach the plain conversion and wrap to a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= std::uint64_t(std::numeric_limits<qint64>::max()) ? std::optional(qint64(number)) : std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // The bounds are uneven on purpose: -2^63 fits a qint64, but 2^63 is one past its maximum.
        // Converting a double outside this range, or a NaN, is undefined, so the check must come
        // before the cast.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(truncated);
    }
    if (value.is_string())
        return parseDecimalInt64(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

// The order of the keys is their priority. An empty string still counts as found; a value of
// another type is passed over.
std::optional<std::string> firstText(const nlohmann::json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string())
            return found->get<std::string>();
    }
    return std::nullopt;
}

QNetworkRequest backendRequest(const QUrl &url, const LocalAPITranscriptionService::Settings &settings)
{
    QNetworkRequest request(url);
    request.setRawHeader("X-User-Id", settings.userID.toUtf8());
    return request;
}

// In the sandbox of the ffmpeg route: a video that is a playlist or a list naming files outside
// (or a hard link to one) gives no sound, since each file ffmpeg opens is judged as it opens it.
// It writes only its private folder, where the sound is made.
QCoro::Task<> extractTranscriptionAudio(QString inputPath, QString wavPath, LocalAPIMediaPaths::Scope scope)
{
    const QString ffmpeg = LocalAPITranscriptionService::resolveTranscriptionTool();
    TerminalRunOptions options;
    // The form sent for speech is mono, 16 kHz, 16 bits: 16000 samples of 2 bytes make 1,920,000
    // bytes a minute, so the 1024 MiB cap is reached after roughly 559 minutes. -vn leaves out the
    // picture, and -y keeps ffmpeg from asking before it overwrites.
    options.arguments = {"-y", "-hide_banner", "-loglevel", "error", "-i", inputPath, "-vn", "-acodec", "pcm_s16le",
                         "-ar", "16000", "-ac", "1", wavPath};
    options.workingDirectory = scope.workspacePath;
    options.timeout = extractionTimeoutSeconds;
    options.runInBackground = true;
    try {
        // The folder of `wavPath` becomes the one ffmpeg may write, so callers must pass a path in
        // a folder made for this run, not one in the workspace. `mediaRoots` may be unset and is
        // tested before it is called.
        options.sandbox = FFmpegSandbox::make({scope.workspacePath, scope.mediaRoots ? scope.mediaRoots() : QStringList(),
                                               QFileInfo(wavPath).path(), ffmpeg, extractionTimeoutSeconds});
    } catch (const SandboxError &error) {
        fail(error.description());
    }
    co_await TerminalService::runExecutablePathAsync(ffmpeg, std::move(options));
}

// Ends in one of three ways: the parsed transcript, a failure told by the backend or by a bad HTTP
// status, or the poll limit. A status outside 200 to 299 ends the job at once, without another
// try.
QCoro::Task<nlohmann::json> pollTranscriptionJob(QString jobID, LocalAPITranscriptionService::Settings settings)
{
    QUrl url = BackendHTTP::appendingPath(settings.backendBaseURL, QStringLiteral("/api/elevenlabs/transcribe/"));
    // The encoding keeps a job ID within one path segment: "a/1" becomes "a%2F1". TolerantMode
    // leaves that sequence as it is, where QUrl's default mode would encode the percent sign
    // again, to "%252F".
    url.setPath(url.path() + QString::fromUtf8(QUrl::toPercentEncoding(jobID)), QUrl::TolerantMode);
    // The setting may hold fractions of a second; the cast cuts it to whole ticks of the clock.
    const auto interval = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(settings.pollIntervalSeconds));
    for (int poll = 0;; ++poll) {
        // The wait comes before each request, the first included, so even a finished job costs one
        // interval.
        co_await sleep(interval);
        // Named, not braced into the call: this compiler destroys such a temporary argument twice.
        BackendHTTP::Exchange exchange{backendRequest(url, settings), "GET", {}, std::nullopt, requestTimeoutSeconds};
        const BackendHTTP::Reply reply = co_await BackendHTTP::send(std::move(exchange));
        if (reply.status < 200 || reply.status > 299)
            fail(QStringLiteral("Backend transcription poll failed (%1): ").arg(reply.status)
                 + LocalAPITranscriptionService::bodyExcerpt(reply.body));
        const nlohmann::json object = ToolAPIJSON::parse(reply.body);
        // A reply without a textual status is taken for the transcript itself. If it is not one,
        // the parser fails with an excerpt of the body.
        if (!object.is_object() || !object.contains("status") || !object["status"].is_string())
            co_return LocalAPITranscriptionService::parseTranscriptionResponse(reply.body);
        const QString status = QString::fromStdString(object["status"].get<std::string>()).toLower();
        // The finished job carries the transcript's fields in the same object as its status, so
        // the whole body is parsed.
        if (status == u"complete")
            co_return LocalAPITranscriptionService::parseTranscriptionResponse(reply.body);
        if (status == u"failed")
            fail(QString::fromStdString(firstText(object, {"message", "error", "error_message"})
                                            .value_or("Unknown backend transcription failure.")));
        // Any other status means the job is still running. With maxPolls 3 the polls are numbered
        // 0, 1 and 2, and the third gives up since 2 + 1 >= 3. The test follows the request, so a
        // limit of 0 still polls once.
        if (poll + 1 >= settings.maxPolls)
            fail(QStringLiteral("Backend transcription did not complete before timeout."));
    }
}

// Shared by the streamed upload and multipartBody, so both send the same fields.
const QList<MultipartForm::Field> &transcriptionFields()
{
    static const QList<MultipartForm::Field> fields{{"model_id", "scribe_v1"}, {"timestamps_granularity", "word"}};
    return fields;
}

// `bytes` stays empty for a streamed upload, where only the part's name and content type are
// needed to frame the file.
MultipartForm::FilePart audioPart(const QString &fileName, const QByteArray &bytes = {})
{
    return {"file", fileName, LocalAPIMediaPaths::mediaContentType(fileName).toUtf8(), bytes};
}

// The blocking steps, each on an executor thread. Plain functions: the lambdas stay out of the
// coroutines, whose captured copies this compiler may destroy twice.
// The audio checked before anything is sent: a regular file, not empty, within the cap.
QCoro::Task<qint64> checkAudio(const QString &audioPath)
{
    // The path is captured by value, because the lambda runs on another thread and must not depend
    // on the caller's reference.
    return BlockingExecutor::shared().runBlocking([audioPath] {
        qint64 size = 0;
        try {
            // Built with an empty head and tail, only to have the file checked against the cap and
            // measured.
            size = FramedFileBody(audioPath, {}, {}, maxAudioBytes).fileSize();
        } catch (const std::exception &error) {
            fail(mediaErrorText(error));
        }
        // Placed after the try block, so this message is not passed through mediaErrorText.
        if (size == 0)
            fail(QStringLiteral("Audio file is empty."));
        return size;
    });
}

// The sound is read from `audioPath` (a name of the very file judged, for the agent's own file),
// and named in the form as `fileName`.
QCoro::Task<nlohmann::json> uploadAndTranscribe(QString audioPath, QString fileName, LocalAPITranscriptionService::Settings settings)
{
    // The size is not needed here; the call matters because it throws before any request is made.
    co_await checkAudio(audioPath);
    // The same boundary must go into the framing and the Content-Type header, or the backend
    // cannot split the form.
    const QByteArray boundary = uuidText(QUuid::createUuid()).toUtf8();
    MultipartForm::Framing framing = MultipartForm::framing(boundary, audioPart(fileName), transcriptionFields());
    QNetworkRequest request = backendRequest(
        BackendHTTP::appendingPath(settings.backendBaseURL, QStringLiteral("/api/elevenlabs/transcribe")), settings);
    request.setRawHeader("Content-Type", MultipartForm::contentType(boundary));
    // The body is sent in three pieces, head, file and tail, which together make one multipart
    // form. The cap is given again for the sending, apart from the check above.
    BackendHTTP::Exchange exchange{request, "POST", {}, audioPath, requestTimeoutSeconds};
    exchange.bodyFileHead = std::move(framing.head);
    exchange.bodyFileTail = std::move(framing.tail);
    exchange.maxBodyFileBytes = maxAudioBytes;
    BackendHTTP::Reply reply;
    // Only file errors are reworded here; other errors of the exchange pass to the caller
    // unchanged.
    try {
        reply = co_await BackendHTTP::send(std::move(exchange));
    } catch (const FileSystemError &error) {
        fail(error.description());
    }
    if (reply.status < 200 || reply.status > 299)
        fail(QStringLiteral("Backend transcription failed (%1): ").arg(reply.status)
             + LocalAPITranscriptionService::bodyExcerpt(reply.body));
    // A 202 with a textual job_id means the work is queued and has to be polled. Without one, the
    // body is parsed as a finished transcript, like that of any other 2xx status.
    if (reply.status == 202) {
        const nlohmann::json object = ToolAPIJSON::parse(reply.body);
        if (object.is_object() && object.contains("job_id") && object["job_id"].is_string()) {
            const QString jobID = QString::fromStdString(object["job_id"].get<std::string>());
            co_return co_await pollTranscriptionJob(jobID, settings);
        }
    }
    co_return LocalAPITranscriptionService::parseTranscriptionResponse(reply.body);
}

// Written through its folder's descriptor, every folder on the way opened without following a
// link, so an agent's link never sends the record elsewhere: a file at the name, or a link there,
// is replaced, never followed.
void writeRecordNow(const QString &workspacePath, const QString &outputPath, const nlohmann::json &record)
{
    const QString root = Paths::standardized(workspacePath);
    const QString folder = QFileInfo(outputPath).path();
    try {
        // The slash in the prefix test keeps "/w2" from counting as below "/w". With root "/w",
        // the folder "/w/assets/audio" gives "/assets/audio", and "/w" itself gives an empty path,
        // meaning the root.
        const OpenFolder opened = OpenFolder::below(root, folder.startsWith(root + u'/') ? folder.mid(root.size()) : QString(), true);
        opened.writeNewFile(QFileInfo(outputPath).fileName(), QByteArray::fromStdString(record.dump(2)), OpenFolder::Existing::replace);
    } catch (const FileSystemError &error) {
        // These are the errors of an open that met a link it may not follow, or something other
        // than a folder on the way. The message names the path relative to the workspace:
        // "/w/a/b.json" is shown as "a/b.json".
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR)
            fail(QStringLiteral("output_file must stay inside the workspace, reached through no link: ") + outputPath.mid(root.size() + 1));
        fail(error.description());
    }
}

// The arguments are copied into the lambda, since it runs on an executor thread.
QCoro::Task<> writeRecord(const QString &workspacePath, const QString &outputPath, const nlohmann::json &record)
{
    return BlockingExecutor::shared().runBlocking([workspacePath, outputPath, record] { writeRecordNow(workspacePath, outputPath, record); });
}

// Whoever uploads `audio` must keep this struct alive until the upload ends, because the path sent
// comes from the judged file it holds.
struct ResolvedPaths {
    QString input;
    QString output;
    // The agent's own sound, opened as the route's ffmpeg would have it opened; none for a
    // video, which the sandboxed ffmpeg reads.
    std::shared_ptr<const JudgedMediaFile> audio;
};

QCoro::Task<ResolvedPaths> resolvePaths(const LocalAPITranscriptionService::Request &request, const LocalAPIMediaPaths::Scope &scope)
{
    return BlockingExecutor::shared().runBlocking([request, scope] {
        // Braced initialisers run from left to right, so a bad input is reported before a bad
        // output.
        ResolvedPaths paths{LocalAPIMediaPaths::resolveWorkspaceFile(request.inputPath, scope, LocalAPIMediaPaths::existingInput),
                            LocalAPIMediaPaths::resolveWorkspaceFile(request.outputPath, scope, LocalAPIMediaPaths::outputDestination)};
        // An existing record is replaced, so the workspace's own files are refused before any work.
        if (FFmpegSandbox::isKeptByTheWorkspace(paths.output.mid(Paths::standardized(scope.workspacePath).size() + 1)))
            fail(FFmpegSandbox::keptByTheWorkspaceRefusal(request.outputPath));
        // `audio` is set for this kind alone, and an oversized or refused sound fails here, before
        // anything is sent.
        if (mediaKind(paths.input) == MediaKind::audio)
            paths.audio = JudgedMediaFile::open(paths.input, request.inputPath, scope, maxAudioBytes);
        return paths;
    });
}

} // namespace

std::variant<LocalAPITranscriptionService::Request, QString>
LocalAPITranscriptionService::parseRequest(const std::optional<QByteArray> &body, qint64 nowSecondsSince1970)
{
    return parseRequest(ToolAPIJSON::objectOrEmpty(body), nowSecondsSince1970);
}

// file_path wins over input_file, and a blank file_path falls through to it. Without output_file
// the name is built from the given time: 1700000000 gives assets/audio/captions_1700000000.json.
// Whether the paths exist or are allowed is settled later, in resolvePaths.
std::variant<LocalAPITranscriptionService::Request, QString>
LocalAPITranscriptionService::parseRequest(const nlohmann::json &object, qint64 nowSecondsSince1970)
{
    std::optional<QString> input = nonBlankText(object, "file_path");
    if (!input)
        input = nonBlankText(object, "input_file");
    if (!input)
        return QStringLiteral("input_file is required");
    const QString output = nonBlankText(object, "output_file")
                               .value_or(QStringLiteral("assets/audio/captions_%1.json").arg(nowSecondsSince1970));
    return Request{*input, output};
}

// Takes the first candidate that can be executed, in the order the resolver lists them. If none
// can, the failure names every path tried.
QString LocalAPITranscriptionService::resolveTranscriptionTool()
{
    const QStringList candidates = TerminalService::resolveExecutable(FFmpegService::descriptor()).candidatePaths();
    for (const QString &candidate : candidates) {
        if (TerminalService::isExecutableFile(candidate))
            return candidate;
    }
    fail(QStringLiteral("ffmpeg is unavailable for Final Cut caption transcription. Checked: ") + candidates.join(QStringLiteral(", ")));
}

// Builds the form in memory, from the same part and fields as the streamed upload. The pair is the
// body, then its Content-Type value, which carries the same boundary.
std::pair<QByteArray, QByteArray> LocalAPITranscriptionService::multipartBody(const QByteArray &audio, const QString &fileName,
                                                                               const QString &boundary)
{
    if (audio.isEmpty())
        fail(QStringLiteral("Audio file is empty."));
    const QByteArray mark = boundary.toUtf8();
    return {MultipartForm::body(mark, audioPart(fileName, audio), transcriptionFields()), MultipartForm::contentType(mark)};
}

// Keeps error messages short. A text of 500 graphemes is returned whole; one of 501 is cut to 500
// and gets "..." appended. Cutting by grapheme never splits a combined character.
QString LocalAPITranscriptionService::bodyExcerpt(const QByteArray &body)
{
    const std::optional<QString> text = Text::strictUtf8(body);
    if (!text)
        return QStringLiteral("<non-UTF8 response>");
    if (Text::graphemeCount(*text) <= excerptCharacters)
        return *text;
    return Text::graphemePrefix(*text, excerptCharacters) + QStringLiteral("...");
}

// Used for direct answers and for finished jobs alike. language_code, text and words are required,
// and a missing one fails with an excerpt of the body; probability and speaker fall back to 0. An
// empty words list is accepted and gives a count and duration of 0.
nlohmann::json LocalAPITranscriptionService::parseTranscriptionResponse(const QByteArray &body)
{
    const nlohmann::json object = ToolAPIJSON::parse(body);
    if (!object.is_object())
        fail(QStringLiteral("Backend transcription response was not JSON: ") + bodyExcerpt(body));
    const auto language = object.find("language_code");
    if (language == object.end() || !language->is_string() || Text::isBlank(QString::fromStdString(language->get<std::string>())))
        fail(QStringLiteral("Backend transcription response did not include language_code. Body: ") + bodyExcerpt(body));
    const auto text = object.find("text");
    if (text == object.end() || !text->is_string())
        fail(QStringLiteral("Backend transcription response did not include text. Body: ") + bodyExcerpt(body));
    const auto entries = object.find("words");
    if (entries == object.end() || !entries->is_array()
        || !std::all_of(entries->begin(), entries->end(), [](const nlohmann::json &entry) { return entry.is_object(); }))
        fail(QStringLiteral("Backend transcription response did not include words. Body: ") + bodyExcerpt(body));

    nlohmann::json words = nlohmann::json::array();
    double duration = 0;
    for (const nlohmann::json &entry : *entries) {
        // Spacing entries are dropped before the checks below, so they need no times and do not
        // count as words. Entries of any other type are kept.
        if (entry.contains("type") && entry["type"] == "spacing")
            continue;
        // contains() must come first: reading an absent key of a const object with [] is undefined
        // in nlohmann::json.
        const std::optional<double> start = entry.contains("start") ? readNumber(entry["start"]) : std::nullopt;
        const std::optional<double> end = entry.contains("end") ? readNumber(entry["end"]) : std::nullopt;
        // One bad word refuses the whole response, so a record never has silent gaps.
        if (entry.empty() || !entry.contains("text") || !entry["text"].is_string() || !start || !end)
            fail(QStringLiteral("Backend transcription response included an invalid word entry. Body: ") + bodyExcerpt(body));
        // speaker_id comes first, then speaker if that gives no integer, then 0. A null speaker_id
        // beside a speaker of 2 gives 2.
        std::optional<qint64> speaker = entry.contains("speaker_id") ? readInteger(entry["speaker_id"]) : std::nullopt;
        if (!speaker && entry.contains("speaker"))
            speaker = readInteger(entry["speaker"]);
        words.push_back({{"text", entry["text"]}, {"start", *start}, {"end", *end}, {"speaker", speaker.value_or(0)}});
        // The largest end time, not the last, as words may come out of order: ends of 1.2, 3.0 and
        // 2.5 give 3.0. The word is already in the list, so a size of 1 marks the first, which
        // sets the value outright.
        duration = words.size() == 1 ? *end : std::max(duration, *end);
    }
    const auto probability = object.find("language_probability");
    const std::optional<double> languageProbability = probability != object.end() ? readNumber(*probability) : std::nullopt;
    return {{"language_code", *language},
            {"language_probability", languageProbability.value_or(0.0)},
            {"text", *text},
            {"words", words},
            {"word_count", words.size()},
            {"duration", words.empty() ? 0.0 : duration}};
}

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// objects could dangle by the time it resumes.
QCoro::Task<QByteArray> LocalAPITranscriptionService::transcribeFile(Request request, LocalAPIMediaPaths::Scope scope, Settings settings)
{
    const QString workspacePath = scope.workspacePath;
    const ResolvedPaths paths = co_await resolvePaths(request, scope);
    // The same test on the same path as in resolvePaths, so `paths.audio` is set exactly when this
    // is `audio`.
    const MediaKind kind = mediaKind(paths.input);
    if (kind == MediaKind::other)
        fail(QStringLiteral("Unsupported file type '.") + QFileInfo(paths.input).suffix() + QStringLiteral("'. Provide an audio or video file."));

    // The sound of a video is made in a private folder of its own, the only one its ffmpeg writes.
    std::unique_ptr<ScratchFolder> soundFolder;
    std::optional<QString> temporaryWAV;
    if (kind == MediaKind::video) {
        // The owner is declared outside this block so that the folder object lives until the
        // upload has read the WAV.
        soundFolder = std::make_unique<ScratchFolder>(QStringLiteral("transcription"));
        temporaryWAV = soundFolder->path() + QStringLiteral("/quorvel-fcp-") + uuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    }
    nlohmann::json answer;
    if (temporaryWAV)
        co_await extractTranscriptionAudio(paths.input, *temporaryWAV, scope);
    // Without a temporary WAV the file is audio, since `other` was refused above, so `paths.audio`
    // is set here.
    const QString upload = temporaryWAV ? *temporaryWAV : paths.audio->openablePath();
    // The form carries the plain file name, from which the content type is also derived, and not
    // the path the sound is opened by.
    answer = co_await uploadAndTranscribe(upload, QFileInfo(temporaryWAV.value_or(paths.input)).fileName(), settings);
    // Written before the next two fields are added, so the record on disk holds the transcript
    // alone, while the caller's answer also has success and output_file.
    co_await writeRecord(workspacePath, paths.output, answer);
    answer["success"] = true;
    // The path is given back as the caller wrote it, not as it was resolved.
    answer["output_file"] = request.outputPath.toStdString();
    co_return QByteArray::fromStdString(answer.dump());
}

} // namespace quorvel
