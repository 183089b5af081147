/*
 * Checks the ElevenLabs caption client in two layers. The plain tests hand bytes straight to the
 * static functions for the form, the addresses and the answers, and compare exact results without
 * a server. The ScribeLoopbackTest cases run whole transcriptions against a FakeMediaBackend, from
 * upload through polling to the result, and then read back the requests it recorded. A responder
 * decides each reply, so a test sets it before it starts a transcription. Overrides that reach
 * past one test, such as the log observer or the memory size, are ended by the test that set them.
 */
#include "Quorvel/editor/services/captions/ElevenLabsError.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribe.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "Quorvel/editor/services/captions/ElevenLabsTranscript.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using testing::runTask;
using testing::taskError;
using ScribeCase = ElevenLabsError::Case;

TEST(ElevenLabsScribeWireTest, TheFormHoldsItsElevenPiecesAndNoNameCanBreakIt)
{
    const QByteArray body = ElevenLabsScribe::multipartBody(QStringLiteral("B0UNDARY"), QStringLiteral("a.wav"),
                                                            QStringLiteral("audio/wav"), QByteArray("\x01\x02\x03", 3));
    // The whole form is pinned byte for byte. A blank line parts each piece's headers from its
    // value, the line break after the three audio bytes belongs to the form and not to the file,
    // and only the last boundary ends in two dashes.
    const QByteArray expected = "--B0UNDARY\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n"
                                "\x01\x02\x03\r\n"
                                "--B0UNDARY\r\n"
                                "Content-Disposition: form-data; name=\"model_id\"\r\n\r\n"
                                "scribe_v1\r\n"
                                "--B0UNDARY\r\n"
                                "Content-Disposition: form-data; name=\"timestamps_granularity\"\r\n\r\n"
                                "word\r\n"
                                "--B0UNDARY--\r\n";
    EXPECT_EQ(body, expected);

    // The quote in this name would end the filename parameter early, and the line break would
    // start a header line of its own.
    const QByteArray hostile = ElevenLabsScribe::multipartBody(QStringLiteral("B"), QStringLiteral("x\".wav\r\nX-Evil: 1"),
                                                               QStringLiteral("audio/wav"), "a");
    // The quote turns into %22 and the line break into %0D%0A, so the rest of the name stays
    // inside the quoted value as plain text.
    EXPECT_TRUE(hostile.contains("filename=\"x%22.wav%0D%0AX-Evil: 1\"\r\n"));
    // Both forms have 14 line breaks, the count of an ordinary form, which shows that the name
    // added no line anywhere.
    EXPECT_EQ(hostile.count("\r\n"), expected.count("\r\n"));
}

TEST(ElevenLabsScribeWireTest, MimeTypesAndJobAddresses)
{
    // The suffix is matched without regard to case, as VOICE.MP3 and v.WebM show. An unknown
    // suffix and a missing one both fall back to application/octet-stream.
    const std::pair<const char *, const char *> types[] = {
        {"/a/voice.m4a", "audio/mp4"},  {"/a/VOICE.MP3", "audio/mpeg"}, {"/a/v.wav", "audio/wav"},
        {"/a/v.WebM", "audio/webm"},    {"/a/v.zzqqxx", "application/octet-stream"},
        {"/a/noextension", "application/octet-stream"},
    };
    for (const auto &[path, type] : types)
        EXPECT_EQ(ElevenLabsScribe::mimeType(QString::fromUtf8(path)), QString::fromUtf8(type)) << path;

    // The job id must stay one path segment: the slash becomes %2F, the space %20 and the question
    // mark %3F. Left as they are, they would add a segment and begin a query. The base address
    // keeps its own path, /base.
    EXPECT_EQ(ElevenLabsScribe::jobURL(QUrl(QStringLiteral("https://api.example/base")), QStringLiteral("job/1 ?x"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example/base/api/elevenlabs/transcribe/job%2F1%20%3Fx"));
}

TEST(ElevenLabsScribeAnswersTest, UploadAnswersAndTheirMessages)
{
    // Longer than the 200 characters an error message keeps, so the cut shows in the rows for 413.
    const QByteArray longText(300, 'x');
    // A row without an error expects a decoded transcript. An empty description means that only
    // the error case is compared.
    struct Row {
        const char *name;
        int status;
        QByteArray body;
        std::optional<ScribeCase> error;
        QString description;
    };
    // The rows fix the order in which a message is found: "message" wins over "error", and "error"
    // may be text or an object with its own message. Otherwise the status is quoted with up to 200
    // characters of the body. Plain text that was cut gets an ellipsis and JSON does not: the 11
    // characters before the first x leave room for 189 of them. An empty body, or bytes that are
    // no text, leave the status alone.
    const Row rows[] = {
        {"201 is a transcript too", 201, testing::scriptedTranscript(), std::nullopt, {}},
        {"a 2xx without a body", 200, {}, ScribeCase::invalidResponse, QStringLiteral("ElevenLabs returned an unexpected response.")},
        {"a 202 whose job id is a number", 202, R"({"job_id":5})", ScribeCase::invalidResponse, {}},
        {"a speaker id sent as text", 200,
         R"({"language_code":"en","language_probability":1,"text":"a","words":[{"text":"a","start":0,"end":1,"speaker_id":"speaker_0"}]})",
         ScribeCase::invalidResponse, {}},
        {"a 202 whose job id walks up", 202, R"({"job_id":".."})", ScribeCase::invalidResponse, {}},
        {"a 500 with an error object", 500, R"({"error":{"message":"upstream broke"}})", ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: upstream broke")},
        {"a 400 with a message", 400, R"({"message":"bad file","error":"ignored"})", ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: bad file")},
        {"413 plain text cut with an ellipsis", 413, longText, ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: HTTP 413: ") + QString(200, u'x') + QStringLiteral("...")},
        {"413 JSON without message keys cut bare", 413, R"({"detail":")" + longText + R"("})", ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: HTTP 413: ") + QString::fromLatin1(QByteArray(R"({"detail":")" + longText).left(200))},
        {"502 without a body", 502, {}, ScribeCase::transcriptionFailed, QStringLiteral("ElevenLabs reported: HTTP 502")},
        {"503 with binary bytes", 503, QByteArray("\xff\xfe", 2), ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: HTTP 503")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The call either returns or throws, and both ways check the row. A row that should have
        // failed but returned is caught by the first check after the call.
        try {
            const ElevenLabsScribe::UploadAnswer answer = ElevenLabsScribe::interpretUploadAnswer(row.status, row.body);
            EXPECT_FALSE(row.error);
            // An ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(answer.transcript);
            EXPECT_EQ(answer.transcript->text, QStringLiteral("Hi there"));
        } catch (const ElevenLabsError &error) {
            ASSERT_TRUE(row.error);
            EXPECT_EQ(error.errorCase(), *row.error);
            if (!row.description.isEmpty()) {
                EXPECT_EQ(error.description(), row.description);
            }
        }
    }
    // A good job id stands outside the table, since a row that succeeds there must carry a
    // transcript and this answer has none.
    EXPECT_EQ(ElevenLabsScribe::interpretUploadAnswer(202, R"({"job_id":"j-1"})").jobId, QStringLiteral("j-1"));
}

TEST(ElevenLabsScribeAnswersTest, PollAnswersAndTheirMessages)
{
    // The status sits in the same object as the transcript's keys, so one body has to serve both
    // the status check and the decoding.
    QByteArray completed = testing::scriptedTranscript(R"("status":"completed",)");
    struct Row {
        const char *name;
        int status;
        QByteArray body;
        // Pending is neither a result nor an error: the function returns nothing, and the job is
        // to be polled again.
        bool pending;
        std::optional<ScribeCase> error;
        QString description;
    };
    // Only the exact words "completed" and "failed" end a job; another string, even "Completed",
    // keeps it pending. A failed job without a message reads "Unknown error", while an empty
    // message gives a general sentence instead. For an HTTP error whose body is no JSON the
    // message names the status and that it came while polling, and leaves the body out.
    const Row rows[] = {
        {"completed carries the transcript beside its status", 200, completed, false, std::nullopt, {}},
        {"a pending word polls again", 200, R"({"status":"processing"})", true, std::nullopt, {}},
        {"Completed with a capital is still pending", 200, R"({"status":"Completed"})", true, std::nullopt, {}},
        {"failed without a message", 200, R"({"status":"failed"})", false, ScribeCase::jobFailed,
         QStringLiteral("ElevenLabs job failed: Unknown error")},
        {"failed with an empty message", 200, R"({"status":"failed","message":""})", false, ScribeCase::jobFailed,
         QStringLiteral("ElevenLabs was unable to finish processing this transcription job.")},
        {"failed with error_message", 200, R"({"status":"failed","error_message":"too long"})", false, ScribeCase::jobFailed,
         QStringLiteral("ElevenLabs job failed: too long")},
        {"completed but undecodable", 200, R"({"status":"completed","text":"x"})", false, ScribeCase::invalidResponse, {}},
        {"a status that is no string", 200, R"({"status":3})", false, ScribeCase::invalidResponse, {}},
        {"404 that is no JSON", 404, "<html>gone</html>", false, ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: HTTP 404 while polling job")},
        {"500 with a message", 500, R"({"error":"broken"})", false, ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: broken")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const std::optional<TranscriptionResult> result =
                ElevenLabsScribe::interpretPollAnswer(QStringLiteral("job"), row.status, row.body);
            EXPECT_FALSE(row.error);
            // An empty optional is the sign to ask again, so it must appear for the pending rows
            // and for no other row that returns.
            EXPECT_EQ(!result, row.pending);
        } catch (const ElevenLabsError &error) {
            ASSERT_TRUE(row.error);
            EXPECT_EQ(error.errorCase(), *row.error);
            if (!row.description.isEmpty()) {
                EXPECT_EQ(error.description(), row.description);
            }
        }
    }
}

TEST(ElevenLabsTranscriptTest, SpacingIsDroppedAndSpeakersReadAsNumbersOrNone)
{
    // Five tokens go in and four come out, as only the one of type "spacing" is dropped. The
    // others have no type, a null type or "audio_event", and stay. Keys the decoder does not know,
    // such as "unknown" and "logprob", do no harm.
    const TranscriptionResult result = APITranscriptionResult::decode(
        R"({"language_code":"de","language_probability":0.5,"text":"a b c d","transcription_id":"t","unknown":1,"words":[)"
        R"({"text":"a","start":0,"end":1,"speaker_id":2},{"text":" ","start":1,"end":1.1,"type":"spacing"},)"
        R"({"text":"b","start":1.1,"end":2,"type":null},{"text":"c","start":2,"end":3,"speaker_id":7},)"
        R"({"text":"d","start":3,"end":4,"type":"audio_event","logprob":-0.1}]})")
                                         .converted();
    EXPECT_EQ(result.language_code, QStringLiteral("de"));
    ASSERT_EQ(result.word.size(), 4);
    // The fields stand in the order text, start, end, speaker.
    EXPECT_EQ(result.word[0], (TranscriptionWord{QStringLiteral("a"), 0, 1, 2}));
    EXPECT_EQ(result.word[1].speaker, 0) << "no speaker id is speaker 0";
    EXPECT_EQ(result.word[2].speaker, 7);
    EXPECT_EQ(result.word[3].text, QStringLiteral("d")) << "other types stay";

    // Each text has a single flaw: a start time as a string, a speaker as a string, a speaker with
    // a fraction, no words, and no language code. One bad word fails the whole transcript; it is
    // not skipped.
    for (const char *broken : {R"({"language_code":"en","language_probability":1,"text":"x","words":[{"text":"a","start":"0","end":1}]})",
                               R"({"language_code":"en","language_probability":1,"text":"x","words":[{"text":"a","start":0,"end":1,"speaker_id":"7"}]})",
                               R"({"language_code":"en","language_probability":1,"text":"x","words":[{"text":"a","start":0,"end":1,"speaker_id":1.5}]})",
                               R"({"language_code":"en","language_probability":1,"text":"x"})",
                               R"({"language_probability":1,"text":"x","words":[]})"})
        EXPECT_THROW(APITranscriptionResult::decode(broken), coding::DecodingError) << broken;

    // The converted result has its own JSON shape, apart from the one the relay sends: its list is
    // called "word" where the relay's is "words".
    const QByteArray encoded = coding::encodeJson(result, coding::JsonStyle::wire);
    const nlohmann::json object = nlohmann::json::parse(encoded.toStdString());
    // An exact count, so that a key carried over from the relay's answer, such as
    // "transcription_id", or a newly added field shows up here.
    EXPECT_EQ(object.size(), 4u);
    EXPECT_TRUE(object.contains("word") && !object.contains("words"));
    EXPECT_EQ(object["word"][0].size(), 4u);
    // What is written must read back as an equal value, as the same type serves both ways.
    EXPECT_EQ(coding::decodeJson<TranscriptionResult>(encoded), result);
}

TEST(ElevenLabsErrorTest, DescriptionsOfTheCasesWithoutMessages)
{
    // An empty message picks a full sentence of its own, where the usual "ElevenLabs reported: "
    // would have nothing after it.
    EXPECT_EQ(ElevenLabsError::transcriptionFailed({}).description(),
              QStringLiteral("ElevenLabs reported that the transcription could not be completed."));
    EXPECT_EQ(ElevenLabsError::invalidURL().description(),
              QStringLiteral("Unable to reach the ElevenLabs transcription service because the API URL is invalid."));
    EXPECT_EQ(ElevenLabsError::missingUserId().description(),
              QStringLiteral("A user ID is required to generate captions. Please sign in and try again."));
    EXPECT_EQ(ElevenLabsError::requestFailed(QStringLiteral("refused")).description(),
              QStringLiteral("Failed to contact ElevenLabs: refused"));
}

// Runs a real client against a loopback server. The members go in reverse order, so the fixture
// gives up its hold on the scribe before the backend is destroyed.
class ScribeLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scribe = std::make_shared<ElevenLabsScribe>(QUrl(backend.baseURL()), QStringLiteral("user-42"));
        // The first value is the wait between polls and the second the deadline for the whole job.
        // Ten milliseconds keep the tests quick, and thirty seconds leave slow machines room
        // enough.
        scribe->setPolling({std::chrono::milliseconds(10), std::chrono::seconds(30)});
    }
    // The tone is made on the first call and kept for the rest of the test, so ffmpeg runs once at
    // most, and a test can open the very file that it uploaded.
    QString tone()
    {
        if (tonePath.isEmpty())
            tonePath = testing::makeToneFile(folder.filePath(QStringLiteral("tone.wav")), 0.3);
        return tonePath;
    }
    TranscriptionResult transcribe(const QString &path) { return runTask(scribe->transcribe(QUrl::fromLocalFile(path))); }
    // Holds nothing when the transcription ended without an ElevenLabsError, which the memory test
    // below reads as success.
    std::optional<ElevenLabsError> failure(const QString &path)
    {
        return taskError<ElevenLabsError>(scribe->transcribe(QUrl::fromLocalFile(path)));
    }
    // Answers the upload with 202 and a job id, then each poll with the next of `polls` (the last
    // one again when they run out).
    void queueJob(const QByteArray &jobId, QList<QByteArray> polls)
    {
        // The job id and the list are captured by value, because the responder is called after
        // this method has returned. The list must not be empty, since its last entry is read on
        // each poll even when it is not needed.
        backend.setResponder([jobId, polls](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
            if (request.method == u"POST")
                return FakeMediaBackend::json(202, R"({"job_id":")" + jobId + R"("})");
            // The number is 0 for the first poll and does not count the upload, so the first poll
            // gets the first entry. With three entries a fourth poll would get the third again.
            return FakeMediaBackend::json(200, polls.value(number, polls.last()));
        });
    }

    FakeMediaBackend backend;
    testing::ScratchDir folder;
    QString tonePath;
    std::shared_ptr<ElevenLabsScribe> scribe;
};

TEST_F(ScribeLoopbackTest, AnAnswerWithTheTranscriptComesFromOneExactForm)
{
    // The upload is answered with the transcript itself, so no job exists and nothing is polled.
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(200, testing::scriptedTranscript()); });
    const TranscriptionResult result = transcribe(tone());
    EXPECT_EQ(result.text, QStringLiteral("Hi there"));
    ASSERT_EQ(result.word.size(), 2);
    EXPECT_EQ(result.word[0].speaker, 1);
    EXPECT_EQ(result.word[1].speaker, 0);

    const QList<FakeMediaBackend::Request> uploads = backend.requests(QStringLiteral("/api/elevenlabs/transcribe"));
    ASSERT_EQ(uploads.size(), 1);
    const FakeMediaBackend::Request &upload = uploads[0];
    EXPECT_EQ(upload.method, QStringLiteral("POST"));
    EXPECT_EQ(upload.header(QStringLiteral("X-User-Id")), QStringLiteral("user-42"));
    const QString type = upload.header(QStringLiteral("Content-Type")).value_or(QString());
    // The next line cuts the prefix off by its length, so the test stops here when the header does
    // not begin with it.
    ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary="))) << type.toStdString();
    // The test cannot know the boundary beforehand, so it takes it from the header. The body must
    // then have been built with that same one.
    const QString boundary = type.mid(QStringLiteral("multipart/form-data; boundary=").size());
    EXPECT_EQ(boundary.size(), 36);
    QFile audio(tone());
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // The form is rebuilt from the file on disk. Its layout is fixed by the wire test above, so
    // this check covers the name, the type, the audio bytes and the boundary.
    const QByteArray expected = ElevenLabsScribe::multipartBody(boundary, QStringLiteral("tone.wav"), QStringLiteral("audio/wav"), audio.readAll());
    EXPECT_EQ(upload.body, expected);
    // The length is that of the whole form and not of the audio alone.
    EXPECT_EQ(upload.header(QStringLiteral("Content-Length")), QString::number(expected.size()));
}

TEST_F(ScribeLoopbackTest, AQueuedJobIsPolledAsOnePathSegmentUntilItCompletes)
{
    // The slash in the job id is there on purpose, to test the encoding in a real request.
    queueJob("job/1", {R"({"status":"queued"})", R"({"status":"processing"})",
                       testing::scriptedTranscript(R"("status":"completed",)")});
    const TranscriptionResult result = transcribe(tone());
    EXPECT_EQ(result.word.size(), 2);
    // The slash at the end leaves the upload out, as its path stops at "transcribe". One poll for
    // each of the three answers shows that polling went on through "queued" and "processing" and
    // stopped at "completed".
    const QList<FakeMediaBackend::Request> polls = backend.requests(QStringLiteral("/api/elevenlabs/transcribe/"));
    ASSERT_EQ(polls.size(), 3);
    for (const FakeMediaBackend::Request &poll : polls) {
        EXPECT_EQ(poll.method, QStringLiteral("GET"));
        // Compared in its encoded form, since a decoded slash would look the same as one that
        // splits the path.
        EXPECT_EQ(poll.target, QStringLiteral("/api/elevenlabs/transcribe/job%2F1"));
        EXPECT_EQ(poll.header(QStringLiteral("X-User-Id")), QStringLiteral("user-42"));
    }
}

// A job id from the relay and a file name from the user are written as they are, however they read.
TEST_F(ScribeLoopbackTest, LogLinesKeepJobIdsAndFileNamesThatHoldAPercentSign)
{
    QStringList system;
    // The observer writes into a local list, so it has to be taken off before that list goes out
    // of scope.
    SystemLog::setObserver([&system](const QString &text) { system.append(text); });
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-export"});
    // The marker %1 is what QString::arg fills in. Were the name put in first and the size by a
    // second arg, the size would land inside the name: "file=%1, size=%2" would become
    // "file=take%1.wav, size=%2", and the next value would replace that %1.
    const QString named = folder.filePath(QStringLiteral("take%1.wav"));
    ASSERT_TRUE(QFile::copy(tone(), named));
    queueJob("job%1", {testing::scriptedTranscript(R"("status":"completed",)")});
    EXPECT_EQ(transcribe(named).word.size(), 2);
    // The override ends as soon as the transcription is done, so that later tests see the real
    // launch arguments.
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    SystemLog::setObserver({});

    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("ElevenLabs poll status for job job%1: 200"))) << log.toStdString();
    // The length 8 is that of "Hi there", and the two words are those left once the spacing token
    // is dropped.
    EXPECT_TRUE(log.contains(QStringLiteral("ElevenLabs poll completed for job job%1. Text length=8, words=2"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Prepared ElevenLabs audio payload: file=take%1.wav, size=")));
    // When no line matches, value(0) gives an empty string, and the checks below fail without
    // reading past the end of the list.
    const QString sending = system.filter(QStringLiteral("ElevenLabs transcription: Sending file ")).value(0);
    EXPECT_TRUE(sending.startsWith(QStringLiteral("ElevenLabs transcription: Sending file take%1.wav, size=")))
        << sending.toStdString();
    EXPECT_TRUE(sending.endsWith(QStringLiteral(" bytes, mimeType=audio/wav"))) << sending.toStdString();
}

TEST_F(ScribeLoopbackTest, FailuresOnTheWire)
{
    const QString empty = testing::writeBytes(folder.filePath(QStringLiteral("empty.wav")), {});
    struct Row {
        const char *name;
        // Run inside the loop, right before the row's transcription, because each responder
        // replaces the one before it.
        std::function<void()> arrange;
        QString path;
        ScribeCase expected;
        QString description;
        int requests;
    };
    // The request counts show how far each failure got: 2 is the upload and one poll, 1 is an
    // upload whose answer ended it, and 0 means that the file was turned down before anything was
    // sent. The last two rows arrange nothing, as no request should reach a responder.
    const Row rows[] = {
        {"a job that failed without a message", [&] { queueJob("j", {R"({"status":"failed"})"}); }, tone(),
         ScribeCase::jobFailed, QStringLiteral("ElevenLabs job failed: Unknown error"), 2},
        {"413 with a plain-text page", [&] {
             backend.setResponder([](const FakeMediaBackend::Request &, int) {
                 return FakeMediaBackend::Reply{413, QByteArray(300, 'p'), "text/plain"};
             });
         },
         tone(), ScribeCase::transcriptionFailed,
         QStringLiteral("ElevenLabs reported: HTTP 413: ") + QString(200, u'p') + QStringLiteral("..."), 1},
        {"a job id that is no string", [&] {
             backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(202, R"({"job_id":12})"); });
         },
         tone(), ScribeCase::invalidResponse, {}, 1},
        {"an empty file", [] {}, empty, ScribeCase::transcriptionFailed, QStringLiteral("ElevenLabs reported: Audio file is empty"), 0},
        {"a missing file", [] {}, folder.filePath(QStringLiteral("gone.wav")), ScribeCase::requestFailed, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The backend's record grows from row to row, so each row counts only what it added.
        const qsizetype before = backend.requests().size();
        row.arrange();
        const std::optional<ElevenLabsError> error = failure(row.path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), row.expected);
        if (!row.description.isEmpty()) {
            EXPECT_EQ(error->description(), row.description);
        }
        EXPECT_EQ(backend.requests().size() - before, row.requests);
    }
}

// A long recording's file and a long transcript are taken whole while the machine's memory holds
// them: a 40 MiB transcript arrives in full, and a file is refused, before anything is sent, only
// on a machine too small to hold it with its form.
TEST_F(ScribeLoopbackTest, FilesAndTranscriptsAreTakenWholeWhileTheMachineHoldsThem)
{
    // A long recording's words under their text, past the 32 MiB a round cap would stop at.
    // Random letters, as a transcript's text is: nothing a transfer would take for a bomb.
    QByteArray text(40 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same letters on each run.
    std::mt19937 letters(7);
    for (char &letter : text)
        letter = char('a' + letters() % 26);
    // The helper puts the long text beside its own "Hi there". Taking that one out leaves the
    // object with a single "text" key.
    const QByteArray transcript = testing::scriptedTranscript(R"("text":")" + text + R"(",)").replace(R"("text":"Hi there",)", "");
    // Sent as plain bytes, which the loopback server does not stop to compress.
    backend.setResponder([&](const FakeMediaBackend::Request &, int) {
        return FakeMediaBackend::Reply{200, transcript, "application/octet-stream"};
    });
    // The letters are ASCII, one byte and one character each, so the sizes in bytes and in
    // characters can be compared.
    EXPECT_EQ(transcribe(tone()).text.size(), text.size());

    // These bytes are no real audio. The upload does not depend on that, as the first case below
    // shows.
    const QString recording = testing::writeBytes(folder.filePath(QStringLiteral("long.wav")), QByteArray(3 * 1024 * 1024, 'a'));
    // The 3 MiB file is refused on the 16 MiB machine although it is smaller than the memory. The
    // client therefore allows a file and its form only a part of the memory, not all of it.
    const struct {
        const char *name;
        qint64 memory;
        bool sent;
    } cases[] = {{"a machine of 64 MiB holds it", 64 * 1024 * 1024, true}, {"a machine of 16 MiB does not", 16 * 1024 * 1024, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A short transcript replaces the 40 MiB one, so that in the small-memory case only the
        // upload can be what does not fit.
        backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(200, testing::scriptedTranscript()); });
        const qsizetype before = backend.requests().size();
        MachineMemory::setPhysicalBytesForTesting(c.memory);
        const std::optional<ElevenLabsError> error = failure(recording);
        // Ended right after the transcription and before the checks, so the small size does not
        // reach other code.
        MachineMemory::setPhysicalBytesForTesting(std::nullopt);
        EXPECT_EQ(!error, c.sent);
        EXPECT_EQ(backend.requests().size() - before, c.sent ? 1 : 0);
        if (error) {
            EXPECT_EQ(error->errorCase(), ScribeCase::requestFailed);
        }
    }
}

TEST_F(ScribeLoopbackTest, WithoutAUserNothingIsReadOrSentAndASignOutStopsThePolling)
{
    // An id that was never set and an empty one count the same.
    for (const std::optional<QString> &id : {std::optional<QString>(), std::optional<QString>(QString())}) {
        scribe->setUserId(id);
        // A missing file alone would give requestFailed, as in the table above. Getting
        // missingUserId shows that the user is checked before the file is looked at.
        const std::optional<ElevenLabsError> error = failure(folder.filePath(QStringLiteral("not-even-there.wav")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), ScribeCase::missingUserId);
    }
    EXPECT_TRUE(backend.requests().isEmpty());

    scribe->setUserId(QStringLiteral("user-42"));
    // The responder keeps its own hold on the scribe, as it signs the user out from inside a
    // reply.
    const std::shared_ptr<ElevenLabsScribe> held = scribe;
    backend.setResponder([held](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
        if (request.method == u"POST")
            return FakeMediaBackend::json(202, R"({"job_id":"j"})");
        // Polls count from 0, so the sign-out comes during the second one. Its answer still says
        // "processing", yet no third poll may follow.
        if (number == 1)
            held->setUserId(std::nullopt);
        return FakeMediaBackend::json(200, R"({"status":"processing"})");
    });
    const std::optional<ElevenLabsError> error = failure(tone());
    ASSERT_TRUE(error);
    // The client looks at the user again while it polls and does not go on with the id it began
    // with.
    EXPECT_EQ(error->errorCase(), ScribeCase::missingUserId);
    EXPECT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/transcribe/")).size(), 2);
}

TEST_F(ScribeLoopbackTest, APendingJobEndsAtItsDeadlineOrWhenCancelled)
{
    queueJob("slow", {R"({"status":"processing"})"});
    // The job never completes, so after 60 milliseconds the deadline is the only thing left to end
    // it.
    scribe->setPolling({std::chrono::milliseconds(10), std::chrono::milliseconds(60)});
    const std::optional<ElevenLabsError> late = failure(tone());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->errorCase(), ScribeCase::jobFailed);
    EXPECT_EQ(late->description(), QStringLiteral("ElevenLabs job failed: The transcription job did not finish in time."));

    // With a deadline of thirty minutes, only the cancellation can end the second half of this
    // test.
    scribe->setPolling({std::chrono::milliseconds(10), std::chrono::minutes(30)});
    CancellationToken cancellation;
    // Atomic, so the count holds whichever thread the responder runs on.
    std::atomic<int> polls = 0;
    backend.setResponder([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.method == u"POST")
            return FakeMediaBackend::json(202, R"({"job_id":"slow"})");
        // Cancelled while the third poll is still waiting for its reply, so that reply arrives
        // after the cancellation.
        if (++polls == 3)
            cancellation.cancel();
        return FakeMediaBackend::json(200, R"({"status":"processing"})");
    });
    // A cancelled job ends with CancelledError and not with an ElevenLabsError, so a caller can
    // tell it from a failed one.
    EXPECT_TRUE(taskError<CancelledError>(scribe->transcribe(QUrl::fromLocalFile(tone()), cancellation)));
    // The polling ended with the cancellation; what it left queued has run.
    ASSERT_TRUE(testing::backgroundWorkSettled());
    EXPECT_EQ(polls.load(), 3) << "no poll after the cancellation";
}

TEST_F(ScribeLoopbackTest, TheServiceHandsTheScribesErrorsOnUnchanged)
{
    ElevenLabsScribeService service(scribe);
    TranscriptionServiceProtocol &protocol = service;
    // A caller that holds only the general protocol finds out by this cast whether the service
    // takes a user id.
    auto *configurable = dynamic_cast<UserIdConfigurableTranscriptionService *>(&protocol);
    ASSERT_TRUE(configurable);
    // The service must pass this on to the scribe it was given, which still has "user-42" from
    // SetUp. Otherwise the error below would not come.
    configurable->setUserId(std::nullopt);
    const std::optional<ElevenLabsError> error = taskError<ElevenLabsError>(protocol.transcribe(QUrl::fromLocalFile(tone())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ScribeCase::missingUserId);
    EXPECT_FALSE(ElevenLabsScribeService().scribe()->userId()) << "the default service has no user";
}

} // namespace
} // namespace quorvel
