/*
 * Runs the preprocessing of client videos on generated clips, with a fake describe server in place
 * of a real one. The fixture builds an orchestrator whose pauses are recorded instead of slept;
 * its tests then look at the result or error, the requests the server received, the pauses and
 * what is left in the scratch folder. The plain tests call static helpers directly: joining chunk
 * descriptions, matching responses to chunks, and logging a folder that cannot be removed.
 */
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/VideoProxyChunkSplitter.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/fakes/FakeDescribeBackend.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/StandardErrorCapture.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeDescribeBackend;
using Aggregator = VideoChunkDescriptionAggregator::DescribedChunk;

// The preflight's configuration with a sleep that only records its pauses.
class OrchestratorFixture : public ::testing::Test {
protected:
    // Only the sleep is swapped, so retry counts and pause lengths come from the preflight
    // configuration itself. The sleep captures the fixture, which must outlive the returned
    // orchestrator.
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

    // Hidden entries are listed too, so a leftover dot file also counts.
    QStringList scratchEntries() const
    {
        return QDir(m_scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Source clips live apart from the scratch folder, so they never show up as leftovers.
    testing::ScratchDir m_media;
    testing::ScratchDir m_scratch;
    // Seconds asked for, in call order, gathered over all orchestrators a test builds.
    QList<double> m_pauses;
};

TEST_F(OrchestratorFixture, SingleChunkVideoGivesItsTextKeyframesAndNoLeftovers)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::describing(QStringLiteral("  A test card.\n")); });
    const QString clip = testing::makeClip(m_media.filePath(QStringLiteral("proxy.mp4")), 320, 180, 4);
    const ClientVideoPreprocessingResult result =
        testing::runTask(orchestrator(backend).preprocess(clip, m_scratch.path()));
    // A single chunk's text comes back untouched, surrounding spaces and newline included.
    EXPECT_EQ(result.summary, QStringLiteral("  A test card.\n"));
    EXPECT_EQ(result.chunkCount, 1);
    EXPECT_EQ(result.model, QStringLiteral("fake-model"));
    ASSERT_EQ(result.keyframes.size(), 4);
    // 0.8 s is one fifth of the four-second clip.
    EXPECT_NEAR(result.keyframes[0].timestampSeconds, 0.8, 0.02);
    for (const ClientKeyframe &keyframe : result.keyframes) {
        // FF D8 is the marker a JPEG image starts with.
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
    // One attempt and two retries make three requests; the two pauses lie between them, with none
    // after the last failure.
    EXPECT_EQ(backend.requests().size(), 3);
    EXPECT_EQ(m_pauses, (QList<double>{1.0, 2.0}));
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST_F(OrchestratorFixture, ClientErrorsAreNotRetried)
{
    for (int status : {401, 404}) {
        SCOPED_TRACE(status);
        // A new server for each status starts the request count from zero again.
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
        // The stop is set while the server is handling a request, so it falls inside an attempt
        // and not in a pause. In the second case requests 0 and 1 get a plain 503 and request 2
        // cancels: the run must end as cancelled, though its retries are used up and the reply
        // alone would mean chunkDescribeFailed.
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
    // The server echoes the prompt it received, so the text returned shows that the prompt made
    // the whole trip.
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
    // Cutting from 1 s to 3 s leaves about two seconds; had the whole source been sent, the chunk
    // would end near 4 s. The limit of 3.5 leaves room for an inexact cut.
    EXPECT_LT(body.at("chunk_end_seconds").get<double>(), 3.5);
    EXPECT_TRUE(scratchEntries().isEmpty());
}

// A clip cut or a split that fails leaves its folder to the caller's scratch folder; the error
// reaches the caller as the tool gave it.
TEST_F(OrchestratorFixture, AFailedCutOrSplitLeavesItsFolderInTheScratchFolder)
{
    FakeDescribeBackend backend([](const auto &, int) { return FakeDescribeBackend::describing(QStringLiteral("never")); });
    const QString small = m_media.filePath(QStringLiteral("bad.MOV"));
    const QString large = m_media.filePath(QStringLiteral("bad-large.mp4"));
    // One byte over the single-chunk limit makes the large file need a split; the small one only
    // has to be unreadable as video.
    for (const auto &[path, size] : {std::pair{small, qint64(4096)}, std::pair{large, VideoProxyChunkSplitter::singleChunkLimit + 1}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only 4096 bytes are written; resize() extends the large file to its full length without
        // the test writing the rest.
        ASSERT_TRUE(file.write(QByteArray(4096, 'x')) == 4096 && file.resize(size));
    }
    const struct {
        const char *name;
        // Each call is kept as a function, so its task is created inside the loop. A coroutine
        // lambda reads its captures from the closure object, which therefore has to live until the
        // task ends; the table outlives every runTask().
        std::function<QCoro::Task<>()> call;
        QString leftPrefix;
    } cases[] = {
        {"a clip cut of a file no decoder reads",
         [&]() -> QCoro::Task<> {
             co_await orchestrator(backend).describeMedia(small, QStringLiteral("video"), std::nullopt, 1.0, std::nullopt,
                                                          m_scratch.path());
         },
         QStringLiteral("clip-")},
        {"a split of a large file no decoder reads",
         [&]() -> QCoro::Task<> { co_await orchestrator(backend).preprocess(large, m_scratch.path()); },
         QStringLiteral("chunks-")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(testing::runTask(c.call()), FFmpegServiceError);
        const QStringList left = scratchEntries();
        ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
        EXPECT_TRUE(left.first().startsWith(c.leftPrefix)) << left.first().toStdString();
        // The next case expects exactly one entry, so this one's folder has to go first.
        EXPECT_TRUE(QDir(m_scratch.filePath(left.first())).removeRecursively());
        EXPECT_TRUE(backend.requests().isEmpty());
    }
}

TEST(VideoChunkDescriptionAggregatorTest, JoinsChunksInIndexOrderUnderHeaders)
{
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate({}), QString());
    // A lone chunk gets no header and no trimming, and its index of 4 does not appear.
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate({{4, 0, 1, QStringLiteral(" lone \n")}}), QStringLiteral(" lone \n"));
    // Chunks given as 2, 1 come out as 1, 2. Times are rounded to two decimals, 30.016 to 30.02,
    // texts are trimmed, and a missing text gets a placeholder.
    EXPECT_EQ(VideoChunkDescriptionAggregator::aggregate(
                  {{2, 30.016, 41.5, QString()}, {1, 0, 30.016, QStringLiteral(" Opening shot.\n")}}),
              QStringLiteral("[Chunk 1 | 0.00s - 30.02s]\nOpening shot.\n\n[Chunk 2 | 30.02s - 41.50s]\n(empty chunk result)"));
    // Spaces and tabs alone count as an empty text.
    const QString three = VideoChunkDescriptionAggregator::aggregate(
        {{3, 60, 70, QStringLiteral("c")}, {1, 0, 30, QStringLiteral("a")}, {2, 30, 60, QStringLiteral(" \t")}});
    EXPECT_EQ(three, QStringLiteral("[Chunk 1 | 0.00s - 30.00s]\na\n\n[Chunk 2 | 30.00s - 60.00s]\n(empty chunk result)\n\n"
                                    "[Chunk 3 | 60.00s - 70.00s]\nc"));
}

TEST(ClientVideoPreprocessingOrchestratorTest, MissingResponsesAreAnInternalError)
{
    // There are two chunks but a response for index 1 only, so the message must name chunk 2.
    const QList<VideoChunkPlanner::PlannedChunk> chunks{{1, QStringLiteral("/a"), 0, 1, 1}, {2, QStringLiteral("/b"), 1, 2, 1}};
    const QHash<int, ChunkDescribeResponse> responses{{1, {QStringLiteral("one")}}};
    const auto error = testing::errorOf<ClientVideoPreprocessingError>(
        [&] { ClientVideoPreprocessingOrchestrator::describedChunks(chunks, responses); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Internal error: chunk 2 has no describe response after a successful fan-out."));
}

// procfs refuses every removal, root's too.
TEST(ClientVideoPreprocessingOrchestratorTest, AFolderThatCannotBeRemovedIsLoggedOnlyOutsideTheBackgroundAgent)
{
    const QString unremovable = QStringLiteral("/proc/self/status");
    const struct {
        const char *name;
        std::function<void()> remove;
        // The expected text stops before the reason for the failure, which is not checked.
        QString line;
    } cases[] = {
        {"a scratch folder", [&] { ClientVideoPreprocessingOrchestrator::removeScratchDirectory(unremovable); },
         QStringLiteral("[ClientVideoPreprocessingOrchestrator] Failed to remove scratch directory /proc/self/status: ")},
        {"a chunk work folder", [&] { VideoProxyChunkSplitter::removeWorkDirectory({{}, unremovable}); },
         QStringLiteral("[VideoProxyChunkSplitter] Failed to remove work directory /proc/self/status: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.remove();
        LoggingService::drain();
        EXPECT_TRUE(testing::loggedText().contains(c.line)) << testing::loggedText().toStdString();

        // Declared after the first check and inside the loop body, the role covers only the second
        // removal and ends before the next case, which again expects a logged line.
        const testing::ScopedProcessRole agent(ProcessRole::backgroundAgent);
        // drain() runs inside the captured stretch, so a line still queued would be caught as
        // well.
        const QByteArray written = testing::standardErrorDuring([&] {
            c.remove();
            LoggingService::drain();
        });
        EXPECT_EQ(written, QByteArray());
    }
}

} // namespace
} // namespace quorvel
