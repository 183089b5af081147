#pragma once

// The ffmpeg route over a real loopback socket and real ffmpeg, for the route's tests.

#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/ProcessesMentioning.h"
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "platform/sandbox/Sandbox.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel::ffmpegroute {

class FFmpegRouteTest : public ::testing::Test {
protected:
    static constexpr auto secret = "00112233445566778899AABBCCDDEEFF";

    void SetUp() override
    {
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 23876, .secret = QString::fromLatin1(secret),
                                                           .workspacePath = workspace.path()});
        server->serverCore().start();
        ASSERT_TRUE(QDir().mkpath(workspace.filePath("clips")));
        const auto made = run(R"({"command":"-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -pix_fmt yuv420p clips/a.mp4"})");
        ASSERT_EQ(made["success"], true) << made.dump();
    }

    // `wait` is how long the answer may take from when the request is sent.
    nlohmann::json run(const QByteArray &body, int expectedStatus = 200, std::chrono::milliseconds wait = std::chrono::minutes(1))
    {
        const auto answer = testing::request(server->serverCore().port(), "POST", "/ffmpeg/execute",
                                             {QByteArray("X-Quorvel-Secret: ") + secret}, body, wait);
        EXPECT_EQ(answer.status, expectedStatus);
        return nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    }

    testing::ScratchDir workspace;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

using testing::processesMentioning;

inline nlohmann::json commandBody(const QString &command, bool ffprobe = false)
{
    return {{"command", command.toStdString()}, {"use_ffprobe", ffprobe}};
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `run` on this kernel as it is (when it has Landlock) and again with the child started
// without Landlock: what holds then is the judging of the child's opens and connects.
template <typename Run>
void onEveryKernel(Run run)
{
    for (const bool withoutLandlock : {false, true}) {
        if (!withoutLandlock && !Sandbox::confinesFiles())
            continue;
        SCOPED_TRACE(withoutLandlock ? "the child without Landlock" : "the kernel's Landlock");
        Sandbox::setChildSkipsLandlockForTesting(withoutLandlock);
        const auto restore = qScopeGuard([] { Sandbox::setChildSkipsLandlockForTesting(false); });
        run();
    }
}

// While it lives, the sandbox lets commands the route refuses run as given, so that what the
// kernel refuses shows.
struct SandboxReporting {
    SandboxReporting() { qputenv("QUORVEL_SANDBOX_REPORT", "1"); }
    ~SandboxReporting() { qunsetenv("QUORVEL_SANDBOX_REPORT"); }
};

// The commands that wrote or read outside the workspace through names the route never judged:
// each is refused with a line naming what it is, and the same command let through by the
// sandbox's reporting switch fails in the kernel. Nothing outside changes, nothing outside is read.
class FFmpegSandboxRouteTest : public FFmpegRouteTest {
protected:
    void SetUp() override
    {
        FFmpegRouteTest::SetUp();
        if (!Sandbox::confinesFiles())
            GTEST_SKIP() << "no Landlock in this kernel";
        ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
        writeBytes(outside.filePath("secret.txt"), "the secret text");
        writeBytes(outside.filePath("victim"), "keep");
        writeBytes(outside.filePath("s.srt"), "1\n00:00:00,000 --> 00:00:01,000\nthe secret text\n");
    }

    void expectOutsideUnchanged()
    {
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), (QStringList{"s.srt", "secret.txt", "victim"}));
        EXPECT_EQ(bytesOf(outside.filePath("victim")), "keep");
    }

    testing::ScratchDir outside;
};

} // namespace quorvel::ffmpegroute
