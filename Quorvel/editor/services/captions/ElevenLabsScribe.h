#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// The client of the backend's speech-to-text relay ("/api/elevenlabs/transcribe" below the API
// base address). transcribe() uploads one audio file as a multipart form with the signed-in
// user's id in "X-User-Id"; the relay answers with the transcript, or with 202 and a job id that
// is then polled every 2 seconds until it completes or fails. Without a user id nothing is read or
// sent. The user id, the audio and the request body never reach a log; the relay's answer bodies
// do, in the system log and in the "export" debug lines.
//
// Thread rules: transcribe() runs on the calling thread, which needs an event loop; its network
// work and its polls resume there. Several transcriptions may run at once; they share only the
// base address and the user id, which is guarded and read afresh for the upload and every poll.
class ElevenLabsScribe {
public:
    // How often a queued job is asked for, and how long it may stay pending before the
    // transcription gives up with jobFailed.
    struct Polling {
        Clock::Duration interval = std::chrono::seconds(2);
        Clock::Duration deadline = std::chrono::minutes(30);
    };

    // The audio travels in one request body held in memory: a file is read while the machine's
    // memory holds it with its form beside it.
    static qint64 maxAudioBytes();
    static constexpr int requestTimeoutMs = 60 * 1000;

    // An absent base address is FeatureFlags::apiBaseURL() at construction.
    explicit ElevenLabsScribe(std::optional<QUrl> backendBaseURL = std::nullopt,
                              std::optional<QString> userId = std::nullopt);

    const QUrl &backendBaseURL() const { return m_backendBaseURL; }
    std::optional<QString> userId() const;
    void setUserId(std::optional<QString> userId);
    Polling polling() const;
    void setPolling(Polling polling);

    // The transcript of the local audio file. Throws ElevenLabsError (every case but invalidURL)
    // and CancelledError.
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, CancellationToken cancellation = {});

    // ---- The wire form, pure -------------------------------------------------------------------
    // "audio/mp4", "audio/mpeg", "audio/wav", "audio/webm" for the four fixed extensions (letter
    // case ignored), else the shared MIME database's type for the extension, else
    // "application/octet-stream".
    static QString mimeType(const QString &path);
    // The form's three parts: the file under "file", "model_id" "scribe_v1" and
    // "timestamps_granularity" "word". A quote, carriage return or line feed in the file name is
    // percent-encoded (%22, %0D, %0A), so a name can never end its header line or the body.
    static QByteArray multipartBody(const QString &boundary, const QString &fileName, const QString &mimeType,
                                    const QByteArray &audio);
    // "<base>/api/elevenlabs/transcribe/<job id as one percent-encoded path segment>".
    static QUrl jobURL(const QUrl &base, const QString &jobId);

    // What the upload's answer says: the transcript, or the id of the job to poll. Throws
    // ElevenLabsError (invalidResponse, transcriptionFailed with the answer's message).
    struct UploadAnswer {
        std::optional<TranscriptionResult> transcript;
        QString jobId;
    };
    static UploadAnswer interpretUploadAnswer(int status, const QByteArray &body);
    // What one poll's answer says: the transcript once completed, nothing while pending. Throws
    // ElevenLabsError (invalidResponse, jobFailed, transcriptionFailed).
    static std::optional<TranscriptionResult> interpretPollAnswer(const QString &jobId, int status,
                                                                  const QByteArray &body);

private:
    QCoro::Task<TranscriptionResult> pollUntilFinished(QString jobId, CancellationToken cancellation);

    const QUrl m_backendBaseURL;
    mutable std::mutex m_mutex;
    std::optional<QString> m_userId; // guarded by m_mutex
    Polling m_polling;               // guarded by m_mutex
};

} // namespace quorvel
