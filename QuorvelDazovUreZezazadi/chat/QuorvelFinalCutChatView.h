#pragma once

// The root of the panel: the workflow sign-in screen, or (signed in, or while a turn still
// sends) the width-adaptive layout filled through the chrome bridge; the hover tooltips and
// the mention suggestions over everything; the skills and settings sheets. It keeps the empty
// transcript's hint rotating while the hint shows, looks for open libraries while the library
// empty state shows, and re-reads the providers' status when it appears and when the active
// chat changes agent.

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPProviderSetupCards.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "platform/foundation/TimerHandle.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class QDialog;

namespace quorvel {

class FCPAdaptiveRoot;
class QuorvelDazovUreZezazadiModel;
class QuorvelWorkflowAuthView;

// The decisions of the root, as plain functions of what they read.
namespace chatroot {
// A running turn keeps the chat on screen even when the sign-in lapses meanwhile.
bool showsAdaptiveLayout(const QuorvelWorkflowAuthModel::State &state, bool isSending);
bool showsEmptyStateHints(bool isSignedIn, bool hasMessages, bool isLibraryWorkspaceReady);
bool isLibraryEmptyStateShown(bool isSignedIn, bool hasMessages, bool isLibraryWorkspaceReady);
// Whose status an agent change re-reads.
enum class ProviderRefresh { none, claudeCode, chatGPT };
ProviderRefresh providerRefresh(const std::optional<QString> &backendIdentifier);
inline constexpr std::chrono::seconds hintRotationPeriod{4};
} // namespace chatroot

class QuorvelFinalCutChatView : public QWidget {
    Q_OBJECT
public:
    // Made from the model alone; the coordinators are the process's shared ones, pointed at
    // the model's agent. Nothing is sent and no timer runs until the view appears.
    explicit QuorvelFinalCutChatView(QuorvelDazovUreZezazadiModel &model, QWidget *parent = nullptr);
    ~QuorvelFinalCutChatView() override;

    QuorvelDazovUreZezazadiModel &model() const { return m_state.model(); }
    QuorvelFinalCutChatViewState &state() { return m_state; }
    FCPChatGPTAuthCoordinator &chatGPTAuthCoordinator() const { return *m_chatGPT; }
    FCPClaudeCodeAvailabilityCoordinator &claudeCodeAvailabilityCoordinator() const { return *m_claudeCode; }
    // Where "Get Claude Code" opens its page (the default browser unless replaced).
    void setWebPageOpener(FCPWebPageOpener opener) { m_openWebPage = std::move(opener); }

    bool isSignedIn() const;
    bool showsEmptyStateHints() const;
    bool isLibraryEmptyStateShown() const;

    // What the layout places: sheet flags, the library picker, transcript, composer, files.
    FCPChromeBridge chromeBridge();
    void pickLibrary();

    // The shown root: the layout or the sign-in screen (the other is null).
    FCPAdaptiveRoot *adaptiveRoot() const;
    QuorvelWorkflowAuthView *signInView() const;
    QDialog *skillsSheet() const;
    QDialog *settingsSheet() const;
    bool isHintRotationRunning() const { return m_hintTimer.isPending(); }

    void handleAppear();
    void handleDisappear();
    void handleSignInStateChange();
    void handleTranscriptReadinessChange();
    void updateEmptyStateHintRotation(bool running);
    void refreshProviderStatus(const std::optional<QString> &backendIdentifier);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void observeModel();
    void discoverLibrariesIfNeeded();
    void scheduleHintAdvance(quint64 generation);
    void showRootContent();
    void presentSkillsSheet(bool presented);
    void presentSettingsSheet(bool presented);
    QDialog *makeSheet(QWidget *content, std::function<void()> onClose);
    std::optional<QString> activeBackend() const;

    QuorvelFinalCutChatViewState m_state;
    QPointer<FCPChatGPTAuthCoordinator> m_chatGPT;
    QPointer<FCPClaudeCodeAvailabilityCoordinator> m_claudeCode;
    FCPWebPageOpener m_openWebPage = defaultWebPageOpener();
    QPointer<FCPAdaptiveRoot> m_adaptiveRoot;
    QPointer<QuorvelWorkflowAuthView> m_signInView;
    QPointer<QWidget> m_tooltipLayer;
    QPointer<QWidget> m_mentionLayer;
    QPointer<QDialog> m_skillsSheet;
    QPointer<QDialog> m_settingsSheet;
    TimerHandle m_hintTimer;
    quint64 m_hintGeneration = 0;
    // The last seen values of what the change observers follow.
    bool m_seenHasMessages = false;
    bool m_seenReady = false;
    QuorvelWorkflowAuthModel::State m_seenAuthState;
    bool m_seenIsSending = false;
    std::optional<QString> m_seenBackend;
};

} // namespace quorvel
