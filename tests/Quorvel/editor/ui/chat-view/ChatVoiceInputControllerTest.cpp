#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-view/ChatVoiceInputController.h"
#include "tests/Quorvel/editor/services/audio/AudioTestKit.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "shared/config/AuthManager.h"
#include "tests/testkit/OneSessionAuthClient.h"
#include "tests/testkit/TestEnvironment.h"

#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The speech-to-text side: whatever it hears is "and the ending".
struct FixedTranscriber : TranscriptionServiceProtocol {
    QCoro::Task<TranscriptionResult> transcribe(QUrl, CancellationToken) override
    {
        TranscriptionResult result;
        result.text = QStringLiteral("and the ending");
        co_return result;
    }
};

// A transcriber whose service refuses every note.
struct RefusingTranscriber : TranscriptionServiceProtocol {
    QCoro::Task<TranscriptionResult> transcribe(QUrl, CancellationToken) override
    {
        throw ChatVoiceInputCoordinator::VoiceInputError::transcriptionFailed(QStringLiteral("The service is down"));
        co_return TranscriptionResult{};
    }
};

// A transcriber that sends the signed-in user's id with its requests, keeping every id it is given.
struct UserIdRecordingTranscriber : FixedTranscriber, UserIdConfigurableTranscriptionService {
    void setUserId(std::optional<QString> userId) override { given.append(std::move(userId)); }
    QList<std::optional<QString>> given;
};

// The voice input on a plain screen over a real chat store whose composer holds "Cut the intro";
// the microphone is a sound file, the clean-up service a port nobody listens on.
class ChatVoiceInputControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeWav(speech, sine(300, 0.5), 1));
        store = storeOverProject(host, scratch.path());
        store->threads().setActiveThreadChatInput(QStringLiteral("Cut the intro"));
    }

    void makeController(MicrophoneAuthorization::Status microphoneAnswer,
                        std::shared_ptr<TranscriptionServiceProtocol> transcriber = std::make_shared<FixedTranscriber>())
    {
        auto microphone = std::make_shared<FixedMicrophonePermission>();
        microphone->answer = microphoneAnswer;
        recorder = std::make_shared<MicrophoneRecorderService>(
            MicrophoneRecorderService::Devices{microphone, MicrophoneSource::file(speech), ffmpegProgram()});
        auto isolation = std::make_shared<ElevenLabsAudioIsolationService>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        voice = std::make_unique<ChatVoiceInputCoordinator>(recorder, isolation, std::move(transcriber));
        voice->setSilenceDuration(600);
        composer = new ChatComposerInput(*store, voice.get(), ComposerVariant::fullPage, {}, &screen);
        ChatVoiceInputController::Options options;
        options.requestingPermissionText = QStringLiteral("Asking…");
        options.activeComposer = [this] { return composer; };
        options.onStateShown = [this] { controller->applyTo(composer); };
        controller = std::make_unique<ChatVoiceInputController>(*store, voice.get(), nullptr, screen, std::move(options));
    }

    QString chatInput() const { return store->composerState().inputState().text(); }

    ScratchDir scratch;
    QString speech = scratch.filePath(QStringLiteral("speech.wav"));
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
    std::shared_ptr<MicrophoneRecorderService> recorder;
    std::unique_ptr<ChatVoiceInputCoordinator> voice;
    QWidget screen; // after the coordinator: the composer on it reads the coordinator to its end
    ChatComposerInput *composer = nullptr;
    std::unique_ptr<ChatVoiceInputController> controller;
};

TEST_F(ChatVoiceInputControllerTest, ARefusedMicrophoneAlertsAndKeepsTheTypedText)
{
    makeController(MicrophoneAuthorization::Status::denied);
    controller->toggle();
    ASSERT_TRUE(controller->errorMessage());
    auto *alert = screen.findChild<QMessageBox *>(QStringLiteral("voiceInputErrorAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Voice Input Error"));
    EXPECT_EQ(chatInput(), QStringLiteral("Cut the intro"));
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(composer->isVoiceLocked());
    alert->done(QMessageBox::Ok);
    EXPECT_FALSE(controller->errorMessage());
}

// A note the service cannot transcribe shows its error; "OK" clears it on the screen and in the
// voice input, so no later look at the voice input finds the old failure.
TEST_F(ChatVoiceInputControllerTest, OKOnAFailedNoteClearsTheVoiceInputsError)
{
    makeController(MicrophoneAuthorization::Status::authorized, std::make_shared<RefusingTranscriber>());
    controller->toggle();
    ASSERT_TRUE(processEventsUntil([&] { return recorder->recorder() && recorder->recorder()->currentTime() >= 0.3; }, startupWait()));
    controller->toggle();
    ASSERT_TRUE(processEventsUntil([&] { return voice->lastErrorMessage().has_value(); }, startupWait()));
    auto *alert = screen.findChild<QMessageBox *>(QStringLiteral("voiceInputErrorAlert"));
    ASSERT_TRUE(alert);
    ASSERT_TRUE(controller->errorMessage());
    alert->done(QMessageBox::Ok);
    EXPECT_FALSE(controller->errorMessage());
    EXPECT_FALSE(voice->lastErrorMessage());
    EXPECT_EQ(chatInput(), QStringLiteral("Cut the intro")) << "the typed text is back";
}

// A failed note taken while the user moved to a new thread gives the typed text back to the thread
// it was typed in, and leaves the new thread's composer empty.
TEST_F(ChatVoiceInputControllerTest, AFailedNoteGivesTheTypedTextBackToItsThreadAfterASwitch)
{
    makeController(MicrophoneAuthorization::Status::authorized, std::make_shared<RefusingTranscriber>());
    const std::optional<QUuid> typedIn = store->threads().activeThreadId();
    ASSERT_TRUE(typedIn);
    controller->toggle();
    ASSERT_TRUE(processEventsUntil([&] { return recorder->recorder() && recorder->recorder()->currentTime() >= 0.3; }, startupWait()));
    runTask(store->startNewThread());
    ASSERT_NE(store->threads().activeThreadId(), typedIn);
    controller->toggle();
    ASSERT_TRUE(processEventsUntil([&] { return voice->lastErrorMessage().has_value(); }, startupWait()));
    ASSERT_TRUE(processEventsUntil([&] { return !controller->isActive(); }, startupWait()));
    const std::optional<ThreadEphemeralState> parked = store->threads().ephemeralState(*typedIn);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->chatInput, QStringLiteral("Cut the intro"));
    EXPECT_EQ(chatInput(), QString()) << "the new thread's composer";
}

// The voice services learn who is signed in as soon as the voice input is set up, not only when
// someone later signs in or out: without the id every transcription request fails.
TEST(ChatVoiceInputControllerUser, SetUpHandsTheCurrentUserToTheTranscriber)
{
    struct Case {
        const char *name;
        std::optional<HostedSession> session;
    };
    for (const Case &row : {Case{"signed in", OneSessionAuthClient::sessionOf(QStringLiteral("ada@example.com"))},
                            Case{"signed out", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        FakeChatProjectHost host;
        std::unique_ptr<ChatStore> store = storeOverProject(host, scratch.path());
        auto client = std::make_shared<OneSessionAuthClient>();
        client->session = row.session;
        AuthManager::Settings authSettings;
        authSettings.authClient = client;
        authSettings.backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        AuthManager auth(authSettings);
        runTask(auth.checkExistingSession(false));
        ASSERT_EQ(auth.user().has_value(), row.session.has_value());

        auto transcriber = std::make_shared<UserIdRecordingTranscriber>();
        auto isolation = std::make_shared<ElevenLabsAudioIsolationService>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        ChatVoiceInputCoordinator voice(nullptr, isolation, transcriber);
        QWidget screen;
        ChatVoiceInputController::Options options;
        options.activeComposer = [] { return nullptr; };
        ChatVoiceInputController controller(*store, &voice, &auth, screen, std::move(options));
        ASSERT_EQ(transcriber->given.size(), 1);
        EXPECT_EQ(transcriber->given[0], auth.user() ? std::optional(auth.user()->id) : std::nullopt);
    }
}

// A press while the thread is busy starts nothing: the text stays and the composer keeps its input.
TEST_F(ChatVoiceInputControllerTest, APressWhileTheThreadIsBusyDoesNothing)
{
    makeController(MicrophoneAuthorization::Status::authorized);
    ChatComposerState::Values busy;
    busy.text = QStringLiteral("Cut the intro");
    busy.isBusy = true;
    store->composerState().update(busy);
    controller->toggle();
    EXPECT_FALSE(controller->isActive());
    EXPECT_EQ(chatInput(), QStringLiteral("Cut the intro"));
    EXPECT_FALSE(composer->isVoiceLocked());
    EXPECT_FALSE(recorder->recorder()) << "no recording was started";
}

// The transcript joins the parked text with one space, trimmed, and a blank one gives the parked
// text back unchanged.
TEST(ChatVoiceTranscriptJoin, ParkedTextAndTranscriptTable)
{
    struct Case {
        std::optional<QString> parked;
        QString transcript, composer;
    };
    const Case cases[] = {
        {QStringLiteral("Cut the intro"), QStringLiteral("  and the ending \n"), QStringLiteral("Cut the intro and the ending")},
        {QStringLiteral("Cut the intro "), QStringLiteral("and the ending"), QStringLiteral("Cut the intro and the ending")},
        {QStringLiteral("Cut the intro"), QStringLiteral(" \n "), QStringLiteral("Cut the intro")},
        {std::nullopt, QStringLiteral(" and the ending "), QStringLiteral("and the ending")},
        {std::nullopt, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transcript.toStdString());
        EXPECT_EQ(joinedVoiceTranscription(c.parked, c.transcript), c.composer);
    }
}

TEST_F(ChatVoiceInputControllerTest, TheTranscriptJoinsTheTextTypedBeforeRecording)
{
    makeController(MicrophoneAuthorization::Status::authorized);
    controller->toggle();
    ASSERT_TRUE(controller->isActive());
    EXPECT_EQ(chatInput(), QString()) << "the composer is empty while recording";
    EXPECT_TRUE(composer->isVoiceLocked());
    // Some of the note is recorded before the second press stops it.
    ASSERT_TRUE(processEventsUntil([&] { return recorder->recorder() && recorder->recorder()->currentTime() >= 0.3; }, startupWait()));
    controller->toggle();
    ASSERT_TRUE(processEventsUntil([&] { return !controller->isActive(); }, startupWait()));
    EXPECT_EQ(chatInput(), QStringLiteral("Cut the intro and the ending"));
    EXPECT_FALSE(composer->isVoiceLocked());
    EXPECT_FALSE(controller->errorMessage());
}

// The input area as the user sees it through a voice note: the red status fades in over the
// text input when recording starts, eases to grey when processing starts, and the text input with
// the joined transcript fades back in when the note is done, each over 0.15 s.
TEST_F(ChatVoiceInputControllerTest, ANoteCrossFadesTheInputAreaOverPointFifteenSeconds)
{
    using namespace std::chrono_literals;
    const ScopedEffects motion(true);
    SteppedClock time;
    makeController(MicrophoneAuthorization::Status::authorized);
    fillWith(screen, QColor(20, 20, 22));
    composer->setGeometry(0, 0, 480, composer->sizeHint().height());
    screen.resize(composer->size());
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Where the status and the typed text are drawn.
    const QRect area = QRect(QPoint(0, 0), composer->size()).adjusted(20, 16, -20, -56);
    struct Ink {
        double red = 0;   // how far the pixels lean to red
        double light = 0; // how far they are lighter than the dock's ground
    };
    const auto ink = [&] {
        const QImage image = screen.grab().toImage();
        const int ground = image.pixelColor(area.bottomRight()).lightness();
        Ink sum;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                sum.red += std::max(0, pixel.red() - (pixel.green() + pixel.blue()) / 2);
                sum.light += std::max(0, pixel.lightness() - ground);
            }
        }
        return sum;
    };
    // The frame drawn once the fade has moved: the ticker asks for it on its own timer. The first
    // frame that changed may show only part of what is due at this time (a loaded machine runs the
    // timers apart), so the frame read is the one that stays the same over a few more ticks.
    const auto nextInk = [&](double Ink::*part, double last) {
        Ink now;
        EXPECT_TRUE(processEventsUntil([&] { return (now = ink()).*part != last; }, startupWait()));
        for (int tick = 0; tick < 20; ++tick) {
            QTest::qWait(50);
            const Ink later = ink();
            if (later.*part == now.*part)
                break;
            now = later;
        }
        return now;
    };
    const Ink typed = ink();
    EXPECT_GT(typed.light, 1000) << "\"Cut the intro\" is drawn";
    EXPECT_LT(typed.red, 50);

    controller->toggle();
    ASSERT_EQ(voice->state().kind, ChatVoiceInputCoordinator::State::Kind::recording);
    const Ink start = ink();
    EXPECT_LT(start.red, 50) << "the status comes from nothing";
    time.advance(75ms);
    const Ink halfway = nextInk(&Ink::red, start.red);
    time.advance(100ms);
    const Ink recording = nextInk(&Ink::red, halfway.red);
    EXPECT_GT(recording.red, 2000) << "\"Recording…\" in red";
    EXPECT_GT(halfway.red, recording.red * 0.2);
    EXPECT_LT(halfway.red, recording.red * 0.8) << "part way through the ease";

    // Processing: the same status view, its red easing to grey.
    controller->toggle();
    ASSERT_EQ(voice->state().kind, ChatVoiceInputCoordinator::State::Kind::processing);
    time.advance(75ms);
    const Ink greying = nextInk(&Ink::red, recording.red);
    EXPECT_LT(greying.red, recording.red * 0.8);
    EXPECT_GT(greying.light, 300) << "the status stays drawn";

    // The clock stands still until the note is done, so the way back starts from the status.
    ASSERT_TRUE(processEventsUntil([&] { return !controller->isActive(); }, startupWait()));
    ASSERT_EQ(chatInput(), QStringLiteral("Cut the intro and the ending"));
    const Ink done = ink();
    time.advance(75ms);
    const Ink back = nextInk(&Ink::light, done.light);
    time.advance(100ms);
    const Ink joined = nextInk(&Ink::light, back.light);
    EXPECT_GT(joined.light, typed.light) << "the longer joined text is drawn whole";
    EXPECT_LT(joined.red, 50);
    EXPECT_FALSE(composer->findChild<QWidget *>(QStringLiteral("composerVoiceStatus"))->isVisible());
}

TEST(ChatVoiceInputControllerWithoutVoice, EveryCallDoesNothing)
{
    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> chat = storeOverProject(host, scratch.path());
    ChatStore &store = *chat;
    store.threads().setActiveThreadChatInput(QStringLiteral("typed"));
    QWidget screen;
    bool shown = false;
    ChatVoiceInputController::Options options;
    options.activeComposer = [] { return nullptr; };
    options.onStateShown = [&] { shown = true; };
    ChatVoiceInputController controller(store, nullptr, nullptr, screen, std::move(options));
    controller.toggle();
    controller.showState();
    controller.configureUser();
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_FALSE(shown);
    EXPECT_EQ(store.composerState().inputState().text(), QStringLiteral("typed"));
}

} // namespace
} // namespace quorvel::testing
