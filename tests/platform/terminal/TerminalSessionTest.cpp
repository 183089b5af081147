/*
 * Runs shell scripts on a pseudo terminal and compares what the session's screen shows with what
 * the scripts print. shell builds the options, TerminalSession starts the program, and pumping
 * carries the child's output to the screen, so a test pumps before it reads text. Other tests
 * cover ending the process group and errors at start. The last needs no process: it feeds pasted
 * text to TerminalScreen and looks at the bytes it would send.
 */
#include "platform/terminal/TerminalSession.h"

#include "platform/process/ProcessError.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

PseudoTerminal::Options shell(const QString &script, unsigned short rows = 24, unsigned short columns = 80)
{
    PseudoTerminal::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    // A fixed environment and folder keep the output independent of where the tests run; "/" is
    // also what pwd prints in the first test.
    options.environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};
    options.workingDirectory = QStringLiteral("/");
    options.rows = rows;
    options.columns = columns;
    return options;
}

} // namespace

TEST(TerminalSession, printedTextIsReadBackFromTheScreen)
{
    TerminalSession session(shell(QStringLiteral("printf 'hello\\nworld \\033[1mbold\\033[0m\\n'; pwd; exit 3")));
    ASSERT_TRUE(session.pumpUntilEnd(10s));
    EXPECT_EQ(session.screen().text(), QStringLiteral("hello\nworld bold\n/"));
    // Rows and columns count from 0: "world " fills columns 0 to 5 of the second row, so the bold
    // word starts at 6.
    EXPECT_TRUE(session.screen().cell(1, 6).bold);
    const auto status = session.process().waitForExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, ExitStatus::exited(3));
}

TEST(TerminalSession, windowSizeReachesTheChild)
{
    // The `read` holds the shell between the two size reports, so the resize surely happens before
    // the second one.
    TerminalSession session(shell(QStringLiteral("stty size; read line; stty size"), 30, 100));
    // Pumps in short steps, up to 50 of 100 ms, because the script cannot end before it is
    // answered and waiting for its end would time out.
    for (int i = 0; i < 50 && !session.screen().text().contains(QStringLiteral("30 100")); ++i)
        session.pump(100ms);
    EXPECT_EQ(session.screen().rowText(0), QStringLiteral("30 100"));
    session.resize(40, 120);
    session.screen().typeText(QStringLiteral("go"));
    session.screen().typeKey(TerminalScreen::Key::enter);
    ASSERT_TRUE(session.pumpUntilEnd(10s));
    EXPECT_TRUE(session.screen().text().contains(QStringLiteral("40 120"))) << session.screen().text().toStdString();
}

TEST(TerminalSession, terminatingEndsTheProcessGroup)
{
    // The background sleep also holds the terminal open. Both last 60 seconds, so reaching the end
    // within 5 shows that the whole group was ended, not just the shell.
    TerminalSession session(shell(QStringLiteral("sleep 60 & sleep 60; wait")));
    EXPECT_TRUE(session.process().isRunning());
    session.process().terminate(1s);
    EXPECT_FALSE(session.process().isRunning());
    EXPECT_TRUE(session.pumpUntilEnd(5s)) << "the background sleep would keep the terminal open";
}

TEST(TerminalSession, programThatCannotRunIsReportedAtStart)
{
    struct Case {
        const char *name;
        QString program;
        QString directory;
    };
    const Case cases[] = {
        {"missing program", QStringLiteral("/nonexistent/program"), QStringLiteral("/")},
        {"missing folder", QStringLiteral("/bin/sh"), QStringLiteral("/nonexistent/folder")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The script would succeed as it stands, so the field replaced below is what makes the
        // start fail.
        PseudoTerminal::Options options = shell(QStringLiteral("true"));
        options.program = test.program;
        options.workingDirectory = test.directory;
        try {
            PseudoTerminal::start(options);
            // Without this a start that succeeds would leave the try block and pass unnoticed.
            ADD_FAILURE() << "started";
        } catch (const ProcessError &error) {
            EXPECT_EQ(error.kind(), ProcessError::Case::spawnFailed);
            EXPECT_EQ(error.errorNumber(), ENOENT);
        }
    }
}

TEST(TerminalScreen, pastedTextCannotTypeKeys)
{
    // The paste end marker goes as a whole, while another escape sequence loses just its control
    // character: ESC [A leaves the plain text "[A".
    struct Case {
        const char *name;
        QString pasted;
        QString safe;
    } cases[] = {
        {"plain lines and tabs", QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {"carriage returns become line feeds", QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
        {"an end marker cannot close the paste", QStringLiteral("x\x1b[201~\x03rm -rf ~\r"), QStringLiteral("xrm -rf ~\n")},
        {"escape, bell, delete and C1 controls go", QStringLiteral("\x1b[A\x07q\x7f\u009b2J"), QStringLiteral("[Aq2J")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalScreen::pasteSafeText(c.pasted), c.safe);
    }
    TerminalScreen screen(24, 80);
    QByteArray sent;
    screen.onOutput = [&](const QByteArray &bytes) { sent += bytes; };
    screen.paste(QStringLiteral("one\x1b[201~\x04two\n"));
    // The line feed leaves as a carriage return, the byte Enter sends, and this fresh screen puts
    // no paste markers around the text.
    EXPECT_EQ(sent, QByteArray("onetwo\r"));
}
