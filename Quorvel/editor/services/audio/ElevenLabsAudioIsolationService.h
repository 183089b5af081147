#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvel {

// The JSON reply the isolation endpoint may send: the cleaned audio inline as Base64, or an
// address to fetch it from. Absent and null keys leave a field empty; other keys are ignored.
struct IsolationEnvelope {
    std::optional<QString> audioBase64;
    std::optional<QString> cleanedAudioBase64;
    std::optional<QString> audioURL;
    std::optional<QString> cleanedAudioURL;

    template <class C> void code(C &c)
    {
        c.optional("audio_base64", audioBase64);
        c.optional("cleaned_audio_base64", cleanedAudioBase64);
        c.optional("audio_url", audioURL);
        c.optional("cleaned_audio_url", cleanedAudioURL);
    }
};

// Cleans a recorded voice note through the backend's "/api/elevenlabs/isolate" endpoint before it
// is transcribed. The recording goes up as a multipart form ("file" and "mode" = "enhance"); the
// cleaned audio comes back as the raw reply body, as a Base64 field or as an address to download,
// and is written atomically as "<input name>_cleaned.m4a" in the private temporary folder
// (replacing an earlier one). The client deletes nothing: both files are the caller's.
//
// Thread rules: a main-thread object. The network exchange is asynchronous and the file work
// runs on the blocking executor, so the UI never waits on either.
class ElevenLabsAudioIsolationService {
public:
    class IsolationError : public QuorvelError {
    public:
        enum class Case { requestFailed, invalidResponse, downloadFailed };

        static IsolationError requestFailed(const QString &transportError);
        static IsolationError invalidResponse();
        static IsolationError downloadFailed();

        Case errorCase() const { return m_case; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        IsolationError(Case errorCase, QString transportError);

        Case m_case;
        QString m_transportError;
        QByteArray m_what;
    };

    static inline const QString endpointPath = QStringLiteral("/api/elevenlabs/isolate");
    // The longest recording sent: one the machine's memory holds with its form beside it.
    static qint64 maximumRecordingBytes();

    // Without a base URL the backend's API service (FeatureFlags::apiBaseURL()) is used. Without a
    // network manager the service makes its own.
    explicit ElevenLabsAudioIsolationService(std::optional<QUrl> baseURL = std::nullopt,
                                             std::optional<QString> userId = std::nullopt,
                                             std::shared_ptr<QNetworkAccessManager> session = nullptr);
    ~ElevenLabsAudioIsolationService();

    const QUrl &proxyURL() const { return m_proxyURL; }
    // Sent in "X-User-Id" when present (an empty id too); read once per request.
    std::optional<QString> userId;

    // The cleaned file's path. Throws IsolationError, FileSystemError when the recording cannot
    // be read, coding::DecodingError when a JSON reply does not decode, and the transport error
    // of a download (NetworkTransferError).
    QCoro::Task<QString> isolateAudio(QString inputPath);

    // The multipart body of a request (public for tests): the file part ("audio/m4a"), then the
    // "mode" field. A quote or line break in the file name is percent-encoded.
    static QByteArray multipartBody(const QByteArray &boundary, const QString &fileName, const QByteArray &fileBytes);

private:
    // Static: a call in flight keeps only the session alive, never the client.
    static QCoro::Task<QByteArray> cleanedAudio(std::shared_ptr<QNetworkAccessManager> session, QByteArray contentType,
                                                QByteArray body);
    static QCoro::Task<QByteArray> download(std::shared_ptr<QNetworkAccessManager> session, QString address);

    std::shared_ptr<QNetworkAccessManager> m_session;
    QUrl m_proxyURL;
};

} // namespace quorvel
