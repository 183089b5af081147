#pragma once

#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/NavItem.h"
#include "Quorvel/companion/screens/PageScaffold.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace quorvel {

// What the agents page reads of the application's agent checks.
struct AgentsSnapshot {
    CheckState quorvel = CheckState::unknown;
    CheckState claudeCode = CheckState::unknown;
    CheckState chatGPTCodex = CheckState::unknown;
    QString quorvelDetail;
    QString claudeCodeDetail;
    QString chatGPTCodexDetail;
    bool isRefreshing = false;
    bool isAuthenticatingChatGPT = false;
    std::optional<QString> actionMessage;
    std::optional<QString> actionError;
    QuorvelWorkflowAuthModel::State::Case signIn = QuorvelWorkflowAuthModel::State::Case::checking;
};

// The operations the page's buttons call; they return at once.
struct AgentsActions {
    std::function<void()> refresh;
    std::function<void()> authenticateChatGPT;
    std::function<void()> cancelChatGPTAuthentication;
    std::function<void(NavItem)> selectPage;
    std::function<bool(const QUrl &)> openURL;
    // Replaces the notices (the installation page clears both and may report an error).
    std::function<void(std::optional<QString> message, std::optional<QString> error)> setNotices;
};

namespace AgentsScreen {

inline constexpr auto claudeCodeInstallURL = "https://docs.anthropic.com/en/docs/claude-code/setup";

enum class Provider { quorvel, claudeCode, chatGPTCodex };
enum class FirstAction { none, signIn, getClaudeCode, authenticateChatGPT, cancelChatGPT };

struct CardLook {
    QString symbol;
    QString badge;
    QRgb colour;
};
CardLook look(CheckState state);
FirstAction firstAction(Provider card, const AgentsSnapshot &snapshot);
bool checkAgainEnabled(Provider card, const AgentsSnapshot &snapshot);
// Whether showing the page starts a check: some provider was never checked, outside tests
// and snapshots.
bool checksOnAppearance(const AgentsSnapshot &snapshot, bool runningTests, const QStringList &arguments);

// A card's buttons sit in a row when they fit the card's width side by side, else in a column.
inline constexpr int buttonSpacing = 8;
enum class ButtonArrangement { row, column };
ButtonArrangement buttonArrangement(const QList<int> &buttonWidths, int availableWidth);

} // namespace AgentsScreen

// The "Agents" page: the hosted agent, Claude Code and ChatGPT Codex, each with its readiness
// and the actions that make it ready.
class AgentsView : public PageScaffold {
    Q_OBJECT
public:
    AgentsView(AgentsActions actions, QWidget *parent = nullptr);

    void setSnapshot(const AgentsSnapshot &snapshot);
    void openClaudeCodeInstallPage();

private:
    void rebuild();

    AgentsActions m_actions;
    AgentsSnapshot m_snapshot;
};

} // namespace quorvel
