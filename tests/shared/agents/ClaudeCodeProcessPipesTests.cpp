/*
 * Runs the stdout and stderr drains over real pipes and checks what reaches the parser, the tail
 * rings, the debug capture and the drain state. The first two tests fill a pipe themselves; the
 * others spawn a child, drain its pipes on threads and run the watchdog on the test thread. The
 * drains and the watchdog share one ClaudeCodePipeDrainState, which must outlive the threads.
 * Those tests join the drain threads before they look at the tails or the state.
 */
#include "shared/agents/ClaudeCodeProcessPipes.h"

#include "platform/process/ChildProcess.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/StreamJSONParser.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// The parser's callback captures `this`, so a fixture must stay where it was built and not be
// copied or moved. Only Thinking events are recorded, which is the form in which malformed lines
// come back from the parser.
struct StdoutDrainFixture {
    QStringList parsedLines;
    StreamJSONParser parser{[this](const AgentEvent &e) {
                                if (auto *t = std::get_if<AgentEvents::Thinking>(&e))
                                    parsedLines.append(t->content);
                            },
                            {}};
    BoundedLineRing tail{100};
    ClaudeCodePipeDrainState state;
    int perLineCalls = 0;

    // Writes the chunks into a pipe one by one (each a separate write) and drains it.
    void drainChunks(const QList<QByteArray> &chunks)
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The drain on this thread returns only at end of stream, so the writes come from a second
        // thread, and its close of the write end is what lets the drain finish.
        std::thread writer([&] {
            for (const QByteArray &chunk : chunks) {
                ASSERT_EQ(::write(fds[1], chunk.constData(), chunk.size()), chunk.size());
                // The pause gives the drain time to read each chunk on its own; written back to
                // back, chunks could merge in the pipe and the splits would go untested.
                std::this_thread::sleep_for(2ms);
            }
            ::close(fds[1]);
        });
        ClaudeCodeProcessPipes::drainStdoutLines(fds[0], parser, tail, nullptr, state, "[Test]",
                                                 [this] { ++perLineCalls; });
        writer.join();
        ::close(fds[0]);
    }
};

} // namespace

TEST(ClaudeCodeProcessPipes, CutsLinesAcrossReadsAndDecodesOnce)
{
    // Sent as pieces of 9000, 9000 and 2000 bytes, so one line has to be put together from several
    // reads.
    const QByteArray longLine(20000, 'x');
    const QByteArray euro = QByteArray("\xE2\x82\xAC");
    StdoutDrainFixture f;
    f.drainChunks({
        "a\r\nb\n\n",                        // CRLF and an empty line
        "price " + euro.left(1),             // a multi-byte character split across reads
        euro.mid(1) + "\n" + longLine.left(9000),
        longLine.mid(9000, 9000),
        longLine.mid(18000) + "\nbad\xFF\xFE",  // invalid UTF-8, then a last line without newline
    });
    // The first chunk alone gives three lines: "a" without its carriage return, "b" and an empty
    // one. Each of the two invalid bytes becomes its own U+FFFD, and the unfinished last line is
    // delivered at end of stream.
    const QStringList expected = {"a", "b", "", QString::fromUtf8("price \u20AC"), QString::fromLatin1(longLine),
                                  QString::fromUtf8("bad\uFFFD\uFFFD")};
    EXPECT_EQ(f.tail.lines(), expected);
    EXPECT_EQ(f.parsedLines, expected); // none is JSON: the parser saw every one as malformed
    EXPECT_EQ(f.parser.malformedLineCount, expected.size());
    EXPECT_EQ(f.perLineCalls, expected.size());
    EXPECT_TRUE(f.state.lastOutputActivityTick().has_value());
}

TEST(ClaudeCodeProcessPipes, StderrKeepsBlankLinesInTheTailAndCapture)
{
    quorvel::testing::ScratchDir scratch;
    ClaudeCodeTurnDebugCapture capture(scratch.filePath("capture.txt"));
    ASSERT_TRUE(capture.isOpen());
    BoundedLineRing tail(24);
    ClaudeCodePipeDrainState state;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const QByteArray text = "warning one\n   \nlast";
    // The text is far smaller than a pipe's buffer, so it can be written whole before anything
    // reads; closing the write end then gives the drain its end of stream.
    ASSERT_EQ(::write(fds[1], text.constData(), text.size()), text.size());
    ::close(fds[1]);
    ClaudeCodeProcessPipes::drainStderrLines(fds[0], tail, &capture, state, "[Test]");
    ::close(fds[0]);
    EXPECT_EQ(tail.lines(), (QStringList{"warning one", "   ", "last"}));
    QFile file(capture.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The middle line holds four spaces after the tag: one from the prefix and three of its own.
    // The last line gains a newline it did not have. The capture is still open here, so the drain
    // must already have got its lines into the file.
    EXPECT_EQ(file.readAll(), QByteArray("[ERR] warning one\n[ERR]    \n[ERR] last\n"));
}

TEST(ClaudeCodeProcessPipes, WatchdogReleasesDrainsHeldOpenByAGrandchild)
{
    quorvel::testing::ScratchDir scratch;
    QFile script(scratch.filePath("script"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The second output line comes after the grandchild starts, so the test also shows that output
    // written while the pipes are shared is kept.
    script.write("out first\ngrandchild 30\nout second\nexit 0\n");
    script.close();

    SpawnOptions options;
    options.program = quorvel::testing::fakePath("claude");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAKE_CLAUDE_SCRIPT", script.fileName());
    options.environment = environment;
    auto child = ChildProcess::spawn(options);

    StreamJSONParser parser({}, {});
    BoundedLineRing stdoutTail(12), stderrTail(24);
    ClaudeCodePipeDrainState state;
    const auto started = std::chrono::steady_clock::now();
    std::thread out([&] { ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), parser, stdoutTail, nullptr, state, "[Test]"); });
    std::thread err([&] { ClaudeCodeProcessPipes::drainStderrLines(child->stderrFd(), stderrTail, nullptr, state, "[Test]"); });
    // Only the quiet period is shortened, which keeps the test quick; the other timings keep their
    // defaults.
    ClaudeCodeProcessPipes::ForcePipeCloseTiming timing;
    timing.quietPeriod = 300ms;
    ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, state, "[Test]", {}, timing);
    out.join();
    err.join();
    // The bound tells a forced close from a drain that waited for the grandchild to let go of the
    // pipes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(state.readEndsClosed());
    EXPECT_TRUE(state.bothComplete());
    EXPECT_EQ(stdoutTail.lines(), (QStringList{"first", "second"}));
    EXPECT_EQ(child->exitStatus(), ExitStatus::exited(0));
}

TEST(ClaudeCodeProcessPipes, WatchdogClosesNothingWhenTheStreamsEndWithTheProcess)
{
    SpawnOptions options;
    options.program = QStringLiteral("/bin/echo");
    options.arguments = {QStringLiteral("done")};
    auto child = ChildProcess::spawn(options);
    StreamJSONParser parser({}, {});
    BoundedLineRing stdoutTail(12), stderrTail(24);
    ClaudeCodePipeDrainState state;
    std::thread out([&] { ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), parser, stdoutTail, nullptr, state, "[Test]"); });
    std::thread err([&] { ClaudeCodeProcessPipes::drainStderrLines(child->stderrFd(), stderrTail, nullptr, state, "[Test]"); });
    // Nothing but echo holds the write ends, so both drains reach end of stream by themselves and
    // the watchdog must return without closing a descriptor.
    ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, state, "[Test]");
    out.join();
    err.join();
    EXPECT_FALSE(state.readEndsClosed());
    EXPECT_EQ(stdoutTail.lines(), QStringList{"done"});
}

TEST(ClaudeCodeProcessPipes, CancelledWatchdogClosesAtOnceAfterExit)
{
    SpawnOptions options;
    options.program = QStringLiteral("/bin/sh");
    // The shell exits at once, while the background sleep inherits its stdout and keeps the pipe
    // open for 30 seconds.
    options.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & exit 0")};
    auto child = ChildProcess::spawn(options);
    StreamJSONParser parser({}, {});
    BoundedLineRing tail(12);
    ClaudeCodePipeDrainState state;
    std::thread out([&] { ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), parser, tail, nullptr, state, "[Test]"); });
    CancellationToken token;
    token.cancel();
    ClaudeCodeProcessPipes::ForcePipeCloseTiming timing;
    // Both waits are longer than the sleep, so a timeout cannot be what closes the pipe while the
    // sleeper holds it; the token, cancelled before the call, has to.
    timing.quietPeriod = 60s;
    timing.maximumGrace = 60s;
    ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, state, "[Test]", token, timing);
    out.join();
    EXPECT_TRUE(state.readEndsClosed());
}
