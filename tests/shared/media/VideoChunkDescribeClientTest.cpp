/*
 * Runs the describe client against a local fake backend and checks both what it sends and what it
 * makes of the reply. A handler given to FakeDescribeBackend picks the reply, the backend records
 * the requests, and the client gets its base URL and a function that supplies the token.
 * describeChunk() then either gives a ChunkDescribeResponse or throws a VideoChunkDescribeError,
 * whose text is compared. The last test calls the static endpoint and token rules without a
 * backend.
 */
#include "shared/media/VideoChunkDescribeClient.h"
#include "tests/fakes/FakeDescribeBackend.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeDescribeBackend;

// GoogleTest builds a new fixture object for each test, so chunk files made in one test do not
// meet those of another.
class VideoChunkDescribeClientTest : public ::testing::Test {
protected:
    QString writeChunk(const QString &name, const QByteArray &bytes)
    {
        return testing::writeBytes(m_scratch.filePath(name), bytes);
    }

    // Sets a file's length without writing its contents, which makes a chunk of 20 MiB cheap and
    // lets it read back as zeros. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString sparseChunk(const QString &name, qint64 size)
    {
        const QString path = m_scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    testing::ScratchDir m_scratch;
};

// The client takes the token as a function, not as a value. An empty optional stands for having
// none, which the refusal cases below use.
std::optional<QString> token()
{
    return QStringLiteral("secret-token");
}

TEST_F(VideoChunkDescribeClientTest, PostsTheChunkInlineWithTheBearerToken)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::describing(QStringLiteral("A red ball.")); });
    VideoChunkDescribeClient client(QUrl(backend.baseURL()), token);
    // The upper-case extension must still give audio/mpeg. The bytes hold a NUL and a 0xFF, so
    // treating them as text would damage them, and the explicit length 8 keeps the leading NUL
    // from ending the array.
    const QString chunk = writeChunk(QStringLiteral("x.MP3"), QByteArray("\x00\x01\xFFsound", 8));
    const ChunkDescribeResponse response = testing::runTask(
        client.describeChunk(chunk, QStringLiteral("audio"), 3, 30.5, 41.25, QStringLiteral("What is heard?")));
    EXPECT_EQ(response, (ChunkDescribeResponse{QStringLiteral("A red ball."), QStringLiteral("fake-model"), QStringLiteral("req-1")}));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/lookat-qa/audio-chunk"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer secret-token"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(body.at("audio_base64"), QByteArray("\x00\x01\xFFsound", 8).toBase64().toStdString());
    EXPECT_EQ(body.at("mime_type"), "audio/mpeg");
    EXPECT_EQ(body.at("chunk_index"), 3);
    // nlohmann::json compares 3 and 3.0 as equal, so the check above would also pass for a
    // floating-point index.
    EXPECT_TRUE(body.at("chunk_index").is_number_integer());
    EXPECT_EQ(body.at("chunk_start_seconds"), 30.5);
    EXPECT_EQ(body.at("chunk_end_seconds"), 41.25);
    EXPECT_EQ(body.at("prompt"), "What is heard?");
    EXPECT_FALSE(body.contains("video_base64"));
}

TEST_F(VideoChunkDescribeClientTest, AnswersBecomeResponsesOrErrors)
{
    // A row has either a response or an error text, and an empty text means success. Error bodies
    // are trimmed and cut to 500 characters as a reader sees them, with an ellipsis after the cut:
    // the family emoji is 8 UTF-16 units but counts as one, so 499 letters and the whole emoji fit
    // and " and more" goes. A body that is not UTF-8 is replaced by a marker.
    const struct {
        const char *name;
        FakeDescribeBackend::Reply reply;
        std::optional<ChunkDescribeResponse> response;
        QString error;
    } cases[] = {
        {"result only", {200, R"({"result":"Opening shot."})"}, ChunkDescribeResponse{QStringLiteral("Opening shot.")}, {}},
        {"result not a string", {200, R"({"result":42})"}, std::nullopt,
         QStringLiteral("Describe endpoint returned an unexpected response: response JSON missing string 'result'")},
        {"array body", {200, R"(["result"])"}, std::nullopt,
         QStringLiteral("Describe endpoint returned an unexpected response: response body was not a JSON object")},
        {"long error body", {502, QByteArray(2000, 'e')}, std::nullopt,
         QStringLiteral("Describe endpoint returned HTTP 502: ") + QString(500, u'e') + QChar(0x2026)},
        {"a long error body cut after a family emoji, never inside it",
         {502, QByteArray(499, 'e') + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 and more").toUtf8()}, std::nullopt,
         QStringLiteral("Describe endpoint returned HTTP 502: ") + QString(499, u'e')
             + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") + QChar(0x2026)},
        {"non-UTF-8 error body", {400, QByteArray("\xFF\xFE\xFD")}, std::nullopt,
         QStringLiteral("Describe endpoint returned HTTP 400: <non-utf8 body>")},
        {"trimmed error body", {404, QByteArray("  not here \n")}, std::nullopt,
         QStringLiteral("Describe endpoint returned HTTP 404: not here")},
        {"a redirect is not followed with the token", {307, "moved", "application/json", "http://127.0.0.1:9/v1/lookat-qa/video-chunk"},
         std::nullopt, QStringLiteral("Describe endpoint returned HTTP 307: moved")},
    };
    // With no extension on the name, the type sent falls back to video/mp4, which is checked for
    // each row.
    const QString chunk = writeChunk(QStringLiteral("chunk"), "video bytes");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each row starts the request count at zero. The handler holds c by
        // reference, which is fine because the backend ends with the loop pass.
        FakeDescribeBackend backend([&](const auto &, int) { return c.reply; });
        VideoChunkDescribeClient client(QUrl(backend.baseURL()), token);
        std::optional<ChunkDescribeResponse> response;
        // The response is assigned inside the lambda, so it stays empty when describeChunk()
        // throws, and the two comparisons below cover both outcomes.
        const auto error = testing::errorOf<VideoChunkDescribeError>([&] {
            response = testing::runTask(client.describeChunk(chunk, QStringLiteral("video"), 1, 0, 1, std::nullopt));
        });
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(error ? error->description() : QString(), c.error);
        // Exactly one request also means that a failure such as the 502 is not retried.
        ASSERT_EQ(backend.requests().size(), 1);
        const auto body = nlohmann::json::parse(backend.requests()[0].body.toStdString());
        EXPECT_EQ(body.at("mime_type"), "video/mp4");
        // A missing prompt leaves the key out of the JSON altogether instead of sending null.
        EXPECT_FALSE(body.contains("prompt"));
    }
}

TEST_F(VideoChunkDescribeClientTest, ASlowAnswerIsWaitedForUpToTheClientsTimeout)
{
    // The 1.5 seconds lie between the two timeouts used below, 60,000 ms and 200 ms, so one
    // backend serves both the answer that arrives and the one given up on.
    FakeDescribeBackend backend([](const auto &, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return FakeDescribeBackend::describing(QStringLiteral("Late answer."));
    });
    const QString chunk = writeChunk(QStringLiteral("chunk"), "video bytes");

    VideoChunkDescribeClient patient(QUrl(backend.baseURL()), token, 60'000);
    const ChunkDescribeResponse response =
        testing::runTask(patient.describeChunk(chunk, QStringLiteral("video"), 0, 0, 1, std::nullopt));
    EXPECT_EQ(response.result, QStringLiteral("Late answer."));

    VideoChunkDescribeClient hasty(QUrl(backend.baseURL()), token, 200);
    const auto error = testing::errorOf<VideoChunkDescribeError>(
        [&] { testing::runTask(hasty.describeChunk(chunk, QStringLiteral("video"), 0, 0, 1, std::nullopt)); });
    EXPECT_TRUE(error.has_value());
}

TEST_F(VideoChunkDescribeClientTest, RefusalsSendNothing)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::describing(QStringLiteral("x")); });
    const QString small = writeChunk(QStringLiteral("a.mov"), "x");
    // The client's limit is inclusive: 20,971,520 bytes (20 * 1024 * 1024) are sent and one more
    // is refused. VideoChunkPlanner::validate() is stricter and already refuses a chunk of exactly
    // that size.
    const QString atLimit = sparseChunk(QStringLiteral("limit.mp4"), VideoChunkDescribeClient::inlineByteLimit);
    const QString overLimit = sparseChunk(QStringLiteral("over.mp4"), VideoChunkDescribeClient::inlineByteLimit + 1);
    // Some rows also fix the order of the checks. The opus row has neither a token nor a real
    // file, yet the error must be about the extension, so that check comes first. The kind is
    // case-sensitive, which makes "Video" unknown, and a token that is present but empty counts as
    // none.
    const struct {
        const char *name;
        QString base;
        std::optional<QString> token;
        QString path;
        QString kind;
        QString error;
    } cases[] = {
        {"unknown kind", backend.baseURL(), QStringLiteral("t"), small, QStringLiteral("Video"),
         QStringLiteral("Cannot describe chunk: unsupported media kind 'Video' (expected 'video' or 'audio').")},
        {"unknown audio extension before the token", backend.baseURL(), std::nullopt, QStringLiteral("/x/x.opus"),
         QStringLiteral("audio"), QStringLiteral("Cannot describe audio chunk: unknown audio extension 'opus'.")},
        {"empty token", backend.baseURL(), QString(), small, QStringLiteral("video"),
         QStringLiteral("Cannot describe chunk: no auth token available for the describe endpoint.")},
        {"plain http off this machine", QStringLiteral("http://backend.example.com/v1"), QStringLiteral("t"), small,
         QStringLiteral("video"),
         QStringLiteral("Cannot describe chunk: refusing to send the access token to http://backend.example.com/v1 without https.")},
        {"over the inline limit", backend.baseURL(), QStringLiteral("t"), overLimit, QStringLiteral("video"),
         QStringLiteral("Chunk 3 is 20971521 bytes, over the 20971520-byte inline limit; refusing to send.")},
        {"missing file", backend.baseURL(), QStringLiteral("t"), m_scratch.filePath(QStringLiteral("gone.mp4")),
         QStringLiteral("video"), QStringLiteral("Could not read chunk file at ") + m_scratch.filePath(QStringLiteral("gone.mp4"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoChunkDescribeClient client(QUrl(c.base), [&c] { return c.token; });
        const auto error = testing::errorOf<VideoChunkDescribeError>(
            [&] { testing::runTask(client.describeChunk(c.path, c.kind, 3, 0, 1, std::nullopt)); });
        ASSERT_TRUE(error);
        // Only the start is compared, so the missing-file message may go on after the path.
        EXPECT_TRUE(error->description().startsWith(c.error)) << error->description().toStdString();
    }
    // One backend serves the whole loop, so a single request from any row that uses its URL would
    // show here.
    EXPECT_TRUE(backend.requests().isEmpty());

    VideoChunkDescribeClient client(QUrl(backend.baseURL()), token);
    // The chunk at the limit does get through, which also shows that the backend was reachable and
    // the zero above was not due to a dead server.
    testing::runTask(client.describeChunk(atLimit, QStringLiteral("video"), 1, 0, 1, std::nullopt));
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST(VideoChunkDescribeEndpointTest, MediaKindAndExtensionPickTheEndpoint)
{
    // The paths need not exist, as the choice rests on the kind and the extension's text alone.
    // Extensions match in any case, and the dot in "/a.d/b" belongs to the folder, so that name
    // has no extension and gets the video default. Audio has no such default for opus, which is
    // refused above.
    const struct {
        const char *name;
        QString kind;
        QString path;
        QString endpoint, key, mime;
    } cases[] = {
        {"quicktime", QStringLiteral("video"), QStringLiteral("/a/b.QT"), QStringLiteral("lookat-qa/video-chunk"),
         QStringLiteral("video_base64"), QStringLiteral("video/quicktime")},
        {"webm", QStringLiteral("video"), QStringLiteral("/a/b.webm"), QStringLiteral("lookat-qa/video-chunk"),
         QStringLiteral("video_base64"), QStringLiteral("video/webm")},
        {"no extension", QStringLiteral("video"), QStringLiteral("/a.d/b"), QStringLiteral("lookat-qa/video-chunk"),
         QStringLiteral("video_base64"), QStringLiteral("video/mp4")},
        {"m4a", QStringLiteral("audio"), QStringLiteral("/a/b.m4a"), QStringLiteral("lookat-qa/audio-chunk"),
         QStringLiteral("audio_base64"), QStringLiteral("audio/mp4")},
        {"flac", QStringLiteral("audio"), QStringLiteral("/a/b.flac"), QStringLiteral("lookat-qa/audio-chunk"),
         QStringLiteral("audio_base64"), QStringLiteral("audio/flac")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto endpoint = VideoChunkDescribeClient::endpoint(c.kind, c.path);
        EXPECT_EQ(endpoint.path, c.endpoint);
        EXPECT_EQ(endpoint.payloadKey, c.key);
        EXPECT_EQ(endpoint.mimeType, c.mime);
    }
    // The token may go to a remote host over https, while plain http is accepted for this machine
    // only, by name or by IPv6 loopback. Loopback does not excuse another scheme such as ftp.
    EXPECT_TRUE(VideoChunkDescribeClient::mayCarryToken(QUrl(QStringLiteral("https://api.example.com"))));
    EXPECT_TRUE(VideoChunkDescribeClient::mayCarryToken(QUrl(QStringLiteral("http://[::1]:8080/"))));
    EXPECT_TRUE(VideoChunkDescribeClient::mayCarryToken(QUrl(QStringLiteral("http://localhost:8080/"))));
    EXPECT_FALSE(VideoChunkDescribeClient::mayCarryToken(QUrl(QStringLiteral("http://10.0.0.2/"))));
    EXPECT_FALSE(VideoChunkDescribeClient::mayCarryToken(QUrl(QStringLiteral("ftp://127.0.0.1/"))));
}

} // namespace
} // namespace quorvel
