/*
 * Connects a chat screen to its voice coordinator and keeps the typed text from being lost during
 * a note. toggle() parks the composer's text and starts recording; the result comes back through
 * onTranscription, or as a return to idle without one. applyTranscription() joins the parked text
 * with the transcript and clears it, while showState() puts it back if it is still parked at idle,
 * so a transcription has to arrive before the idle state. Each state shown ends in onStateShown,
 * where the screen calls applyTo() on its composers.
 */
#include "Quorvel/editor/ui/chat-view/ChatVoiceInputController.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "shared/config/AuthManager.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QMessageBox>

namespace quorvel {

using VoiceKind = ChatVoiceInputCoordinator::State::Kind;

ChatVoiceInputController::ChatVoiceInputController(ChatStore &store, ChatVoiceInputCoordinator *voice, AuthManager *authManager,
                                                   QWidget &screen, Options options)
    : m_store(store), m_voice(voice), m_authManager(authManager), m_screen(screen),
      m_options(std::move(options))
{
    // With no coordinator nothing is connected, and the null checks on m_voice in the other
    // methods make them return early.
    if (!voice)
        return;
    voice->onTranscription = [this](const QString &text) { applyTranscription(text); };
    connect(voice, &ChatVoiceInputCoordinator::stateChanged, this, &ChatVoiceInputController::showState);
    connect(voice, &ChatVoiceInputCoordinator::statusTextChanged, this, [this] {
        // Status text is taken over only while permission is being asked for. showState() clears
        // the overlay for recording and processing, and a late status text would otherwise bring
        // it back.
        if (m_voice->state().kind == VoiceKind::requestingPermission) {
            m_overlayText = m_voice->statusText();
            if (m_options.onStateShown)
                m_options.onStateShown();
        }
    });
    connect(voice, &ChatVoiceInputCoordinator::lastErrorMessageChanged, this, [this] {
        // An empty optional means the message was cleared, so clearing it does not open another
        // alert.
        if (const auto &message = m_voice->lastErrorMessage()) {
            m_errorMessage = *message;
            presentError();
        }
    });
    if (m_authManager)
        connect(m_authManager, &AuthManager::changed, this, &ChatVoiceInputController::configureUser);
    // Whoever is signed in already: without an id every transcription request fails.
    configureUser();
}

ChatVoiceInputController::~ChatVoiceInputController()
{
    // The alert is a child of the screen and would outlive this object. If it has already closed
    // and deleted itself, the pointer is null and the delete does nothing.
    delete m_alert;
}

void ChatVoiceInputController::toggle()
{
    if (!m_voice)
        return;
    // Checked before the busy test, so a running recording can be stopped whatever the composer is
    // doing.
    if (m_voice->state().kind == VoiceKind::recording) {
        m_voice->stopRecording();
        return;
    }
    // A press while permission is being asked for or a note is processed is ignored.
    if (m_store.composerState().isBusy() || m_voice->state().kind != VoiceKind::idle)
        return;
    const QString text = m_store.composerState().inputState().text();
    // An empty composer parks nothing, so there is nothing to restore later.
    m_savedChatInput = text.isEmpty() ? std::nullopt : std::optional(text);
    m_savedChatInputThread = m_store.threads().activeThreadId();
    if (ChatComposerInput *composer = m_options.activeComposer())
        composer->setTextInputFocused(false);
    m_errorMessage.reset();
    if (const auto failure = m_voice->startRecording()) {
        // The parked text is dropped as well as written back, so a later idle state does not
        // restore it a second time.
        if (m_savedChatInput) {
            m_store.threads().setActiveThreadChatInput(*m_savedChatInput);
            m_savedChatInput.reset();
        }
        const QString description = failure->description();
        m_errorMessage = description.isEmpty() ? QStringLiteral("Voice input failed") : description;
        presentError();
        return;
    }
    // Emptied only once recording has started. showState() relies on this: it gives the parked
    // text back only to a composer that is still empty.
    m_store.threads().setActiveThreadChatInput(QString());
}

void ChatVoiceInputController::applyTranscription(const QString &transcription)
{
    m_store.threads().setActiveThreadChatInput(joinedVoiceTranscription(m_savedChatInput, transcription));
    // With nothing parked, the idle state that follows does not take this note for one that
    // failed.
    m_savedChatInput.reset();
}

void ChatVoiceInputController::configureUser()
{
    if (!m_voice || !m_authManager)
        return;
    const auto &user = m_authManager->user();
    m_voice->configureUserId(user ? std::optional(user->id) : std::nullopt);
}

void ChatVoiceInputController::showState()
{
    if (!m_voice)
        return;
    const VoiceKind kind = m_voice->state().kind;
    // Runs for each state other than idle, so onLeftIdle can be called several times during one
    // note.
    if (kind != VoiceKind::idle) {
        if (m_options.onLeftIdle)
            m_options.onLeftIdle();
        if (ChatComposerInput *composer = m_options.activeComposer())
            composer->setTextInputFocused(false);
    }
    switch (kind) {
    case VoiceKind::idle:
        m_overlayText.reset();
        // A note that ended without a transcription (it failed, or nothing was heard) gives the
        // text typed before it back to its thread's composer, which stayed empty meanwhile, even
        // when another thread is shown now: the text was taken out of that composer alone.
        if (m_savedChatInput && m_savedChatInputThread) {
            const QString saved = *m_savedChatInput;
            const std::optional<ThreadEphemeralState> parked = m_store.threads().ephemeralState(*m_savedChatInputThread);
            // Text that has appeared in that composer meanwhile wins, and the parked text is then
            // discarded below.
            if (parked && parked->chatInput.isEmpty())
                m_store.threads().mutateThreadState(*m_savedChatInputThread,
                                                    [&saved](ThreadEphemeralState &state) { state.chatInput = saved; });
        }
        m_savedChatInput.reset();
        break;
    case VoiceKind::requestingPermission:
        m_overlayText = m_voice->statusText().value_or(m_options.requestingPermissionText);
        break;
    case VoiceKind::recording:
    case VoiceKind::processing:
        m_overlayText.reset();
        break;
    }
    if (m_options.onStateShown)
        m_options.onStateShown();
}

void ChatVoiceInputController::applyTo(ChatComposerInput *composer) const
{
    // The composer must not be null here; callers check it first.
    composer->setVoiceLocked(isActive());
    composer->setChatInputOverlayText(m_overlayText);
}

void ChatVoiceInputController::presentError()
{
    if (!m_errorMessage)
        return;
    // Deleting an open dialog does not emit finished, so the handler below does not run for the
    // old alert and the new message stays set.
    delete m_alert;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Voice Input Error"),
                                  userFacingMessage(*m_errorMessage, UserFacingErrorCategory::voice), QMessageBox::Ok, &m_screen);
    alert->setObjectName(QStringLiteral("voiceInputErrorAlert"));
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        m_errorMessage.reset();
        if (m_voice)
            m_voice->clearLastErrorMessage();
    });
    m_alert = alert;
    // open() returns at once, which is why the messages are cleared in the finished handler and
    // not after this call.
    alert->open();
}

} // namespace quorvel
