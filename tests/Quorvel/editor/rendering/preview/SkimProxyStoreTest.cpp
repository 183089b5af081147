/*
 * Checks how the skim proxy store maps times to buckets of a tenth of a second, fills them from a
 * clip, keeps to its budget, guards its claims and stays out of the way of other threads. Tests
 * either drive a bare store, claiming a hash and passing the token to startIndexing, or go through
 * a PreviewFrameLoader, whose prefetchFrame sets off the same indexing. The run is asynchronous,
 * so a test waits for isComplete before it counts a hash's frames. The expected count comes from
 * proxyRequestCount or is written out for short clips.
 */
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/rendering/preview/PreviewSkimProxyStore.h"
#include "platform/foundation/BlockingExecutor.h"

#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <map>

#include <sched.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Indexing decodes and encodes a frame per tenth of a second of the clip: seconds on a quiet
// machine, many times that on a loaded one. The wait ends as soon as the index is complete.
constexpr auto indexingBound = std::chrono::seconds(90);

// Predicts how many frames a clip of this length is sampled at, by stepping in tenths from 0 while
// still below the duration.
int proxyRequestCount(double duration)
{
    int count = 0;
    // The running sum matters, as a division would give other counts. Ten additions of 0.1 end
    // just below 1.0, so a clip of 1.0 s counts 11; twenty end just above 2.0, so one of 2.0 s
    // counts 20.
    for (double t = 0; t < duration; t += 0.1)
        ++count;
    // A duration of zero, below zero or not a number never enters the loop, and still counts as
    // one frame.
    return std::max(count, 1);
}

// Gives null in place of the error when the file cannot be opened.
std::shared_ptr<const MediaAsset> openAsset(const QString &path)
{
    MediaResult<std::shared_ptr<const MediaAsset>> asset = MediaAsset::open(path);
    return asset ? asset.value() : nullptr;
}

// Claims and indexes a file, waiting until its run has ended.
bool indexFully(PreviewSkimProxyStore &store, const QString &hash, const QString &path)
{
    // No token means the hash is already claimed or indexed; the helper then fails at once and
    // does not wait on a run it did not start.
    const std::optional<QUuid> token = store.claimIndexing(hash);
    if (!token)
        return false;
    store.startIndexing(openAsset(path), hash, *token);
    return eventually([&] { return store.isComplete(hash); }, indexingBound);
}

// A snapshot of one thread. Ticks add up from the thread's start, so the work done in a span is
// the difference between two snapshots.
struct ThreadUse {
    long long ticks = 0; // processor time, user and system
    int nice = 0;
    int policy = 0; // the scheduling class
};

// Every thread of this process by its id, from /proc.
std::map<int, ThreadUse> threadUses()
{
    std::map<int, ThreadUse> uses;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        // A thread can end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The thread's name may itself hold spaces or a closing parenthesis, so the split below
        // starts after the last one in the line.
        const QByteArray line = stat.readAll();
        // The fields after the parenthesised name: state is the third field, utime the 14th,
        // stime the 15th, nice the 19th and the scheduling class the 41st.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Index 38 is the highest one read below, so a shorter record is passed over.
        if (fields.size() < 39)
            continue;
        // The split begins at the third field, so field n sits at index n - 3: utime 14 at 11,
        // stime 15 at 12, nice 19 at 16 and the class 41 at 38.
        uses[task.toInt()] = {fields.at(11).toLongLong() + fields.at(12).toLongLong(), fields.at(16).toInt(), fields.at(38).toInt()};
    }
    return uses;
}

} // namespace

TEST(SkimProxyBuckets, RoundHalvesAwayFromZeroAfterDividingByATenth)
{
    struct Case {
        const char *name;
        double time;
        std::optional<qint64> bucket;
    };
    // The quotient is rounded as it comes out in floating point: 0.15 / 0.1 is a little under 1.5
    // and gives 1, while 0.25 / 0.1 is exactly 2.5 and gives 3. The sum that ends just below 1
    // still lands in bucket 10, apart from the 9 of 0.9.
    const Case cases[] = {
        {"0.15 divides to just below 1.5", 0.15, 1},
        {"0.25 rounds up", 0.25, 3},
        {"0.26", 0.26, 3},
        {"repeated additions end just below 1", 0.9999999999999999, 10},
        {"negative halves round away", -0.25, -3},
        {"not a number has none", std::nan(""), std::nullopt},
        {"infinity has none", INFINITY, std::nullopt},
        {"beyond 64 bits has none", 1e300, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewSkimProxyStore::bucket(c.time), c.bucket);
    }
}

TEST(SkimProxyStore, PrefetchBuildsSmallJpegFramesOfTheWholeClip)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    ScratchDir scratch;
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = scratch.filePath(QStringLiteral("Media"));
    const std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits);
    PreviewSkimProxyStore &proxies = loader->skimProxyStore();

    loader->prefetchFrame(QStringLiteral("skim"), media.colourClip);
    ASSERT_TRUE(eventually([&] { return proxies.isComplete(QStringLiteral("skim")); }, indexingBound));
    // The expected count follows from the duration the opened file reports, not from the nominal
    // 10 s.
    const double duration = loader->loadAsset(QStringLiteral("skim"), media.colourClip)->durationSeconds();
    EXPECT_EQ(proxies.frameCount(QStringLiteral("skim")), proxyRequestCount(duration));
    EXPECT_GT(proxies.totalBytes(), 0);
    // None of these times is near a change of colour: the frames on either side of 2.55, at 2.5
    // and 2.6, both lie in second 2, so int(time) names the right colour whichever one is
    // returned.
    for (const double time : {0.0, 2.55, 7.5, 9.45}) {
        SCOPED_TRACE(time);
        EXPECT_TRUE(proxies.containsFrame(QStringLiteral("skim"), time));
        const std::optional<QImage> frame = proxies.frameImage(QStringLiteral("skim"), time);
        ASSERT_TRUE(frame);
        // A quarter of the clip's 1920 × 1080 each way.
        EXPECT_EQ(frame->size(), QSize(480, 270));
        EXPECT_TRUE(showsColour(*frame, colourClipRgb(int(time))));
    }
    // Indexed once: a second prefetch claims nothing.
    EXPECT_FALSE(proxies.claimIndexing(QStringLiteral("skim")));
    EXPECT_FALSE(proxies.frameImage(QStringLiteral("unknown"), 1.0));
}

TEST(SkimProxyStore, LookupsFallBackToTheNeighbouringBuckets)
{
    ScratchDir scratch;
    const QString clip = makeColourClip(scratch.path(), QStringLiteral("second.mp4"), 320, 240, 1);
    ASSERT_FALSE(clip.isEmpty());
    // A budget of 2^30 leaves room for the whole index, so a miss below comes from the lookup and
    // not from eviction.
    PreviewSkimProxyStore store(1 << 30);
    ASSERT_TRUE(indexFully(store, QStringLiteral("one"), clip));
    EXPECT_EQ(store.frameCount(QStringLiteral("one")), 11) << "a clip of 1.0 s is sampled 11 times";
    struct Case {
        const char *name;
        double time;
        bool found;
    };
    // The 11 frames fill buckets 0 to 10. Time 1.12 is bucket 11 and finds 10 before it; -0.1 is
    // bucket -1 and finds 0 after it; 4.0 is bucket 40, with nothing beside it.
    const Case cases[] = {
        {"own bucket", 0.5, true},
        {"the bucket before", 1.12, true},
        {"the bucket after", -0.1, true},
        {"two buckets away", 1.25, false},
        {"far away", 4.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both lookups must agree: a time reported as contained has to yield an image, and the
        // reverse.
        EXPECT_EQ(store.containsFrame(QStringLiteral("one"), c.time), c.found);
        EXPECT_EQ(store.frameImage(QStringLiteral("one"), c.time).has_value(), c.found);
    }
}

TEST(SkimProxyStore, ABudgetOfZeroKeepsOneFrameOfTheNewestAsset)
{
    ScratchDir scratch;
    const QString first = makeColourClip(scratch.path(), QStringLiteral("a.mp4"), 320, 240, 2);
    const QString second = makeColourClip(scratch.path(), QStringLiteral("b.mp4"), 320, 240, 2, 30, true);
    PreviewSkimProxyStore store(0);
    // indexFully returns true only once isComplete does, so a run halted by the budget has to end
    // as complete too, or this would wait out the bound and fail.
    ASSERT_TRUE(indexFully(store, QStringLiteral("a"), first));
    EXPECT_EQ(store.frameCount(QStringLiteral("a")), 1);
    ASSERT_TRUE(indexFully(store, QStringLiteral("b"), second));
    EXPECT_EQ(store.frameCount(QStringLiteral("a")), 0) << "evicted for the newer asset";
    EXPECT_EQ(store.frameCount(QStringLiteral("b")), 1);
    EXPECT_GT(store.totalBytes(), 0);
    EXPECT_TRUE(store.frameImage(QStringLiteral("b"), 0));
    // The frame of `b` is the only one left, so the store's total is also the byte count the
    // message gives for that asset.
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[INFO] [SkimProxyStore] [SkimProxyStore] Budget exceeded by a single asset; "
                                                     "indexing halted with partial proxy coverage (hash=b, bytes=")
                                      + QString::number(store.totalBytes()) + QStringLiteral(").")))
        << qPrintable(loggedText());
}

TEST(SkimProxyStore, ClaimsAreExclusiveUntilRemoved)
{
    ScratchDir scratch;
    const QString clip = makeColourClip(scratch.path(), QStringLiteral("c.mp4"), 320, 240, 2);
    PreviewSkimProxyStore store(1 << 30);
    const std::optional<QUuid> token = store.claimIndexing(QStringLiteral("c"));
    ASSERT_TRUE(token);
    EXPECT_FALSE(store.claimIndexing(QStringLiteral("c")));
    // A freshly made id differs from the token handed out above, so this release must leave the
    // claim in place.
    store.releaseClaim(QStringLiteral("c"), QUuid::createUuid());
    EXPECT_FALSE(store.claimIndexing(QStringLiteral("c"))) << "another token releases nothing";
    // Removal needs no token and ends the claim as well; otherwise indexFully below could not
    // claim the hash again.
    store.removeProxies(QStringLiteral("c"));
    ASSERT_TRUE(indexFully(store, QStringLiteral("c"), clip));
    EXPECT_FALSE(store.claimIndexing(QStringLiteral("c"))) << "a complete index is not claimed again";
}

TEST(SkimProxyStore, TwoCopiesOfOneClipShareOneIndex)
{
    ScratchDir scratch;
    const QString first = makeColourClip(scratch.path(), QStringLiteral("a.mp4"), 320, 240, 2);
    const QString copy = scratch.filePath(QStringLiteral("copy of a.mp4"));
    ASSERT_TRUE(QFile::copy(first, copy));
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = scratch.filePath(QStringLiteral("Media"));
    const std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits);
    PreviewSkimProxyStore &proxies = loader->skimProxyStore();

    loader->prefetchFrame(QStringLiteral("same content"), first);
    ASSERT_TRUE(eventually([&] { return proxies.isComplete(QStringLiteral("same content")); }, indexingBound));
    const int indexed = proxies.frameCount(QStringLiteral("same content"));
    // 2.0 s gives 20 samples, not 21, because the running sum of tenths ends just above 2.0.
    ASSERT_EQ(indexed, 20);

    // Showing the copy finds the index already there: nothing is dropped or built again.
    loader->prefetchFrame(QStringLiteral("same content"), copy);
    // The hash is complete before this prefetch, so isComplete cannot tell when its work is over.
    // Without waiting for the executor, the checks below could pass before anything had run.
    ASSERT_TRUE(BlockingExecutor::utility().waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(proxies.frameCount(QStringLiteral("same content")), indexed);
    EXPECT_TRUE(proxies.isComplete(QStringLiteral("same content")));
    loader->prefetchFrame(QStringLiteral("same content"), first);
    EXPECT_EQ(proxies.frameCount(QStringLiteral("same content")), indexed);
}

TEST(SkimProxyStore, AClipWithoutPicturesEndsCompleteAndEmptyAndKeepsItsClaim)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    PreviewSkimProxyStore store(1 << 30);
    // The tone holds sound only, yet its run must still reach completion, as indexFully waits for
    // that.
    ASSERT_TRUE(indexFully(store, QStringLiteral("t"), media.tone));
    EXPECT_EQ(store.frameCount(QStringLiteral("t")), 0);
    EXPECT_FALSE(store.frameImage(QStringLiteral("t"), 0.5));
    // An empty index counts as done, so the same file is not claimed and searched for pictures
    // again.
    EXPECT_FALSE(store.claimIndexing(QStringLiteral("t")));
}

TEST(SkimProxyStore, ARunRemovedMidwayWritesNothingMore)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    PreviewSkimProxyStore store(1 << 30);
    const std::optional<QUuid> token = store.claimIndexing(QStringLiteral("r"));
    ASSERT_TRUE(token);
    store.startIndexing(openAsset(media.colourClip), QStringLiteral("r"), *token);
    // Called straight after the start, without waiting, so the old run may still be under way when
    // its hash is removed and claimed anew with another token.
    store.removeProxies(QStringLiteral("r"));
    EXPECT_EQ(store.totalBytes(), 0);
    // A new run of the same hash is not disturbed by the old one's late answers.
    ASSERT_TRUE(indexFully(store, QStringLiteral("r"), media.colourClip));
    // The full count shows that neither the removal nor the old run cut the second one short.
    EXPECT_EQ(store.frameCount(QStringLiteral("r")), proxyRequestCount(openAsset(media.colourClip)->durationSeconds()));
}

TEST(SkimProxyStore, IndexingRunsBelowTheRestOfTheProcess)
{
    // Indexing is background work: its decoding gives way to playback's pictures (four nice steps
    // down) and to everything else, or a clip just added plays at half its rate while it is indexed;
    // in the scheduler's idle class it takes no share of a core anything else wants. Only its
    // decoding runs there: the run and its answers, which take the store's lock, on utility threads.
    const PreviewTestMedia &media = PreviewTestMedia::get();
    PreviewSkimProxyStore store(1 << 30);
    // Taken before the run starts: threads left by earlier tests already have ticks, which must
    // not pass for indexing work.
    const std::map<int, ThreadUse> before = threadUses();
    const std::optional<QUuid> token = store.claimIndexing(QStringLiteral("n"));
    ASSERT_TRUE(token);
    store.startIndexing(openAsset(media.colourClip), QStringLiteral("n"), *token);
    std::map<int, ThreadUse> worked; // threads that did work meanwhile, with their last nice value
    // Samples the threads on each poll, so one that ends before the index is complete stays in
    // `worked` with its last reading.
    const auto look = [&] {
        for (const auto &[thread, use] : threadUses()) {
            const auto earlier = before.find(thread);
            // A thread missing from the first snapshot is new, and its ticks count from zero.
            if (use.ticks - (earlier == before.end() ? 0 : earlier->second.ticks) > 0)
                worked[thread] = use;
        }
        return store.isComplete(QStringLiteral("n"));
    };
    ASSERT_TRUE(eventually(look, indexingBound));
    // The predicate reads the threads before it asks for completion; this last look picks up ticks
    // charged in between.
    look();
    const int process = getpriority(PRIO_PROCESS, id_t(getpid()));
    const int mainThread = int(::syscall(SYS_gettid));
    long long decodingTicks = 0;
    for (const auto &[thread, use] : worked) {
        // The test's own thread polls at normal priority and is no part of the indexing.
        if (thread == mainThread)
            continue;
        SCOPED_TRACE(thread);
        // 19 is the weakest nice value Linux has, hence the cap: a process at 0 asks for at least
        // 15, one at 10 for 19 and not 25.
        EXPECT_GE(use.nice, std::min(19, process + 15));
        if (use.policy == SCHED_IDLE)
            decodingTicks += use.ticks;
    }
    // The sum takes whole lifetimes, not gains, but a thread is in `worked` only if it gained
    // ticks. Anything above 0 therefore means that a thread in the idle class worked during the
    // run.
    EXPECT_GT(decodingTicks, 0);
    EXPECT_EQ(store.frameCount(QStringLiteral("n")), proxyRequestCount(openAsset(media.colourClip)->durationSeconds()));
}
