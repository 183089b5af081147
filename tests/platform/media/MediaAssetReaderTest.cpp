#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaAssetReader.h"
#include "platform/media/MediaImageGenerator.h"

#include "tests/testkit/ExecutorHold.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QFile>
#include <QScopeGuard>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

using namespace quorvel;
using namespace quorvel::testing;

TEST(MediaAssetReader, ReadsAToneAsPcmOverTheRangeAsked)
{
    ScratchDir scratch;
    const QString tone = makeTone(scratch.path(), 3);
    ASSERT_FALSE(tone.isEmpty());
    MediaResult<std::shared_ptr<const MediaAsset>> asset = MediaAsset::open(tone);
    ASSERT_TRUE(asset);
    EXPECT_FALSE(asset.value()->videoTrack());
    ASSERT_TRUE(asset.value()->audioTrack());
    EXPECT_EQ(asset.value()->audioTrack()->sampleRate, 44100);
    EXPECT_EQ(asset.value()->audioTrack()->channels, 1);
    EXPECT_NEAR(asset.value()->durationSeconds(), 3.0, 0.01);

    struct Case {
        const char *name;
        double start, length;
        qint64 frames;
    };
    for (const Case &c : {Case{"whole", 0, 3, 3 * 44100}, Case{"one second inside", 1, 1, 44100}, Case{"past the end", 2.5, 5, 22050}}) {
        SCOPED_TRACE(c.name);
        MediaAssetReader reader(asset.value());
        qint64 frames = 0;
        int peak = 0;
        MediaResult<bool> read = reader.readAudioPcm(c.start, c.length, [&](const qint16 *samples, int count, int channels) {
            EXPECT_EQ(channels, 1);
            for (int i = 0; i < count; ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            frames += count;
            return true;
        });
        ASSERT_TRUE(read);
        EXPECT_NEAR(double(frames), double(c.frames), 64);
        EXPECT_NEAR(peak, 32767 / 8, 64) << "ffmpeg's sine has an amplitude of 1/8";
    }
    MediaAssetReader reader(asset.value());
    EXPECT_EQ(reader.readVideoFrames(0, 1, [](const DecodedVideoFrame &) { return true; }).error().kind, MediaReadError::Kind::noVideoTrack);
}

namespace {

// A generator of 160-pixel images of a 3 s colour clip made in `scratch`; null when it cannot open.
std::shared_ptr<MediaImageGenerator> colourRunGenerator(const ScratchDir &scratch)
{
    const QString clip = makeColourClip(scratch.path(), QStringLiteral("run.mp4"), 320, 240, 3);
    MediaResult<std::shared_ptr<const MediaAsset>> asset = MediaAsset::open(clip);
    if (!asset)
        return nullptr;
    return std::make_shared<MediaImageGenerator>(asset.value(), MediaImageGenerator::Settings{true, 0, 0, QSize(160, 160)});
}

// Whether the centre of a 160 by 120 image of the colour clip shows the colour of `second`.
bool showsSecond(const QImage &image, int second)
{
    const QColor centre = image.pixelColor(80, 60), expected = QColor::fromRgb(colourClipRgb(second));
    return std::abs(centre.red() - expected.red()) <= 24 && std::abs(centre.green() - expected.green()) <= 24
           && std::abs(centre.blue() - expected.blue()) <= 24;
}

// Counts a run's answers, and the images among them that show their time's colour.
struct RunAnswers {
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    int shown = 0;

    MediaImageGenerator::Handler handler()
    {
        return [this](double time, MediaImageGenerator::Result result, const QImage &image, const MediaReadError &) {
            {
                const std::lock_guard lock(mutex);
                ++answered;
                shown += result == MediaImageGenerator::Result::succeeded && showsSecond(image, int(time));
            }
            changed.notify_all();
        };
    }
    // Without a bound: the decodes run on threads of the idle class, which a busy machine may hold
    // for long.
    void waitFor(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answered >= count; });
    }
};

} // namespace

TEST(MediaImageGenerator, AnswersEveryTimeOfARunAndCancelsTheRest)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    const MediaResult<QImage> still = generator->copyImage(1.5);
    ASSERT_TRUE(still);
    EXPECT_EQ(still.value().size(), QSize(160, 120));
    EXPECT_EQ(generator->copyImage(std::nan("")).error().kind, MediaReadError::Kind::invalidTime);

    std::mutex mutex;
    QList<MediaImageGenerator::Result> results;
    generator->generateImagesAsynchronously({0.5, 1.0, 1.5, 2.0}, [&](double time, MediaImageGenerator::Result result, const QImage &, const MediaReadError &) {
        const std::lock_guard lock(mutex);
        results.append(result);
        if (time == 1.0)
            generator->cancelAllImageGeneration();
    });
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(mutex);
        return results.size() == 4;
    }));
    using R = MediaImageGenerator::Result;
    EXPECT_EQ(results, (QList<R>{R::succeeded, R::succeeded, R::cancelled, R::cancelled}));
}

// An image far from its key frame left on the way (a newer one asked meanwhile) answers cancelled
// after the picture it was asked on, and the next image there is still the frame on screen.
TEST(MediaImageGenerator, AnImageLeftOnTheWayIsCancelledAndTheNextOneThereIsTheFrame)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    int asked = 0;
    const MediaResult<QImage> left = generator->copyImage(2.5, [&] { return ++asked > 5; });
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().kind, MediaReadError::Kind::cancelled);
    EXPECT_EQ(asked, 6);
    const MediaResult<QImage> still = generator->copyImage(2.5);
    ASSERT_TRUE(still);
    const QColor centre = still.value().pixelColor(80, 60);
    const QColor expected = QColor::fromRgb(colourClipRgb(2));
    EXPECT_NEAR(centre.red(), expected.red(), 24);
    EXPECT_NEAR(centre.green(), expected.green(), 24);
    EXPECT_NEAR(centre.blue(), expected.blue(), 24);
}

// A still at a camera clip's key frame, which shows only once the B-pictures after it are decoded
// too, left as its key frame decodes (a Play pressed while the page's still of a 4K clip decodes)
// answers cancelled without the decoder being sent another picture, where it went on to its frame;
// the next image there is that frame.
TEST(MediaImageGenerator, AStillLeftAsItsKeyFrameDecodesIsSentNoMorePictures)
{
    ScratchDir scratch;
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("camera.mp4"), 640, 360, 2, 30, 60);
    ASSERT_FALSE(clip.isEmpty());
    MediaResult<std::shared_ptr<const MediaAsset>> asset = MediaAsset::open(clip);
    ASSERT_TRUE(asset);
    const auto generator = std::make_shared<MediaImageGenerator>(asset.value(), MediaImageGenerator::Settings{true, 0, 0, QSize(640, 360)});
    int asked = 0;
    const MediaResult<QImage> left = generator->copyImage(0, [&] { return ++asked > 1; });
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().kind, MediaReadError::Kind::cancelled);
    EXPECT_EQ(asked, 2) << "left before the packet after its key frame";

    const MediaResult<QImage> still = generator->copyImage(0);
    ASSERT_TRUE(still);
    const QList<QByteArray> frames = decodeFramesWithFFmpeg(clip, 640, 360);
    ASSERT_FALSE(frames.isEmpty());
    const QImage first(reinterpret_cast<const uchar *>(frames.front().constData()), 640, 360, QImage::Format_RGBA8888);
    const QImage shown = still.value().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(shown.size(), first.size());
    for (const QPoint at : {QPoint(40, 40), QPoint(320, 180), QPoint(600, 320)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()).toStdString());
        const QColor expected = first.pixelColor(at), got = shown.pixelColor(at);
        EXPECT_NEAR(got.red(), expected.red(), 24);
        EXPECT_NEAR(got.green(), expected.green(), 24);
        EXPECT_NEAR(got.blue(), expected.blue(), 24);
    }
}

// Background images (indexing for skimming) wait while something plays and go on once it stops;
// images a user asks for do not wait, and a background run cancelled while it waits ends at once.
TEST(MediaImageGenerator, BackgroundImagesWaitWhileAPlayerPlays)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    std::mutex mutex;
    QList<MediaImageGenerator::Result> background, asked;
    const auto collect = [&](QList<MediaImageGenerator::Result> &into) {
        return [&](double, MediaImageGenerator::Result result, const QImage &, const MediaReadError &) {
            const std::lock_guard lock(mutex);
            into.append(result);
        };
    };
    const auto count = [&](const QList<MediaImageGenerator::Result> &of) {
        const std::lock_guard lock(mutex);
        return of.size();
    };
    using R = MediaImageGenerator::Result;
    auto playing = std::make_optional<ForegroundActivity::Claim>();
    generator->generateImagesAsynchronously({0.5, 1.0, 1.5}, collect(background), MediaImageGenerator::Priority::utility);
    generator->generateImagesAsynchronously({2.0}, collect(asked));
    ASSERT_TRUE(eventually([&] { return count(asked) == 1; }));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(count(background), 0) << "nothing of the index while playing";
    playing.reset();
    ASSERT_TRUE(eventually([&] { return count(background) == 3; }));
    EXPECT_EQ(background, (QList<R>{R::succeeded, R::succeeded, R::succeeded}));

    background.clear();
    playing.emplace();
    generator->generateImagesAsynchronously({0.5, 1.0}, collect(background), MediaImageGenerator::Priority::utility);
    generator->cancelAllImageGeneration();
    ASSERT_TRUE(eventually([&] { return count(background) == 2; }));
    EXPECT_EQ(background, (QList<R>{R::cancelled, R::cancelled}));
}

// A background run answers on a utility thread, far below the process's priority, and never on
// the thread of the scheduler's idle class that decodes for it: an answer takes locks a window
// takes too (a cache's), and a thread of that class holding one is preempted by any other's wake.
TEST(MediaImageGenerator, ABackgroundRunAnswersOnAUtilityThread)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    const int process = getpriority(PRIO_PROCESS, id_t(getpid()));
    std::promise<std::tuple<int, int, MediaImageGenerator::Result>> answered;
    generator->generateImagesAsynchronously(
        {1.0},
        [&answered](double, MediaImageGenerator::Result result, const QImage &, const MediaReadError &) {
            answered.set_value({getpriority(PRIO_PROCESS, 0), sched_getscheduler(0), result});
        },
        MediaImageGenerator::Priority::utility);
    const auto [nice, policy, result] = answered.get_future().get();
    EXPECT_EQ(result, MediaImageGenerator::Result::succeeded);
    EXPECT_GE(nice, std::min(19, process + 15));
    EXPECT_EQ(policy, SCHED_OTHER);
}

// A decode on a thread of the scheduler's idle class held on its way (such a thread may wait long
// for a core on a busy machine, and is preempted by any wake of another) holds up none of the
// generator's other callers: tolerances are set and a still is answered meanwhile, where both
// waited for the decode's lock; the held image is its frame once let go.
TEST(MediaImageGenerator, ADecodeOfTheIdleClassHeldOnItsWayHoldsUpNoOtherCaller)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    ThreadGate letGo;
    std::promise<void> reached;
    std::atomic<bool> reachedOnce{false};
    std::promise<MediaResult<QImage>> heldImage;
    BlockingExecutor::idle().post([&] {
        heldImage.set_value(generator->copyImage(2.5, [&] {
            if (!reachedOnce.exchange(true))
                reached.set_value();
            letGo.waitOpen();
            return false;
        }));
    });
    std::future<MediaResult<QImage>> heldResult = heldImage.get_future();
    // However a check below ends the test, the decode is let go and waited for before what it
    // uses here goes.
    const auto decodeEnds = qScopeGuard([&] {
        letGo = true;
        if (heldResult.valid())
            heldResult.wait();
    });
    reached.get_future().wait(); // no bound: a thread of the idle class runs when it can

    std::atomic<bool> done{false};
    std::optional<MediaResult<QImage>> still;
    std::thread other([&] {
        generator->setTolerances(0.1, 0.1);
        still = generator->copyImage(1.5);
        done = true;
    });
    const bool answeredWhileHeld = eventually([&] { return done.load(); }, std::chrono::seconds(60));
    letGo = true;
    other.join();
    EXPECT_TRUE(answeredWhileHeld) << "waited for the decode of the idle class";
    ASSERT_TRUE(still && *still);
    EXPECT_TRUE(showsSecond(still->value(), 1));
    const MediaResult<QImage> held = heldResult.get();
    ASSERT_TRUE(held);
    EXPECT_TRUE(showsSecond(held.value(), 2));
}

// However many background runs wait for decodes that threads of the idle class hold (as a busy
// machine holds them), utility work posted meanwhile runs: the runs took every utility thread
// while they waited, and such work (a workspace deployed, an upload) queued behind them.
TEST(MediaImageGenerator, BackgroundRunsWaitingForTheIdleClassHoldUpNoUtilityWork)
{
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    ExecutorHold idle;
    ASSERT_TRUE(idle.fill(BlockingExecutor::idle()));
    RunAnswers answers;
    for (int run = 0; run < ExecutorHold::threadCap; ++run)
        generator->generateImagesAsynchronously({1.0}, answers.handler(), MediaImageGenerator::Priority::utility);
    std::atomic<bool> ran{false};
    BlockingExecutor::utility().post([&] { ran = true; });
    const bool ranWhileHeld = eventually([&] { return ran.load(); }, std::chrono::seconds(30));
    idle.open();
    EXPECT_TRUE(ranWhileHeld) << "queued behind the runs";
    answers.waitFor(ExecutorHold::threadCap);
    EXPECT_EQ(answers.shown, ExecutorHold::threadCap);
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
}

// Quitting while a background run waits for a decode that a thread of the idle class holds ends:
// the teardown waits for an answer under way, not for the decode, which on a machine whose cores
// are all busy may get none for as long as they stay busy. The application object goes as this
// test's process ends, with the decode still held.
TEST(MediaImageGenerator, QuittingWhileABackgroundRunWaitsForAnIdleClassDecodeEnds)
{
    if (!inFreshProcess())
        return;
    ScratchDir scratch;
    const auto generator = colourRunGenerator(scratch);
    ASSERT_TRUE(generator);
    // Never opened: the teardown finds the decode of the second time still held.
    auto *idle = new ExecutorHold;
    std::promise<void> firstAnswered;
    generator->generateImagesAsynchronously(
        {0.5, 1.5},
        [&, idle](double time, MediaImageGenerator::Result result, const QImage &image, const MediaReadError &) {
            if (time != 0.5)
                return;
            EXPECT_EQ(result, MediaImageGenerator::Result::succeeded);
            EXPECT_TRUE(showsSecond(image, 0));
            // Held before the run goes on to its next decode.
            EXPECT_TRUE(idle->fill(BlockingExecutor::idle()));
            firstAnswered.set_value();
        },
        MediaImageGenerator::Priority::utility);
    firstAnswered.get_future().wait();
}

TEST(MediaSourceIdentity, TellsVersionsOfAFileApart)
{
    ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("f.bin"));
    EXPECT_FALSE(MediaSourceIdentity::of(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one");
    file.close();
    const std::optional<MediaSourceIdentity> first = MediaSourceIdentity::of(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("three");
    file.close();
    EXPECT_NE(MediaSourceIdentity::of(path), first);
    EXPECT_FALSE(MediaSourceIdentity::of(scratch.path())) << "a folder is no media file";
}
