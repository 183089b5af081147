#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/media/FramesUnderWay.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/ExecutorHold.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TaggedColourClips.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <sched.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>
#include <tuple>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kColourHash = QStringLiteral("colour-hash");

std::optional<QImage> imageOf(const ExtractionAttempt &attempt)
{
    if (const auto *result = std::get_if<ImageResult>(&attempt))
        return result->image;
    return std::nullopt;
}

ExtractionFailure failureOf(const ExtractionAttempt &attempt)
{
    if (const auto *failure = std::get_if<ExtractionFailure>(&attempt))
        return *failure;
    return {};
}

// Holds an asset's extraction queue until released, so requests pile up behind it.
struct QueueHold {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    void hold(PreviewFrameLoader &loader, const QString &queueKey)
    {
        loader.postExtractionWork(queueKey, [future = released] { future.wait(); });
    }
    void open() { release.set_value(); }
};

struct FrameLoaderFixture : ::testing::Test {
    const PreviewTestMedia &media = PreviewTestMedia::get();
    ScratchDir scratch;
    std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits());

    PreviewFrameLoader::Limits limits() const
    {
        PreviewFrameLoader::Limits made;
        made.mediaDirectory = scratch.filePath(QStringLiteral("Media"));
        return made;
    }

    ExtractionAttempt load(const QString &hash, const QString &path, double time, FrameQuality quality = FrameQuality::exact,
                           std::optional<QString> slot = std::nullopt)
    {
        return runTask(loader->frame(hash, path, time, quality, std::move(slot)));
    }
};

} // namespace

TEST_F(FrameLoaderFixture, ExactAndSkimFramesShowTheColourOfTheirTime)
{
    ASSERT_FALSE(media.colourClip.isEmpty());
    struct Case {
        const char *name;
        double time;
        FrameQuality quality;
        int second;
        QSize size;
    };
    const Case cases[] = {
        {"first frame", 0, FrameQuality::exact, 0, {1920, 1080}},
        {"inside a second", 2.5, FrameQuality::exact, 2, {1920, 1080}},
        {"just before a change", 4.98, FrameQuality::exact, 4, {1920, 1080}},
        {"after a long jump back", 1.0, FrameQuality::exact, 1, {1920, 1080}},
        {"skim frames are small", 7.3, FrameQuality::skim, 7, {1024, 576}},
        {"skim before a change keeps its second", 5.97, FrameQuality::skim, 5, {1024, 576}},
        {"the last frame", 9.99, FrameQuality::exact, 9, {1920, 1080}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = imageOf(load(kColourHash, media.colourClip, c.time, c.quality));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.size);
        EXPECT_TRUE(showsColour(*image, colourClipRgb(c.second))) << image->pixelColor(image->width() / 2, image->height() / 2).name().toStdString();
    }
}

// Footage tagged as cameras and phones tag it: the exact frame has the colours ffmpeg's own
// conversion of the same frame to RGB gives, not those of BT.601 in limited range.
TEST_F(FrameLoaderFixture, TaggedFootageShowsTheColoursFFmpegConvertsItTo)
{
    for (const TaggedColourClip &clip : taggedColourClips()) {
        SCOPED_TRACE(clip.name);
        const QString path = makeTaggedColourClip(scratch.path(), clip);
        ASSERT_FALSE(path.isEmpty());
        const QList<QByteArray> decoded = decodeTaggedColourClipWithFFmpeg(path, clip);
        ASSERT_EQ(decoded.size(), 12);
        const std::optional<QImage> image = imageOf(load(QLatin1String(clip.name), path, 6.5 / 30));
        ASSERT_TRUE(image);
        const auto [nearest, difference] = nearestDecodedFrame(*image, decoded, 6);
        EXPECT_EQ(nearest, 6);
        EXPECT_LE(difference, 2.0);
    }
}

TEST_F(FrameLoaderFixture, TimesInOneTenthShareACacheEntryAndSkimTakesExactFrames)
{
    ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, 2.0)));
    EXPECT_EQ(loader->cachedFrameCount(), 1);
    EXPECT_TRUE(loader->cachedFrame({kColourHash, 2.09, FrameQuality::exact}));
    EXPECT_FALSE(loader->cachedFrame({kColourHash, 2.10, FrameQuality::exact}));
    EXPECT_TRUE(loader->cachedFrame({kColourHash, 2.05, FrameQuality::skim}));
    // 2.09 s comes from the cache: the same image, no second entry.
    const std::optional<QImage> again = imageOf(load(kColourHash, media.colourClip, 2.09));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cacheKey(), loader->cachedFrame({kColourHash, 2.0, FrameQuality::exact})->cacheKey());
    EXPECT_EQ(loader->cachedFrameCount(), 1);

    ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, 6.0, FrameQuality::skim)));
    EXPECT_FALSE(loader->cachedFrame({kColourHash, 6.0, FrameQuality::exact}));
    // An empty hash reads and writes no cache.
    ASSERT_TRUE(succeeded(load(QString(), media.colourClip, 3.0)));
    EXPECT_EQ(loader->cachedFrameCount(), 2);
}

TEST_F(FrameLoaderFixture, TimesOutsideTheClipAreInvalid)
{
    const std::shared_ptr<const MediaAsset> asset = loader->loadAsset(kColourHash, media.colourClip);
    ASSERT_TRUE(asset);
    const double duration = asset->durationSeconds();
    EXPECT_NEAR(duration, 10.0, 0.05);
    const ExtractionFailure late = failureOf(load(kColourHash, media.colourClip, duration + 0.001));
    EXPECT_EQ(late.kind, ExtractionFailureKind::invalidTime);
    EXPECT_EQ(late.message, QStringLiteral("Requested frame time %1s is outside asset duration %2s.")
                                .arg(formatDouble(duration + 0.001), formatDouble(duration)));
    EXPECT_TRUE(succeeded(load(kColourHash, media.colourClip, duration)));
    // The cache comes before the time check: the end's bucket now answers a time just past it.
    EXPECT_TRUE(succeeded(load(kColourHash, media.colourClip, duration + 0.001)));
    EXPECT_EQ(failureOf(load(kColourHash, media.colourClip, -0.5)).kind, ExtractionFailureKind::invalidTime);
    EXPECT_EQ(failureOf(load(QString(), media.colourClip, std::nan(""))).kind, ExtractionFailureKind::invalidTime);
}

TEST_F(FrameLoaderFixture, ANewerRequestForASlotSupersedesTheOlderOne)
{
    QueueHold hold;
    hold.hold(*loader, kColourHash);
    QCoro::Task<ExtractionAttempt> older = loader->frame(kColourHash, media.colourClip, 1.5, FrameQuality::exact, QStringLiteral("slot"));
    QCoro::Task<ExtractionAttempt> newer = loader->frame(kColourHash, media.colourClip, 3.5, FrameQuality::exact, QStringLiteral("slot"));
    QCoro::Task<ExtractionAttempt> other = loader->frame(kColourHash, media.colourClip, 4.5, FrameQuality::exact, QStringLiteral("other"));
    hold.open();

    const ExtractionFailure stale = failureOf(runTask(std::move(older)));
    EXPECT_EQ(stale.kind, ExtractionFailureKind::superseded);
    EXPECT_EQ(stale.message, QStringLiteral("Frame request superseded by a newer request for the same display slot."));
    EXPECT_FALSE(loader->cachedFrame({kColourHash, 1.5, FrameQuality::exact}));
    const std::optional<QImage> fresh = imageOf(runTask(std::move(newer)));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(showsColour(*fresh, colourClipRgb(3)));
    EXPECT_TRUE(succeeded(runTask(std::move(other))));

    // A request answered from the cache makes no older request of its slot stale.
    QueueHold second;
    second.hold(*loader, kColourHash);
    QCoro::Task<ExtractionAttempt> pending = loader->frame(kColourHash, media.colourClip, 8.5, FrameQuality::exact, QStringLiteral("slot"));
    EXPECT_TRUE(succeeded(load(kColourHash, media.colourClip, 3.5, FrameQuality::exact, QStringLiteral("slot"))));
    second.open();
    EXPECT_TRUE(succeeded(runTask(std::move(pending))));
}

// A request its slot leaves (its view went off screen) is answered as superseded, nothing
// decoded; and a frame loaded ahead (the store's prewarm around the playhead) is left while a
// player plays, nothing cached, and loads once no player does.
TEST_F(FrameLoaderFixture, ALeftRequestAndAFrameLoadedAheadWhileAPlayerPlaysDecodeNothing)
{
    QueueHold hold;
    hold.hold(*loader, kColourHash);
    QCoro::Task<ExtractionAttempt> left = loader->frame(kColourHash, media.colourClip, 1.5, FrameQuality::exact, QStringLiteral("slot"));
    loader->leaveRequest(QStringLiteral("slot"));
    loader->leaveRequest(QStringLiteral("a slot never asked"));
    hold.open();
    EXPECT_EQ(failureOf(runTask(std::move(left))).kind, ExtractionFailureKind::superseded);
    EXPECT_FALSE(loader->cachedFrame({kColourHash, 1.5, FrameQuality::exact}));

    {
        const ForegroundActivity::Claim playing;
        loader->loadFrame(kColourHash, media.colourClip, 2.5);
        EXPECT_FALSE(loader->cachedFrame({kColourHash, 2.5, FrameQuality::exact}));
    }
    loader->loadFrame(kColourHash, media.colourClip, 2.5);
    const std::optional<QImage> loaded = loader->cachedFrame({kColourHash, 2.5, FrameQuality::exact});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(showsColour(*loaded, colourClipRgb(2)));
}

// A frame loaded ahead (the store's prewarm around a playhead at rest) is answered on a thread far
// below the process's priority, where it was answered at the priority of the frames a user waits
// for: a 4K key frame under way as Play was pressed took a core from the player's first pictures.
// The answer comes on a utility thread, not one of the idle class that decodes it (see below).
TEST_F(FrameLoaderFixture, AFrameLoadedAheadDecodesFarBelowTheProcesssPriority)
{
    const int own = getpriority(PRIO_PROCESS, 0); // on Linux, this thread's
    std::promise<std::tuple<int, int, std::optional<QImage>>> done;
    loader->performExtractionAttempt(
        kColourHash, media.colourClip, 2.5, {kColourHash, 2.5, FrameQuality::exact}, std::nullopt, std::nullopt,
        [&done](ExtractionAttempt attempt) { done.set_value({getpriority(PRIO_PROCESS, 0), sched_getscheduler(0), imageOf(attempt)}); },
        true);
    const auto [nice, policy, image] = done.get_future().get();
    EXPECT_GE(nice, std::min(own + 10, 19));
    EXPECT_EQ(policy, SCHED_OTHER);
    ASSERT_TRUE(image);
    EXPECT_TRUE(showsColour(*image, colourClipRgb(2)));
}

// With every thread of the scheduler's idle class held (on a busy machine such a thread waits long
// for a core, and is preempted by any wake of another), the window's cache lookups, eviction and
// invalidation return, and a frame loaded ahead that needs no decode is answered: those threads
// only decode, and take no lock the window or a player takes. A frame that needs a decode waits
// for them.
TEST_F(FrameLoaderFixture, WithEveryIdleClassThreadHeldOnlyTheDecodesOfFramesLoadedAheadWait)
{
    ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, 1.5)));
    ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, 4.5, FrameQuality::exact, QStringLiteral("slot"))));
    ExecutorHold held;
    ASSERT_TRUE(held.fill(BlockingExecutor::idle()));
    const auto ahead = [this](const QString &hash, const QString &path, double time, std::optional<QString> slot) {
        auto done = std::make_shared<std::promise<ExtractionAttempt>>();
        const std::optional<QUuid> token = slot ? std::optional(QUuid::createUuid()) : std::nullopt;
        loader->performExtractionAttempt(
            hash, path, time, {hash, time, FrameQuality::exact}, slot, token,
            [done](ExtractionAttempt attempt) { done->set_value(std::move(attempt)); }, true);
        return done->get_future();
    };
    // Under a hash of its own: its asset's queue waits behind it.
    std::future<ExtractionAttempt> decoding = ahead(QStringLiteral("decoding-hash"), media.colourClip, 3.5, std::nullopt);

    EXPECT_TRUE(loader->cachedFrame({kColourHash, 1.5, FrameQuality::exact}));
    const struct {
        const char *name;
        QString hash;
        QString path;
        double time;
        std::optional<QString> slot;
        ExtractionFailureKind kind;
    } cases[] = {
        {"a missing file", QStringLiteral("missing-hash"), scratch.filePath(QStringLiteral("missing.mp4")), 1.0, std::nullopt,
         ExtractionFailureKind::assetUnavailable},
        {"a time past the end", kColourHash, media.colourClip, 20.0, std::nullopt, ExtractionFailureKind::invalidTime},
        {"a newer request of its slot came", kColourHash, media.colourClip, 2.5, QStringLiteral("slot"),
         ExtractionFailureKind::superseded},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::future<ExtractionAttempt> answer = ahead(c.hash, c.path, c.time, c.slot);
        ASSERT_TRUE(eventually([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(failureOf(answer.get()).kind, c.kind);
    }
    loader->evictOldestFrames(1.0);
    EXPECT_EQ(loader->cachedFrameCount(), 0);
    loader->invalidate(kColourHash);
    EXPECT_EQ(decoding.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "decoded outside the idle class";

    held.open();
    const std::optional<QImage> decoded = imageOf(decoding.get());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(showsColour(*decoded, colourClipRgb(3)));
}

namespace {

// The processor time of this process's threads since the process started, in nanoseconds: those
// above `nice` (a lower value), and those at or below it.
std::pair<double, double> processorTimeAroundNice(int nice)
{
    double above = 0, below = 0;
    for (const QString &thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread)), schedule(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
        if (!stat.open(QIODevice::ReadOnly) || !schedule.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ran = schedule.readAll().split(' ').value(0).toDouble();
        (fields.value(16).toInt() < nice ? above : below) += ran;
    }
    return {above, below};
}

} // namespace

// A frame loaded ahead after a still of its clip decodes on threads far below the process's
// priority, the decoder's own threads too: on the decoder the still opened (its frame threads at
// the still's priority) a 4K key frame loaded ahead as Play was pressed decoded at the default
// priority beside the player's first pictures, its own thread lowered in vain.
TEST_F(FrameLoaderFixture, AFrameLoadedAheadAfterAStillDecodesAllItsPicturesFarBelowTheProcesssPriority)
{
    const int own = getpriority(PRIO_PROCESS, 0);
    if (own + 10 > 19)
        GTEST_SKIP() << "the process already runs near the lowest priority";
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("camera.mp4"), 1280, 720, 2, 30, 60);
    ASSERT_FALSE(clip.isEmpty());
    const QString hash = QStringLiteral("camera-hash");
    ASSERT_TRUE(succeeded(load(hash, clip, 1.8)));
    const auto [aboveBefore, belowBefore] = processorTimeAroundNice(own + 10);
    loader->loadFrame(hash, clip, 1.7); // far into its group: decoded on frame threads
    const auto [aboveAfter, belowAfter] = processorTimeAroundNice(own + 10);
    ASSERT_TRUE(loader->cachedFrame({hash, 1.7, FrameQuality::exact}));
    EXPECT_LT(aboveAfter - aboveBefore, belowAfter - belowBefore) << "the pictures decoded at the still's priority";
}

namespace {

// This process's threads in the scheduler's idle class, by thread ID.
QSet<QString> threadsInIdleClass()
{
    QSet<QString> found;
    for (const QString &thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2).split(' ').value(38).toInt() == SCHED_IDLE)
            found.insert(thread);
    }
    return found;
}

} // namespace

// The decoder of frames loaded ahead has its threads in the idle class, and closing it joins
// them: on a machine whose cores are all busy, the window that drops a changed file or closes
// its page waited seconds for them. With every thread that waits beside the idle class held, as a
// busy machine holds the idle ones, the window goes on, and the decoder closes once one of them is
// free, never waiting for a utility thread, of which other work waits for its turn.
TEST_F(FrameLoaderFixture, LettingFramesLoadedAheadGoNeverWaitsForTheirDecodersThreads)
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) < 2)
        GTEST_SKIP() << "one core: the decoder starts no threads";
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("camera.mp4"), 1280, 720, 2, 30, 60);
    ASSERT_FALSE(clip.isEmpty());
    const QString hash = QStringLiteral("camera-hash");
    for (const auto &[name, letGo] : std::initializer_list<std::pair<const char *, std::function<void(FrameLoaderFixture &)>>>{
             {"the file changed", [&](FrameLoaderFixture &self) { self.loader->invalidate(hash); }},
             {"the page closed", [](FrameLoaderFixture &self) { self.loader.reset(); }}}) {
        SCOPED_TRACE(name);
        if (!loader)
            loader = PreviewFrameLoader::create(limits());
        const QSet<QString> before = threadsInIdleClass();
        loader->loadFrame(hash, clip, 1.7);
        ASSERT_TRUE(loader->cachedFrame({hash, 1.7, FrameQuality::exact}));
        const QSet<QString> decoders = threadsInIdleClass() - before;
        ASSERT_FALSE(decoders.isEmpty());
        ExecutorHold beside, utility;
        ASSERT_TRUE(beside.fill(BlockingExecutor::besideIdle()));
        ASSERT_TRUE(utility.fill(BlockingExecutor::utility()));
        letGo(*this);
        EXPECT_EQ(threadsInIdleClass() & decoders, decoders) << "the window waited for the decoder's threads";
        beside.open();
        // The decoder's threads end in the idle class, which a busy machine may keep waiting long.
        EXPECT_TRUE(eventually([&] { return (threadsInIdleClass() & decoders).size() < decoders.size(); }, std::chrono::minutes(2)));
        utility.open();
    }
}

// A frame a user waits for whose still waits for the picture of a player seeking to the same frame
// (the page's still and the player readied at the playhead) is answered as superseded the moment
// it is no longer wanted, the player still on its way.
TEST_F(FrameLoaderFixture, AStillWaitingForAPlayersPictureIsLeftTheMomentItIsNotWanted)
{
    const QString slot = QStringLiteral("slot");
    for (const auto &[name, newer] : {std::pair{"its view left", false}, std::pair{"a newer request of its slot", true}}) {
        SCOPED_TRACE(name);
        loader = PreviewFrameLoader::create(limits()); // nothing cached by the case before
        auto player = VideoTrackDecoder::open(media.colourClip);
        ASSERT_TRUE(player);
        ThreadGate playerGoesOn;
        std::atomic<bool> seeking{false};
        std::thread playerThread([&] {
            (void)player.value()->frameAt(2.5, 0.1, [&] {
                seeking = true;
                playerGoesOn.waitOpen();
                return false;
            });
        });
        // However a check below ends the case, the player goes on and its thread is joined.
        const auto playerEnds = qScopeGuard([&] {
            if (!playerThread.joinable())
                return;
            playerGoesOn = true;
            playerThread.join();
        });
        ASSERT_TRUE(eventually([&] { return seeking.load(); }, std::chrono::seconds(60)));
        QCoro::Task<ExtractionAttempt> still = loader->frame(kColourHash, media.colourClip, 2.5, FrameQuality::exact, slot);
        const bool waits = eventually([&] { return FramesUnderWay::shared().waiting(media.colourClip) == 1; }, std::chrono::seconds(60));
        std::optional<QCoro::Task<ExtractionAttempt>> next;
        if (newer)
            next.emplace(loader->frame(kColourHash, media.colourClip, 0.5, FrameQuality::exact, slot));
        else
            loader->leaveRequest(slot);
        const bool answeredWhileHeld = waits && processEventsUntil([&] { return still.isReady(); }, std::chrono::seconds(60));
        playerGoesOn = true;
        playerThread.join();
        EXPECT_TRUE(waits);
        EXPECT_TRUE(answeredWhileHeld) << "waited for the player's picture";
        EXPECT_EQ(failureOf(runTask(std::move(still))).kind, ExtractionFailureKind::superseded);
        if (next) {
            const std::optional<QImage> image = imageOf(runTask(std::move(*next)));
            ASSERT_TRUE(image);
            EXPECT_TRUE(showsColour(*image, colourClipRgb(0)));
        }
    }
}

TEST_F(FrameLoaderFixture, TheSeventeenthRequestWaitsAndAllTwentyAreAnsweredAfterTheLoaderIsReleased)
{
    QueueHold hold;
    hold.hold(*loader, kColourHash);
    std::vector<QCoro::Task<ExtractionAttempt>> requests;
    for (int i = 0; i < 20; ++i)
        requests.push_back(loader->frame(kColourHash, media.colourClip, i * 0.5, FrameQuality::skim));
    EXPECT_EQ(loader->waitingFrameRequestCount(), 4);

    const std::weak_ptr<PreviewFrameLoader> weak = loader;
    loader.reset();
    EXPECT_FALSE(weak.expired()) << "the running requests hold the loader";
    hold.open();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const std::optional<QImage> image = imageOf(runTask(std::move(requests[std::size_t(i)])));
        ASSERT_TRUE(image);
        EXPECT_TRUE(showsColour(*image, colourClipRgb(int(i * 0.5))));
    }
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

// Requests that waited for a slot may find their frame cached by the time they start: each is
// answered from the cache and lets the next waiting one start.
TEST_F(FrameLoaderFixture, WaitingRequestsForAFrameCachedMeanwhileAreAllAnswered)
{
    QueueHold hold;
    hold.hold(*loader, kColourHash);
    std::vector<QCoro::Task<ExtractionAttempt>> requests;
    for (int i = 0; i < 24; ++i)
        requests.push_back(loader->frame(kColourHash, media.colourClip, 2.0, FrameQuality::skim));
    EXPECT_EQ(loader->waitingFrameRequestCount(), 8);
    hold.open();
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const std::optional<QImage> image = imageOf(runTask(std::move(requests[std::size_t(i)])));
        ASSERT_TRUE(image);
        EXPECT_TRUE(showsColour(*image, colourClipRgb(2)));
    }
    EXPECT_EQ(loader->waitingFrameRequestCount(), 0);
}

TEST_F(FrameLoaderFixture, AChangedSourceGivesFreshFrames)
{
    const QString path = scratch.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(media.colourClip, path));
    const std::optional<QImage> before = imageOf(load(QStringLiteral("h"), path, 1.2));
    ASSERT_TRUE(before && showsColour(*before, colourClipRgb(1)));

    // The user replaces the file in place; the project still knows the old hash.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(media.reversedColourClip, path));
    const std::optional<QImage> uncached = imageOf(load(QStringLiteral("h"), path, 3.2));
    ASSERT_TRUE(uncached);
    EXPECT_TRUE(showsColour(*uncached, colourClipRgb(3, true)));
    // The in-place refresh invalidates the hash; the frame cached before is gone with it.
    loader->invalidate(QStringLiteral("h"));
    const std::optional<QImage> after = imageOf(load(QStringLiteral("h"), path, 1.2));
    ASSERT_TRUE(after);
    EXPECT_TRUE(showsColour(*after, colourClipRgb(1, true)));
    EXPECT_TRUE(showsColour(*loader->cachedFrame({QStringLiteral("h"), 1.2, FrameQuality::exact}), colourClipRgb(1, true)));
}

TEST_F(FrameLoaderFixture, HostileFilesGiveClearErrors)
{
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(scratch.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile source(media.colourClip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray noise(256 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QDir(scratch.path()).mkdir(QStringLiteral("folder.mp4"));
    struct Case {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"noise", write(QStringLiteral("noise.mp4"), noise)},
        {"truncated", write(QStringLiteral("truncated.mp4"), source.read(20000))},
        {"empty", write(QStringLiteral("empty.mp4"), {})},
        {"folder", scratch.filePath(QStringLiteral("folder.mp4"))},
        {"missing", scratch.filePath(QStringLiteral("missing.mp4"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExtractionFailure failure = failureOf(load(QStringLiteral("hostile-") + QLatin1String(c.name), c.path, 0.5));
        EXPECT_EQ(failure.kind, ExtractionFailureKind::assetUnavailable);
        EXPECT_EQ(failure.message, QStringLiteral("Unable to load video asset at ") + c.path + QLatin1Char('.'));
        EXPECT_FALSE(loader->displaySize(QStringLiteral("hostile-") + QLatin1String(c.name), c.path));
        EXPECT_FALSE(loader->hasAlphaChannel(QStringLiteral("hostile-") + QLatin1String(c.name), c.path));
    }
}

// A file with sound and no pictures opens; it is its image generator that fails, with its own words,
// logged as every extraction error is.
TEST_F(FrameLoaderFixture, AFileWithoutPicturesAnswersWithTheGeneratorsError)
{
    const ExtractionFailure failure = failureOf(load(QStringLiteral("audio-only"), media.tone, 0.5));
    EXPECT_EQ(failure.kind, ExtractionFailureKind::imageGeneratorError);
    EXPECT_EQ(failure.message, QStringLiteral("No video track in ") + media.tone + QLatin1Char('.'));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[VideoFrameLoader] Error extracting frame at 0.5s: No video track in ")
                                      + media.tone + QStringLiteral(".\n")))
        << loggedText().toStdString();
    EXPECT_FALSE(loader->displaySize(QStringLiteral("audio-only"), media.tone));
    EXPECT_FALSE(loader->hasAlphaChannel(QStringLiteral("audio-only"), media.tone));
}

TEST_F(FrameLoaderFixture, TrackFactsOfRealFiles)
{
    ASSERT_FALSE(media.rotatedClip.isEmpty());
    ASSERT_FALSE(media.alphaClip.isEmpty());
    EXPECT_EQ(loader->displaySize(kColourHash, media.colourClip), QSize(1920, 1080));
    EXPECT_EQ(loader->displaySize(QStringLiteral("r"), media.rotatedClip), QSize(240, 320));
    EXPECT_FALSE(loader->hasAlphaChannel(kColourHash, media.colourClip));
    EXPECT_TRUE(loader->hasAlphaChannel(QStringLiteral("a"), media.alphaClip));

    // Frames of a turned track come upright; alpha survives decoding.
    const std::optional<QImage> upright = imageOf(load(QStringLiteral("r"), media.rotatedClip, 0.5));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(240, 320));
    const std::optional<QImage> translucent = imageOf(load(QStringLiteral("a"), media.alphaClip, 0.5));
    ASSERT_TRUE(translucent);
    EXPECT_TRUE(translucent->hasAlphaChannel());
    EXPECT_NEAR(translucent->pixelColor(10, 10).alpha(), 128, 2);
}

TEST_F(FrameLoaderFixture, ImportingReusesOnlyAnIdenticalFileAndNeverReplacesOne)
{
    const QString source = scratch.filePath(QStringLiteral("take.mp4"));
    ASSERT_TRUE(QFile::copy(media.rotatedClip, source));
    const std::optional<QString> first = loader->importMedia(source);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, loader->mediaDirectory() + QStringLiteral("/take.mp4"));
    EXPECT_EQ(loader->importMedia(source), first) << "the same bytes are reused";

    // Another file of the same name gets a name of its own; the first copy stays as it was.
    const QString otherFolder = scratch.filePath(QStringLiteral("other"));
    QDir().mkpath(otherFolder);
    const QString other = otherFolder + QStringLiteral("/take.mp4");
    ASSERT_TRUE(QFile::copy(media.alphaClip, other));
    const std::optional<QString> second = loader->importMedia(other);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, loader->mediaDirectory() + QStringLiteral("/take-2.mp4"));
    QFile firstCopy(*first), secondCopy(*second), original(source), otherOriginal(other);
    ASSERT_TRUE(firstCopy.open(QIODevice::ReadOnly) && secondCopy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly)
                && otherOriginal.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstCopy.readAll(), original.readAll());
    EXPECT_EQ(secondCopy.readAll(), otherOriginal.readAll());
    EXPECT_EQ(QDir(loader->mediaDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";

    EXPECT_FALSE(loader->importMedia(scratch.filePath(QStringLiteral("gone.mp4"))));
}

TEST_F(FrameLoaderFixture, FrameCacheStaysWithinItsCountAndByteLimits)
{
    PreviewFrameLoader::Limits counted = limits();
    counted.maxCachedFrames = 3;
    PreviewFrameLoader::Limits sized = limits();
    sized.maxCachedFrameBytes = qint64(2.5 * 1920 * 1080 * 4);
    struct Case {
        const char *name;
        PreviewFrameLoader::Limits limits;
        int kept;
    };
    for (const Case &c : {Case{"by count", counted, 3}, Case{"by bytes", sized, 2}}) {
        SCOPED_TRACE(c.name);
        loader = PreviewFrameLoader::create(c.limits);
        for (int second = 0; second < 5; ++second)
            ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, second + 0.5)));
        EXPECT_EQ(loader->cachedFrameCount(), c.kept);
        EXPECT_LE(loader->cachedFrameBytes(), c.limits.maxCachedFrameBytes);
        EXPECT_FALSE(loader->cachedFrame({kColourHash, 0.5, FrameQuality::exact})) << "the oldest goes first";
        EXPECT_TRUE(loader->cachedFrame({kColourHash, 4.5, FrameQuality::exact}));
    }
}

TEST_F(FrameLoaderFixture, EvictionAndInvalidationTakeTheFramesTheyName)
{
    for (int second = 0; second < 4; ++second)
        ASSERT_TRUE(succeeded(load(kColourHash, media.colourClip, second + 0.5)));
    ASSERT_TRUE(succeeded(load(QStringLiteral("other"), media.reversedColourClip, 0.5)));
    loader->evictOldestFrames(0);
    EXPECT_EQ(loader->cachedFrameCount(), 5);
    loader->evictOldestFrames(0.5);
    EXPECT_EQ(loader->cachedFrameCount(), 3);
    EXPECT_FALSE(loader->cachedFrame({kColourHash, 1.5, FrameQuality::exact}));
    EXPECT_TRUE(loader->cachedFrame({kColourHash, 2.5, FrameQuality::exact}));
    loader->invalidate(kColourHash);
    EXPECT_EQ(loader->cachedFrameCount(), 1);
    EXPECT_TRUE(loader->cachedFrame({QStringLiteral("other"), 0.5, FrameQuality::exact}));
    loader->evictOldestFrames(1.0);
    EXPECT_EQ(loader->cachedFrameCount(), 0);
    EXPECT_EQ(loader->cachedFrameBytes(), 0);
}

// Opened assets are kept per content hash, 64 at most, the oldest going first with its alpha
// verdict but not its frames; an asset without a hash is opened anew each time, with one warning
// in the log for the loader's life.
TEST_F(FrameLoaderFixture, The65thAssetTakesTheOldestAssetsPlaceButNotItsFrames)
{
    const QString first = QStringLiteral("asset-0");
    ASSERT_TRUE(succeeded(load(first, media.colourClip, 1.0)));
    const std::shared_ptr<const MediaAsset> opened = loader->loadAsset(first, media.colourClip);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(loader->hasAlphaChannel(first, media.colourClip));
    for (int i = 1; i < 64; ++i)
        ASSERT_TRUE(loader->loadAsset(QStringLiteral("asset-%1").arg(i), media.colourClip));
    EXPECT_EQ(loader->cachedAssetCount(), 64);
    EXPECT_EQ(loader->loadAsset(first, media.colourClip), opened) << "64 are kept";
    ASSERT_TRUE(loader->loadAsset(QStringLiteral("asset-64"), media.colourClip));
    EXPECT_EQ(loader->cachedAssetCount(), 64);
    EXPECT_TRUE(loader->cachedFrame({first, 1.0, FrameQuality::exact})) << "its frames stay";
    EXPECT_NE(loader->loadAsset(first, media.colourClip), opened) << "the first is opened anew";

    LogAtTestStart::atStart() = LogAtTestStart::now();
    const std::shared_ptr<const MediaAsset> once = loader->loadAsset(QString(), media.colourClip);
    const std::shared_ptr<const MediaAsset> twice = loader->loadAsset(QString(), media.colourClip);
    ASSERT_TRUE(once && twice);
    EXPECT_NE(once, twice) << "never cached";
    EXPECT_EQ(loader->cachedAssetCount(), 64);
    EXPECT_EQ(loggedText().count(QStringLiteral("[VideoFrameLoader] loadAsset: empty contentHash — cache bypassed (url=")
                                 + media.colourClip
                                 + QStringLiteral("). This is expected briefly during ingest or for generated assets.")),
              1);
}

TEST_F(FrameLoaderFixture, ReleasingTheLoaderLeavesNoBackgroundWorkHoldingIt)
{
    // Skim indexing runs in the background; it holds the loader only weakly.
    loader->prefetchFrame(QStringLiteral("released"), media.colourClip);
    const std::weak_ptr<PreviewFrameLoader> weak = loader;
    loader.reset();
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    // A frame request made afterwards by another loader of the same file is not disturbed.
    loader = PreviewFrameLoader::create(limits());
    EXPECT_TRUE(succeeded(load(QStringLiteral("released"), media.colourClip, 5.5)));
}

TEST_F(FrameLoaderFixture, SkimPrefetchOpensItsFileAsUtilityWorkAndAFileThatIsNotMediaLogsNothing)
{
    const QString notes = scratch.filePath(QStringLiteral("notes"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all\n");
    file.close();
    LogAtTestStart::atStart() = LogAtTestStart::now();

    ExecutorHold general, utility;
    ASSERT_TRUE(general.fill(BlockingExecutor::shared()));
    ASSERT_TRUE(utility.fill(BlockingExecutor::utility()));
    loader->prefetchFrame(QStringLiteral("notes"), notes);
    general.open();
    ASSERT_TRUE(BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_FALSE(loader->skimProxyStore().claimIndexing(QStringLiteral("notes")))
        << "the open waits for a utility thread, not a general one";
    utility.open();
    ASSERT_TRUE(BlockingExecutor::utility().waitUntilIdle(std::chrono::seconds(30)));
    const std::optional<QUuid> again = loader->skimProxyStore().claimIndexing(QStringLiteral("notes"));
    EXPECT_TRUE(again) << "the claim is given back once the file will not open";
    if (again)
        loader->skimProxyStore().releaseClaim(QStringLiteral("notes"), *again);

    EXPECT_FALSE(loader->loadAsset(QStringLiteral("notes"), notes));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("[VideoFrameLoader]"))) << loggedText().toStdString();
}
