/*
 * Serves media endpoints over loopback HTTP: signed uploads, transcription, asset analysis and
 * questions about clips. Each request is turned into a Request with its full body, recorded and
 * numbered by handle(), and offered to the test's responder; if that gives no reply,
 * standardReply() answers. Uploads land in an object table that storedObject() reads. A mutex
 * guards the requests, the objects and the responder, since handlers run on server threads while
 * the test reads. The static reply builders let a responder return typical answers.
 */
#include "tests/fakes/FakeMediaBackend.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace quorvel::testing {

namespace {

// The kind and MIME type the backend reports for a file, told by its extension.
std::pair<std::string, std::string> mediaTypeOf(const std::string &path)
{
    static const std::pair<const char *, std::pair<const char *, const char *>> known[] = {
        {".png", {"image", "image/png"}},       {".jpg", {"image", "image/jpeg"}},
        {".jpeg", {"image", "image/jpeg"}},     {".mp4", {"video", "video/mp4"}},
        {".mov", {"video", "video/quicktime"}}, {".m4a", {"audio", "audio/mp4"}},
        {".mp3", {"audio", "audio/mpeg"}},      {".wav", {"audio", "audio/wav"}},
    };
    // Lower-cased first, so "CLIP.MOV" also gives video/quicktime. An extension outside the table
    // falls through to the generic file type.
    const std::string lower = QString::fromStdString(path).toLower().toStdString();
    for (const auto &[extension, kind] : known)
        if (lower.ends_with(extension))
            return {kind.first, kind.second};
    return {"file", "application/octet-stream"};
}

} // namespace

struct FakeMediaBackend::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    Responder responder;
    QList<Request> requests;
    // Keyed by bucket and object path joined with a slash, the part of the upload path after
    // "/storage/".
    QMap<QString, QByteArray> objects;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Must be called without the mutex held, because the upload branch locks it itself.
    Reply standardReply(const Request &request)
    {
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
        if (request.method == u"POST" && request.path == u"/gcs/signed-url") {
            // A lacking header becomes an empty string and fails the test like a wrong scheme. Any
            // token after "Bearer " is accepted.
            if (!request.header(QStringLiteral("authorization")).value_or(QString()).startsWith(u"Bearer "))
                return json(401, R"({"detail":"Not authenticated"})");
            const std::string objectPath = body.value("object_path", "");
            const std::string signedBucket = bucket;
            // The signed URL points back to this server. For the object path "a/b.png" it is the
            // base plus "/storage/<bucket>/a/b.png" and a query, so the client's PUT arrives in
            // the next branch.
            const nlohmann::json answer = {
                {"bucket", signedBucket},
                {"object_path", objectPath},
                {"method", body.value("method", "PUT")},
                {"gs_uri", "gs://" + signedBucket + "/" + objectPath},
                {"expires_at", "2030-01-01T00:00:00Z"},
                {"signer", "fake-signer"},
                {"signed_url", (base() + "/storage/").toStdString() + signedBucket + "/" + objectPath + "?signature=fake-signature"}};
            return json(200, QByteArray::fromStdString(answer.dump()));
        }
        if (request.method == u"PUT" && request.path.startsWith(u"/storage/")) {
            const std::lock_guard lock(mutex);
            // The path carries no query, so the signature does not get into the key. A second
            // upload to the same path replaces the first.
            objects.insert(request.path.mid(QStringLiteral("/storage/").size()), request.body);
            return {200, {}, "text/plain"};
        }
        if (request.method == u"POST" && request.path == u"/api/elevenlabs/transcribe")
            return json(200, transcript());
        // Any id is reported complete on the first poll, with the same words as the POST answer.
        if (request.method == u"GET" && request.path.startsWith(u"/api/elevenlabs/transcribe/")) {
            nlohmann::json answer = nlohmann::json::parse(transcript().toStdString());
            answer["status"] = "complete";
            return json(200, QByteArray::fromStdString(answer.dump()));
        }
        if (request.method == u"POST" && request.path == u"/assets/preprocess") {
            // Just the first attached asset is answered. Without one, an empty object stands in
            // and the defaults below apply.
            const nlohmann::json asset = body.is_object() && body.contains("attached_assets") && !body["attached_assets"].empty()
                                             ? body["attached_assets"][0]
                                             : nlohmann::json::object();
            const std::string path = asset.value("frontend_file_path", "");
            // Without a given name, the part after the last slash is used: "a/b.png" gives
            // "b.png". With no slash, npos + 1 wraps to 0 and the whole path is the name.
            const std::string name = asset.value("human_readable_file_name", path.substr(path.find_last_of('/') + 1));
            const auto [type, mimetype] = mediaTypeOf(path);
            // A brace list of string-keyed pairs becomes a JSON object, and the extra brace level
            // around it makes "assets" an array with one element.
            const nlohmann::json answer = {
                {"assets",
                 {{{"assetKey", asset.value("assetKey", "")},
                   {"frontend_file_path", path},
                   {"name", name},
                   {"type", type},
                   {"mimetype", mimetype},
                   {"source", "backend"},
                   {"summary", "A summary of " + (name.empty() ? std::string("the asset") : name) + "."},
                   {"summary_success", true}}}}};
            return json(200, QByteArray::fromStdString(answer.dump()));
        }
        if (request.method == u"POST" && (request.path == u"/lookat-qa/video-chunk" || request.path == u"/lookat-qa/audio-chunk"))
            return json(200, R"({"result":"A moving test pattern.","model":"fake-model","request_id":"req-1"})");
        return json(404, R"({"detail":"Not Found"})");
    }

    void handle(const httplib::Request &in, httplib::Response &out, QByteArray body)
    {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        request.target = QString::fromStdString(in.target);
        // Cut from the raw target, so escapes stay as sent: "/a?x=%20" gives "x=%20". Without a
        // question mark the query stays empty.
        const qsizetype mark = QString::fromStdString(in.target).indexOf(u'?');
        if (mark >= 0)
            request.query = QString::fromStdString(in.target).mid(mark + 1);
        // header() lower-cases the name it looks up, so the keys must be lower-case too. A
        // repeated header keeps the value inserted last.
        for (const auto &[name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = std::move(body);
        int number = 0;
        Responder answer;
        {
            const std::lock_guard lock(mutex);
            // Counts earlier requests to the same path, so numbering starts at 0 for each path:
            // /a, /b, /a get 0, 0, 1. Counting and appending under one lock keeps two parallel
            // requests from sharing a number.
            for (const Request &earlier : std::as_const(requests))
                number += earlier.path == request.path ? 1 : 0;
            requests.append(request);
            // Copied under the lock and called outside it. The responder may then call requests()
            // or setResponder() without deadlock, and a replacement does not pull the function
            // away while it runs.
            answer = responder;
        }
        // An empty optional means that the responder passes, so a test can override some paths and
        // keep the standard answers for the rest.
        std::optional<Reply> reply = answer ? answer(request, number) : std::nullopt;
        if (!reply)
            reply = standardReply(request);
        out.status = reply->status;
        out.set_content(reply->body.toStdString(), reply->contentType.toStdString());
        if (reply->location)
            out.set_header("Location", reply->location->toStdString());
    }
};

std::optional<QString> FakeMediaBackend::Request::header(const QString &name) const
{
    // A header that was not sent gives nullopt, which differs from one sent with an empty value.
    const auto found = headers.constFind(name.toLower());
    return found == headers.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

FakeMediaBackend::FakeMediaBackend(Responder responder) : m_state(std::make_unique<State>())
{
    m_state->responder = std::move(responder);
    State *state = m_state.get();
    // 256 MiB, or 268,435,456 bytes; the server itself refuses a larger body before it is
    // recorded.
    state->server.set_payload_max_length(256 * 1024 * 1024);
    // The raw body; the server parses a multipart form itself, so one is recorded as its parts
    // laid out again the standard way (the layout the system's clients send).
    const auto withBody = [state](const httplib::Request &in, httplib::Response &out, const httplib::ContentReader &reader) {
        QByteArray body;
        // The plain reader call hands over raw bytes, while a form needs the overload with two
        // callbacks used further down.
        if (!in.is_multipart_form_data()) {
            reader([&body](const char *data, size_t length) {
                body.append(data, qsizetype(length));
                return true;
            });
            return state->handle(in, out, std::move(body));
        }
        std::vector<httplib::MultipartFormData> parts;
        reader(
            [&parts](const httplib::MultipartFormData &part) {
                parts.push_back(part);
                return true;
            },
            [&parts](const char *data, size_t length) {
                // Content may come in several pieces, each after the callback that announced its
                // part, so back() is the part it belongs to.
                parts.back().content.append(data, length);
                return true;
            });
        const std::string type = in.get_header_value("Content-Type");
        // The 9 skips "boundary=" itself: "multipart/form-data; boundary=XY" gives "XY".
        const QByteArray boundary = QByteArray::fromStdString(type.substr(type.find("boundary=") + 9));
        for (const httplib::MultipartFormData &part : parts) {
            // Each part opens with "--" and the boundary, and an empty line ends its headers. The
            // file name and content type are written just for parts that have them, so a plain
            // field stays plain.
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QByteArray::fromStdString(part.name) + "\"";
            if (!part.filename.empty())
                body += "; filename=\"" + QByteArray::fromStdString(part.filename) + "\"";
            body += "\r\n";
            if (!part.content_type.empty())
                body += "Content-Type: " + QByteArray::fromStdString(part.content_type) + "\r\n";
            body += "\r\n" + QByteArray::fromStdString(part.content) + "\r\n";
        }
        // The two extra dashes mark the end of the form; a form without parts consists of this
        // line alone.
        body += "--" + boundary + "--\r\n";
        state->handle(in, out, std::move(body));
    };
    state->server.Post(".*", withBody);
    state->server.Put(".*", withBody);
    // A GET is recorded with an empty body.
    state->server.Get(".*", [state](const httplib::Request &in, httplib::Response &out) { state->handle(in, out, {}); });
    // Started last, when the routes are in place. The port it returns goes into baseURL() and the
    // signed URLs.
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeMediaBackend::~FakeMediaBackend()
{
    // The handlers hold a plain pointer to the State, so serving has to end before m_state is
    // destroyed.
    stopLoopbackServing(m_state->server, m_state->thread);
}

// Takes effect for requests that have not yet copied the responder in handle(); those past that
// point finish with the old one.
void FakeMediaBackend::setResponder(Responder responder)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->responder = std::move(responder);
}

QString FakeMediaBackend::baseURL() const
{
    return m_state->base();
}

QList<FakeMediaBackend::Request> FakeMediaBackend::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Filters a copy taken by the other overload, which does the locking. The prefix is compared with
// the path without its query.
QList<FakeMediaBackend::Request> FakeMediaBackend::requests(const QString &pathPrefix) const
{
    QList<Request> matching;
    for (const Request &request : requests()) {
        if (request.path.startsWith(pathPrefix))
            matching.append(request);
    }
    return matching;
}

// The caller leaves out the bucket, which is put in front here to match the key made at upload.
// nullopt means nothing was uploaded there, while an empty upload gives an empty array.
std::optional<QByteArray> FakeMediaBackend::storedObject(const QString &objectPath) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->objects.constFind(QString::fromLatin1(bucket) + u'/' + objectPath);
    return found == m_state->objects.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
}

QByteArray FakeMediaBackend::transcript()
{
    // Adjacent literals join into one JSON text. It has to stay valid JSON, because the polling
    // answer parses it with exceptions on.
    return R"({"language_code":"en","language_probability":0.98,"text":"Hello world","words":[)"
           R"({"text":"Hello","start":0.1,"end":0.5,"type":"word","speaker_id":0},)"
           R"({"text":" ","start":0.5,"end":0.6,"type":"spacing","speaker_id":0},)"
           R"({"text":"world","start":0.6,"end":1.2,"type":"word","speaker_id":0}]})";
}

FakeMediaBackend::Reply FakeMediaBackend::json(int status, const QByteArray &body)
{
    return {status, body, "application/json"};
}

FakeMediaBackend::Reply FakeMediaBackend::cleanvoiceAnswer(const QString &downloadURL)
{
    const nlohmann::json answer = {{"edit_id", "e1"}, {"status", "SUCCESS"}, {"download_url", downloadURL.toStdString()}};
    return json(200, QByteArray::fromStdString(answer.dump()));
}

// Builds an answer to an asset analysis that reports audio/wav whatever the file's extension,
// unlike the standard reply. The assetKey is echoed from the request's first asset.
FakeMediaBackend::Reply FakeMediaBackend::audioAnalysis(const Request &request)
{
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    // Each test guards the next one, so a malformed body or an empty list ends in an empty object,
    // and the name becomes "voice".
    const nlohmann::json asset = body.is_object() && body.contains("attached_assets") && body["attached_assets"].is_array()
                                         && !body["attached_assets"].empty()
                                     ? body["attached_assets"][0]
                                     : nlohmann::json::object();
    const nlohmann::json answer = {{"assets",
                                    {{{"assetKey", asset.value("assetKey", "")},
                                      {"name", asset.value("human_readable_file_name", "voice")},
                                      {"type", "audio"},
                                      {"mimetype", "audio/wav"},
                                      {"source", "backend"},
                                      {"summary", "A cleaned voice."},
                                      {"summary_success", true}}}}};
    return json(200, QByteArray::fromStdString(answer.dump()));
}

} // namespace quorvel::testing
