#pragma once

#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "Quorvel/editor/services/captions/VoiceCleaningProjectHost.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/timeline-model/AssetModel.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class BackendAPIService;
class EditorStore;

// Replaces one clip's audio with a voice-cleaned copy. The outside Cleanvoice service, reached
// only through the backend, fetches the audio from an http(s) address, so the clip's asset is
// first given a cloud copy and that copy an address Cleanvoice can read ("gs://" copies get a
// signed one). The cleaned file is downloaded into a private folder of its own per call, named
// after the asset with "_cleaned" before the extension, admitted into the project and run through
// the asset lifecycle, and the clip is pointed at it in one editor edit, "Update Asset". The asset
// the clip used before stays in the project untouched. The service writes no log lines.
//
// Thread rules: a main-thread object; every call runs on the main thread, and so does the progress
// callback. One instance may clean several clips one after another.
class VoiceCleaningService {
public:
    using AuthTokenProvider = std::function<std::optional<QString>()>;
    using ProgressHandler = std::function<void(const QString &)>;

    class VoiceCleanError : public QuorvelError {
    public:
        enum class Case { missingRemoteURL, invalidURLScheme, failedToGetSignedURL, noDownloadURL, importFailed };

        static VoiceCleanError missingRemoteURL(const QString &assetName);
        static VoiceCleanError invalidURLScheme(const QString &address);
        static VoiceCleanError failedToGetSignedURL(const QString &detail);
        static VoiceCleanError noDownloadURL();
        static VoiceCleanError importFailed();

        Case errorCase() const { return m_case; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        VoiceCleanError(Case errorCase, QString payload);

        Case m_case;
        QString m_payload;
        QByteArray m_what;
    };

    VoiceCleaningService(std::shared_ptr<BackendAPIService> apiService, QUrl serverBaseURL,
                         AuthTokenProvider authTokenProvider = {});

    // Cleans the clip's voice: "Verifying upload...", "Cleaning voice...", "Downloading cleaned
    // audio...", "Importing cleaned asset..." to the progress callback. On success the project holds
    // the cleaned asset and the clip uses it (when the store holds the asset and the clip's track
    // takes its type; otherwise the edit changes nothing). Throws VoiceCleanError, and the errors of
    // the upload, the backend, the download (a non-2xx answer included), the admission and the
    // lifecycle run unchanged. What an earlier stage produced stays.
    QCoro::Task<> cleanVoice(AssetModel asset, QUuid segmentID, std::shared_ptr<VoiceCleaningProjectHost> project,
                             QPointer<EditorStore> editorStore, ProgressHandler progress = {});
    // An http(s) address of the asset's media: an http(s) cloud URI as it is, a signed URL for a
    // "gs://" one, else an http(s) file URL. Throws missingRemoteURL and signedURL's errors.
    QCoro::Task<QUrl> resolveRemoteURL(AssetModel asset);
    // A signed https URL for reading "gs://<bucket>/<object path>" (the bucket is not sent).
    QCoro::Task<QUrl> signedURL(QString gcsURI);
    QCoro::Task<VoiceCleanResult> requestCleaning(AssetModel asset, std::optional<DynamicJSONObject> config,
                                                  bool waitForResult, std::optional<double> pollIntervalSeconds,
                                                  std::optional<double> timeoutSeconds);

    // "<display name without extension>_cleaned.<extension of the download's path, else of the
    // display name>".
    static QString cleanedFileName(const QString &displayName, const QUrl &downloadURL);

private:
    std::shared_ptr<BackendAPIService> m_apiService;
    QUrl m_serverBaseURL;
    AuthTokenProvider m_authTokenProvider;
};

} // namespace quorvel
