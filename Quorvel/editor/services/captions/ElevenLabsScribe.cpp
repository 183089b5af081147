/*
 * Turns one local audio file into a transcript by way of the backend relay. transcribe() checks
 * the user id, builds the form on a worker thread, uploads it and hands the answer to
 * interpretUploadAnswer, which yields either the transcript or a job id. A job id leads to
 * pollUntilFinished, which asks again through interpretPollAnswer until there is a result, a
 * failure or no time left. Both network steps go through exchange(), where cancellation and
 * transfer errors become the exceptions callers see. The interpret functions are static and work
 * only on status and body, so they need no network.
 */
#include "Quorvel/editor/services/captions/ElevenLabsScribe.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "Quorvel/editor/services/captions/ElevenLabsError.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeLog.h"
#include "Quorvel/editor/services/captions/ElevenLabsTranscript.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/MultipartForm.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using ScribeLog::debug;
using ScribeLog::system;

// Has no leading slash, as it is appended below the base address; jobURL adds the slash that
// separates the job id.
const QString transcribePath = QStringLiteral("api/elevenlabs/transcribe");

QString graphemeLength(const QString &text)
{
    return QString::number(Text::graphemeCount(text));
}

// One exchange with the relay. A transfer that fails throws requestFailed, an answer that is not
// HTTP invalidResponse, each after its debug line; a cancelled token aborts the transfer and
// throws CancelledError.
QCoro::Task<BackendHTTP::Result> exchange(QNetworkAccessManager &network, QNetworkRequest request, QByteArray verb,
                                          QByteArray body, CancellationToken cancellation, QString transportFailure,
                                          QString notHTTP)
{
    // The token may be cancelled on any thread; the abort runs on the manager's.
    QNetworkAccessManager *manager = &network;
    // The abort hits every reply in flight on this manager, so transcribe and pollUntilFinished
    // each own one; a shared manager would let one cancelled transcription end the others. The
    // queued call has the manager as its context, so Qt drops it if the manager is destroyed
    // first.
    const CancellationRegistration abortOnCancel(cancellation, [manager] {
        QMetaObject::invokeMethod(manager, [manager] { abortRepliesInFlight(*manager); }, Qt::QueuedConnection);
    });
    // Checked after the registration, so a cancel that lands between the two steps is still
    // noticed, and a token cancelled beforehand sends nothing.
    cancellation.throwIfCancelled();
    // Failures are kept here and thrown only after the second cancellation check. Thrown from the
    // catch blocks, an aborted transfer would reach the caller as requestFailed instead of
    // CancelledError.
    std::optional<ElevenLabsError> failure;
    BackendHTTP::Result result;
    try {
        QCoro::Task<BackendHTTP::Result> sending = BackendHTTP::send(network, request, verb, body);
        result = co_await std::move(sending);
    } catch (const NetworkTransferError &error) {
        // An abort caused by the token also arrives as a transfer error, and is not logged as a
        // failure.
        if (!cancellation.isCancelled())
            debug(transportFailure + error.description());
        failure = ElevenLabsError::requestFailed(error.description());
    } catch (const APIError &) {
        debug(notHTTP);
        failure = ElevenLabsError::invalidResponse();
    }
    // Also discards a complete answer when the token was cancelled while it was arriving.
    cancellation.throwIfCancelled();
    if (failure)
        throw *failure;
    co_return result;
}

// An absent key, a null and a number all give nothing. An empty string is a value, so a caller's
// value_or fallback does not replace it.
std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The message of an error object: "message", then each further key in `keys`, then the
// "message" of an "error" object.
std::optional<QString> errorObjectMessage(const nlohmann::json &object, std::initializer_list<const char *> keys)
{
    // With the keys "message" and "error", {"error":"busy"} gives "busy" here. In
    // {"error":{"message":"quota"}} the "error" value is no string, so the loop passes over it and
    // the lookup below finds "quota".
    for (const char *key : keys) {
        if (auto text = stringMember(object, key))
            return text;
    }
    if (const auto inner = object.find("error"); inner != object.end() && inner->is_object())
        return stringMember(*inner, "message");
    return std::nullopt;
}

// Unparsable bodies and valid JSON that is not an object, such as a list, both come back as
// nothing, so callers have one case to handle and error bodies in plain text raise no exception.
std::optional<nlohmann::json> jsonObject(const QByteArray &body)
{
    try {
        nlohmann::json value = BackendHTTP::readReply(body);
        if (value.is_object())
            return value;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The message of an upload answered outside 200…299, with its system log lines.
QString uploadErrorMessage(int status, const QByteArray &body)
{
    // The fallback at every step: an empty or binary body leaves the message as, for example,
    // "HTTP 502".
    const QString statusText = QStringLiteral("HTTP %1").arg(status);
    QString message = statusText;
    if (body.isEmpty()) {
        system(QStringLiteral("ElevenLabs transcription HTTP %1 - no response body").arg(status));
    } else {
        const QString text = BackendHTTP::bodyText(body, QStringLiteral("<binary data>"));
        system(QStringLiteral("ElevenLabs transcription HTTP %1 response body: ").arg(status) + text);
        if (const std::optional<nlohmann::json> object = jsonObject(body)) {
            system(QStringLiteral("ElevenLabs transcription parsed JSON: ") + QString::fromStdString(object->dump()));
            // A JSON object without a usable message is quoted as raw text, cut to 200 graphemes.
            message = errorObjectMessage(*object, {"message", "error"})
                          .value_or(statusText + QStringLiteral(": ") + Text::graphemePrefix(text, 200));
        } else if (!text.isEmpty() && text != QStringLiteral("<binary data>")) {
            // A text body of 250 graphemes becomes "HTTP 502: ", its first 200 graphemes and
            // "..."; one of exactly 200 is quoted whole.
            message = statusText + QStringLiteral(": ")
                      + (Text::graphemeCount(text) > 200 ? Text::graphemePrefix(text, 200) + QStringLiteral("...") : text);
        }
    }
    system(QStringLiteral("ElevenLabs transcription HTTP error final message: ") + message);
    return message;
}

// A job id that names one resource below the relay's path: not empty, "." or "..".
bool usableJobId(const QString &jobId)
{
    // Percent-encoding leaves dots as they are, so jobURL could not keep "." or ".." from being
    // read as path steps, and an empty id would address the collection instead of a job.
    return !jobId.isEmpty() && jobId != QStringLiteral(".") && jobId != QStringLiteral("..");
}

// Folds an absent id into an empty one, so that callers need a single isEmpty() test for both.
QString userIdOrNothing(const std::optional<QString> &userId)
{
    return userId.value_or(QString());
}

} // namespace

// The base address is const from here on, which is why it is read without the mutex while the user
// id and the polling times are not.
ElevenLabsScribe::ElevenLabsScribe(std::optional<QUrl> backendBaseURL, std::optional<QString> userId)
    : m_backendBaseURL(backendBaseURL.value_or(FeatureFlags::apiBaseURL())), m_userId(std::move(userId))
{
}

// Returns a copy made under the lock, so the caller's value stays intact while another thread
// calls setUserId.
std::optional<QString> ElevenLabsScribe::userId() const
{
    const std::lock_guard lock(m_mutex);
    return m_userId;
}

void ElevenLabsScribe::setUserId(std::optional<QString> userId)
{
    const std::lock_guard lock(m_mutex);
    m_userId = std::move(userId);
}

ElevenLabsScribe::Polling ElevenLabsScribe::polling() const
{
    const std::lock_guard lock(m_mutex);
    return m_polling;
}

// Affects jobs whose polling starts later; pollUntilFinished takes its copy once, before its loop.
void ElevenLabsScribe::setPolling(Polling polling)
{
    const std::lock_guard lock(m_mutex);
    m_polling = polling;
}

QString ElevenLabsScribe::mimeType(const QString &path)
{
    // Only the part after the last dot counts: "take.final.MP3" gives "MP3", lowered below to
    // "mp3".
    const QString extension = QFileInfo(path).suffix();
    const QString lower = extension.toLower();
    if (lower == QStringLiteral("m4a"))
        return QStringLiteral("audio/mp4");
    if (lower == QStringLiteral("mp3"))
        return QStringLiteral("audio/mpeg");
    if (lower == QStringLiteral("wav"))
        return QStringLiteral("audio/wav");
    if (lower == QStringLiteral("webm"))
        return QStringLiteral("audio/webm");
    static const QMimeDatabase database;
    // The lookup uses a made-up name and matches by extension alone, so the audio file is not
    // opened and need not exist.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (extension.isEmpty() || !type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

// Uses no member state, since transcribe calls it from a worker thread. The boundary must be the
// one announced in the Content-Type header, or the receiver cannot split the parts.
QByteArray ElevenLabsScribe::multipartBody(const QString &boundary, const QString &fileName, const QString &mimeType,
                                           const QByteArray &audio)
{
    return MultipartForm::body(boundary.toUtf8(), {"file", fileName, mimeType.toUtf8(), audio},
                               {{"model_id", "scribe_v1"}, {"timestamps_granularity", "word"}});
}

QUrl ElevenLabsScribe::jobURL(const QUrl &base, const QString &jobId)
{
    QUrl url = appendingPathComponent(base, transcribePath + u'/');
    // The id is encoded first and joined to an already encoded path, so "a/b" stays one segment,
    // "a%2Fb". TolerantMode keeps that escape; the default DecodedMode would turn its percent sign
    // into "%25".
    url.setPath(url.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(jobId)), QUrl::TolerantMode);
    return url;
}

ElevenLabsScribe::UploadAnswer ElevenLabsScribe::interpretUploadAnswer(int status, const QByteArray &body)
{
    if (!BackendHTTP::isSuccess(status))
        throw ElevenLabsError::transcriptionFailed(uploadErrorMessage(status, body));
    system(QStringLiteral("ElevenLabs transcription response: status=%1, hasData=%2")
               .arg(status)
               .arg(body.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    // 202 is the one success status that means a queued job; every other one must carry the
    // transcript itself.
    if (status == 202) {
        const std::optional<nlohmann::json> object = jsonObject(body);
        const std::optional<QString> jobId = object ? stringMember(*object, "job_id") : std::nullopt;
        // Without a usable id there is nothing to poll, so the answer is rejected here rather than
        // in the polling loop.
        if (!jobId || !usableJobId(*jobId)) {
            debug(QStringLiteral("ElevenLabs 202 response missing job_id. Body: ")
                  + BackendHTTP::bodyText(body, QStringLiteral("<no body>")));
            throw ElevenLabsError::invalidResponse();
        }
        debug(QStringLiteral("ElevenLabs queued transcription job: ") + *jobId);
        // The empty transcript is the signal on which transcribe goes on to poll.
        return {std::nullopt, *jobId};
    }
    try {
        const TranscriptionResult result = APITranscriptionResult::decode(body).converted();
        debug(QStringLiteral("ElevenLabs transcription succeeded synchronously. Text length=%1, words=%2")
                  .arg(graphemeLength(result.text))
                  .arg(result.word.size()));
        return {result, {}};
    } catch (const coding::DecodingError &error) {
        // An empty body is not reported as an error line, but it still ends in invalidResponse
        // like any other undecodable answer.
        if (!body.isEmpty())
            LoggingService::error(QStringLiteral("ElevenLabs"),
                                  QStringLiteral("Failed to decode synchronous transcription result: ") + error.description());
        debug(QStringLiteral("ElevenLabs synchronous decode failed. Body: ")
              + BackendHTTP::bodyText(body, QStringLiteral("<non-UTF8>")));
    }
    throw ElevenLabsError::invalidResponse();
}

std::optional<TranscriptionResult> ElevenLabsScribe::interpretPollAnswer(const QString &jobId, int status,
                                                                         const QByteArray &body)
{
    // Each line is filled in one pass: a job id, a file name or an address may hold "%1" itself.
    debug(QStringLiteral("ElevenLabs poll status for job %1: %2").arg(jobId, QString::number(status)));
    // Parsed before the status is looked at, because error answers and job states both need it.
    const std::optional<nlohmann::json> object = jsonObject(body);
    if (!BackendHTTP::isSuccess(status)) {
        const QString statusText = QStringLiteral("HTTP %1 while polling job").arg(status);
        if (!object)
            debug(QStringLiteral("ElevenLabs poll non-success for job %1: ").arg(jobId)
                  + BackendHTTP::bodyText(body, QStringLiteral("<no body>")));
        // A poll answered with an error status ends the transcription; it is not treated as
        // pending.
        throw ElevenLabsError::transcriptionFailed(object ? errorObjectMessage(*object, {"message", "error"}).value_or(statusText)
                                                          : statusText);
    }
    // A missing "status" and one that is not a string are both an invalid answer.
    const std::optional<QString> state = object ? stringMember(*object, "status") : std::nullopt;
    if (!state) {
        debug(QStringLiteral("ElevenLabs poll unable to parse JSON for job ") + jobId);
        throw ElevenLabsError::invalidResponse();
    }
    debug(QStringLiteral("ElevenLabs poll job %1 status: %2").arg(jobId, *state));
    if (*state == QStringLiteral("completed")) {
        try {
            // The transcript sits in the same object as "status", so the whole body is decoded
            // again, now with its required keys.
            const TranscriptionResult result = APITranscriptionResult::decode(body).converted();
            debug(QStringLiteral("ElevenLabs poll completed for job %1. Text length=%2, words=%3")
                      .arg(jobId, graphemeLength(result.text), QString::number(result.word.size())));
            return result;
        } catch (const coding::DecodingError &error) {
            LoggingService::error(QStringLiteral("ElevenLabs"),
                                  QStringLiteral("Failed to decode poll result for job %1: ").arg(jobId) + error.description());
            debug(QStringLiteral("ElevenLabs poll decode failed for job %1. Body: ").arg(jobId)
                  + BackendHTTP::bodyText(body, QStringLiteral("<non-UTF8>")));
            throw ElevenLabsError::invalidResponse();
        }
    }
    if (*state == QStringLiteral("failed")) {
        // "error_message" is tried after "message" and "error", and before the message nested in
        // an "error" object.
        const QString message = errorObjectMessage(*object, {"message", "error", "error_message"}).value_or(QStringLiteral("Unknown error"));
        debug(QStringLiteral("ElevenLabs poll reported failure for job %1: ").arg(jobId) + message);
        throw ElevenLabsError::jobFailed(message);
    }
    // Every status other than "completed" and "failed" counts as pending, even an unknown one; the
    // deadline in pollUntilFinished bounds the wait.
    debug(QStringLiteral("ElevenLabs poll continuing for job %1 (status=%2). Retrying in 2s").arg(jobId, *state));
    return std::nullopt;
}

qint64 ElevenLabsScribe::maxAudioBytes()
{
    // An eighth of physical memory: 16 GiB allows a 2 GiB file. The audio and the form containing
    // it exist side by side while the form is built.
    return MachineMemory::physicalBytes() / 8;
}

// Members are used again after each suspension, so the object must outlive the returned task. The
// parameters are values because a coroutine may outlast its caller's arguments.
QCoro::Task<TranscriptionResult> ElevenLabsScribe::transcribe(QUrl audioURL, CancellationToken cancellation)
{
    const QString userId = userIdOrNothing(this->userId());
    if (userId.isEmpty())
        throw ElevenLabsError::missingUserId();
    const QString path = audioURL.toLocalFile();
    const QString boundary = uuidText(QUuid::createUuid());
    const QString fileName = QFileInfo(path).fileName();
    const QString mime = mimeType(path);
    // The file is read and the form built off the caller's thread: a long recording never holds
    // the window.
    struct Payload {
        QByteArray body;
        qsizetype audioBytes = 0;
        // Carries a read failure back as text; when set, the body is empty and audioBytes is still
        // 0.
        std::optional<QString> unreadable;
    };
    // A URL that names no local file reads as a file that is not there.
    QCoro::Task<Payload> preparing = BlockingExecutor::shared().runBlocking(
        [source = path.isEmpty() ? audioURL.toString() : path, boundary, fileName, mime, limit = maxAudioBytes()] {
            Payload payload;
            try {
                QByteArray audio = BoundedFile::read(source, limit);
                payload.audioBytes = audio.size();
                if (!audio.isEmpty())
                    payload.body = multipartBody(boundary, fileName, mime, std::move(audio));
            } catch (const FileSystemError &error) {
                payload.unreadable = error.description();
            }
            return payload;
        },
        cancellation);
    Payload payload = co_await std::move(preparing);
    // Must come before the empty-file test, since an unreadable file also has 0 audioBytes and
    // would be reported as empty.
    if (payload.unreadable) {
        debug(QStringLiteral("Failed to load audio for ElevenLabs transcription: ") + *payload.unreadable);
        throw ElevenLabsError::requestFailed(*payload.unreadable);
    }
    if (payload.audioBytes == 0)
        throw ElevenLabsError::transcriptionFailed(QStringLiteral("Audio file is empty"));
    const qsizetype audioBytes = payload.audioBytes;
    QByteArray body = std::move(payload.body);
    system(QStringLiteral("ElevenLabs transcription: Sending file %1, size=%2 bytes, mimeType=%3")
               .arg(fileName, QString::number(audioBytes), mime));
    debug(QStringLiteral("Prepared ElevenLabs audio payload: file=%1, size=%2 bytes").arg(fileName, QString::number(audioBytes)));

    const QUrl url = appendingPathComponent(m_backendBaseURL, transcribePath);
    QNetworkRequest request(url);
    // Qt applies this limit to a stretch without transferred bytes, so a long upload that keeps
    // moving may take more than 60 seconds.
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("X-User-Id", userId.toUtf8());
    request.setRawHeader("Content-Type", MultipartForm::contentType(boundary.toUtf8()));
    // The length of the whole form, which is larger than the audio size logged above.
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    system(QStringLiteral("ElevenLabs transcription request: URL=%1, Content-Length=%2, boundary=%3")
               .arg(url.toString(), QString::number(body.size()), boundary));
    debug(QStringLiteral("Sending ElevenLabs transcription request to ") + url.toString(QUrl::FullyEncoded));

    // An aborted reply resumes the transcription inside abort(), which may end it there and then.
    const OwnedNetwork network;
    QCoro::Task<BackendHTTP::Result> upload =
        exchange(*network, request, "POST", std::move(body), cancellation,
                 QStringLiteral("ElevenLabs transcription request failed: "),
                 QStringLiteral("ElevenLabs transcription response missing HTTPURLResponse."));
    const BackendHTTP::Result answer = co_await std::move(upload);
    debug(QStringLiteral("ElevenLabs response status: %1").arg(answer.statusCode));
    UploadAnswer outcome = interpretUploadAnswer(answer.statusCode, answer.body);
    // A transcript ends the work here; otherwise jobId is set, as interpretUploadAnswer returns
    // one or the other.
    if (outcome.transcript)
        co_return std::move(*outcome.transcript);
    QCoro::Task<TranscriptionResult> polling = pollUntilFinished(outcome.jobId, cancellation);
    co_return co_await std::move(polling);
}

QCoro::Task<TranscriptionResult> ElevenLabsScribe::pollUntilFinished(QString jobId, CancellationToken cancellation)
{
    const Polling timing = polling();
    const std::shared_ptr<Clock> clock = Clock::shared();
    // Counted from the start of polling, so the time spent on the upload does not use it up.
    const Clock::TimePoint giveUp = addSaturating(clock->now(), timing.deadline);
    const QUrl url = jobURL(m_backendBaseURL, jobId);
    const OwnedNetwork network;
    for (;;) {
        // The id is read again for every poll: a sign-out stops the job's polling.
        const QString userId = userIdOrNothing(this->userId());
        if (userId.isEmpty())
            throw ElevenLabsError::missingUserId();
        QNetworkRequest request(url);
        request.setTransferTimeout(requestTimeoutMs);
        request.setRawHeader("X-User-Id", userId.toUtf8());
        QCoro::Task<BackendHTTP::Result> asking =
            exchange(*network, request, "GET", {}, cancellation, QStringLiteral("ElevenLabs poll failed for job %1: ").arg(jobId),
                     QStringLiteral("ElevenLabs poll response missing HTTPURLResponse for job ") + jobId);
        // A failed exchange is not retried: one poll that times out ends the transcription with
        // requestFailed.
        const BackendHTTP::Result answer = co_await std::move(asking);
        if (std::optional<TranscriptionResult> done = interpretPollAnswer(jobId, answer.statusCode, answer.body))
            co_return std::move(*done);
        // Tested after an answer, so even a zero deadline gets one poll. With 2 s and 30 min, a
        // pending answer at 29:58 allows another poll at 30:00, while one at 29:59 gives up at
        // once.
        if (clock->now() + timing.interval > giveUp) {
            // The cast drops fractions: 90 s reads as 1 minute, and 45 s becomes 0, which selects
            // the wording without a number.
            const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(timing.deadline).count();
            throw ElevenLabsError::jobFailed(
                minutes > 0 ? QStringLiteral("The transcription job did not finish within %1 minutes.").arg(minutes)
                            : QStringLiteral("The transcription job did not finish in time."));
        }
        // Takes the token because no transfer is in flight to abort during the pause, and the
        // clock that giveUp was measured on, so both count the same time.
        QCoro::Task<> pause = sleep(timing.interval, cancellation, clock);
        co_await std::move(pause);
    }
}

} // namespace quorvel
