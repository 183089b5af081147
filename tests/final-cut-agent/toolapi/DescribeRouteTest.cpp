/*
 * Sends describes over loopback HTTP to the local server and checks which media files it accepts,
 * how long it waits and whether two describes can overlap. SetUp makes a small clip with ffmpeg
 * and a file one byte over the limit, then starts the server against a fake backend. The tests
 * steer that backend through the fixture's atomics and gate, which its handler reads on each call,
 * and describe() folds an answer into a status and one text.
 */
#include "tests/fakes/FakeDescribeBackend.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

constexpr auto describeSecret = "99887766554433221100FFEEDDCCBBAA";

class DescribeRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a machine without a
        // working ffmpeg fails here and not later for a less obvious reason.
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=8", "-pix_fmt", "yuv420p",
                                workspace.filePath("clip.mp4")});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        QFile big(workspace.filePath("big.mp4"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 20 * 1024 * 1024 is 20971520, so this file is 20971521 bytes, the exact size the refusal
        // must name.
        ASSERT_TRUE(big.resize(20 * 1024 * 1024 + 1));
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 26876, .secret = QString::fromLatin1(describeSecret),
                                                           .workspacePath = workspace.path(), .accessToken = QStringLiteral("token"),
                                                           .backendBaseURL = QUrl(backend.baseURL())});
        server->serverCore().start();
    }

    std::pair<int, std::string> describe(const QByteArray &body, std::chrono::seconds wait = std::chrono::seconds(60))
    {
        const auto answer = testing::request(server->serverCore().port(), "POST", "/multimodal_summarizer/describe",
                                             {QByteArray("X-Quorvel-Secret: ") + describeSecret}, body, wait);
        const auto json = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
        // Result and error share one slot, so the caller must look at the status to know which it
        // got; an object with neither gives an empty string.
        return {answer.status, json.contains("result") ? json["result"].get<std::string>() : json.value("error", "")};
    }

    testing::ScratchDir workspace;
    // While holding, the backend keeps each chunk until the test lets it go.
    std::atomic<bool> holding{false};
    testing::ThreadGate released;
    // A backend this slow to describe a chunk.
    std::atomic<int> answerAfterSeconds{0};
    // The handler reaches holding, released and answerAfterSeconds through this, so they must stay
    // declared before the backend: they are then built before it and destroyed after it.
    testing::FakeDescribeBackend backend{[this](const auto &, int) {
        if (holding)
            released.waitOpen();
        std::this_thread::sleep_for(std::chrono::seconds(answerAfterSeconds.load()));
        return testing::FakeDescribeBackend::describing("A test pattern");
    }};
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(DescribeRouteTest, DescribesSmallFilesAndRefusesTheRest)
{
    const auto [status, text] = describe(R"({"media_kind":"video","asset_path":"clip.mp4","prompt":"what is shown?"})");
    EXPECT_EQ(status, 200);
    EXPECT_NE(text.find("A test pattern"), std::string::npos) << text;

    struct Case {
        const char *name;
        QByteArray body;
        int status;
        std::string startOfError;
    };
    // Kinds are case-sensitive, so Video is refused, but " audio " gets past that check and on to
    // the window refusal. A null start with an end of 0 still counts as a window. Errors are
    // compared by their beginning, so an entry may give just the part that matters.
    const std::vector<Case> cases{
        {"too large", R"({"media_kind":"video","asset_path":"big.mp4"})", 400, "Describe input is 20971521 bytes; limit is 20971520 bytes (20 MiB)."},
        {"kind", R"({"media_kind":"Video","asset_path":"clip.mp4"})", 400, "media_kind must be 'video' or 'audio'"},
        {"window", R"({"media_kind":"video","asset_path":"clip.mp4","endTime":3})", 400, "start_time/end_time are not supported on /multimodal_summarizer/describe. Trim or downscale with ffmpeg_edit first so the file is "
                   "\u2264 20971520 bytes (20 MiB), then describe that output. See CLAUDE_FINAL_CUT.md (multimodal_summarizer) for the recipe."},
        {"null window", R"({"media_kind":" audio ","asset_path":"clip.mp4","start_time":null,"endTime":0})", 400, "start_time/end_time are not supported"},
        {"array", "[]", 400, "Request body must be a JSON object"},
        {"outside", R"({"media_kind":"video","asset_path":"/etc/hostname"})", 400, "Absolute paths must name media"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [caseStatus, error] = describe(c.body);
        EXPECT_EQ(caseStatus, c.status);
        EXPECT_TRUE(error.starts_with(c.startOfError)) << error;
    }
    server->setActiveAccessToken(std::nullopt);
    EXPECT_EQ(describe(R"({"media_kind":"video","asset_path":"clip.mp4"})"), std::pair(401, std::string("Sign in to Quorvel to use this feature.")));
}

// The backend may take minutes over a chunk of a long video: a chunk described in 65 s is waited
// for, not given up on after a minute and sent again.
TEST_F(DescribeRouteTest, AChunkTheBackendTakesOverAMinuteToDescribeIsWaitedFor)
{
    answerAfterSeconds = 65;
    // The client's default wait of 60 s would end before the 65 s answer, so this call brings a
    // longer one.
    const auto [status, text] = describe(R"({"media_kind":"video","asset_path":"clip.mp4"})", std::chrono::seconds(300));
    EXPECT_EQ(status, 200) << text;
    EXPECT_NE(text.find("A test pattern"), std::string::npos) << text;
    EXPECT_EQ(backend.requests().size(), 1);
}

// Two describes sent together reach the backend together, each with a scratch folder of its own
// in the private temporary folder that is gone once it has answered.
TEST_F(DescribeRouteTest, ConcurrentDescribesWaitOnTheBackendSideBySide)
{
    // Set before either describe is sent, so that the first cannot finish before the second
    // arrives.
    holding = true;
    const auto send = [this] {
        return std::async(std::launch::async, [this] { return describe(R"({"media_kind":"video","asset_path":"clip.mp4"})"); });
    };
    // Both futures must be kept in variables: a future from std::async waits in its destructor, so
    // dropping the first would finish it before the second began.
    auto first = send();
    auto second = send();
    const QDir temporary(Paths::privateTemporaryRoot());
    const auto scratchFolders = [&] { return temporary.entryList({QStringLiteral("multimodal_describe-*")}, QDir::Dirs); };
    // Within the answers' own wait, so that a describe held behind the other still gets its answer.
    const bool bothArrived = testing::processEventsUntil([&] { return backend.requests().size() == 2; }, std::chrono::seconds(50));
    EXPECT_TRUE(bothArrived) << "the second describe waited for the first";
    // If the second never arrived, the folder checks are skipped but the gate still opens below,
    // so a held describe can finish.
    if (bothArrived) {
        const QStringList folders = scratchFolders();
        ASSERT_EQ(folders.size(), 2);
        // The name ends in a UUID in capitals: 8 hex digits, three groups of 4, then 12.
        for (const QString &folder : folders)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^multimodal_describe-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(folder).hasMatch())
                << folder.toStdString();
    }
    // The gate must open before get(), which blocks until the held backend has answered.
    released = true;
    for (auto *answer : {&first, &second}) {
        const auto [status, text] = answer->get();
        EXPECT_EQ(status, 200);
        EXPECT_NE(text.find("A test pattern"), std::string::npos) << text;
    }
    EXPECT_TRUE(scratchFolders().isEmpty());
}

} // namespace
} // namespace quorvel
