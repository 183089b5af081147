// The ChatGPT sign-in off the caller's thread (the request channel's way in) against a stand-in
// OpenCode command line written for each case.

#include "final-cut-agent/broker/FinalCutChatGPTAuthJob.h"
#include "final-cut-agent/broker/FinalCutChatGPTSignIn.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <atomic>

namespace quorvel {
namespace {

namespace Auth = FinalCutChatGPTSignIn;

class FinalCutChatGPTSignInTest : public ::testing::Test {
protected:
    // Writes the given shell script as the tool and returns services that run it. Each call writes
    // to the same path, so a script stands only until the next call in that test.
    Auth::Services services(const QByteArray &script)
    {
        const QString path = scratch.filePath(QStringLiteral("opencode"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Auth::Services services;
        // The path is captured by value because the returned services outlive this function's
        // locals.
        services.locateOpenCodeBinary = [path] { return std::optional<QString>(path); };
        // Passes on the whole environment, PATH included, so that the script can find commands
        // such as sleep and touch.
        services.environment = [] {
            QMap<QString, QString> variables;
            const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
            for (const QString &name : system.keys())
                variables.insert(name, system.value(name));
            return variables;
        };
        // Records the address instead of opening a browser. It captures the fixture, so the
        // services must not be used after the test has ended.
        services.openURL = [this](const QUrl &url) { opened << url; };
        // The stored credential is OpenCode's, in the real home folder: never read here.
        services.credentialStatus = [] { return ChatGPTAuthStatus::missing(); };
        return services;
    }

    // Only the stored credential's status, for a call that runs no tool.
    static Auth::Services stored()
    {
        Auth::Services services;
        services.credentialStatus = [] { return ChatGPTAuthStatus::missing(); };
        return services;
    }

    testing::ScratchDir scratch;
    QList<QUrl> opened;
};

TEST_F(FinalCutChatGPTSignInTest, AFailedSignInOpensTheLinkOnceAndReportsTheErrorLine)
{
    // The script waits for a line, or the end, of its standard input before it prints. The first
    // address loses its trailing ")." and is the only one opened. The message is the error line,
    // although "cleaning up" is printed after it, and the job ID comes back without its spaces.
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
    // The address can be delivered through the event loop after the result is ready, so events are
    // processed until it arrives.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://auth.example.test/authorize?x=1"))});
}

// The address is what "https://\S+" takes in ICU, where a no-break space is white space.
TEST_F(FinalCutChatGPTSignInTest, TheAddressEndsAtANoBreakSpace)
{
    // The shell's printf turns \302\240 into the two UTF-8 bytes of a no-break space. If that did
    // not end the address, "to" would become part of it.
    testing::runTask(Auth::authenticateChatGPT(QStringLiteral("nbsp"), {},
                                               services("printf 'Open https://auth.example.test/a\\302\\240to sign in\\n'\nexit 2\n")));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://auth.example.test/a"))});
}

TEST_F(FinalCutChatGPTSignInTest, ExitCodeWithoutOutputAndTheRefusals)
{
    // With no output to quote, the message falls back to the exit code. A blank job ID is refused
    // whatever the script would do, and exit code 0 is not enough for success, because the
    // credential is still reported missing.
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("j"), {}, services("exit 2\n"))).message,
              QStringLiteral("OpenCode auth failed with exit code 2."));
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("  "), {}, services("exit 0\n"))).message,
              QStringLiteral("ChatGPT auth jobID is required."));
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("j"), {}, services("exit 0\n"))).message,
              QStringLiteral("OpenCode auth flow exited without writing a valid ChatGPT credential."));
    EXPECT_EQ(Auth::cancel(QStringLiteral("nobody"), stored()).message,
              QStringLiteral("No active ChatGPT authentication flow for jobID nobody."));
}

TEST_F(FinalCutChatGPTSignInTest, ACancelEndsTheRunningSignInAndASecondOneIsRefused)
{
    const QString started = scratch.filePath(QStringLiteral("started"));
    auto running = Auth::authenticateChatGPT(QStringLiteral("first"), {},
                                             services("touch '" + started.toUtf8() + "'\nsleep 300\n"));
    // The file shows that the tool is really running, so the second request and the cancel below
    // meet an active sign-in and not one about to start.
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFile::exists(started); }));
    // Had this request run its own script, the message would be the one about a missing
    // credential.
    EXPECT_EQ(testing::runTask(Auth::authenticateChatGPT(QStringLiteral("first"), {}, services("exit 0\n"))).message,
              QStringLiteral("A ChatGPT authentication flow is already running."));
    // The padded ID matches the running job once trimmed. The cancel and the sign-in it ends both
    // report the same text.
    EXPECT_EQ(Auth::cancel(QStringLiteral(" first "), stored()).message, QStringLiteral("OpenCode sign-in canceled."));
    // Without the cancel, the script would sleep for five minutes before this task could finish.
    EXPECT_EQ(testing::runTask(std::move(running)).message, QStringLiteral("OpenCode sign-in canceled."));
}

// The broker sets the sign-in no time of its own: it lasts as long as the tool waits for the
// user in the browser, and ends with what the tool and its credential say.
TEST_F(FinalCutChatGPTSignInTest, ASignInWaitsForItsToolHoweverLongItTakes)
{
    Auth::Services waiting = services("echo 'Waiting for authorization...'\nsleep 3\n");
    // The script exits with 0, so the credential decides the outcome: replacing the missing one
    // with one valid for 30 days turns the result into a success.
    waiting.credentialStatus = [] { return ChatGPTAuthStatus::valid(QDateTime::currentDateTimeUtc().addDays(30)); };
    QStringList sent;
    Auth::ProgressSink progress;
    progress.send = [&sent](const QByteArray &event) { sent << QString::fromUtf8(event); };
    const FinalCutChatGPTAuthResult result = Auth::authenticate(QStringLiteral("slow"), progress, waiting);
    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("OpenCode auth connected."));
    QStringList texts;
    for (const QString &event : sent)
        texts << QJsonDocument::fromJson(event.toUtf8()).object().value(QStringLiteral("text")).toString();
    // The whole list is compared, so an extra, missing or repeated event fails the test. The
    // script's own line does not appear in the wording it printed.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Opening ChatGPT sign-in..."), QStringLiteral("Waiting for OpenAI authorization to finish..."),
                                  QStringLiteral("OpenCode auth connected.")}));
}

} // namespace
} // namespace quorvel

namespace quorvel {

// The sign-in's output keeps its last 24000 characters as the user reads them: the cut never
// leaves half of an emoji at the start.
TEST(FinalCutChatGPTAuthOutputStateTest, KeepsItsLastCharactersWholeAtTheCut)
{
    const QString clapper = QString::fromUtf8("\xF0\x9F\x8E\xAC"); // two UTF-16 units
    // The first output has 24001 characters but 24002 UTF-16 units. Keeping 24000 characters drops
    // only the x, while keeping 24000 units would start inside the emoji. The last case has 40000
    // units but just 20000 characters, so nothing is cut.
    const struct {
        const char *name;
        QString output;
        QString kept;
    } cases[] = {
        {"an emoji across the cut", QStringLiteral("x") + clapper + QString(23999, QLatin1Char('a')),
         clapper + QString(23999, QLatin1Char('a'))},
        {"more than fits in one chunk", QString(30000, QLatin1Char('b')), QString(24000, QLatin1Char('b'))},
        {"twice as many units as characters", clapper.repeated(20000), clapper.repeated(20000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, because append returns everything kept so far and not just
        // the new chunk.
        FinalCutChatGPTAuthOutputState state;
        EXPECT_EQ(state.append(c.output), c.kept);
    }
}

} // namespace quorvel
