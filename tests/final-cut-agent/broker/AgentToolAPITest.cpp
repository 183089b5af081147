#include "tests/final-cut-agent/broker/RunningAgent.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/ProcessesMentioning.h"
#include "tests/testkit/ResidentMemory.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/local-api/LocalHTTPServerCore.h"
#include "shared/local-api/ToolAPIJSON.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace quorvel;

namespace {

using quorvel::testing::RunningAgent;

// The file a running process of this test writes: the last argument of its command line.
QString lastArgument(int pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!commandLine.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = commandLine.readAll();
    text.chop(1);
    return QFile::decodeName(text.mid(text.lastIndexOf('\0') + 1));
}

// The real agent, its tool API running an ffmpeg that would go on for ten minutes and prints
// nothing (so no broken pipe ends it), ended by a signal while it runs: the ffmpeg ends with it.
class AgentEndedMidRender : public RunningAgent, public ::testing::WithParamInterface<int> {};

TEST_P(AgentEndedMidRender, LeavesNoToolRunning)
{
    QString workspace;
    quint16 port = 0;
    QByteArray secretLine;
    ASSERT_NO_FATAL_FAILURE(startToolAPI(workspace, port, secretLine));
    const auto cleanUp = qScopeGuard([&] { QDir(workspace).removeRecursively(); });
    const QByteArray marker = "ends-with-agent-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QByteArray body = QByteArray::fromStdString(
        nlohmann::json{{"command", ("-nostats -v quiet -re -f lavfi -i anullsrc=r=48000 -t 600 -f wav " + marker + ".wav").toStdString()},
                       {"timeout", 600}}
            .dump());
    quorvel::testing::LoopbackConnection render(port);
    ASSERT_TRUE(render.send("POST /ffmpeg/execute HTTP/1.1\r\n" + secretLine + "\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\n\r\n" + body));
    // Under way once its sound is being written: its start, each library it opens, is behind it.
    ASSERT_TRUE(quorvel::testing::eventually(
        [&] {
            const QList<int> running = quorvel::testing::processesMentioning(marker, true);
            return !running.isEmpty() && QFileInfo(lastArgument(running.front())).size() > 4096;
        },
        std::chrono::seconds(60)))
        << "the render never got under way";

    ::kill(pid_t(agent.processId()), GetParam());
    ASSERT_TRUE(agent.waitForFinished(30000));
    if (GetParam() == SIGTERM) {
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(agent.exitCode(), 0);
    }
    EXPECT_TRUE(quorvel::testing::eventually([&] { return quorvel::testing::processesMentioning(marker).isEmpty(); },
                                             std::chrono::seconds(10)))
        << "the render outlived the agent";
}

// Bodies at the server's limits, as many at once as it serves, each a few bytes per value: every
// one is answered in words (its batch refused, or the server busy with the others' JSON), and the
// agent holds no more than the bodies themselves and their parsed share beside what it held before.
TEST_F(RunningAgent, AFloodOfBodiesAtTheServersLimitsKeepsItsMemoryBounded)
{
    QString workspace;
    quint16 port = 0;
    QByteArray secretLine;
    ASSERT_NO_FATAL_FAILURE(startToolAPI(workspace, port, secretLine));
    const auto cleanUp = qScopeGuard([&] { QDir(workspace).removeRecursively(); });
    const QByteArray body = quorvel::testing::batchOfEmptyArrays(qsizetype(7.7 * (1 << 20)));
    const QByteArray request = "POST /ffmpeg/execute HTTP/1.1\r\n" + secretLine + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
    const LocalHTTPLimits limits;
    const std::uint64_t before = quorvel::testing::residentBytes(agent.processId());
    const std::uint64_t most = quorvel::testing::mostResidentWhile(agent.processId(), [&] {
        // The bodies are parsed one after another off the event loop: on a loaded core under the
        // sanitizers their answers take minutes, not the two a single request is given.
        for (const quorvel::testing::LoopbackHTTPAnswer &answer :
             quorvel::testing::sentAtOnce(port, request, limits.maxConnections, std::chrono::minutes(10))) {
            EXPECT_TRUE(answer.answered);
            const nlohmann::json answered = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
            EXPECT_TRUE(answered.is_object() && !answered.value("error", "").empty()) << answer.body.toStdString();
        }
    });
    // The bodies as they arrived (a buffer may be twice its body while it grows) and the parsed ones' share.
    const std::uint64_t bound = 2 * std::uint64_t(limits.maxHeldBodyBytes) + ToolAPIJSON::parsedBodiesBudget();
    EXPECT_LT(most - before, bound) << (most >> 20) << " MiB at most";
    EXPECT_EQ(quorvel::testing::request(port, "GET", "/health", {}).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Signals, AgentEndedMidRender, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param == SIGTERM ? "Terminated" : "Killed"; });

} // namespace
