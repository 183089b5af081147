#pragma once

// The standalone editor's settings sheet: the signed-in account with "Sign Out", the choice of
// the agent that runs the editor chat with the user's own ChatGPT and Claude Code accounts, the
// sections of the settings registry, and the application version with a manual update check.

#include "platform/foundation/TaskScope.h"
#include "shared/config/UserSettings.h"
#include "shared/opencode/OpenCodeAuthService.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QVBoxLayout;

namespace quorvel {

class AuthManager;
class ChatBackendSwapState;
class ClaudeCodeAuthCoordinator;
class OpenCodeAuthCoordinator;
class UpdaterService;

class SettingsModalView : public QWidget {
    Q_OBJECT
public:
    // Which agent runs the editor's chat.
    enum class RunWithMode { quorvel, claude, chatgpt };
    static QString toRaw(RunWithMode mode);
    static std::optional<RunWithMode> runWithModeFromRaw(const QString &raw);
    static QString displayText(RunWithMode mode);

    // What the run-with choice is derived from.
    struct RunWithInputs {
        QString chatAgentBackendRaw; // "dev.chatAgentBackend", "opencode" when absent
        bool claudeCodeInstalled = false;
        bool chatGPTSignedIn = false;
        bool reuseGlobalOpenCodeOpenAIAuth = false;
    };
    static RunWithMode currentRunMode(const RunWithInputs &inputs);
    static QList<RunWithMode> availableRunModes(const RunWithInputs &inputs);

    // The shared objects the sheet shows and drives; the presenter's AuthManager.
    struct Services {
        AuthManager *authManager = nullptr;
        UpdaterService *updaterService = nullptr;
        OpenCodeAuthCoordinator *openCodeAuthCoordinator = nullptr;
        ClaudeCodeAuthCoordinator *claudeCodeAuthCoordinator = nullptr;
        ChatBackendSwapState *chatBackendSwapState = nullptr;

        // The application's shared instances around the editor's AuthManager.
        static Services shared(AuthManager &authManager);
    };

    static constexpr int minimumSheetWidth = 420;
    static constexpr int minimumSheetHeight = 400;
    static QColor backgroundColor();

    explicit SettingsModalView(AuthManager &authManager, QWidget *parent = nullptr);
    SettingsModalView(Services services, QWidget *parent = nullptr);
    ~SettingsModalView() override;

    // The sections in the order drawn, and the titles of one section's rows now shown.
    QStringList sectionTitles() const;
    QStringList shownRowTitles(const QString &sectionTitle) const;
    QGroupBox *section(const QString &title) const;

    // ---- Agent choice ---------------------------------------------------------------------
    RunWithInputs runWithInputs() const;
    RunWithMode currentRunMode() const { return currentRunMode(runWithInputs()); }
    QList<RunWithMode> availableRunModes() const { return availableRunModes(runWithInputs()); }
    // The picker's setter: stores the choice, writes the agent settings snapshot and announces it.
    void setRunMode(RunWithMode mode);
    bool reuseGlobalOpenCodeOpenAIAuth() const { return m_reuseGlobalOpenCodeOpenAIAuth; }
    // Run when the sheet is shown: the providers' states read afresh.
    void refreshAgentProviderStatus();
    void reloadReuseGlobalAuthFlag();

    // ---- Account and updates ---------------------------------------------------------------
    // "Sign Out": the sheet closes once the auth manager's sign-out has ended, whatever its
    // outcome.
    void signOut();
    bool isSigningOut() const { return m_signOutsRunning > 0; }
    static QString versionText();

    // The sheet's widgets, for its presenter and for tests.
    QAbstractButton *doneButton() const { return m_doneButton; }
    QAbstractButton *signOutButton() const { return m_signOutButton; }
    QAbstractButton *chatGPTAuthenticateButton() const { return m_authenticateButton; }
    QAbstractButton *chatGPTCancelButton() const { return m_cancelSignInButton; }
    QAbstractButton *installClaudeCodeButton() const { return m_installButton; }
    QComboBox *runWithPicker() const { return m_runWithPicker; }
    QAbstractButton *checkForUpdatesButton() const { return m_checkForUpdatesButton; }
    // The message lines now shown under the subscriptions, in order.
    QStringList providerMessages() const;

    // Closes the sheet: dismissed() is sent, then the window closes.
    void dismiss();

signals:
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct RegistryRow;

    QWidget *makeHeader();
    QGroupBox *makeAccountSection();
    void makeOwnSubscriptionsSection(QVBoxLayout *form);
    void makeRegistrySections(QVBoxLayout *form);
    QGroupBox *makeUpdatesSection();
    void rebuildAccount();
    void scheduleRefresh();
    void refresh();
    void refreshRegistryRows();
    void startChatGPTSignIn();
    static bool isValid(const ChatGPTAuthStatus &status);

    Services m_services;
    quint64 m_storedSettingsObserver = 0;
    bool m_reuseGlobalOpenCodeOpenAIAuth = false;
    bool m_didAppear = false;
    bool m_refreshPending = false;
    int m_signOutsRunning = 0;
    std::optional<ChatGPTAuthStatus> m_lastChatGPTStatus;
    std::optional<QString> m_openCodeRawError;
    std::optional<QString> m_openCodeShownError;

    QList<QGroupBox *> m_sections;
    std::vector<std::unique_ptr<RegistryRow>> m_registryRows;
    QPointer<QAbstractButton> m_doneButton;
    QGroupBox *m_accountSection = nullptr;
    QPointer<QAbstractButton> m_signOutButton;
    QAbstractButton *m_authenticateButton = nullptr;
    QWidget *m_signInProgress = nullptr;
    QAbstractButton *m_cancelSignInButton = nullptr;
    QLabel *m_chatGPTStatusIcon = nullptr;
    QLabel *m_claudeInstalledText = nullptr;
    QAbstractButton *m_installButton = nullptr;
    QWidget *m_installProgress = nullptr;
    QLabel *m_claudeStatusIcon = nullptr;
    QLabel *m_runWithLabel = nullptr;
    QComboBox *m_runWithPicker = nullptr;
    QWidget *m_swapProgress = nullptr;
    QList<QLabel *> m_messageLines;
    QAbstractButton *m_checkForUpdatesButton = nullptr;
    TaskScope m_tasks{QStringLiteral("SettingsModalView")}; // last: its children read the members above
};

} // namespace quorvel
