#pragma once

// The voice input of a chat screen over its coordinator: the microphone button's toggle (the
// composer's text is kept while recording and the transcript joins it after), the composer's lock
// and overlay text while voice input is busy, the signed-in user's id for the coordinator, and the
// "Voice Input Error" alert, one at a time. Without a coordinator there is no voice input and
// every call does nothing.

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quorvel {

class AuthManager;
class ChatComposerInput;
class ChatStore;

class ChatVoiceInputController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The overlay while the microphone is being asked for, unless the coordinator says more.
        QString requestingPermissionText;
        // The composer being typed in, which loses its focus once voice input starts.
        std::function<ChatComposerInput *()> activeComposer;
        // Voice input left idle: the screen closes what typing opened.
        std::function<void()> onLeftIdle;
        // The lock or the overlay text changed: the screen shows them (applyTo() its composers).
        std::function<void()> onStateShown;
    };

    // `voice` (may be null) and `authManager` (may be null) outlive the controller; the alert is a
    // child of `screen`, which owns the controller and ends it before its children.
    ChatVoiceInputController(ChatStore &store, ChatVoiceInputCoordinator *voice, AuthManager *authManager, QWidget &screen,
                             Options options);
    ~ChatVoiceInputController() override;

    void toggle();
    void applyTranscription(const QString &transcription);
    // Hands the signed-in user's id (none when signed out) to the coordinator.
    void configureUser();
    // Follows the coordinator's state: the overlay text, the composer's focus, then onStateShown.
    void showState();
    // Locks `composer` while voice input is busy and shows the overlay text on it.
    void applyTo(ChatComposerInput *composer) const;

    bool isActive() const { return m_voice && m_voice->isActive(); }
    const std::optional<QString> &overlayText() const { return m_overlayText; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

private:
    void presentError();

    ChatStore &m_store;
    QPointer<ChatVoiceInputCoordinator> m_voice;
    AuthManager *m_authManager;
    QWidget &m_screen;
    Options m_options;
    std::optional<QString> m_overlayText;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_savedChatInput;
    // The thread whose composer text is parked, so that only its own composer gets it back.
    std::optional<QUuid> m_savedChatInputThread;
    QPointer<QMessageBox> m_alert;
};

} // namespace quorvel
