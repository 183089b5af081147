/*
 * Uploads a recording to the backend's isolation endpoint and leaves the cleaned voice as a new
 * file in the private temporary folder, giving back its path. The work is a chain of coroutines:
 * the file is read on a blocking executor, posted as a multipart form, and the reply is turned
 * into audio bytes, which the executor then writes. The audio may be the reply body itself, Base64
 * text inside JSON, or an address in that JSON to fetch with a second request. The input file is
 * only read, so deleting both files is up to the caller.
 */
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/MultipartForm.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace quorvel {

namespace {

// Qt applies a transfer timeout to a stretch without any bytes moving, not to the whole exchange,
// so a long upload that keeps progressing may exceed a minute.
constexpr int kRequestTimeoutMs = 60 * 1000;

} // namespace

// ---- IsolationError --------------------------------------------------------------------------

ElevenLabsAudioIsolationService::IsolationError::IsolationError(Case errorCase, QString transportError)
    : m_case(errorCase), m_transportError(std::move(transportError))
{
    // Kept as bytes in the error because what() has to return a pointer that outlives the call.
    m_what = description().toUtf8();
}

ElevenLabsAudioIsolationService::IsolationError
ElevenLabsAudioIsolationService::IsolationError::requestFailed(const QString &transportError)
{
    return {Case::requestFailed, transportError};
}

ElevenLabsAudioIsolationService::IsolationError ElevenLabsAudioIsolationService::IsolationError::invalidResponse()
{
    return {Case::invalidResponse, {}};
}

ElevenLabsAudioIsolationService::IsolationError ElevenLabsAudioIsolationService::IsolationError::downloadFailed()
{
    return {Case::downloadFailed, {}};
}

QString ElevenLabsAudioIsolationService::IsolationError::description() const
{
    switch (m_case) {
    case Case::requestFailed:
        return QStringLiteral("Audio isolation request failed: ") + m_transportError;
    case Case::invalidResponse:
        return QStringLiteral("ElevenLabs returned an invalid response while isolating audio.");
    case Case::downloadFailed:
        return QStringLiteral("Failed to download isolated audio from ElevenLabs.");
    }
    return {};
}

// ---- The client ------------------------------------------------------------------------------

ElevenLabsAudioIsolationService::ElevenLabsAudioIsolationService(std::optional<QUrl> baseURL,
                                                                 std::optional<QString> userId,
                                                                 std::shared_ptr<QNetworkAccessManager> session)
    : userId(std::move(userId)),
      m_session(session ? std::move(session) : std::make_shared<QNetworkAccessManager>()),
      m_proxyURL(appendingPathComponent(baseURL.value_or(FeatureFlags::apiBaseURL()), endpointPath))
{
}

ElevenLabsAudioIsolationService::~ElevenLabsAudioIsolationService() = default;

// The recording is held in memory whole and copied again into the form body, hence a limit tied to
// the machine: with 16 GiB of memory it is 2 GiB.
qint64 ElevenLabsAudioIsolationService::maximumRecordingBytes()
{
    return MachineMemory::physicalBytes() / 8;
}

// The boundary must be the one announced in the request's Content-Type header, or the receiver
// cannot find the parts. The form has two: the sound as "file" and the field "mode" with the value
// "enhance".
QByteArray ElevenLabsAudioIsolationService::multipartBody(const QByteArray &boundary, const QString &fileName,
                                                          const QByteArray &fileBytes)
{
    return MultipartForm::body(boundary, {"file", fileName, "audio/m4a", fileBytes}, {{"mode", "enhance"}});
}

// Failures of the upload, the fetch and the writing become IsolationError, but whatever reading
// the input throws passes through unchanged. Callers therefore need to catch more than
// IsolationError, as processRecording does.
QCoro::Task<QString> ElevenLabsAudioIsolationService::isolateAudio(QString inputPath)
{
    // Taken here, on the owner's thread, before any work leaves it.
    const std::optional<QString> user = userId;
    // The shared pointer keeps the network manager alive across the awaits, even if the service is
    // destroyed meanwhile.
    const std::shared_ptr<QNetworkAccessManager> session = m_session;
    const QUrl endpoint = m_proxyURL;

    QCoro::Task<QByteArray> reading =
        BlockingExecutor::shared().runBlocking([inputPath] { return BoundedFile::read(inputPath, maximumRecordingBytes()); });
    const QByteArray recording = co_await std::move(reading);

    // A new UUID for each request makes it practically impossible for the boundary to occur within
    // the audio bytes.
    const QByteArray boundary = QByteArrayLiteral("Boundary-") + uuidText(QUuid::createUuid()).toLatin1();
    QNetworkRequest request(endpoint);
    request.setTransferTimeout(kRequestTimeoutMs);
    // Without a user the header is left out altogether instead of being sent empty.
    if (user)
        request.setRawHeader("X-User-Id", user->toUtf8());
    request.setRawHeader("Content-Type", MultipartForm::contentType(boundary));
    request.setRawHeader("Accept", "application/json");
    const QByteArray body = multipartBody(boundary, QFileInfo(inputPath).fileName(), recording);

    BackendHTTP::Result reply;
    try {
        QCoro::Task<BackendHTTP::Result> sending = BackendHTTP::send(*session, request, QByteArrayLiteral("POST"), body);
        reply = co_await std::move(sending);
    } catch (const NetworkTransferError &error) {
        // The transport's own text is kept here, so it reaches the log line processRecording
        // writes. An APIError caught below is reduced to a general invalid response.
        throw IsolationError::requestFailed(error.description());
    } catch (const APIError &) {
        throw IsolationError::invalidResponse();
    }
    // Checked before the body is looked at; otherwise an error page that is not JSON would be
    // taken for audio by cleanedAudio.
    if (!BackendHTTP::isSuccess(reply.statusCode))
        throw IsolationError::invalidResponse();

    QCoro::Task<QByteArray> taking = cleanedAudio(session, reply.contentType, reply.body);
    const QByteArray audio = co_await std::move(taking);
    // Only the last suffix is dropped: "a.b.m4a" gives "a.b_cleaned.m4a". The ending is .m4a
    // whatever content type the reply had, and the same input name leads to the same output path.
    const QString outputName = QFileInfo(inputPath).completeBaseName() + QStringLiteral("_cleaned.m4a");
    if (!FileOps::isSafeFileName(outputName))
        throw IsolationError::downloadFailed();
    // The worker reports a FileSystemError as an empty path, which the check after the await turns
    // into downloadFailed. A successful write cannot be mistaken for that, because its path
    // contains the file name.
    QCoro::Task<QString> writing = BlockingExecutor::shared().runBlocking([outputName, audio]() -> QString {
        try {
            const QString path = Paths::joined(Paths::privateTemporaryRoot(), outputName);
            AtomicFile::write(path, audio, AtomicFile::defaultMode);
            return path;
        } catch (const FileSystemError &) {
            return {};
        }
    });
    const QString written = co_await std::move(writing);
    if (written.isEmpty())
        throw IsolationError::downloadFailed();
    co_return written;
}

// Tries the sources in a fixed order: a body that is not JSON, then inline Base64, then an
// address. The session is passed in, so nothing here depends on the service's members.
QCoro::Task<QByteArray> ElevenLabsAudioIsolationService::cleanedAudio(std::shared_ptr<QNetworkAccessManager> session,
                                                                     QByteArray contentType, QByteArray body)
{
    // Anything but JSON is the cleaned audio itself, whatever its length.
    if (!contentType.contains("application/json"))
        co_return body;
    // The limits bound both the size and the nesting of the JSON accepted from the server.
    const auto envelope = coding::decodeJson<IsolationEnvelope>(
        body, coding::DecodeLimits{BackendHTTP::maxReplyBytes(), BackendHTTP::maxReplyDepth});
    const std::optional<QString> inline64 = envelope.cleanedAudioBase64 ? envelope.cleanedAudioBase64 : envelope.audioBase64;
    if (inline64) {
        // Text that does not decode is no failure yet: a reply with broken Base64 and a usable
        // address still gives audio through the download below.
        if (const std::optional<QByteArray> decoded = parseBase64(*inline64))
            co_return *decoded;
    }
    // The cleaned variant wins when both addresses are present; audioURL is used only when
    // cleanedAudioURL is missing.
    const std::optional<QString> address = envelope.cleanedAudioURL ? envelope.cleanedAudioURL : envelope.audioURL;
    if (!address)
        throw IsolationError::invalidResponse();
    QCoro::Task<QByteArray> downloading = download(session, *address);
    co_return co_await std::move(downloading);
}

// Only an http(s) address answering 2xx gives audio: an error page is no cleaned recording.
QCoro::Task<QByteArray> ElevenLabsAudioIsolationService::download(std::shared_ptr<QNetworkAccessManager> session,
                                                                 QString address)
{
    // Strict parsing leaves a malformed address invalid, where Qt's tolerant mode would try to
    // repair it. A bad address counts as an invalid response, while a fetch that fails later
    // counts as downloadFailed.
    const QUrl url(address, QUrl::StrictMode);
    if (!isHttpURL(url))
        throw IsolationError::invalidResponse();
    BackendHTTP::Result reply;
    try {
        // A plain GET that carries no credential follows the address's redirects as any download
        // does (never from https down to http).
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QCoro::Task<BackendHTTP::Result> fetching = BackendHTTP::send(*session, request, QByteArrayLiteral("GET"), {});
        reply = co_await std::move(fetching);
    } catch (const APIError &) {
        throw IsolationError::downloadFailed();
    }
    if (!BackendHTTP::isSuccess(reply.statusCode))
        throw IsolationError::downloadFailed();
    co_return reply.body;
}

} // namespace quorvel
