// The companion's ChatGPT sign-in against the real background agent, served in this process on a
// private name, which runs the fake `opencode` (tests/fakes/bin) as a real child process.

#include "Quorvel/companion/state/AgentConfigurationState.h"
#include "final-cut-agent/broker/BrokerStartup.h"
#include "final-cut-agent/broker/FinalCutChatGPTSignIn.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "tests/shared/broker-client/RealPanelAgent.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QCoro::Task<std::optional<QString>> noSession()
{
    co_return std::nullopt;
}

// The members are built before SetUp runs, in declaration order: the address list before the agent
// whose services append to it, and the agent before the state that uses its client. Destruction
// goes the other way, so the state ends while its agent still exists.
class ChatGPTSignInThroughAgentTest : public ::testing::Test {
protected:
    // The agent's own sign-in services, but for the browser, which cannot open here.
    static FCPIntentServices agentServices(std::shared_ptr<std::pair<std::mutex, QStringList>> opened)
    {
        FCPIntentServices services;
        // Records the address instead of opening it. The list is shared and locked because the
        // agent may call this on another thread than the one that reads it.
        services.providers.signIn.openURL = [opened](const QUrl &url) {
            std::lock_guard guard(opened->first);
            opened->second.append(url.toString());
        };
        services.providers.locateClaudeBinary = [] { return std::optional<QString>(); };
        return services;
    }

    void SetUp() override
    {
        // As the agent's start-up does, from a bundle without a packaged OpenCode.
        configureBrokerEnvironment(scratch.filePath(QStringLiteral("Quorvel.app/Contents")));
        // Where the agent finds a managed OpenCode install: the fake stands in for it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(managedTool).absolutePath()));
        // QFile::link does not replace an existing file, so a link left by an earlier run must go
        // first.
        QFile::remove(managedTool);
        ASSERT_TRUE(QFile::link(fakePath(QStringLiteral("opencode")), managedTool));
        // A leftover credential would make the status check report a connected subscription.
        QFile::remove(credentialFile);
        qputenv("FAKE_OPENCODE_ARGV", QFile::encodeName(scratch.filePath(QStringLiteral("argv"))));
        // Keeps the messages as they appear, since a later one replaces them: when a sign-in ends,
        // the state no longer holds the browser message. The signal may fire again with the same
        // text, so a repeat of the last entry is dropped.
        QObject::connect(&state, &AgentConfigurationState::changed, [this] {
            if (state.actionMessage && (messages.isEmpty() || messages.last() != *state.actionMessage))
                messages.append(*state.actionMessage);
        });
    }
    void TearDown() override
    {
        // Environment variables belong to the process, so without this they would reach the tests
        // that run next.
        for (const char *name : {"FAKE_OPENCODE_AUTH", "FAKE_OPENCODE_ARGV", "QUORVEL_FINAL_CUT_AGENT_BROKER",
                                 "QUORVEL_APP_RESOURCES_DIR"})
            qunsetenv(name);
        QFile::remove(managedTool);
        QFile::remove(credentialFile);
    }

    void signInWith(const char *flow)
    {
        // Set before the start, because the tool is a child process and gets its environment when
        // it is launched.
        qputenv("FAKE_OPENCODE_AUTH", flow);
        state.startChatGPTSignIn();
    }
    QStringList openedAddresses() const
    {
        std::lock_guard guard(opened->first);
        return opened->second;
    }
    QStringList toolArguments() const
    {
        QFile file(scratch.filePath(QStringLiteral("argv")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A refresh asks the agent for the stored credential's status.
    void refreshStatus()
    {
        state.refresh([] { return noSession(); });
        // A failed ASSERT leaves this helper alone, not the test that called it, which goes on to
        // its next check.
        ASSERT_TRUE(processEventsUntil([&] { return !state.isRefreshing; }));
    }

    const QString managedTool = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli/bin/opencode");
    const QString credentialFile = isolatedHome() + QStringLiteral("/.local/share/opencode/auth.json");
    static constexpr const char *browserOpened = "Browser opened. Finish the OpenAI sign-in to connect OpenCode.";
    ScratchDir scratch;
    std::shared_ptr<std::pair<std::mutex, QStringList>> opened = std::make_shared<std::pair<std::mutex, QStringList>>();
    RealPanelAgent agent{agentServices(opened)};
    AgentConfigurationState state{agent.client};
    QStringList messages;
};

} // namespace

TEST_F(ChatGPTSignInThroughAgentTest, SignInEndsWithWhatTheToolDid)
{
    struct Case {
        const char *flow;
        CheckState check;
        std::optional<QString> message;
        std::optional<QString> error;
        bool credentialWritten;
    } cases[] = {
        {"success", CheckState::pass, QStringLiteral("ChatGPT subscription connected"), std::nullopt, true},
        {"fail", CheckState::fail, std::nullopt, QStringLiteral("Error: token exchange failed with status 400"), false},
        {"no-credential", CheckState::fail, std::nullopt,
         QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flow);
        // The cases share one fixture. Without these two resets, the credential written by the
        // success case would still be there for the fail case, and its browser message would
        // satisfy the check of the later ones.
        QFile::remove(credentialFile);
        messages.clear();
        signInWith(c.flow);
        ASSERT_TRUE(processEventsUntil([&] { return !state.isAuthenticatingChatGPT; }));
        EXPECT_EQ(state.chatGPTCodex, c.check) << state.actionError.value_or(QString()).toStdString();
        EXPECT_EQ(state.actionMessage, c.message);
        EXPECT_EQ(state.actionError, c.error);
        EXPECT_EQ(QFileInfo::exists(credentialFile), c.credentialWritten);
        EXPECT_TRUE(messages.contains(QString::fromLatin1(browserOpened))) << messages.join(" | ").toStdString();
        EXPECT_EQ(toolArguments(),
                  QStringList({"auth", "login", "-p", "openai", "-m", "ChatGPT Pro/Plus (browser)"}));

        // The status check afterwards reads the credential the tool left.
        refreshStatus();
        // The verdict must hold when it is read back from the stored credential: pass after
        // success, and fail after the other two, which left none.
        EXPECT_EQ(state.chatGPTCodex, c.check);
    }
    EXPECT_EQ(openedAddresses(),
              QStringList(3, QStringLiteral("https://auth.openai.example/oauth/authorize?client_id=fake&state=s1")));
}

TEST_F(ChatGPTSignInThroughAgentTest, ACancelEndsTheWaitingToolAndTheStatusCheckDecides)
{
    signInWith("hang");
    // Once this message shows, the sign-in has reached the browser step and the tool hangs there,
    // so the cancel meets a live run.
    ASSERT_TRUE(processEventsUntil([&] { return messages.contains(QString::fromLatin1(browserOpened)); }))
        << messages.join(" | ").toStdString();
    ASSERT_TRUE(state.activeChatGPTAuthJobID().has_value());
    // Read before the cancel, while the job is still active; the agent is asked about this ID
    // further down.
    const QString jobID = uuidText(*state.activeChatGPTAuthJobID());
    state.cancelChatGPTSignIn();
    ASSERT_TRUE(processEventsUntil([&] { return !state.isAuthenticatingChatGPT; }));
    EXPECT_EQ(state.chatGPTCodex, CheckState::fail);
    EXPECT_EQ(state.chatGPTCodexDetail, "ChatGPT subscription not connected");
    EXPECT_EQ(state.actionMessage, "ChatGPT sign-in canceled.");
    EXPECT_FALSE(state.actionError);

    // The cancel is answered at once; the agent lets go of the run once the signalled tool has
    // ended (until then a new sign-in is refused as already running). It must let go.
    ASSERT_TRUE(processEventsUntil([&] {
        // Cancelling the same job again serves as the probe: the answer changes to this text once
        // the run is gone. The direct call reaches that run because the agent lives in this
        // process.
        return FinalCutChatGPTSignIn::cancel(jobID).message.startsWith(QStringLiteral("No active ChatGPT authentication flow"));
    }));
    // A new sign-in then starts and completes.
    signInWith("success");
    ASSERT_TRUE(processEventsUntil([&] { return !state.isAuthenticatingChatGPT; }));
    EXPECT_EQ(state.actionError, std::nullopt);
    EXPECT_EQ(state.chatGPTCodex, CheckState::pass);
    // The pass above came from the sign-in's own result; this one comes from the stored
    // credential.
    refreshStatus();
    EXPECT_EQ(state.chatGPTCodex, CheckState::pass);
    EXPECT_EQ(state.chatGPTCodexDetail, "ChatGPT subscription connected");
}
