/*
 * Drives the media upload, transcription and frame routes over loopback HTTP and checks both the
 * answer the caller gets and what reached the backend. The route tests make media in a scratch
 * workspace, start a server pointed at a fake backend that records its requests, post to a route,
 * then read the record. One test swaps that fake for a plain socket backend that only counts
 * bytes, to measure memory during a large upload. The later tests call the transcription service
 * without a server, to cover job polling, response parsing and form building. A backend has to
 * exist before its server, since its address is passed in at creation.
 */
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/final-cut-agent/toolapi/MediaRouteFiles.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/local-api/LocalAPITranscriptionService.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "final-cut-agent/toolapi/AgentMediaPaths.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "platform/foundation/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;

// The servers here are created with this value and the requests repeat it in X-Quorvel-Secret, so
// both uses must stay the same constant.
constexpr auto mediaSecret = "A1BA13C7DCAF8846544503BE9A28BE30";

using namespace mediaroutes;

// googletest builds a new fixture for each test, so every test starts with its own workspace, a
// running server and an empty request record. That is why tests can assert exact request counts.
class MediaRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Already audio, so the transcription test can expect these very bytes in the upload.
        makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", workspace.filePath("tone.wav")});
        // Holds a picture and a sound track, so transcription has something to extract. The
        // upper-case extension matters too: the upload test expects it lowered to .mov in the
        // stored name.
        makeMedia({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-f", "lavfi", "-i",
                   "sine=frequency=300:duration=1", "-shortest", "-pix_fmt", "yuv420p", workspace.filePath("Clip.MOV")});
        // The number is only a starting port. Requests ask serverCore() for the port in use, so
        // nothing else may rely on 27876.
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 27876, .secret = QString::fromLatin1(mediaSecret),
                                                           .workspacePath = workspace.path(), .userID = QStringLiteral("user-42"),
                                                           .accessToken = QStringLiteral("user-token"),
                                                           .backendBaseURL = QUrl(backend.baseURL())});
        server->serverCore().start();
    }

    // Takes the body as raw bytes rather than JSON, so that tests can send malformed or empty
    // bodies.
    std::pair<int, nlohmann::json> post(const QByteArray &path, const QByteArray &body)
    {
        // Content-Length is computed from the body, so an empty body still makes a complete
        // request.
        const auto answer = testing::exchange({.port = server->serverCore().port(),
                                               .pieces = {"POST " + path + " HTTP/1.1\r\nX-Quorvel-Secret: " + mediaSecret
                                                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body},
                                               .waitForAnswer = std::chrono::seconds(60)});
        // Parsing with exceptions off turns an answer that is not JSON into a discarded value, so
        // a test can still report the status instead of ending in a parse error.
        return {answer.status, nlohmann::json::parse(answer.body.toStdString(), nullptr, false)};
    }

    // Members are destroyed in reverse order: the fixture lets go of the server first, then the
    // backend it talks to, and the workspace last.
    testing::ScratchDir workspace;
    FakeMediaBackend backend;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(MediaRoutesTest, UploadStoresTheFileContentAddressed)
{
    // The same bytes under a second path, used below to show that the name in storage depends on
    // content and not on location.
    writeFile(workspace.filePath("copy/Clip.MOV"), [&] {
        QFile original(workspace.filePath("Clip.MOV"));
        original.open(QIODevice::ReadOnly);
        return original.readAll();
    }());
    // The JSON string decodes to a blank, the name and a line break. Success shows that the route
    // trims the path before looking for the file.
    const auto [status, answer] = post("/cloud/upload-media", R"({"asset_path":" Clip.MOV\n"})");
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["mime_type"], "video/quicktime");
    const std::string md5 = answer["source_content_md5"];
    // The first two digits of the hash form a folder: a hash starting with 3fa9 is stored as
    // 3f/3fa9... with the lowered extension at the end.
    EXPECT_EQ(answer["gcs_uri"], std::string("gs://") + FakeMediaBackend::bucket + "/uploads/quorvel/content-addressed/fcp-semantic-v1/"
                                     + md5.substr(0, 2) + "/" + md5 + ".mov");
    EXPECT_EQ(post("/cloud/upload-media", R"({"asset_path":"copy/Clip.MOV"})").second["source_content_md5"], md5);
    const auto puts = backend.requests("/storage/");
    // Both uploads reached storage: equal content gives an equal name, but the second transfer is
    // not skipped.
    ASSERT_EQ(puts.size(), 2);
    // The user's token goes to the backend that signs the URL, and must not travel on to storage
    // with the file.
    EXPECT_FALSE(puts[0].header("authorization"));
    EXPECT_EQ(backend.requests("/gcs/signed-url")[0].header("authorization"), "Bearer user-token");

    // An extension without a known media type is still uploaded, under the generic type.
    writeFile(workspace.filePath("notes.txt"), "text");
    EXPECT_EQ(post("/cloud/upload-media", R"({"asset_path":"notes.txt"})").second["mime_type"], "application/octet-stream");
}

// Each comparison covers the status and the whole JSON answer, so an extra field in a refusal
// fails the test as well.
TEST_F(MediaRoutesTest, UploadRefusals)
{
    EXPECT_EQ(post("/cloud/upload-media", R"({"asset_path":"../x.mov"})"),
              std::pair(500, nlohmann::json({{"error", "Workspace path must not contain '..': ../x.mov"}})));
    // A value of the wrong type counts as a missing one and gives 400, while a path that breaks
    // the workspace rules gives 500.
    EXPECT_EQ(post("/cloud/upload-media", R"({"asset_path":5})"), std::pair(400, nlohmann::json({{"error", "asset_path is required"}})));
    // Clears the token on the running server. Clip.MOV exists and would be accepted otherwise, so
    // the 401 can only come from the missing sign-in.
    server->setActiveAccessToken(std::nullopt);
    EXPECT_EQ(post("/cloud/upload-media", R"({"asset_path":"Clip.MOV"})"),
              std::pair(401, nlohmann::json({{"error", "Sign in to Quorvel to upload media."}})));
    // Holds for all three refusals: each is decided before anything is sent.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(MediaRoutesTest, TranscribesAudioAsItIs)
{
    // The test makes no captions folder, so writing the record also depends on its parent folder
    // being created.
    const auto [status, answer] = post("/proxy/transcribe", R"({"input_file":"tone.wav","output_file":"captions/out.json"})");
    ASSERT_EQ(status, 200) << answer.dump();
    nlohmann::json record = answer;
    EXPECT_EQ(record["success"], true);
    EXPECT_EQ(record["output_file"], "captions/out.json");
    // These two fields belong to the answer only. Once they are removed, the rest must equal the
    // record in the output file.
    record.erase("success");
    record.erase("output_file");
    // Duration is the latest end among the words, here 1.2 from "world".
    EXPECT_EQ(record, nlohmann::json({{"language_code", "en"},
                                      {"language_probability", 0.98},
                                      {"text", "Hello world"},
                                      {"words", {{{"text", "Hello"}, {"start", 0.1}, {"end", 0.5}, {"speaker", 0}},
                                                 {{"text", "world"}, {"start", 0.6}, {"end", 1.2}, {"speaker", 0}}}},
                                      {"word_count", 2},
                                      {"duration", 1.2}}));
    QFile written(workspace.filePath("captions/out.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(written.readAll().toStdString()), record);

    const auto uploads = backend.requests("/api/elevenlabs/transcribe");
    ASSERT_EQ(uploads.size(), 1);
    const FakeMediaBackend::Request &upload = uploads[0];
    EXPECT_EQ(upload.header("x-user-id"), "user-42");
    EXPECT_FALSE(upload.header("authorization")) << "the user's id alone names the caller; no token goes with the file";
    const QString type = upload.header("content-type").value_or("");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
    // The sender picks the boundary, so it is read from the header before the expected body can be
    // built around it.
    const QByteArray boundary = type.mid(QStringLiteral("multipart/form-data; boundary=").size()).toUtf8();
    QFile tone(workspace.filePath("tone.wav"));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    // Compares the form byte for byte, which pins the order of the parts, the line breaks, the
    // unchanged audio and the closing boundary.
    EXPECT_EQ(upload.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"tone.wav\"\r\n"
                               "Content-Type: audio/wav\r\n\r\n" + tone.readAll() + "\r\n"
                               "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n"
                               "--" + boundary + "\r\nContent-Disposition: form-data; name=\"timestamps_granularity\"\r\n\r\nword\r\n"
                               "--" + boundary + "--\r\n");
}

// An existing record is replaced, a link at its name too (never followed), and a second
// request onto the same name replaces what the first wrote.
TEST_F(MediaRoutesTest, AnExistingOutputFileIsReplaced)
{
    writeFile(workspace.filePath("out/existing.json"), "old");
    writeFile(workspace.filePath("notes/target.json"), "another file");
    ASSERT_TRUE(QFile::link(workspace.filePath("notes/target.json"), workspace.filePath("out/linked.json")));
    // The last pass repeats the first name. By then the file there was written by the route and
    // not by the test, which covers replacing its own output.
    for (const char *output : {"out/existing.json", "out/linked.json", "out/existing.json"}) {
        SCOPED_TRACE(output);
        const auto [status, answer] =
            post("/proxy/transcribe", QByteArray(R"({"input_file":"tone.wav","output_file":")") + output + "\"}");
        ASSERT_EQ(status, 200) << answer.dump();
        const QFileInfo written(workspace.filePath(output));
        // isFile() follows links and would be true for a link to a regular file, so isSymLink() is
        // needed to show that the link itself was replaced.
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        QFile file(written.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(nlohmann::json::parse(file.readAll().toStdString(), nullptr, false)["text"], "Hello world");
    }
    // Had the route written through the link, the transcript would have landed in this file.
    QFile target(workspace.filePath("notes/target.json"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "another file");
    // Hidden files are listed too, so a temporary file left beside the outputs would show up here.
    EXPECT_EQ(QDir(workspace.filePath("out")).entryList(QDir::Files | QDir::Hidden), (QStringList{"existing.json", "linked.json"}));
}

TEST_F(MediaRoutesTest, VideoIsReducedToATemporaryWavThatIsRemoved)
{
    // The temporary file has to go on both paths, so the same request runs once with a working
    // backend and once with a failing one.
    for (const bool backendFails : {false, true}) {
        SCOPED_TRACE(backendFails ? "failed upload" : "success");
        // Returning nullopt leaves the request to the fake's standard reply, which is the success
        // case.
        backend.setResponder([backendFails](const FakeMediaBackend::Request &, int) -> std::optional<FakeMediaBackend::Reply> {
            if (backendFails)
                return FakeMediaBackend::json(500, "upstream broke");
            return std::nullopt;
        });
        // Both input fields are set, and missing.wav does not exist. The first pass succeeds only
        // because file_path takes precedence over input_file.
        const auto [status, answer] = post("/proxy/transcribe", R"({"file_path":"Clip.MOV","input_file":"missing.wav"})");
        EXPECT_EQ(status, backendFails ? 500 : 200) << answer.dump();
        if (backendFails) {
            EXPECT_EQ(answer, nlohmann::json({{"success", false}, {"error", "Backend transcription failed (500): upstream broke"}}));
        }
        // The backend keeps the requests of both passes, so the last one belongs to the current
        // pass.
        const QByteArray body = backend.requests("/api/elevenlabs/transcribe").last().body;
        // Ten is the length of filename=" with its opening quote, so start points at the first
        // character of the name.
        const qsizetype start = body.indexOf("filename=\"") + 10;
        const QString fileName = QString::fromUtf8(body.mid(start, body.indexOf('"', start) - start));
        EXPECT_TRUE(fileName.startsWith("quorvel-fcp-") && fileName.endsWith(".wav")) << fileName.toStdString();
        // RIFF opens a WAV file, which shows that the converted sound was sent and not the bytes
        // of the movie.
        EXPECT_TRUE(body.contains("Content-Type: audio/wav\r\n\r\nRIFF"));
        // Looks only for the name found in the upload, so temporary files of other processes
        // cannot disturb the check.
        const QStringList left = QDir(PlatformPaths::temporaryDirectory()).entryList({fileName});
        EXPECT_TRUE(left.isEmpty());
    }
}

TEST_F(MediaRoutesTest, TranscriptionRefusals)
{
    // An empty file with an audio extension and a file with no extension, for the two cases that
    // refuse the input itself.
    writeFile(workspace.filePath("empty.wav"), "");
    writeFile(workspace.filePath("README"), "x");
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        std::string error;
    };
    // The output cases all name the existing tone.wav, so the output path is the only reason left
    // to refuse. A body that is not JSON reads as one without fields, and a blank file_path counts
    // as absent.
    const Case cases[] = {
        {"no input", "not json", 400, "input_file is required"},
        {"blank file_path and no input_file", R"({"file_path":"  "})", 400, "input_file is required"},
        {"absolute output", R"({"input_file":"tone.wav","output_file":"/tmp/x.json"})", 500,
         "Absolute paths are only allowed for existing media inputs, not as an output/destination path: /tmp/x.json"},
        {"climbing output", R"({"input_file":"tone.wav","output_file":"a/../x.json"})", 500, "Workspace path must not contain '..': a/../x.json"},
        {"reference output", R"({"input_file":"tone.wav","output_file":"[FCP::Event::Asset::Day/x#ab12]"})", 500,
         "FCP media references can only be used as existing input files: [FCP::Event::Asset::Day/x#ab12]"},
        {"no extension", R"({"input_file":"README"})", 500, "Unsupported file type '.'. Provide an audio or video file."},
        {"empty audio", R"({"input_file":"empty.wav"})", 500, "Audio file is empty."},
        {"the workspace's own record", R"({"input_file":"tone.wav","output_file":"Workspace.json"})", 500,
         "Refusing to write Workspace.json: the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/."},
        {"the chat threads", R"({"input_file":"tone.wav","output_file":"fcp/threads/t.json"})", 500,
         "Refusing to write fcp/threads/t.json: the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, answer] = post("/proxy/transcribe", c.body);
        EXPECT_EQ(status, c.status);
        // Unlike the upload refusals, these answers carry success: false beside the error.
        EXPECT_EQ(answer, nlohmann::json({{"success", false}, {"error", c.error}}));
    }
    // Output paths are judged before the audio is sent, so a bad destination never costs a
    // transcription.
    EXPECT_TRUE(backend.requests().isEmpty());
    // The empty body names no input, yet the answer is 401 and not 400: the user is checked before
    // the body.
    server->setActiveUserID(std::nullopt);
    EXPECT_EQ(post("/proxy/transcribe", "").first, 401);
}

// A named pipe under a media name would hold a route until a writer came.
TEST_F(MediaRoutesTest, NamedPipesAreRefusedAtOnce)
{
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would not
    // return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace.filePath("pipe.wav")).constData(), 0600), 0);
    struct Route {
        QByteArray path;
        QByteArray body;
        int status;
    };
    // The message is the same for each route, but the status is not: the frames route answers 400
    // where the other two answer 500.
    const Route routes[] = {
        {"/proxy/transcribe", R"({"input_file":"pipe.wav"})", 500},
        {"/multimodal_summarizer/frames", R"({"asset_path":"pipe.wav","output_dir":"frames","num_frames":2})", 400},
        {"/cloud/upload-media", R"({"asset_path":"pipe.wav"})", 500},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.path.constData());
        const auto [status, answer] = post(route.path, route.body);
        EXPECT_EQ(status, route.status);
        EXPECT_EQ(answer["error"], "Path is not a regular file: pipe.wav") << answer.dump();
    }
    EXPECT_TRUE(backend.requests().isEmpty());
}

// A backend that counts and drops what it is sent, so that the upload's size never lands in
// this process's memory through the fake: one request, answered with the standard transcript.
class DiscardingBackend {
public:
    DiscardingBackend()
    {
        // The port in the address stays zero, so the system picks a free one, and getsockname()
        // reads it back for baseURL().
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started once the socket listens and the port is known. Starting it in the constructor
        // body also matters because serve() writes members declared after m_thread, which are
        // initialised by now.
        m_thread = std::thread([this] { serve(); });
    }
    ~DiscardingBackend()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        // The shutdown above lets a serve() still waiting in accept() return, so that the join can
        // end. The descriptor is closed only once no thread uses it.
        m_thread.join();
        ::close(m_listener);
    }

    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The test reads the count and the head after its own answer has come, and serve() replies
    // only after its reading loop has ended.
    qint64 bodyBytes() const { return m_bodyBytes; }
    QByteArray bodyHead() const { return m_bodyHead; }

private:
    // Handles a single connection: it collects the header block, then counts body bytes without
    // keeping them, then answers.
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        QByteArray head;
        char buffer[65536];
        // Minus one means that the header block is not complete yet. Any other value is the
        // announced body length.
        qint64 expected = -1;
        for (;;) {
            const ssize_t got = ::read(connection, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            if (expected < 0) {
                head.append(buffer, got);
                const qsizetype end = head.indexOf("\r\n\r\n");
                // The header block may arrive over several reads, so reading goes on until the
                // blank line is there.
                if (end < 0)
                    continue;
                const QByteArray headers = head.left(end).toLower();
                const qsizetype at = headers.indexOf("content-length:");
                // Fifteen is the length of "content-length:", searched in lower case because
                // header names ignore case. Without that header the length is taken as 0 and the
                // loop ends at once.
                expected = at < 0 ? 0 : headers.mid(at + 15, headers.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                // The read that completes the headers may already hold the start of the body.
                // Those bytes must be counted, or the loop would wait for bytes that never come.
                const QByteArray rest = head.mid(end + 4);
                m_bodyHead = rest.left(512);
                m_bodyBytes = rest.size();
            } else {
                // Tops the head up to 512 bytes. With 200 kept so far and a read of 65536, only
                // the next 312 are added.
                if (m_bodyHead.size() < 512)
                    m_bodyHead += QByteArray(buffer, int(std::min<ssize_t>(got, 512 - m_bodyHead.size())));
                m_bodyBytes += got;
            }
            // Stops on the count and not on end of stream, since a client waiting for its answer
            // may keep the connection open.
            if (expected >= 0 && m_bodyBytes >= expected)
                break;
        }
        const QByteArray body = FakeMediaBackend::transcript();
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        ::write(connection, answer.constData(), size_t(answer.size()));
        ::close(connection);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    // Atomic because serve() adds to it on its own thread while the test reads it from another.
    std::atomic<qint64> m_bodyBytes{0};
    QByteArray m_bodyHead;
};

// A high-water mark for the whole process, which Linux reports in KiB. It never falls, so only the
// difference between two readings says something about a single step.
qint64 peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What streaming may add to the peak. AddressSanitizer keeps freed blocks in its quarantine
// (256 MiB by default) and a shadow byte per eight, so each sent chunk stays resident there a
// while: its build gets that much more, still far below the gigabyte a whole copy adds.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kStreamingPeakKiB = (128 + 384) * 1024;
#else
// 128 MiB, a quarter of the 512 MiB file, so even one whole copy in memory would exceed it.
constexpr qint64 kStreamingPeakKiB = 128 * 1024;
#endif

// The audio goes from disk into the form as it is sent: a 512 MiB file never sits in the
// agent's memory (once read whole and once copied into the body, it would add a gigabyte).
TEST(TranscriptionUploadTest, TheAudioIsStreamedFromDiskNeverHeldWhole)
{
    testing::ScratchDir workspace;
    // Written as a long long product, so the arithmetic is 64-bit from the start.
    constexpr qint64 audioBytes = 512LL * 1024 * 1024;
    {
        QFile audio(workspace.filePath("long.wav"));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.write("RIFF");
        ASSERT_TRUE(audio.resize(audioBytes)); // sparse: no disk blocks, all zeros
    }
    DiscardingBackend backend;
    // No access token is given: transcription needs only the user's id.
    const auto server = QuorvelFCPWorkflowLocalAPIServer::create(
        {.startingPort = 27976, .secret = QString::fromLatin1(mediaSecret), .workspacePath = workspace.path(),
         .userID = QStringLiteral("user-42"), .backendBaseURL = QUrl(backend.baseURL())});
    server->serverCore().start();
    // Read after the server has started and before the request, so the difference below leaves out
    // the cost of starting up.
    const qint64 before = peakResidentKiB();
    const QByteArray body = R"({"input_file":"long.wav","output_file":"out.json"})";
    const auto answer = testing::exchange({.port = server->serverCore().port(),
                                           .pieces = {"POST /proxy/transcribe HTTP/1.1\r\nX-Quorvel-Secret: " + QByteArray(mediaSecret)
                                                      + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body},
                                           .waitForAnswer = std::chrono::seconds(120)});
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    // Together the two bounds say that the file went out whole and exactly once, with less than 1
    // KiB of form text around it.
    EXPECT_GT(backend.bodyBytes(), audioBytes);
    EXPECT_LT(backend.bodyBytes(), audioBytes + 1024);
    EXPECT_TRUE(backend.bodyHead().contains("filename=\"long.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF"));
    EXPECT_LT(peakResidentKiB() - before, kStreamingPeakKiB) << "the audio was held in memory";
    EXPECT_TRUE(QFile::exists(workspace.filePath("out.json")));
}

// Calls the transcription service directly, with no server in between, so that the number of polls
// can be set and the service's own errors can be caught.
class TranscriptionJobTest : public ::testing::Test {
protected:
    // Returns the record as JSON bytes. An error from the service passes through to the caller,
    // which failure() relies on.
    QByteArray transcribe(FakeMediaBackend::Responder responder, int maxPolls = 60)
    {
        backend.setResponder(std::move(responder));
        return testing::runTask(LocalAPITranscriptionService::transcribeFile(
            {QStringLiteral("a.mp3"), QStringLiteral("out.json")}, AgentMediaPaths::scope(workspace.path()),
            {QUrl(backend.baseURL()), QStringLiteral("user-7"), 0.001, maxPolls}));
    }

    // Turns the outcome into text for comparison. A run that succeeds gives "no error", which
    // matches none of the expected messages, so a missing failure shows up plainly.
    std::string failure(FakeMediaBackend::Responder responder, int maxPolls = 60)
    {
        try {
            transcribe(std::move(responder), maxPolls);
        } catch (const LocalHTTPServerError &error) {
            return error.description().toStdString();
        }
        return "no error";
    }

    // Answers the POST with 202 and the given job, and every later request with the poll reply at
    // its number. Past the end the last reply repeats: running, complete, complete. The default is
    // evaluated on each poll, so the list may be empty only when no poll is expected.
    static FakeMediaBackend::Responder job(QByteArray accepted, QList<QByteArray> polls)
    {
        return [accepted, polls](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
            if (request.method == u"POST")
                return FakeMediaBackend::json(202, accepted);
            return FakeMediaBackend::json(200, polls.value(number, polls.last()));
        };
    }

    testing::ScratchDir workspace;
    FakeMediaBackend backend;

    void SetUp() override { writeFile(workspace.filePath("a.mp3"), "ID3 audio"); }
};

TEST_F(TranscriptionJobTest, JobsArePolledUntilTheyEnd)
{
    // The upper-case status shows that case is ignored. Empty text and an empty word list are a
    // valid result, with count and duration at zero.
    const QByteArray complete = R"({"status":"COMPLETE","language_code":"de","text":"","words":[]})";
    const auto answer = nlohmann::json::parse(transcribe(job(R"({"job_id":"job/1"})", {R"({"status":"running"})", complete})).toStdString());
    EXPECT_EQ(answer["language_code"], "de");
    EXPECT_EQ(answer["word_count"], 0);
    EXPECT_EQ(answer["duration"], 0.0);
    // The trailing slash leaves out the POST that opened the job, so only polls are counted: one
    // for running, one for complete.
    const auto polls = backend.requests("/api/elevenlabs/transcribe/");
    ASSERT_EQ(polls.size(), 2);
    // The slash in the id is escaped, so the id stays a single path segment and cannot change
    // which address is polled.
    EXPECT_EQ(polls[0].target, "/api/elevenlabs/transcribe/job%2F1");
    EXPECT_EQ(polls[0].header("x-user-id"), "user-7");
    EXPECT_FALSE(polls[0].header("authorization"));

    EXPECT_EQ(failure(job(R"({"job_id":"j"})", {R"({"status":"failed","error_message":"bad audio"})"})), "bad audio");
    EXPECT_EQ(failure(job(R"({"job_id":"j"})", {R"({"status":"failed"})"})), "Unknown backend transcription failure.");
    // With a limit of three, the job stays queued on every poll and the attempts run out.
    EXPECT_EQ(failure(job(R"({"job_id":"j"})", {R"({"status":"queued"})"}), 3), "Backend transcription did not complete before timeout.");
    // A job_id that is not a string does not open a job. The body is then read as a finished
    // transcript and fails for lack of a language, so the empty poll list is never touched. The
    // first 67 characters are the message up to "Body:".
    EXPECT_EQ(failure(job(R"({"job_id":5})", {})).substr(0, 67), "Backend transcription response did not include language_code. Body:");
    // The byte 0xff is not valid UTF-8, so the message carries a placeholder in place of the body.
    EXPECT_EQ(failure([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
                  return request.method == u"POST" ? FakeMediaBackend::json(202, R"({"job_id":"j"})") : FakeMediaBackend::json(404, "\xff");
              }),
              "Backend transcription poll failed (404): <non-UTF8 response>");
}

TEST(TranscriptionResponseTest, AnswersAreNormalised)
{
    // Wraps a word list in an otherwise valid response, so that a failure can only come from the
    // words.
    const auto parse = [](const std::string &words) {
        return LocalAPITranscriptionService::parseTranscriptionResponse(
            QByteArray::fromStdString(R"({"language_code":"en","text":"t","words":)" + words + "}"));
    };
    // Mixes the accepted forms: times as numbers or as numeric text, and speakers under either
    // key. The spacing entry has no times, yet it is dropped and not rejected, which leaves three
    // words.
    const auto record = parse(R"([{"text":"a","start":"0.25","end":1,"speaker_id":"speaker_1"},{"text":"b","start":1,"end":2.5,"speaker":3},)"
                              R"({"type":"spacing","text":" "},{"text":"c","start":2,"end":2.2,"speaker_id":7.9}])");
    // "speaker_1" is not a number, so the speaker falls back to 0. The 7.9 of the third word is
    // cut to 7, not rounded.
    EXPECT_EQ(record["words"][0], nlohmann::json({{"text", "a"}, {"start", 0.25}, {"end", 1.0}, {"speaker", 0}}));
    EXPECT_EQ(record["words"][1]["speaker"], 3);
    EXPECT_EQ(record["words"][2]["speaker"], 7);
    EXPECT_EQ(record["word_count"], 3);
    // The latest end counts, not the end of the last word: b ends at 2.5, while c, listed after
    // it, ends at 2.2.
    EXPECT_EQ(record["duration"], 2.5);
    EXPECT_EQ(record["language_probability"], 0.0);
    // A sign, an exponent and a trailing point are all accepted in numeric text: -1.5E-1 becomes
    // -0.15 and +2. becomes 2.0.
    EXPECT_EQ(parse(R"([{"text":"a","start":"-1.5E-1","end":"+2."}])")["words"][0],
              nlohmann::json({{"text", "a"}, {"start", -0.15}, {"end", 2.0}, {"speaker", 0}}));

    struct Case {
        const char *name;
        std::string words;
        std::string startOfError;
    };
    // One bad entry fails the whole response; it is not skipped. In the hexadecimal case the end,
    // 1e1, is valid exponent notation, so the start alone causes the refusal.
    const Case cases[] = {
        {"entry without end", R"([{"text":"a","start":0}])", "Backend transcription response included an invalid word entry. Body: "},
        {"start with a blank", R"([{"text":"a","start":" 1","end":2}])", "Backend transcription response included an invalid word entry."},
        {"words not objects", R"([1])", "Backend transcription response did not include words. Body: "},
        // Only decimal and exponent notation read as a number.
        {"hexadecimal start", R"([{"text":"a","start":"0x10","end":"1e1"}])", "Backend transcription response included an invalid word entry."},
        {"start not a number", R"([{"text":"a","start":"nan","end":1}])", "Backend transcription response included an invalid word entry."},
        {"infinite end", R"([{"text":"a","start":0,"end":"inf"}])", "Backend transcription response included an invalid word entry."},
        {"end beyond a double", R"([{"text":"a","start":0,"end":"1e400"}])", "Backend transcription response included an invalid word entry."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.words);
            // Without this line, a case that parsed without an error would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const LocalHTTPServerError &error) {
            EXPECT_TRUE(error.description().toStdString().starts_with(c.startOfError)) << error.description().toStdString();
        }
    }
    // Checks both sides of the limit: 501 characters are cut to 500 plus dots, while exactly 500
    // stay as they are.
    EXPECT_EQ(LocalAPITranscriptionService::bodyExcerpt(QByteArray(501, 'x')), QString(500, u'x') + "...");
    EXPECT_EQ(LocalAPITranscriptionService::bodyExcerpt(QByteArray(500, 'x')), QString(500, u'x'));
}

TEST(TranscriptionUploadTest, TheFormKeepsAnAgentsFileNameInsideItsHeader)
{
    // A workspace file may be named by an agent; quotes and line breaks must not end the header.
    const auto [body, contentType] =
        LocalAPITranscriptionService::multipartBody("RIFF", QStringLiteral("take\"\r\nX-Injected: 1.wav"), QStringLiteral("B"));
    EXPECT_EQ(contentType, "multipart/form-data; boundary=B");
    // The quote, carriage return and line feed become %22, %0D and %0A, so the text after them
    // remains part of the file name and does not start a header line of its own.
    EXPECT_EQ(body, QByteArray("--B\r\n"
                               "Content-Disposition: form-data; name=\"file\"; filename=\"take%22%0D%0AX-Injected: 1.wav\"\r\n"
                               "Content-Type: audio/wav\r\n\r\n"
                               "RIFF\r\n"
                               "--B\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n"
                               "--B\r\nContent-Disposition: form-data; name=\"timestamps_granularity\"\r\n\r\nword\r\n"
                               "--B--\r\n"));
    // Empty audio throws; no form with an empty file part is built.
    EXPECT_THROW(LocalAPITranscriptionService::multipartBody({}, QStringLiteral("a.wav"), QStringLiteral("B")), std::exception);
}

} // namespace
} // namespace quorvel
