/*
 * Takes ChatVoiceInputCoordinator through whole voice notes: a sound file plays the microphone,
 * ffmpeg encodes it, a fake backend answers the isolation request and a scripted or real
 * transcriber returns the text. The fixture's coordinator() wires these together and collects the
 * two callbacks in `transcripts` and `errors`, and recordNote() takes one note from start through
 * processing back to idle. Processing moves on through the event loop, so the tests have to pump
 * events before they can see a result. Notes live as chat_voice_* files in the private temporary
 * folder, and most tests end by checking which of them are left.
 */
#include "AudioTestKit.h"

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribe.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;
using namespace quorvel::testing;
using VoiceInputError = ChatVoiceInputCoordinator::VoiceInputError;
using VoiceKind = ChatVoiceInputCoordinator::State::Kind;

namespace {

const QByteArray kCleanedAudio("cleaned by the backend");

// A speech-to-text service that takes no user id, with any failure text and any transcript (an
// empty one too), which the real service cannot be made to give; records which file it heard and
// what the file held.
struct ScriptedTranscriber : TranscriptionServiceProtocol {
    QString text = QStringLiteral("Hello world");
    // When set, transcribe throws this text, but only after it has noted the file, so a failing
    // call is still recorded in `files` and `contents`.
    std::optional<QString> failure;
    QStringList files;
    QList<QByteArray> contents;

    // The file is read during the call, because the coordinator deletes it once the note is done
    // and a test looking later would find nothing. As the body is a coroutine, an exception thrown
    // in it reaches the caller when the task is awaited.
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, CancellationToken) override
    {
        const QString audioPath = audioURL.toLocalFile();
        files << audioPath;
        QFile file(audioPath);
        // A file that cannot be opened is recorded as empty bytes, which keeps `files` and
        // `contents` the same length.
        contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        if (failure)
            throw std::runtime_error(failure->toStdString());
        TranscriptionResult result;
        result.text = text;
        co_return result;
    }
};

// The same, also taking the signed-in user's id.
struct UserIdScriptedTranscriber : ScriptedTranscriber, UserIdConfigurableTranscriptionService {
    // The outer optional tells whether setUserId was called at all, the inner one whether it was
    // given a user. After setUserId(std::nullopt) the outer one is set and the inner one is empty.
    std::optional<std::optional<QString>> userId;
    void setUserId(std::optional<QString> id) override { userId = std::move(id); }
};

// Matches the raw recording as well as its "_cleaned" copy, since both names begin with the same
// prefix.
QStringList voiceFiles()
{
    return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("chat_voice_*")}, QDir::Files);
}

void removeVoiceFiles()
{
    for (const QString &left : voiceFiles())
        QFile::remove(Paths::joined(Paths::privateTemporaryRoot(), left));
}

// Holds everything a coordinator needs, in an order that matters: `speech` is built from
// `scratch`, and `isolation` from the address of `backend`. The shared pointers let a test change
// a collaborator, such as the microphone's answer, or inspect it after the coordinator has gone.
struct VoiceNoteFixture : ::testing::Test {
    ScratchDir scratch;
    FakeMediaBackend backend;
    QString speech = scratch.filePath(QStringLiteral("speech.wav"));
    std::shared_ptr<FixedMicrophonePermission> microphone = std::make_shared<FixedMicrophonePermission>();
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<ElevenLabsAudioIsolationService> isolation =
        std::make_shared<ElevenLabsAudioIsolationService>(QUrl(backend.baseURL()));
    std::shared_ptr<MicrophoneRecorderService> recorder; // of the last coordinator made
    QStringList transcripts;
    QList<VoiceInputError> errors;

    void SetUp() override
    {
        ASSERT_TRUE(makeWav(speech, sine(300, 0.5), 0.5));
        // The folder is not part of the test's scratch folder, so files left by an earlier test
        // would otherwise be counted as this one's.
        removeVoiceFiles();
    }

    // Without `ffmpeg` the real program is used. A value that is set is passed on as it stands,
    // even an empty one, which is how a test provokes a setup failure. Without `service` the
    // fixture's scripted transcriber takes the note.
    std::unique_ptr<ChatVoiceInputCoordinator> coordinator(const QString &input, std::optional<QString> ffmpeg = std::nullopt,
                                                           std::shared_ptr<TranscriptionServiceProtocol> service = nullptr)
    {
        recorder = std::make_shared<MicrophoneRecorderService>(MicrophoneRecorderService::Devices{
            microphone, MicrophoneSource::file(input), ffmpeg ? *ffmpeg : ffmpegProgram()});
        auto made = std::make_unique<ChatVoiceInputCoordinator>(recorder, isolation, service ? std::move(service) : transcriber);
        // The callbacks write to the fixture's lists, so two coordinators made in one test share
        // `transcripts` and `errors`.
        made->onTranscription = [this](const QString &text) { transcripts << text; };
        made->onError = [this](const VoiceInputError &error) { errors << error; };
        return made;
    }

    // Records a short note and lets its processing run to the end.
    void recordNote(ChatVoiceInputCoordinator &voice)
    {
        // Stopped by hand: the silence rule, tested on its own, ends a note whose capture starts
        // slowly (a loaded machine) before anything has been measured.
        voice.setSilenceDuration(600);
        // startRecording returns the error, if any, so an empty optional means that the recording
        // runs.
        ASSERT_FALSE(voice.startRecording());
        EXPECT_EQ(voice.state().kind, VoiceKind::recording);
        EXPECT_EQ(voice.statusText(), QStringLiteral("Recording…"));
        EXPECT_TRUE(voice.isActive());
        // The recorder is gone once the note has stopped: that ends the wait, and the assertion
        // below says so, instead of a null dereference.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // The recorder is asked for again at each poll, because a pointer kept from before
                // could dangle once the note has stopped.
                const auto *active = recorder->recorder();
                return !active || active->currentTime() >= 0.3;
            },
            startupWait()));
        ASSERT_NE(recorder->recorder(), nullptr) << "the note stopped before 0.3 s of it was recorded";
        // Stopping switches the state at once, while the work itself waits for the event loop.
        // That is why `processing` can be checked here without a race.
        voice.stopRecording();
        EXPECT_EQ(voice.state().kind, VoiceKind::processing);
        EXPECT_EQ(voice.statusText(), QStringLiteral("Cleaning audio…"));
        ASSERT_TRUE(processEventsUntil([&] { return voice.state().kind == VoiceKind::idle; }));
        EXPECT_FALSE(voice.statusText());
        EXPECT_FALSE(voice.activeRecordingURL());
    }
};

FakeMediaBackend::Reply answer(int status, QByteArray body, QByteArray type)
{
    return FakeMediaBackend::Reply{status, std::move(body), std::move(type)};
}

} // namespace

// Whatever the isolation service answers, the user gets a transcript. A usable answer sends the
// cleaned file to the transcriber; a failed isolation or download sends the raw recording instead,
// with a log line but no error. In either case both files are gone afterwards.
TEST_F(VoiceNoteFixture, EveryIsolationReplyEndsInATranscriptAndNoFilesLeft)
{
    const QString download = backend.baseURL() + QStringLiteral("/files/clean.m4a");
    struct Case {
        const char *name;
        FakeMediaBackend::Reply isolate;
        FakeMediaBackend::Reply fetched;
        bool cleanedHeard; // else the raw recording was transcribed
    };
    const Case cases[] = {
        {"raw body", answer(200, kCleanedAudio, "audio/mp4"), {}, true},
        {"Base64", answer(200, QStringLiteral(R"({"cleaned_audio_base64":"%1"})").arg(base64Text(kCleanedAudio)).toUtf8(),
                          "application/json"),
         {}, true},
        {"address", answer(200, QStringLiteral(R"({"audio_url":"%1"})").arg(download).toUtf8(), "application/json"),
         answer(200, kCleanedAudio, "audio/mp4"), true},
        {"a download answering 500 falls back to the raw recording",
         answer(200, QStringLiteral(R"({"cleaned_audio_url":"%1"})").arg(download).toUtf8(), "application/json"),
         answer(500, "Internal Server Error", "text/plain"), false},
        {"an isolation failure falls back to the raw recording", answer(503, "busy", "text/plain"), {}, false},
    };
    // One coordinator serves all rows, so each row also shows that it can take a new note after
    // the last one, including after a fallback.
    const auto voice = coordinator(speech);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.setResponder([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            // Any path other than the isolation endpoint gets `fetched`. Rows without a download
            // leave it at its default, as nothing is expected to ask for it.
            return request.path == ElevenLabsAudioIsolationService::endpointPath ? c.isolate : c.fetched;
        });
        // The transcriber and the lists belong to the fixture and would carry over, while the
        // checks below expect exactly one file and one transcript per row.
        transcriber->files.clear();
        transcriber->contents.clear();
        transcripts.clear();
        // Made inside the loop, so each row starts with an empty capture and the single fallback
        // line counted below is its own.
        SystemLogCapture log(QStringLiteral("ChatVoiceInputCoordinator"));
        recordNote(*voice);
        EXPECT_EQ(transcripts, QStringList{QStringLiteral("Hello world")});
        ASSERT_EQ(transcriber->files.size(), 1);
        const QString heard = QFileInfo(transcriber->files.first()).fileName();
        EXPECT_TRUE(heard.startsWith(QStringLiteral("chat_voice_")));
        if (c.cleanedHeard) {
            EXPECT_TRUE(heard.endsWith(QStringLiteral("_cleaned.m4a")));
            EXPECT_EQ(transcriber->contents.first(), kCleanedAudio);
        } else {
            EXPECT_FALSE(heard.endsWith(QStringLiteral("_cleaned.m4a")));
            EXPECT_GT(transcriber->contents.first().size(), 1000); // the AAC the microphone made
            EXPECT_EQ(log.lines().filter(QStringLiteral("Audio isolation failed – proceeding with raw audio. Error: ")).size(), 1);
        }
        EXPECT_EQ(voiceFiles(), QStringList());
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(VoiceNoteFixture, AFailedTranscriptionIsReportedAndStillTakesTheFiles)
{
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return answer(200, kCleanedAudio, "audio/mp4"); });
    // The exception's text becomes the argument of transcriptionFailed, and the message shown puts
    // "Transcription failed: " in front of it.
    transcriber->failure = QStringLiteral("Missing user id");
    const auto voice = coordinator(speech);
    recordNote(*voice);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), VoiceInputError::transcriptionFailed(QStringLiteral("Missing user id")));
    EXPECT_EQ(voice->lastErrorMessage(), QStringLiteral("Transcription failed: Missing user id"));
    EXPECT_TRUE(transcripts.isEmpty());
    // The files go on the failure path too; a failed note leaves no recording behind to try again
    // with.
    EXPECT_EQ(voiceFiles(), QStringList());

    // A later note that succeeds leaves the last failure's text alone; an empty transcript is delivered.
    transcriber->failure.reset();
    transcriber->text = QString();
    recordNote(*voice);
    EXPECT_EQ(transcripts, QStringList{QString()});
    EXPECT_EQ(voice->lastErrorMessage(), QStringLiteral("Transcription failed: Missing user id"));
}

// A start that fails is told only to the caller: the error comes back as the return value, while
// onError stays silent, lastErrorMessage stays empty and the state stays idle. Failures after the
// start take the other way, through the callback.
TEST_F(VoiceNoteFixture, StartFailuresAreReturnedAndNeverReported)
{
    struct Case {
        const char *name;
        MicrophoneAuthorization::Status permission;
        std::optional<QString> ffmpeg;
        VoiceInputError error;
        const char *text;
        qsizetype filesLeft; // the file the recorder made before failing stays
    };
    const Case cases[] = {
        {"refused microphone", MicrophoneAuthorization::Status::denied, std::nullopt,
         VoiceInputError::microphonePermissionDenied(), "Quorvel needs microphone access to record voice notes.", 0},
        {"no recorder", MicrophoneAuthorization::Status::authorized, QString(), VoiceInputError::recorderSetupFailed(),
         "We could not configure the microphone for recording.", 0},
        {"a recorder that cannot start", MicrophoneAuthorization::Status::authorized,
         scratch.filePath(QStringLiteral("no-such-ffmpeg")), VoiceInputError::recorderSetupFailed(),
         "We could not configure the microphone for recording.", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last row leaves a file on purpose, so the folder is emptied before each row for
        // `filesLeft` to hold.
        removeVoiceFiles();
        microphone->answer = c.permission;
        const auto voice = coordinator(speech, c.ffmpeg);
        const std::optional<VoiceInputError> error = voice->startRecording();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(error->description(), QString::fromUtf8(c.text));
        EXPECT_EQ(voice->state().kind, VoiceKind::idle);
        EXPECT_FALSE(voice->statusText());
        EXPECT_FALSE(voice->lastErrorMessage());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(voiceFiles().size(), c.filesLeft);
    }

    microphone->answer = MicrophoneAuthorization::Status::authorized;
    const auto voice = coordinator(speech);
    ASSERT_FALSE(voice->startRecording());
    // The second start is refused without disturbing the first, which the state checked two lines
    // down confirms.
    EXPECT_EQ(voice->startRecording(), VoiceInputError::alreadyRecording());
    EXPECT_EQ(VoiceInputError::alreadyRecording().description(), QStringLiteral("A recording is already in progress."));
    EXPECT_EQ(voice->state().kind, VoiceKind::recording);

    // A stop with no note to stop goes the error path.
    const auto idle = coordinator(speech);
    idle->stopRecording();
    // The failed starts above added nothing to `errors`, so the one entry is from this stop.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), VoiceInputError::unknown(QStringLiteral("Voice input finished but no recording URL was captured.")));
    EXPECT_EQ(idle->lastErrorMessage(), QStringLiteral("Voice input finished but no recording URL was captured."));
}

// A coordinator released before its note is processed leaves the recording in the temporary
// folder, finished, and processes nothing.
TEST_F(VoiceNoteFixture, ACoordinatorReleasedBeforeProcessingKeepsTheRecording)
{
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return answer(200, kCleanedAudio, "audio/mp4"); });
    const struct {
        const char *name;
        bool stopped;
    } cases[] = {{"while recording", false}, {"after the stop", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeVoiceFiles();
        auto voice = coordinator(speech);
        // Ten minutes without sound would be needed, so the note cannot end by itself before the
        // test lets the coordinator go.
        voice->setSilenceDuration(600);
        ASSERT_FALSE(voice->startRecording());
        ASSERT_TRUE(processEventsUntil([&] { return recorder->recorder() && recorder->recorder()->currentTime() >= 0.3; },
                                       startupWait()));
        // Copied now, because the coordinator that knows the path is destroyed a few lines further
        // on.
        const QString recording = *voice->activeRecordingURL();
        if (c.stopped)
            voice->stopRecording();
        // No events are processed between the stop and this line, so in the second row the note is
        // still waiting for its processing when the coordinator goes.
        voice.reset();
        // Gives work that was still queued the chance to run; if any of it processed the note
        // after all, the checks below would see a request, a transcript or a missing file.
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder->state(), AudioRecorderService::State::idle) << "the microphone is let go";
        // Exactly the raw recording is left. A cleaned copy beside it would mean that processing
        // had begun.
        EXPECT_EQ(voiceFiles(), QStringList{QFileInfo(recording).fileName()});
        EXPECT_GT(QFileInfo(recording).size(), 1000) << "the AAC the microphone made";
        EXPECT_TRUE(transcriber->files.isEmpty());
        EXPECT_TRUE(backend.requests(ElevenLabsAudioIsolationService::endpointPath).isEmpty());
    }
}

// Silence ends a note 1.6 s after its first silent tick, also when nothing was said; a level at
// the threshold counts as sound. The meter ticks on the process clock, which the test moves.
TEST_F(VoiceNoteFixture, SilenceStopsTheNoteByItself)
{
    const QString quiet = scratch.filePath(QStringLiteral("quiet.wav"));
    // The sound is a constant 1/64. That is a power of two, so it and its square, 1/4096, are
    // exact in floating point, and the measured level can meet the threshold exactly.
    ASSERT_TRUE(makeWav(quiet, QStringLiteral("aevalsrc=0.015625:s=48000"), 0.5));
    const float quietLevel = AudioLevelMeter::decibels(0.015625 * 0.015625);
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return answer(200, kCleanedAudio, "audio/mp4"); });
    struct Case {
        const char *name;
        float threshold;
        int ticksUntilStop; // 0: it never stops by itself
    };
    // The level is negative in decibels, so the next float towards 0 is the smallest threshold
    // above it, and the sound counts as silence. Ticks come every 200 ms: the first silent one is
    // at 0.2 s, 1.6 s later is 1.8 s, and that is the ninth tick.
    const Case cases[] = {{"below the threshold", std::nextafter(quietLevel, 0.0f), 9},
                          {"exactly at the threshold is sound", quietLevel, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        // The manual clock has to be in place before the coordinator is made. Being declared
        // first, it is also taken away only after the coordinator has been destroyed.
        ScopedSharedClock scoped(clock);
        const auto voice = coordinator(quiet);
        voice->setSilenceThreshold(c.threshold);
        ASSERT_FALSE(voice->startRecording());
        // The capture delivers its first samples before the meter is first read.
        ASSERT_TRUE(eventually([&] { return recorder->recorder()->capturedFrames() > 4800; }, startupWait()));
        int ticks = 0;
        // Twelve ticks are three more than the silent row needs, so the loop ends in the row that
        // never stops, and a late stop shows as a wrong count instead of a hang.
        while (voice->state().kind == VoiceKind::recording && ticks < 12) {
            clock->advance(std::chrono::milliseconds(200));
            QCoreApplication::processEvents(); // the tick's hop to this thread
            ++ticks;
        }
        if (c.ticksUntilStop) {
            EXPECT_EQ(ticks, c.ticksUntilStop);
            ASSERT_TRUE(processEventsUntil([&] { return voice->state().kind == VoiceKind::idle; }));
            EXPECT_EQ(transcripts.size(), 1);
        } else {
            EXPECT_EQ(voice->state().kind, VoiceKind::recording);
            // The sounding note is still running, so it is stopped by hand and processed to the
            // end; otherwise its file would fail the check after the loop.
            voice->stopRecording();
            ASSERT_TRUE(processEventsUntil([&] { return voice->state().kind == VoiceKind::idle; }));
        }
        transcripts.clear();
    }
    EXPECT_EQ(voiceFiles(), QStringList());
}

TEST_F(VoiceNoteFixture, TheUserIdReachesTheIsolationAndATranscriberThatTakesIt)
{
    const auto voice = coordinator(speech);
    SystemLogCapture log(QStringLiteral("ChatVoiceInputCoordinator"));
    voice->configureUserId(QStringLiteral("user-7"));
    EXPECT_EQ(isolation->userId, QStringLiteral("user-7"));
    // A transcriber without the user id interface is not an error: the isolation service still
    // gets the id, and one log line notes the rest.
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("ChatVoiceInputCoordinator: Transcription service does not support user ID configuration.")});

    const auto takesUserId = std::make_shared<UserIdScriptedTranscriber>();
    const auto signedIn = coordinator(speech, std::nullopt, takesUserId);
    signedIn->configureUserId(QStringLiteral("user-8"));
    EXPECT_EQ(isolation->userId, QStringLiteral("user-8"));
    EXPECT_EQ(takesUserId->userId, std::optional<QString>(QStringLiteral("user-8")));
    signedIn->configureUserId(std::nullopt);
    // Passing no user clears the id in both places instead of leaving the last one standing.
    EXPECT_FALSE(isolation->userId);
    ASSERT_TRUE(takesUserId->userId);
    EXPECT_FALSE(*takesUserId->userId);
    // Still the one line from the first coordinator; the two calls on the second, whose
    // transcriber takes the id, logged nothing.
    EXPECT_EQ(log.lines().size(), 1);
}

// The editor's own speech-to-text on the backend fake: the signed-in user's id reaches the scribe,
// which uploads the cleaned note; without a user the scribe's own error is the note's failure.
TEST_F(VoiceNoteFixture, TheScribeServiceTranscribesTheCleanedNoteForTheSignedInUser)
{
    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == ElevenLabsAudioIsolationService::endpointPath)
            return answer(200, kCleanedAudio, "audio/mp4");
        return std::nullopt; // the standard transcript, "Hello world"
    });
    struct Case {
        const char *name;
        std::optional<QString> userId;
        std::optional<QString> failure; // else "Hello world" arrives
    };
    const Case cases[] = {
        {"signed in", QStringLiteral("user-7"), std::nullopt},
        {"signed out", std::nullopt,
         QStringLiteral("Transcription failed: A user ID is required to generate captions. Please sign in and try again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The backend keeps its requests over both rows, so the uploads made before this one are
        // counted and skipped below. Otherwise the signed-out row would see the signed-in row's
        // upload.
        const qsizetype uploadsBefore = backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size();
        transcripts.clear();
        errors.clear();
        const auto scribe = std::make_shared<ElevenLabsScribeService>(std::make_shared<ElevenLabsScribe>(QUrl(backend.baseURL())));
        const auto voice = coordinator(speech, std::nullopt, scribe);
        SystemLogCapture log(QStringLiteral("ChatVoiceInputCoordinator"));
        voice->configureUserId(c.userId);
        // Checked before the note is recorded, so a lost id shows here and not merely as a failed
        // transcription.
        EXPECT_EQ(scribe->scribe()->userId(), c.userId);
        EXPECT_TRUE(log.lines().isEmpty()) << "the scribe service takes the user id";
        recordNote(*voice);

        const QList<FakeMediaBackend::Request> uploads = backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).mid(uploadsBefore);
        if (c.failure) {
            EXPECT_TRUE(transcripts.isEmpty());
            ASSERT_EQ(errors.size(), 1);
            // The scribe's refusal arrives as an ordinary transcriptionFailed, with its own text
            // behind the usual prefix.
            EXPECT_EQ(errors.first().errorCase(), VoiceInputError::Case::transcriptionFailed);
            EXPECT_EQ(voice->lastErrorMessage(), *c.failure);
            EXPECT_TRUE(uploads.isEmpty()) << "nothing is sent without a user";
        } else {
            EXPECT_EQ(transcripts, QStringList{QStringLiteral("Hello world")});
            EXPECT_TRUE(errors.isEmpty());
            ASSERT_EQ(uploads.size(), 1);
            const FakeMediaBackend::Request &upload = uploads.first();
            EXPECT_EQ(upload.header(QStringLiteral("X-User-Id")), c.userId);
            const QString type = upload.header(QStringLiteral("Content-Type")).value_or(QString());
            // The 9 is the length of "boundary=", so what remains is the value alone.
            const QString boundary = type.mid(type.indexOf(QStringLiteral("boundary=")) + 9);
            // The cleaned copy of the note went up, under its own name.
            const qsizetype nameStart = upload.body.indexOf("filename=\"") + 10;
            // The 10 added above is the length of the text searched for, with its opening quote;
            // the name runs from there to the next quote. It contains a new identifier for each
            // note, so it has to be read from the request before the expected body can be built.
            const QString fileName = QString::fromUtf8(upload.body.mid(nameStart, upload.body.indexOf('"', nameStart) - nameStart));
            // The 36 characters are those of a UUID in capitals: 32 hexadecimal digits and 4
            // hyphens.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^chat_voice_[0-9A-F-]{36}_cleaned\\.m4a$")).match(fileName).hasMatch())
                << fileName.toStdString();
            EXPECT_EQ(upload.body, ElevenLabsScribe::multipartBody(boundary, fileName, QStringLiteral("audio/mp4"), kCleanedAudio));
        }
        // Holds for both rows: the signed-out note is deleted as well, although it was never
        // uploaded for transcription.
        EXPECT_EQ(voiceFiles(), QStringList());
    }
}
