#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/services/audio/ElevenLabsAudioIsolationService.h"
#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatVoiceInputController.h"
#include "tests/Quorvel/editor/services/audio/AudioTestKit.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QMessageBox>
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

// The voice input on a plain screen over a real chat store whose composer holds "Cut the intro";
// the microphone is a sound file, the clean-up service a port nobody listens on.
class ChatVoiceInputControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeWav(speech, sine(300, 0.5), 1));
        store = storeOverProject(host, scratch.path());
        store->setActiveThreadChatInput(QStringLiteral("Cut the intro"));
    }

    void makeController(MicrophoneAuthorization::Status microphoneAnswer)
    {
        auto microphone = std::make_shared<FixedMicrophonePermission>();
        microphone->answer = microphoneAnswer;
        recorder = std::make_shared<MicrophoneRecorderService>(
            MicrophoneRecorderService::Devices{microphone, MicrophoneSource::file(speech), ffmpegProgram()});
        auto isolation = std::make_shared<ElevenLabsAudioIsolationService>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        voice = std::make_unique<ChatVoiceInputCoordinator>(recorder, isolation, std::make_shared<FixedTranscriber>());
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

TEST(ChatVoiceInputControllerWithoutVoice, EveryCallDoesNothing)
{
    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> chat = storeOverProject(host, scratch.path());
    ChatStore &store = *chat;
    store.setActiveThreadChatInput(QStringLiteral("typed"));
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
