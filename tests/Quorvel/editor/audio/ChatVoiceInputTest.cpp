/*
 * Runs voice notes through a real coordinator, recorder and isolation service, with a sound file
 * as the microphone, a fake HTTP backend and a scripted transcriber. The fixture builds the
 * coordinator and collects what its callbacks deliver; recordNote() takes one note from start to
 * idle. The tests then compare transcripts, errors, log lines and the files left in the private
 * temporary folder. That folder outlives a single test, so SetUp empties it of voice files first.
 */
#include "AudioTestKit.h"

#include "Quorvel/editor/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/audio/VoiceNoteTranscriber.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QTest>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;
using namespace quorvel::testing;
using VoiceInputError = ChatVoiceInputCoordinator::VoiceInputError;
using Kind = ChatVoiceInputCoordinator::State::Kind;

namespace {

// Not playable audio. The tests only compare these bytes, to tell a cleaned file from the raw
// recording.
const QByteArray kCleanedAudio("cleaned by the backend");

// Speech-to-text as the voice note needs it: records which file it heard and what the file held.
struct ScriptedTranscriber : VoiceNoteTranscriber {
    QString text = QStringLiteral("Hello world");
    std::optional<QString> failure;
    bool takesUserId = false;
    // Two levels: the outer one is empty until setUserId() is called, the inner one is the id it
    // was given, which may itself be none.
    std::optional<std::optional<QString>> userId;
    QStringList files;
    QList<QByteArray> contents;

    QCoro::Task<QString> transcribe(QString audioPath) override
    {
        // The file is read during the call because the tests expect it to be gone once the note
        // has ended. A file that can't be opened adds empty bytes, so files and contents keep the
        // same length. Both are filled before the scripted failure is thrown, so a failing call is
        // recorded too.
        files << audioPath;
        QFile file(audioPath);
        contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        if (failure)
            throw std::runtime_error(failure->toStdString());
        // A copy: GCC 12 moves a member named by co_return.
        co_return QString(text);
    }
    bool acceptsUserId() const override { return takesUserId; }
    void setUserId(const std::optional<QString> &id) override { userId = id; }
};

// Returns bare names, not paths, so a caller that wants to remove a file has to join the folder on
// again.
QStringList voiceFiles()
{
    return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("chat_voice_*")}, QDir::Files);
}

// Member order matters here: speech is built from scratch, and isolation takes its address from
// backend, so each has to be declared after the member it reads.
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
        // A file left by an earlier run would make the checks for an empty folder fail.
        for (const QString &left : voiceFiles())
            QFile::remove(Paths::joined(Paths::privateTemporaryRoot(), left));
    }

    // With no ffmpeg given, ffmpegProgram() is used; an empty string is passed on as it is, which
    // is how a test gets a recorder that fails to set up. Each call replaces the recorder member,
    // so after a second call it no longer belongs to the first coordinator. The callbacks capture
    // the fixture, so all coordinators of a test add to the same two lists.
    std::unique_ptr<ChatVoiceInputCoordinator> coordinator(const QString &input, std::optional<QString> ffmpeg = std::nullopt)
    {
        recorder = std::make_shared<MicrophoneRecorderService>(MicrophoneRecorderService::Devices{
            microphone, MicrophoneSource::file(input), ffmpeg ? *ffmpeg : ffmpegProgram()});
        auto made = std::make_unique<ChatVoiceInputCoordinator>(recorder, isolation, transcriber);
        made->onTranscription = [this](const QString &text) { transcripts << text; };
        made->onError = [this](const VoiceInputError &error) { errors << error; };
        return made;
    }

    // Records a short note and lets its processing run to the end.
    void recordNote(ChatVoiceInputCoordinator &voice)
    {
        // startRecording() returns an error or nothing, so false means that it started. A failed
        // ASSERT leaves only this helper, and the calling test goes on with its own checks.
        ASSERT_FALSE(voice.startRecording());
        EXPECT_EQ(voice.state().kind, Kind::recording);
        EXPECT_EQ(voice.statusText(), QStringLiteral("Recording…"));
        EXPECT_TRUE(voice.isActive());
        // Stopping at once could leave nothing to process, so the note first has to reach 0.3 s of
        // recorded time.
        ASSERT_TRUE(processEventsUntil([&] { return recorder->recorder()->currentTime() >= 0.3; }, startupWait()));
        voice.stopRecording();
        // No events are run between the stop and these checks, so stopRecording() itself has to
        // change the state and the status text.
        EXPECT_EQ(voice.state().kind, Kind::processing);
        EXPECT_EQ(voice.statusText(), QStringLiteral("Cleaning audio…"));
        ASSERT_TRUE(processEventsUntil([&] { return voice.state().kind == Kind::idle; }));
        EXPECT_FALSE(voice.statusText());
        EXPECT_FALSE(voice.activeRecordingURL());
    }
};

FakeMediaBackend::Reply answer(int status, QByteArray body, QByteArray type)
{
    return FakeMediaBackend::Reply{status, std::move(body), std::move(type)};
}

} // namespace

// Covers the three forms in which a cleaned recording can arrive, and two failures after which the
// raw recording is transcribed instead.
TEST_F(VoiceNoteFixture, EveryIsolationReplyEndsInATranscriptAndNoFilesLeft)
{
    const QString download = backend.baseURL() + QStringLiteral("/files/clean.m4a");
    struct Case {
        const char *name;
        FakeMediaBackend::Reply isolate;
        // Served for every path except the isolation endpoint; it matters only where the first
        // reply names an address to download from.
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
    // One coordinator serves all cases, so this also shows that it can take another note after
    // each of them.
    const auto voice = coordinator(speech);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to the current case, so it is replaced on each pass before the next
        // note starts.
        backend.setResponder([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            return request.path == ElevenLabsAudioIsolationService::endpointPath ? c.isolate : c.fetched;
        });
        transcriber->files.clear();
        transcriber->contents.clear();
        transcripts.clear();
        // A new capture on each pass starts with no lines, so the count of one below belongs to
        // this case alone.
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
            // The scripted bodies are far shorter, for example 21 bytes for "Internal Server
            // Error", so a size above 1000 also rules out that an error reply was saved and
            // transcribed as audio.
            EXPECT_GT(transcriber->contents.first().size(), 1000); // the AAC the microphone made
            EXPECT_EQ(log.lines().filter(QStringLiteral("Audio isolation failed – proceeding with raw audio. Error: ")).size(), 1);
        }
        EXPECT_EQ(voiceFiles(), QStringList());
        // A failed isolation is only logged; onError is not called for it.
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(VoiceNoteFixture, AFailedTranscriptionIsReportedAndStillTakesTheFiles)
{
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return answer(200, kCleanedAudio, "audio/mp4"); });
    transcriber->failure = QStringLiteral("Missing user id");
    const auto voice = coordinator(speech);
    // recordNote() waits for idle, so this also checks that a failed transcription does not leave
    // the coordinator in processing.
    recordNote(*voice);
    ASSERT_EQ(errors.size(), 1);
    // The error carries the text of the exception the transcriber threw; the prefix appears only
    // in the message checked next.
    EXPECT_EQ(errors.first(), VoiceInputError::transcriptionFailed(QStringLiteral("Missing user id")));
    EXPECT_EQ(voice->lastErrorMessage(), QStringLiteral("Transcription failed: Missing user id"));
    EXPECT_TRUE(transcripts.isEmpty());
    EXPECT_EQ(voiceFiles(), QStringList());

    // A later note that succeeds leaves the last failure's text alone; an empty transcript is delivered.
    transcriber->failure.reset();
    transcriber->text = QString();
    recordNote(*voice);
    EXPECT_EQ(transcripts, QStringList{QString()});
    EXPECT_EQ(voice->lastErrorMessage(), QStringLiteral("Transcription failed: Missing user id"));
}

TEST_F(VoiceNoteFixture, StartFailuresAreReturnedAndNeverReported)
{
    struct Case {
        const char *name;
        MicrophoneAuthorization::Status permission;
        // Handed to coordinator(): none means the usual program, an empty string makes the
        // recorder setup fail.
        std::optional<QString> ffmpeg;
        VoiceInputError error;
        const char *text;
    };
    const Case cases[] = {
        {"refused microphone", MicrophoneAuthorization::Status::denied, std::nullopt,
         VoiceInputError::microphonePermissionDenied(), "Quorvel needs microphone access to record voice notes."},
        {"no recorder", MicrophoneAuthorization::Status::authorized, QString(), VoiceInputError::recorderSetupFailed(),
         "We could not configure the microphone for recording."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        microphone->answer = c.permission;
        const auto voice = coordinator(speech, c.ffmpeg);
        const std::optional<VoiceInputError> error = voice->startRecording();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(error->description(), QString::fromUtf8(c.text));
        EXPECT_EQ(voice->state().kind, Kind::idle);
        EXPECT_FALSE(voice->statusText());
        // The caller gets a start failure as the return value only, so neither the last message
        // nor the callback list may change.
        EXPECT_FALSE(voice->lastErrorMessage());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(voiceFiles(), QStringList());
    }

    microphone->answer = MicrophoneAuthorization::Status::authorized;
    const auto voice = coordinator(speech);
    ASSERT_FALSE(voice->startRecording());
    // The refused second start must leave the running note alone, which the state check below
    // confirms.
    EXPECT_EQ(voice->startRecording(), VoiceInputError::alreadyRecording());
    EXPECT_EQ(VoiceInputError::alreadyRecording().description(), QStringLiteral("A recording is already in progress."));
    EXPECT_EQ(voice->state().kind, Kind::recording);

    // A stop with no note to stop goes the error path.
    const auto idle = coordinator(speech);
    idle->stopRecording();
    // Both coordinators report into this list, so a size of one also shows that the refused second
    // start added nothing.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), VoiceInputError::unknown(QStringLiteral("Voice input finished but no recording URL was captured.")));
    EXPECT_EQ(idle->lastErrorMessage(), QStringLiteral("Voice input finished but no recording URL was captured."));
}

// Silence ends a note 1.6 s after its first silent tick, also when nothing was said; a level at
// the threshold counts as sound. The meter ticks on the process clock, which the test moves.
TEST_F(VoiceNoteFixture, SilenceStopsTheNoteByItself)
{
    const QString quiet = scratch.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(makeWav(quiet, QStringLiteral("aevalsrc=0.015625:s=48000"), 0.5));
    // A constant 1/64 has a mean square of 1/4096. Both are exact in binary floating point, so the
    // measured level can equal the threshold exactly, which the second case depends on.
    const float quietLevel = AudioLevelMeter::decibels(0.015625 * 0.015625);
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return answer(200, kCleanedAudio, "audio/mp4"); });
    struct Case {
        const char *name;
        float threshold;
        int ticksUntilStop; // 0: it never stops by itself
    };
    // The first threshold is one float step nearer zero than the negative level, so the sound lies
    // just below it. With 200 ms per tick, the first silent tick is at 0.2 s and the stop is due
    // 1.6 s later, at 1.8 s, which is tick 9.
    const Case cases[] = {{"below the threshold", std::nextafter(quietLevel, 0.0f), 9},
                          {"exactly at the threshold is sound", quietLevel, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        // Declared before the coordinator, so it is in place when that is made and goes away only
        // after that is destroyed.
        ScopedSharedClock scoped(clock);
        const auto voice = coordinator(quiet);
        voice->setSilenceThreshold(c.threshold);
        ASSERT_FALSE(voice->startRecording());
        // The capture delivers its first samples before the meter is first read.
        ASSERT_TRUE(eventually([&] { return recorder->recorder()->capturedFrames() > 4800; }, startupWait()));
        int ticks = 0;
        // The limit of 12 ticks is 2.4 s of clock time, past the 1.8 s at which silence would have
        // ended the note, so still recording then means that the level counted as sound.
        while (voice->state().kind == Kind::recording && ticks < 12) {
            clock->advance(std::chrono::milliseconds(200));
            QCoreApplication::processEvents();
            // The manual clock does not move by itself; this short real wait lets other pending
            // work run before the state is read again.
            QTest::qWait(20);
            ++ticks;
        }
        if (c.ticksUntilStop) {
            EXPECT_EQ(ticks, c.ticksUntilStop);
            ASSERT_TRUE(processEventsUntil([&] { return voice->state().kind == Kind::idle; }));
            EXPECT_EQ(transcripts.size(), 1);
        } else {
            EXPECT_EQ(voice->state().kind, Kind::recording);
            // The note that never stops by itself is ended by hand, so that its files are gone
            // before the final check.
            voice->stopRecording();
            ASSERT_TRUE(processEventsUntil([&] { return voice->state().kind == Kind::idle; }));
        }
        transcripts.clear();
    }
    EXPECT_EQ(voiceFiles(), QStringList());
}

TEST_F(VoiceNoteFixture, TheUserIdReachesTheIsolationAndATranscriberThatTakesIt)
{
    const auto voice = coordinator(speech);
    // Lives across both calls below, so the final count of one shows that the second call logged
    // nothing.
    SystemLogCapture log(QStringLiteral("ChatVoiceInputCoordinator"));
    voice->configureUserId(QStringLiteral("user-7"));
    EXPECT_EQ(isolation->userId, QStringLiteral("user-7"));
    // The outer optional is still empty, so setUserId() was not called at all.
    EXPECT_FALSE(transcriber->userId);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("ChatVoiceInputCoordinator: Transcription service does not support user ID configuration.")});

    transcriber->takesUserId = true;
    voice->configureUserId(std::nullopt);
    EXPECT_FALSE(isolation->userId);
    // The outer optional is now set and the inner one is empty: the transcriber was told that
    // there is no user, which differs from not being told.
    ASSERT_TRUE(transcriber->userId);
    EXPECT_FALSE(*transcriber->userId);
    EXPECT_EQ(log.lines().size(), 1);
}
