#pragma once

#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/TaskScope.h"
#include "shared/protocol/FCPClientEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quorvel {

class FCPClientBrokerClient;
class QuorvelWorkflowAuthModel;

// The outcome of one provider check; the detail shown is `error` when present, else `detail`.
struct AvailabilityResult {
    bool isAvailable = false;
    QString detail;
    std::optional<QString> error;
    bool operator==(const AvailabilityResult &) const = default;

    QString shownDetail() const { return error.value_or(detail); }
};

// One event of a ChatGPT sign-in run, tagged with the run it belongs to.
struct ChatGPTAuthEvent {
    FCPClientEvent event;
    QUuid runID;
};

// Which coding agents the Final Cut assistant can use right now: the hosted agent (from the
// workflow sign-in), Claude Code and ChatGPT through OpenCode (both asked of the background agent,
// without an access token). Also runs the ChatGPT sign-in that the background agent performs.
// Lives on the main thread. Three counters make late results harmless: a newer refresh retires
// an older one, a sign-out or failed sign-in wins over a pending session check, and every start,
// end or cancel of a sign-in retires pending ChatGPT status results.
class AgentConfigurationState : public QObject {
    Q_OBJECT
public:
    using Client = std::shared_ptr<const FCPClientBrokerClient>;
    // Gives the workflow session's access token, or nothing when there is no usable session.
    using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct RefreshResult {
        struct Quorvel {
            bool hasSession = false;
        };
        struct ClaudeCode {
            AvailabilityResult result;
        };
        struct ChatGPT {
            AvailabilityResult result;
        };
        std::variant<Quorvel, ClaudeCode, ChatGPT> value;
    };

    static constexpr const char *checkingSessionText = "Checking your Quorvel sign-in…";
    static constexpr const char *signedInText = "Signed in; the hosted agent is ready";
    static constexpr const char *noSessionText = "Sign in to use the hosted agent";
    static constexpr const char *signedOutText = "Signed out of Quorvel";

    // The client reaches the background agent's service (the standard one by default).
    explicit AgentConfigurationState(QObject *parent = nullptr);
    AgentConfigurationState(Client client, QObject *parent = nullptr);
    ~AgentConfigurationState() override;

    CheckState quorvel = CheckState::unknown;
    CheckState claudeCode = CheckState::unknown;
    CheckState chatGPTCodex = CheckState::unknown;
    QString quorvelDetail = QStringLiteral("Not checked yet");
    QString claudeCodeDetail = QStringLiteral("Not checked yet");
    QString chatGPTCodexDetail = QStringLiteral("Not checked yet");
    bool isRefreshing = false;
    bool isAuthenticatingChatGPT = false;
    std::optional<QString> actionMessage;
    std::optional<QString> actionError;

    bool hasReadyProvider() const;

    void refresh(QuorvelWorkflowAuthModel &auth);
    void refresh(AccessTokenSource accessToken);
    void markHostedAgentSignedOut();
    void markHostedAgentSignInFailed(const QString &message);
    void applyChatGPTAvailability(const AvailabilityResult &result);
    // Replaces both notices (the agents page clears them when it opens an installation page).
    void setActionNotices(std::optional<QString> message, std::optional<QString> error);

    void startChatGPTSignIn();
    void cancelChatGPTSignIn();
    // Opens the user's own Claude Code sign-in in a terminal window; the notices say what to do
    // next, or why it could not open.
    void startClaudeCodeSignIn();

    // The provider checks: they touch no member.
    static QCoro::Task<RefreshResult> checkQuorvelSession(AccessTokenSource accessToken);
    static QCoro::Task<RefreshResult> checkClaudeCodeAvailability(Client client);
    static QCoro::Task<AvailabilityResult> checkChatGPTAvailability(Client client);
    static AvailabilityResult chatGPTAvailability(bool isSignedIn, const std::optional<QString> &accountLabel);

    quint64 refreshGeneration() const { return m_refreshGeneration; }
    quint64 quorvelGeneration() const { return m_quorvelGeneration; }
    quint64 chatGPTGeneration() const { return m_chatGPTGeneration; }
    const std::optional<QUuid> &activeChatGPTAuthJobID() const { return m_activeChatGPTAuthJobID; }
    const std::optional<QUuid> &activeChatGPTAuthRunID() const { return m_activeChatGPTAuthRunID; }

signals:
    // Any shown member changed.
    void changed();

private:
    struct RefreshRun;

    // Runs one check of a refresh in the state's scope: its wait ends with the state.
    void startChild(std::shared_ptr<RefreshRun> run, QCoro::Task<RefreshResult> check);
    QCoro::Task<void> runChild(std::shared_ptr<RefreshRun> run, QCoro::Task<RefreshResult> check);
    void apply(const RefreshRun &run, const RefreshResult &result);
    void childFinished(RefreshRun &run);
    bool isCurrent(const RefreshRun &run) const;

    void handleChatGPTAuthEvent(const ChatGPTAuthEvent &event);
    void applyChatGPTAuthReply(bool isSignedIn, const std::optional<QString> &accountLabel);
    void failChatGPTSignIn(const QString &error);
    QCoro::Task<void> pumpEvents();
    // The sign-in's answer and the cancel's outcome are awaited in the state's scope.
    QCoro::Task<void> runSignIn(QUuid jobID, QUuid runID);
    QCoro::Task<void> runCancel(QUuid jobID, quint64 generation);
    struct CancelOutcome {
        std::optional<QString> error;
        AvailabilityResult status;
    };
    static QCoro::Task<CancelOutcome> cancelThenCheck(Client client, QUuid jobID);

    Client m_client;
    std::shared_ptr<RefreshRun> m_refreshRun;
    quint64 m_refreshGeneration = 0;
    quint64 m_quorvelGeneration = 0;
    quint64 m_chatGPTGeneration = 0;
    std::optional<QUuid> m_activeChatGPTAuthJobID;
    std::optional<QUuid> m_activeChatGPTAuthRunID;
    std::shared_ptr<AsyncChannel<ChatGPTAuthEvent>> m_chatGPTAuthEvents;
    AsyncChannel<ChatGPTAuthEvent>::Sender m_chatGPTAuthEventContinuation;
    // Last: the state's coroutines end before the members they read go.
    TaskScope m_tasks{QStringLiteral("AgentConfigurationState")};
};

} // namespace quorvel
