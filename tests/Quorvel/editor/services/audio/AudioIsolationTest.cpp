/*
 * Drives ElevenLabsAudioIsolationService against a fake HTTP backend and checks what it sends,
 * what it writes and how it fails. The fixture writes a small recording to a scratch folder; a
 * test then sets the backend's responder, makes a service on the backend's address and runs
 * isolateAudio to its end. A successful run gives the path of a cleaned file in the private
 * temporary folder, a failed one an IsolationError, a DecodingError or a FileSystemError,
 * depending on the step that failed. The multipart form is pinned byte for byte on its own, so the
 * request test can use the same builder for its expectation.
 */
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using IsolationError = ElevenLabsAudioIsolationService::IsolationError;

namespace {

// The length is given because the bytes contain a NUL: built from the bare literal, the array
// would end in front of it.
const QByteArray kRecording("raw voice note bytes \x00\x01\x02", 23);
// The last two bytes are not valid UTF-8, so a body that passed through a text conversion on its
// way to the file would no longer compare equal.
const QByteArray kCleaned("cleaned voice \xff\xfe", 16);

// The member order matters: `input` is initialised from `scratch`, which therefore has to be
// declared before it.
struct IsolationFixture : ::testing::Test {
    ScratchDir scratch;
    FakeMediaBackend backend;
    QString input = scratch.filePath(QStringLiteral("chat_voice_TEST.m4a"));

    // The file is closed when `file` goes out of scope, so the recording is on disk before a test
    // body starts.
    void SetUp() override
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kRecording);
    }

    ElevenLabsAudioIsolationService client(std::optional<QString> userId = std::nullopt)
    {
        return ElevenLabsAudioIsolationService(QUrl(backend.baseURL()), std::move(userId));
    }
};

FakeMediaBackend::Reply reply(int status, QByteArray body, QByteArray type)
{
    return FakeMediaBackend::Reply{status, std::move(body), std::move(type)};
}

} // namespace

// Each row is one answer to the upload, with an answer to the download where one follows. Exactly
// one of `written` and `failure` is set in a row, and the loop relies on that: it branches on
// `written` and otherwise dereferences `failure`. An engaged but empty `written` is a success that
// leaves a file of 0 bytes, which differs from no file at all.
TEST_F(IsolationFixture, EveryReplyFormGivesTheCleanedFileOrItsError)
{
    const QString cleaned64 = base64Text(kCleaned);
    const QString download = backend.baseURL() + QStringLiteral("/files/cleaned.m4a");
    struct Case {
        const char *name;
        FakeMediaBackend::Reply isolate;
        std::optional<FakeMediaBackend::Reply> fetched; // what the download address answers
        std::optional<QByteArray> written;
        std::optional<IsolationError::Case> failure;
    };
    // Fields that are absent or null give invalidResponse, and so does an address with a scheme
    // other than http(s). Only a failed fetch from a usable address gives downloadFailed. When
    // both Base64 fields are present the cleaned one decides: "AAAA" in the other field is
    // ignored, and so is valid Base64 there when the cleaned text cannot be decoded.
    const Case cases[] = {
        {"raw audio body", reply(200, kCleaned, "audio/mp4"), std::nullopt, kCleaned, std::nullopt},
        {"an empty raw body is an empty file", reply(200, {}, "audio/mp4"), std::nullopt, QByteArray(), std::nullopt},
        {"JSON with a charset, cleaned field first",
         reply(200, QStringLiteral(R"({"cleaned_audio_base64":"%1","audio_base64":"AAAA"})").arg(cleaned64).toUtf8(),
               "application/json; charset=utf-8"),
         std::nullopt, kCleaned, std::nullopt},
        {"only audio_base64", reply(200, QStringLiteral(R"({"audio_base64":"%1"})").arg(cleaned64).toUtf8(), "application/json"),
         std::nullopt, kCleaned, std::nullopt},
        {"an address to download",
         reply(200, QStringLiteral(R"({"audio_url":"%1"})").arg(download).toUtf8(), "application/json"),
         reply(200, kCleaned, "audio/mp4"), kCleaned, std::nullopt},
        {"undecodable cleaned Base64 goes to the address, not the other field",
         reply(200, QStringLiteral(R"({"cleaned_audio_base64":"no*base64","audio_base64":"%1","audio_url":"%2"})")
                        .arg(cleaned64, download)
                        .toUtf8(),
               "application/json"),
         reply(200, kCleaned, "audio/mp4"), kCleaned, std::nullopt},
        {"Base64 with a line break is not decoded",
         reply(200, R"({"audio_base64":"AAAA\nAAAA"})", "application/json"), std::nullopt, std::nullopt,
         IsolationError::Case::invalidResponse},
        {"no field at all", reply(200, R"({"other":1})", "application/json"), std::nullopt, std::nullopt,
         IsolationError::Case::invalidResponse},
        {"every field null",
         reply(200, R"({"audio_base64":null,"cleaned_audio_base64":null,"audio_url":null,"cleaned_audio_url":null})",
               "application/json"),
         std::nullopt, std::nullopt, IsolationError::Case::invalidResponse},
        {"status 500, whatever the body", reply(500, kCleaned, "audio/mp4"), std::nullopt, std::nullopt,
         IsolationError::Case::invalidResponse},
        {"an address that redirects to the audio",
         reply(200, QStringLiteral(R"({"audio_url":"%1"})").arg(download).toUtf8(), "application/json"),
         FakeMediaBackend::Reply{302, {}, "text/plain", QByteArray("/files/moved.m4a")}, kCleaned, std::nullopt},
        {"a download answering 404 is no audio",
         reply(200, QStringLiteral(R"({"cleaned_audio_url":"%1"})").arg(download).toUtf8(), "application/json"),
         reply(404, "<html>Not Found</html>", "text/html"), std::nullopt, IsolationError::Case::downloadFailed},
        {"an address that is not http(s)", reply(200, R"({"audio_url":"file:///etc/passwd"})", "application/json"),
         std::nullopt, std::nullopt, IsolationError::Case::invalidResponse},
    };
    // The output name is the recording's name with "_cleaned" before the extension, and it is the
    // same for every row.
    const QString output = Paths::joined(Paths::privateTemporaryRoot(), QStringLiteral("chat_voice_TEST_cleaned.m4a"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file of an earlier row would make a later success look right, or break
        // the check that a failure leaves no file.
        QFile::remove(output);
        // The lambda holds `c` by reference, so it is set anew in each turn and used only while
        // that row is alive.
        backend.setResponder([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path == ElevenLabsAudioIsolationService::endpointPath)
                return c.isolate;
            if (request.path == QStringLiteral("/files/cleaned.m4a"))
                return c.fetched;
            // The target of the redirect row. The audio is served only here, so the row passes
            // only if the client follows the 302 and resolves the relative location against the
            // backend's address.
            if (request.path == QStringLiteral("/files/moved.m4a"))
                return reply(200, kCleaned, "audio/mp4");
            return std::nullopt;
        });
        auto service = client();
        if (c.written) {
            EXPECT_EQ(runTask(service.isolateAudio(input)), output);
            EXPECT_EQ(fileBytes(output, QByteArray("<missing>")), *c.written);
        } else {
            const std::optional<IsolationError> error = taskError<IsolationError>(service.isolateAudio(input));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), *c.failure);
            EXPECT_FALSE(QFileInfo::exists(output));
        }
    }
    EXPECT_EQ(IsolationError::invalidResponse().description(),
              QStringLiteral("ElevenLabs returned an invalid response while isolating audio."));
    EXPECT_EQ(IsolationError::downloadFailed().description(), QStringLiteral("Failed to download isolated audio from ElevenLabs."));
}

// A long recording and its cleaned audio are taken whole while the machine's memory holds them: a
// 40 MiB answer is written in full, and a recording is refused, before anything is sent, only on a
// machine too small to hold it with its form.
TEST_F(IsolationFixture, RecordingsAndAnswersAreTakenWholeWhileTheMachineHoldsThem)
{
    // 40 MiB is 41,943,040 bytes, and the size of the written file is compared with exactly that,
    // so an answer cut off at some lower limit would show.
    const QByteArray cleaned(40 * 1024 * 1024, 'c');
    backend.setResponder([&](const FakeMediaBackend::Request &, int) { return reply(200, cleaned, "audio/mp4"); });
    auto service = client();
    const QString output = runTask(service.isolateAudio(input));
    EXPECT_EQ(QFileInfo(output).size(), cleaned.size());

    // Opening with WriteOnly truncates the file, so the short recording from SetUp is replaced by
    // one of 3 MiB.
    QFile recording(input);
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write(QByteArray(3 * 1024 * 1024, 'r'));
    recording.close();
    backend.setResponder([&](const FakeMediaBackend::Request &, int) { return reply(200, kCleaned, "audio/mp4"); });
    const struct {
        const char *name;
        qint64 memory;
        bool sent;
    } cases[] = {{"a machine of 64 MiB holds it", 64 * 1024 * 1024, true}, {"a machine of 16 MiB does not", 16 * 1024 * 1024, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The backend keeps the requests of all earlier calls, so each row counts by difference:
        // one more when the recording is sent, none when it is refused.
        const qsizetype before = backend.requests().size();
        // This setting is static and would outlive the row. It is therefore given back right after
        // the call, ahead of the expectations, so that the next row and later tests see the real
        // machine again.
        MachineMemory::setPhysicalBytesForTesting(c.memory);
        bool sent = true;
        try {
            runTask(service.isolateAudio(input));
        } catch (const FileSystemError &) {
            sent = false;
        }
        MachineMemory::setPhysicalBytesForTesting(std::nullopt);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(backend.requests().size() - before, c.sent ? 1 : 0);
    }
}

// JSON that parses but has the wrong shape, an array instead of an object or a number instead of
// an address, is passed on as the decoder's own error. It is not turned into invalidResponse,
// which stands for an object whose fields give no usable audio.
TEST_F(IsolationFixture, JSONOfAnotherShapeIsTheDecodersError)
{
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return reply(200, R"([1, 2])", "application/json"); });
    auto service = client();
    EXPECT_TRUE(taskError<coding::DecodingError>(service.isolateAudio(input)));
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return reply(200, R"({"audio_url":5})", "application/json"); });
    EXPECT_TRUE(taskError<coding::DecodingError>(service.isolateAudio(input)));
}

TEST_F(IsolationFixture, TheRequestCarriesTheFormTheUserAndANewBoundaryEachTime)
{
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return reply(200, kCleaned, "audio/mp4"); });
    auto anonymous = client();
    runTask(anonymous.isolateAudio(input));
    auto empty = client(QString());
    runTask(empty.isolateAudio(input));
    auto signedIn = client(QStringLiteral("user-42"));
    runTask(signedIn.isolateAudio(input));
    // The list is in the order of sending, so the indexes 0, 1 and 2 are the anonymous, the empty
    // and the signed-in user.
    const QList<FakeMediaBackend::Request> sent = backend.requests(ElevenLabsAudioIsolationService::endpointPath);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_FALSE(sent[0].header(QStringLiteral("X-User-Id")));
    // Qt's network requests drop a header whose value is empty, so an empty id sends none either.
    EXPECT_FALSE(sent[1].header(QStringLiteral("X-User-Id")));
    EXPECT_EQ(sent[2].header(QStringLiteral("X-User-Id")), QStringLiteral("user-42"));
    QStringList boundaries;
    for (const FakeMediaBackend::Request &request : sent) {
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
        const QString type = request.header(QStringLiteral("Content-Type")).value_or(QString());
        ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary=Boundary-")));
        // The prefix cut off here ends at "boundary=", so the value keeps its own "Boundary-"
        // start. It has to, since the body's delimiters are built from the whole value.
        const QByteArray boundary = type.mid(QStringLiteral("multipart/form-data; boundary=").size()).toLatin1();
        boundaries << QString::fromLatin1(boundary);
        // The boundary is random, so the expected body is rebuilt with the one the header
        // announced. This proves that header and body agree and that the file's bytes went up
        // unchanged.
        EXPECT_EQ(request.body, ElevenLabsAudioIsolationService::multipartBody(boundary, QStringLiteral("chat_voice_TEST.m4a"), kRecording));
    }
    // The list shrinks if two requests shared a boundary, so a size of 3 means all three were
    // different.
    boundaries.removeDuplicates();
    EXPECT_EQ(boundaries.size(), 3);
}

TEST(AudioIsolation, TheMultipartBodyByteForByteAndAFileNameThatCannotBreakIt)
{
    EXPECT_EQ(ElevenLabsAudioIsolationService::multipartBody("B", QStringLiteral("a.m4a"), "xyz"),
              QByteArray("--B\r\n"
                         "Content-Disposition: form-data; name=\"file\"; filename=\"a.m4a\"\r\n"
                         "Content-Type: audio/m4a\r\n\r\n"
                         "xyz\r\n"
                         "--B\r\n"
                         "Content-Disposition: form-data; name=\"mode\"\r\n\r\n"
                         "enhance\r\n"
                         "--B--\r\n"));
    // The quote, the carriage return and the line feed in the name come out as %22, %0D and %0A.
    // Left as they are, they would close the filename early and start a header line of their own.
    const QByteArray hostile = ElevenLabsAudioIsolationService::multipartBody("B", QStringLiteral("a\"\r\nX: y.m4a"), "");
    EXPECT_TRUE(hostile.contains("filename=\"a%22%0D%0AX: y.m4a\"\r\n"));
    // The form has ten line ends whatever the name and the content: five up to the end of the file
    // part, four for the mode part and one after the closing delimiter.
    EXPECT_EQ(hostile.count("\r\n"), 10) << "no line of its own";
    // The endpoint's path is appended to the path of the base address; "/base" is kept, not
    // replaced.
    EXPECT_EQ(ElevenLabsAudioIsolationService(QUrl(QStringLiteral("https://api.example.test/base"))).proxyURL(),
              QUrl(QStringLiteral("https://api.example.test/base/api/elevenlabs/isolate")));
}

TEST(AudioIsolation, ATransferThatFailsIsARequestFailure)
{
    ScratchDir scratch;
    const QString input = scratch.filePath(QStringLiteral("n.m4a"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closing flushes the byte to disk before the service opens the file by its path.
    file.close();
    // No server is expected on this loopback port, so the connection itself fails and there is no
    // HTTP status to judge. That is requestFailed, while an answer with a bad status is
    // invalidResponse.
    ElevenLabsAudioIsolationService service(QUrl(QStringLiteral("http://127.0.0.1:1")));
    const std::optional<IsolationError> error = taskError<IsolationError>(service.isolateAudio(input));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), IsolationError::Case::requestFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Audio isolation request failed: ")));
    // A recording that cannot be read is reported as a file error, even though this service could
    // not have reached its server either.
    EXPECT_TRUE(taskError<FileSystemError>(service.isolateAudio(scratch.filePath(QStringLiteral("none.m4a")))));
}
