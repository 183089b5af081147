/*
 * Sends sign-in and tool-detection requests through a handler whose outside dependencies are
 * replaced by lambdas. The sign-in command is a shell script that a test writes first; script and
 * test signal each other through files in the scratch directory. A sign-in call blocks until the
 * script has ended or was cancelled, so tests that act in the meantime run it on a second thread
 * and join before reading its reply. The lambdas look at the fixture's members and files when
 * called, which lets a test change the credential or the install failure between requests without
 * a new handler.
 */
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPClientEventSink.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <thread>

namespace quorvel {
namespace {

using testing::ScratchDir;
using testing::eventually;
using Event = QuorvelFinalCutAgentBrokerEvent;

// Accepted requests give a fixed marker, so a test that expects a refusal text fails readably when
// the request went through.
QString providerRefusalText(const FCPIntentReply &reply)
{
    return reply.success ? QStringLiteral("(success)") : reply.errorText.value_or(QString());
}

// The caller's event sink: every event it received, decoded.
class CollectingSink final : public FCPClientEventSink {
public:
    // Locked because a sign-in can run on a thread other than the one that reads the texts.
    void receiveEvent(const QByteArray &eventData) override
    {
        std::lock_guard guard(m_lock);
        m_events.append(coding::decodeJson<Event>(eventData));
    }
    void turnFinished(const QString &) override {}
    // One entry per event in order of arrival. Error events get a prefix, so the text "x" becomes
    // "error: x" and cannot be mistaken for a progress line.
    QStringList texts() const
    {
        std::lock_guard guard(m_lock);
        QStringList texts;
        for (const Event &event : m_events)
            texts << (event.kind == Event::Kind::error ? QStringLiteral("error: ") : QString()) + event.text;
        return texts;
    }

private:
    // Mutable so that the const texts() can take the lock.
    mutable std::mutex m_lock;
    QList<Event> m_events;
};

// A stand-in for OpenCode's sign-in command: it records its arguments and its first input line,
// then runs the script body. The stored credential is whatever the test says it is.
class ProviderIntentsTest : public ::testing::Test {
protected:
    ProviderIntentsTest() { FCPBrokerRuntimeDataStore::shared().resetForTesting(); }

    // Must run before a sign-in, since the locator reports a tool only when this file exists. A
    // failed ASSERT leaves just this function, not the calling test. Opening for writing
    // truncates, so a later call replaces the earlier script.
    void writeTool(const QByteArray &body)
    {
        QFile tool(toolPath);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // Every argument is followed by a bar, which keeps an argument with spaces recognizable as
        // one. The input line is put in brackets so that an empty line is still visible, as "[]".
        tool.write("#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(scratch.filePath("arguments")) + "'\n"
                   "read line\necho \"[$line]\" > '" + QFile::encodeName(scratch.filePath("input")) + "'\n" + body);
        tool.close();
        // Without the execute bit the script could not be started as a program.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The lambdas capture this, so the handler must not be used after the fixture is gone.
    std::shared_ptr<FCPIntentHandler> makeHandler(std::optional<QString> claude = std::nullopt)
    {
        FCPIntentServices services;
        services.providers.signIn.locateOpenCodeBinary = [this]() -> std::optional<QString> {
            // Checked on each call, so deleting the script is enough to make the tool count as not
            // installed.
            if (QFileInfo::exists(toolPath))
                return toolPath;
            return std::nullopt;
        };
        services.providers.signIn.openCodeInstallFailure = [this] { return installFailure; };
        // A fixed search path with just the system directories, where the scripts find touch and
        // sleep.
        services.providers.signIn.environment = [] { return QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}}; };
        services.providers.signIn.openURL = [this](const QUrl &url) {
            // The sign-in may call this from its own thread while the test polls the list, so both
            // sides take the lock.
            std::lock_guard guard(lock);
            opened << url.toString();
            return true;
        };
        services.providers.signIn.credentialStatus = [this] {
            // An existing credential file wins over the credential member. This lets a running
            // script complete the sign-in by touching the file, as the real command would by
            // writing one.
            if (QFileInfo::exists(credentialFile))
                return ChatGPTAuthStatus::valid(QDateTime::currentDateTimeUtc().addDays(1));
            return credential;
        };
        // Captured by value, because the parameter no longer exists when the lambda runs.
        services.providers.locateClaudeBinary = [claude] { return claude; };
        return makeFCPIntentHandler(std::move(services));
    }

    // Blocks until the sign-in is over; an empty sink is allowed and means that no progress is
    // collected.
    FCPIntentReply signIn(const QUuid &job, const std::shared_ptr<FCPClientEventSink> &sink)
    {
        return handler->handle(FCPIntentEnvelope{FCPIntent(FCPIntent::AuthenticateChatGPT{{job}}), std::nullopt}, sink);
    }
    FCPIntentReply cancel(const QUuid &job)
    {
        return handler->handle(FCPIntentEnvelope{FCPIntent(FCPIntent::CancelChatGPTAuthentication{job}), std::nullopt}, {});
    }
    FCPIntentReply simple(FCPIntent intent)
    {
        return handler->handle(FCPIntentEnvelope{std::move(intent), std::nullopt}, {});
    }
    // A file that is missing reads as empty, so an expectation on its content fails instead of the
    // read.
    QByteArray file(const char *name) const
    {
        QFile read(scratch.filePath(name));
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

    // Declared first because toolPath and credentialFile are computed from it.
    ScratchDir scratch;
    const QString toolPath = scratch.filePath(QStringLiteral("opencode"));
    std::optional<QString> installFailure;
    const QString credentialFile = scratch.filePath(QStringLiteral("credential"));
    std::mutex lock;
    QStringList opened;
    ChatGPTAuthStatus credential = ChatGPTAuthStatus::missing();
    // Declared last, so it is built after the members its lambdas use and releases its handler
    // before they are destroyed.
    std::shared_ptr<FCPIntentHandler> handler = makeHandler();
};

TEST_F(ProviderIntentsTest, OnlyAValidCredentialReadsAsSignedIn)
{
    const std::pair<ChatGPTAuthStatus, bool> cases[] = {
        {ChatGPTAuthStatus::valid(QDateTime::currentDateTimeUtc().addDays(1)), true},
        {ChatGPTAuthStatus::expired(QDateTime::currentDateTimeUtc().addDays(-1)), false},
        {ChatGPTAuthStatus::unreadable("bad file"), false},
        {ChatGPTAuthStatus::missing(), false},
    };
    for (const auto &[status, signedIn] : cases) {
        // The handler's credential lambda reads this member at the next request, so no new handler
        // is needed per case.
        credential = status;
        const FCPIntentReply reply = simple(FCPIntent(FCPIntent::ChatGPTAuthStatus{}));
        // Not being signed in is an answer and not a refusal: all four requests succeed and differ
        // only in isSignedIn.
        EXPECT_TRUE(reply.success);
        ASSERT_TRUE(reply.chatGPTAuth);
        EXPECT_EQ(reply.chatGPTAuth->isSignedIn, signedIn);
        EXPECT_FALSE(reply.chatGPTAuth->accountLabel);
    }
}

TEST_F(ProviderIntentsTest, ASignInOpensTheBrowserOnceAndReportsItsProgress)
{
    // The tool prints its address twice, waits until the browser was opened, then "writes" the
    // credential and says it waits for the authorization.
    writeTool("echo 'Go to https://auth.openai.com/oauth?x=1). now'\n"
              "echo 'again https://auth.openai.com/other'\n"
              "while [ ! -e '" + QFile::encodeName(scratch.filePath("go")) + "' ]; do sleep 0.01; done\n"
              "touch '" + QFile::encodeName(credentialFile) + "'\n"
              "echo 'Waiting for authorization'\n");
    auto sink = std::make_shared<CollectingSink>();
    FCPIntentReply reply;
    // The script waits for a file that this test creates later, so a sign-in on the test's own
    // thread would block for good.
    std::thread running([&] { reply = signIn(QUuid::createUuid(), sink); });
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return !opened.isEmpty();
    }));
    // Creating this file ends the script's wait loop. Until then no credential file exists, so the
    // browser was opened before the sign-in could complete.
    QFile go(scratch.filePath("go"));
    go.open(QIODevice::WriteOnly);
    go.close();
    // After the join the reply, the opened list and the script's files no longer change.
    running.join();

    ASSERT_TRUE(reply.success) << providerRefusalText(reply).toStdString();
    ASSERT_TRUE(reply.chatGPTAuth);
    EXPECT_TRUE(reply.chatGPTAuth->isSignedIn);
    EXPECT_EQ(file("arguments"), "auth|login|-p|openai|-m|ChatGPT Pro/Plus (browser)|");
    // The script read no text on its first line; a bare newline and a closed input would both look
    // like this.
    EXPECT_EQ(file("input"), "[]\n");
    // The first printed address is opened without the ")." that follows it in the text, and the
    // second address is ignored.
    EXPECT_EQ(opened, QStringList{"https://auth.openai.com/oauth?x=1"});
    EXPECT_EQ(sink->texts(), (QStringList{"Opening ChatGPT sign-in...",
                                          "Browser opened. Finish the OpenAI sign-in to connect OpenCode.",
                                          "Waiting for OpenAI authorization to finish...", "OpenCode auth connected."}));
}

TEST_F(ProviderIntentsTest, AFailedSignInNamesTheToolsMeaningfulLine)
{
    struct Case {
        const char *name;
        QByteArray body;
        ChatGPTAuthStatus credential;
        QString message;
    };
    // The first case picks the error line from the middle, not the first or last line. The second
    // has no output to quote and falls back to the exit code. The third shows that exit code 0 is
    // not enough while the credential is expired.
    const Case cases[] = {
        {"an error line before others", "echo 'starting'\necho 'Error: port in use'\necho 'bye'\nexit 2\n",
         ChatGPTAuthStatus::missing(), "Error: port in use"},
        {"no output", "exit 2\n", ChatGPTAuthStatus::missing(), "OpenCode auth failed with exit code 2."},
        {"a clean exit without a credential", "exit 0\n", ChatGPTAuthStatus::expired(QDateTime::currentDateTimeUtc()),
         "OpenCode auth flow exited without writing a valid ChatGPT credential."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTool(c.body);
        credential = c.credential;
        auto sink = std::make_shared<CollectingSink>();
        EXPECT_EQ(providerRefusalText(signIn(QUuid::createUuid(), sink)), c.message);
        // Only the two cases that exit with 2 end with an error event. After the clean exit the
        // refusal stands in the reply alone, and the last event is still the opening line.
        const bool failedExit = c.message != "OpenCode auth flow exited without writing a valid ChatGPT credential.";
        EXPECT_EQ(sink->texts().last(), failedExit ? "error: " + c.message : QString("Opening ChatGPT sign-in..."));
    }
    // With the script gone the locator finds nothing. No install failure is set yet, so the
    // general advice is given first.
    QFile::remove(toolPath);
    EXPECT_EQ(providerRefusalText(signIn(QUuid::createUuid(), {})),
              "OpenCode binary not found in the broker runtime. Re-run the Final Cut extension setup, then retry.");
    // Where the last installation failed, the installer's own line says why.
    installFailure = QStringLiteral("npm install failed for all Node candidates. node=/usr/bin/node: npm install exited with "
                                    "status 1: npm error notarget No matching version found for opencode-ai@9.9.9.");
    EXPECT_EQ(providerRefusalText(signIn(QUuid::createUuid(), {})), "OpenCode is not installed: " + *installFailure);
    // Called directly, because the intent carries a QUuid and could not hold a blank job id.
    EXPECT_EQ(FinalCutChatGPTSignIn::authenticate(" \n", {}).message, "ChatGPT auth jobID is required.");
}

TEST_F(ProviderIntentsTest, OneSignInRunsAtATimeAndACancelStopsIt)
{
    // The script sleeps far longer than the test should take, so the flow is still active until
    // the cancel ends it.
    writeTool("touch '" + QFile::encodeName(scratch.filePath("started")) + "'\nsleep 60\n");
    const QUuid job = QUuid::createUuid();
    FCPIntentReply first;
    std::thread running([&] { first = signIn(job, {}); });
    // Waiting for the script's own file makes sure the first sign-in is running before a second
    // one is tried.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(scratch.filePath("started")); }));

    // Refused for the same job as well as for a new one: the limit is one flow at a time, not one
    // per job.
    EXPECT_EQ(providerRefusalText(signIn(job, {})), "A ChatGPT authentication flow is already running.");
    EXPECT_EQ(providerRefusalText(signIn(QUuid::createUuid(), {})), "A ChatGPT authentication flow is already running.");
    const QUuid other = QUuid::createUuid();
    // A cancel with a foreign id is refused and leaves the running flow alone, as the successful
    // cancel after it shows.
    EXPECT_EQ(providerRefusalText(cancel(other)), "No active ChatGPT authentication flow for jobID " + uuidText(other) + ".");
    EXPECT_TRUE(cancel(job).success);
    running.join();
    EXPECT_EQ(providerRefusalText(first), "OpenCode sign-in canceled.");
    // The ended flow is forgotten, so repeating the cancel is answered like an unknown id.
    EXPECT_EQ(providerRefusalText(cancel(job)), "No active ChatGPT authentication flow for jobID " + uuidText(job) + ".");
}

TEST_F(ProviderIntentsTest, ClaudeCodeAvailabilityNamesTheFoundTool)
{
    const FCPIntentReply missing = simple(FCPIntent(FCPIntent::ClaudeCodeAvailabilityStatus{}));
    ASSERT_TRUE(missing.success && missing.claudeCodeAvailability);
    EXPECT_FALSE(missing.claudeCodeAvailability->isAvailable);
    EXPECT_EQ(missing.claudeCodeAvailability->statusText, "Claude Code binary not detected.");

    // The path is captured when the handler is made, so a new handler is needed. The test creates
    // no file there; the located path is reported as given.
    handler = makeHandler(QStringLiteral("/home/u/.local/bin/claude"));
    const FCPIntentReply found = simple(FCPIntent(FCPIntent::ClaudeCodeAvailabilityStatus{}));
    ASSERT_TRUE(found.success && found.claudeCodeAvailability);
    EXPECT_TRUE(found.claudeCodeAvailability->isAvailable);
    EXPECT_EQ(found.claudeCodeAvailability->statusText, "Claude Code detected at /home/u/.local/bin/claude.");
}

} // namespace
} // namespace quorvel
