#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

// How the settings page checks the providers on this machine; the defaults are the real checks.
struct SettingsChecks {
    std::function<ChatGPTAuthStatus(const QDateTime &)> chatGPTStatus;
    // The wait ends with CancelledError once `token` is cancelled (the page goes).
    std::function<QCoro::Task<std::optional<QString>>(CancellationToken token)> locateClaude;

    static SettingsChecks standard();
};

// The "Settings" page: the shared sign-in, this machine's own subscriptions (a ChatGPT sign-in
// of OpenCode, the Claude Code tool) and the switches of the providers the panel offers.
class SettingsView : public PageScaffold {
    Q_OBJECT
public:
    SettingsView(QuorvelWorkflowAuthModel &auth, std::function<void(NavItem)> selectPage,
                 SettingsChecks checks = SettingsChecks::standard(), QWidget *parent = nullptr);

    // Each time the page is shown: the switches from the shared defaults, then one check, which
    // ends with the page.
    void appear();
    void loadProviderVisibility();
    void setProviderVisible(bool visible, const QString &key);
    QCoro::Task<void> refreshProviderState();

    bool isRefreshingProviderState() const { return m_refreshing; }
    bool isClaudeCodeProviderVisible() const { return m_claudeVisible; }
    bool isChatGPTProviderVisible() const { return m_chatGPTVisible; }

signals:
    void providerStateChanged();

private:
    void rebuild();

    QuorvelWorkflowAuthModel &m_auth;
    std::function<void(NavItem)> m_selectPage;
    SettingsChecks m_checks;
    ChatGPTAuthStatus m_chatGPTStatus;
    std::optional<QString> m_claudeCodePath;
    bool m_refreshing = false;
    bool m_claudeVisible = true;
    bool m_chatGPTVisible = true;
    // Last: the provider check ends here before the members it reads go.
    TaskScope m_tasks{QStringLiteral("SettingsView")};
};

} // namespace quorvel
