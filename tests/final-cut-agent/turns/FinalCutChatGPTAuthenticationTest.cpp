// The ChatGPT sign-in against a stand-in OpenCode command line written for each case.

#include "final-cut-agent/turns/FinalCutChatGPTAuthentication.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>

#include <atomic>

namespace quorvel {
namespace {

namespace Auth = FinalCutChatGPTAuthentication;

class FinalCutChatGPTAuthenticationTest : public ::testing::Test {
protected:
    // Writes the script as an executable file and returns services that point to it. Every call
    // uses the same path, so a later script replaces the earlier one. The services refer to the
    // fixture through this and must not outlive it.
    Auth::Services services(const QByteArray &script)
    {
        const QString path = scratch.filePath(QStringLiteral("opencode"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Auth::Services services;
        services.locateOpenCodeBinary = [path] { return std::optional<QString>(path); };
        // Passes on the full environment of the test, so that the script finds commands such as
        // touch and sleep through PATH.
        services.authProcessEnvironment = [] {
            QMap<QString, QString> variables;
            const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
            for (const QString &name : system.keys())
                variables.insert(name, system.value(name));
            return variables;
        };
        // Records the link instead of opening a browser.
        services.openURL = [this](const QUrl &url) { opened << url; };
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
        return services;
    }

    testing::ScratchDir scratch;
    QList<QUrl> opened;
};

// The script waits in read for a line or the end of its input. The closing ")." must not end up in
// the link, and the second link is ignored. The message is the error line, although "cleaning up"
// was printed last.
TEST_F(FinalCutChatGPTAuthenticationTest, AFailedSignInOpensTheLinkOnceAndReportsTheErrorLine)
{
    const auto result = testing::runTask(Auth::authenticateChatGPT(
        QStringLiteral(" job-1 "), {},
        services("read line\n"
                 "echo 'Go to https://auth.example.test/authorize?x=1).'\n"
                 "echo 'again: https://auth.example.test/other'\n"
                 "echo 'Error: token exchange failed'\n"
                 "echo 'cleaning up'\n"
                 "exit 2\n")));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Error: token exchange failed"));
    EXPECT_EQ(result.jobID, QStringLiteral("job-1"));
    EXPECT_FALSE(result.isAuthenticated);
    EXPECT_EQ(result.statusText, QStringLiteral("ChatGPT subscription auth was not detected. Authenticate with OpenCode first, then retry."));
    // The link may be opened through the event loop after the result is there, so events are
    // processed until it shows up.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://auth.example.test/authorize?x=1"))});
}

TEST_F(FinalCutChatGPTAuthenticationTest, ExitCodeWithoutOutputAndTheRefusals)
{
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("j"), {}, services("exit 2\n"))).message,
              QStringLiteral("OpenCode auth failed with exit code 2."));
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("  "), {}, services("exit 0\n"))).message,
              QStringLiteral("ChatGPT auth jobID is required."));
    // Exit code 0 alone is no success: a valid credential must have been written as well.
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("j"), {}, services("exit 0\n"))).message,
              QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential."));
    EXPECT_EQ(Auth::cancelChatGPTAuthentication(QStringLiteral("nobody")).message,
              QStringLiteral("No active ChatGPT authentication flow for jobID nobody."));
}

TEST_F(FinalCutChatGPTAuthenticationTest, ACancelEndsTheRunningSignInAndASecondOneIsRefused)
{
    const QString started = scratch.filePath(QStringLiteral("started"));
    // The task is kept without waiting for it. The marker file shows that the script has started,
    // so the calls below meet a sign-in that is really running.
    auto running = Auth::authenticateChatGPT(QStringLiteral("first"), {},
                                             services("touch '" + started.toUtf8() + "'\nsleep 300\n"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFile::exists(started); }));
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("first"), {}, services("exit 0\n"))).message,
              QStringLiteral("A ChatGPT authentication flow is already running."));
    // The padded id still finds the job.
    EXPECT_EQ(Auth::cancelChatGPTAuthentication(QStringLiteral(" first ")).message, QStringLiteral("OpenCode sign-in canceled."));
    // The first sign-in ends with the same message as the cancel call, long before its sleep of
    // 300 seconds would be over.
    EXPECT_EQ(testing::runTask(std::move(running)).message, QStringLiteral("OpenCode sign-in canceled."));
}

} // namespace
} // namespace quorvel
