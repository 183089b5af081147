#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/fakes/FakeDescribeBackend.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QTemporaryFile>

#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeDescribeBackend;
using Aggregator = VideoChunkDescriptionAggregator::DescribedChunk;

// The preflight's configuration with a sleep that only records its pauses.
class OrchestratorFixture : public ::testing::Test {
protected:
    ClientVideoPreprocessingOrchestrator orchestrator(const FakeDescribeBackend &backend)
    {
        auto client = std::make_shared<VideoChunkDescribeClient>(QUrl(backend.baseURL()),
                                                                 [] { return std::optional<QString>(QStringLiteral("tok")); });
        auto configuration = ClientVideoPreprocessingOrchestrator::semanticPreflightConfiguration(client);
        configuration.sleep = [this](double seconds, CancellationToken) -> QCoro::Task<> {
            m_pauses.append(seconds);
            co_return;
        };
        return ClientVideoPreprocessingOrchestrator(configuration);
    }

    QStringList scratchEntries() const
    {
        return QDir(m_scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    testing::ScratchDir m_media;
    testing::ScratchDir m_scratch;
    QList<double> m_pauses;
};

TEST_F(OrchestratorFixture, SingleChunkVideoGivesItsTextKeyframesAndNoLeftovers)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::describing(QStringLiteral("  A test card.\n")); });
    const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("proxy.mp4")), 320, 180, 4);
    const ClientVideoPreprocessingResult result =
        testing::runTask(orchestrator(backend).preprocess(clip, m_scratch.path()));
    EXPECT_EQ(result.summary, QStringLiteral("  A test card.\n"));
    EXPECT_EQ(result.chunkCount, 1);
    EXPECT_EQ(result.model, QStringLiteral("fake-model"));
    ASSERT_EQ(result.keyframes.size(), 4);
    EXPECT_NEAR(result.keyframes[0].timestampSeconds, 0.8, 0.02);
    for (const ClientKeyframe &keyframe : result.keyframes) {
        EXPECT_TRUE(keyframe.imageData.startsWith("\xFF\xD8"));
        EXPECT_EQ(keyframe.width, 320);
        EXPECT_EQ(keyframe.height, 180);
        EXPECT_TRUE(keyframe.description.isEmpty());
    }
    EXPECT_TRUE(scratchEntries().isEmpty()) << scratchEntries().join(u' ').toStdString();
}

TEST_F(OrchestratorFixture, ServerErrorsAreRetriedTwiceWithPausesThenFail)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::Reply{503, "busy"}; });
    const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("proxy.mp4")), 160, 90, 2);
    const auto error = testing::errorOf<ClientVideoPreprocessingError>(
        [&] { testing::runTask(orchestrator(backend).preprocess(clip, m_scratch.path())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ClientVideoPreprocessingError::Case::chunkDescribeFailed);
    EXPECT_TRUE(error->description().startsWith(
        QStringLiteral("Chunk 1 (0.00s - 2.00s) failed to describe after retries: Describe endpoint returned HTTP 503")))
        << error->description().toStdString();
    EXPECT_EQ(backend.requests().size(), 3);
    EXPECT_EQ(m_pauses, (QList<double>{1.0, 2.0}));
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST_F(OrchestratorFixture, ClientErrorsAreNotRetried)
{
    for (int status : {401, 404}) {
        SCOPED_TRACE(status);
        FakeDescribeBackend backend([status](const auto &, int) { return FakeDescribeBackend::Reply{status, "no"}; });
        const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("proxy.mp4")), 160, 90, 1);
        EXPECT_THROW(testing::runTask(orchestrator(backend).preprocess(clip, m_scratch.path())),
                     ClientVideoPreprocessingError);
        EXPECT_EQ(backend.requests().size(), 1);
        EXPECT_TRUE(m_pauses.isEmpty());
    }
}

TEST_F(OrchestratorFixture, AStopDuringAnAttemptEndsAsCancelledEvenOnTheLastAttempt)
{
    struct Case {
        const char *name;
        int stopAtRequest; // 0-based number of the request during which the user stops
        int status;
        int expectedRequests;
    };
    const Case cases[] = {
        {"first attempt, server error", 0, 503, 1},
        {"last attempt, server error", 2, 503, 3},
        {"last attempt, client error", 2, 404, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CancellationToken stop;
        FakeDescribeBackend backend([&](const auto &, int number) {
            if (number == c.stopAtRequest) {
                stop.cancel();
                return FakeDescribeBackend::Reply{c.status, "stopped"};
            }
            return FakeDescribeBackend::Reply{503, "busy"};
        });
        const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("proxy.mp4")), 160, 90, 2);
        bool cancelled = false;
        try {
            testing::runTask(orchestrator(backend).preprocess(clip, m_scratch.path(), stop));
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (const std::exception &error) {
            ADD_FAILURE() << "ended with: " << describeError(error).toStdString();
        }
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(backend.requests().size(), c.expectedRequests);
        EXPECT_TRUE(scratchEntries().isEmpty());
    }
}

TEST_F(OrchestratorFixture, DescribeMediaPassesThePromptAndCutsAClip)
{
    FakeDescribeBackend backend([](const FakeDescribeBackend::Request &request, int) {
        const auto body = nlohmann::json::parse(request.body.toStdString());
        return FakeDescribeBackend::describing(QString::fromStdString(body.at("prompt").get<std::string>()));
    });
    const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("source.mp4")), 160, 90, 4);
    const QString text = testing::runTask(orchestrator(backend).describeMedia(
        clip, QStringLiteral("video"), QStringLiteral("Count the frames."), 1.0, 3.0, m_scratch.path()));
    EXPECT_EQ(text, QStringLiteral("Count the frames."));
    ASSERT_EQ(backend.requests().size(), 1);
    const auto body = nlohmann::json::parse(backend.requests()[0].body.toStdString());
    EXPECT_LT(body.at("chunk_end_seconds").get<double>(), 3.5);
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST(VideoChunkDescriptionAggregatorTest, JoinsChunksInIndexOrderUnderHeaders)
{
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate({}), QString());
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate({{4, 0, 1, QStringLiteral(" lone \n")}}), QStringLiteral(" lone \n"));
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate(
                  {{2, 30.016, 41.5, QString()}, {1, 0, 30.016, QStringLiteral(" Opening shot.\n")}}),
              QStringLiteral("[Chunk 1 | 0.00s - 30.02s]\nOpening shot.\n\n[Chunk 2 | 30.02s - 41.50s]\n(empty chunk result)"));
    const QString three = VideoChunkDescriptionAggregator::aggregate(
        {{3, 60, 70, QStringLiteral("c")}, {1, 0, 30, QStringLiteral("a")}, {2, 30, 60, QStringLiteral(" \t")}});
    EXPECT_EQ(three, QStringLiteral("[Chunk 1 | 0.00s - 30.00s]\na\n\n[Chunk 2 | 30.00s - 60.00s]\n(empty chunk result)\n\n"
                                    "[Chunk 3 | 60.00s - 70.00s]\nc"));
}

TEST(ClientVideoPreprocessingOrchestratorTest, MissingResponsesAreAnInternalError)
{
    const QList<VideoChunkPlanner::PlannedChunk> chunks{{1, QStringLiteral("/a"), 0, 1, 1}, {2, QStringLiteral("/b"), 1, 2, 1}};
    const QHash<int, ChunkDescribeResponse> responses{{1, {QStringLiteral("one")}}};
    const auto error = testing::errorOf<ClientVideoPreprocessingError>(
        [&] { ClientVideoPreprocessingOrchestrator::describedChunks(chunks, responses); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Internal error: chunk 2 has no describe response after a successful fan-out."));
}

// What the process writes to its standard error while `action` runs.
QByteArray standardErrorDuring(const std::function<void()> &action)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "(no capture file)";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    action();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

// procfs refuses every removal, root's too.
TEST(ClientVideoPreprocessingOrchestratorTest, AFolderThatCannotBeRemovedIsLoggedOnlyOutsideTheBackgroundAgent)
{
    const QString unremovable = QStringLiteral("/proc/self/status");
    const QString line = QStringLiteral("[ClientVideoPreprocessingOrchestrator] Failed to remove scratch directory /proc/self/status: ");

    ClientVideoPreprocessingOrchestrator::removeScratchDirectory(unremovable);
    LoggingService::drain();
    EXPECT_TRUE(testing::loggedText().contains(line)) << testing::loggedText().toStdString();

    setProcessRole(ProcessRole::backgroundAgent);
    const QByteArray written = standardErrorDuring([&] {
        ClientVideoPreprocessingOrchestrator::removeScratchDirectory(unremovable);
        LoggingService::drain();
    });
    setProcessRole(ProcessRole::application);
    EXPECT_EQ(written, QByteArray());
}

} // namespace
} // namespace quorvel
