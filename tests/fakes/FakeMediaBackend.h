#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::testing {

// The hosted backend's media endpoints on a loopback port (cpp-httplib), in their wire formats:
// - "POST /gcs/signed-url" (Bearer token, JSON {"method", "duration_seconds", "content_type",
//   "object_path"}) answers {"bucket", "object_path", "method", "gs_uri", "expires_at", "signer",
//   "signed_url"}, always for the fake's own bucket; the signed URL points at
//   "PUT /storage/<bucket>/<object path>?signature=..." on this server, which keeps the bytes.
// - "POST /api/elevenlabs/transcribe" (multipart form: "file", "model_id",
//   "timestamps_granularity"; header "X-User-Id") answers a transcript, and
//   "GET /api/elevenlabs/transcribe/<job id>" the state of an asynchronous job.
// - "POST /assets/preprocess" ({"attached_assets": [one asset]}) answers
//   {"assets": [{"assetKey", "frontend_file_path", "name", "type", "mimetype", "source", "summary",
//   "summary_success"}]}, the kind and MIME type told by the file's extension.
// - "POST /lookat-qa/video-chunk" and ".../audio-chunk" answer {"result", "model", "request_id"}.
// Every request is recorded with its body (a multipart form as its parts in the standard
// layout). A test's responder may answer any request
// itself; when it gives nothing the standard answer above is sent. It stops when destroyed.
class FakeMediaBackend {
public:
    struct Request {
        QString method;
        QString path;   // percent-decoded
        QString target; // as sent, query included
        QString query;
        QMap<QString, QString> headers; // names lower-cased
        QByteArray body;

        std::optional<QString> header(const QString &name) const;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // A "Location" header, for redirects.
        std::optional<QByteArray> location;
    };
    // Gets the request and the 0-based number of requests to the same path before it.
    using Responder = std::function<std::optional<Reply>(const Request &request, int number)>;

    static constexpr const char *bucket = "quorvel-fake-bucket";

    explicit FakeMediaBackend(Responder responder = {});
    ~FakeMediaBackend();
    FakeMediaBackend(const FakeMediaBackend &) = delete;
    FakeMediaBackend &operator=(const FakeMediaBackend &) = delete;

    void setResponder(Responder responder);
    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    QList<Request> requests() const;
    // The requests whose path starts with the prefix.
    QList<Request> requests(const QString &pathPrefix) const;
    // The bytes stored under "<bucket>/<object path>", if any arrived.
    std::optional<QByteArray> storedObject(const QString &objectPath) const;

    // The standard transcript: "Hello world" in English, two words around one spacing entry.
    static QByteArray transcript();
    static Reply json(int status, const QByteArray &body);
    // The backend's voice cleaning ("POST /audio/voice-clean") as Cleanvoice answers it when the
    // edit is done: {"edit_id", "status": "SUCCESS", "download_url"}.
    static Reply cleanvoiceAnswer(const QString &downloadURL);
    // The analysis of an admitted cleaned voice ("POST /assets/preprocess"): one audio asset
    // under the request's asset key.
    static Reply audioAnalysis(const Request &request);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
