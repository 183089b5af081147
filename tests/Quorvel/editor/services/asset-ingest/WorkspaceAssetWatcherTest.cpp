/*
 * Drives the asset watcher with real files in a scratch folder while its debounce, retry and
 * watchdog waits run on a clock the tests move by hand. File events arrive in real time, so a test
 * first waits until a batch is received and then advances the clock, which pins down when a scan
 * may start. The fixture counts scans through the callback it gives to start(), and its duringScan
 * hook lets a test hold a scan open or act in the middle of one. The ledger and watchdog tests
 * build their own watchers, and several checks read the log written after a mark.
 */
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"

#include "platform/foundation/FileEventStream.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Sleep.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;

// Moves a manual clock on and runs what its timers posted to this thread.
void step(ManualClock &clock, std::chrono::milliseconds by)
{
    // Advancing just posts the wake-ups. The code waiting on the clock goes on when the posted
    // events run, so a check made straight after advance() could still see the old state.
    clock.advance(by);
    ASSERT_TRUE(testing::runEventsPostedSoFar());
}

// The difference of two such readings grows by what the test added to the clock, however long the
// test really took.
qint64 millisecondsOn(const ManualClock &clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    // The file closes at the end of this scope, which flushes the bytes before the caller starts
    // waiting for their event.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The log is one file per process: a test reads only what was written after it began, so lines an
// earlier test left behind never count.
QString logTextSince(qsizetype mark)
{
    return quorvel::testing::loggedText().mid(mark);
}

// A watcher on a real scratch "assets" folder that counts the scans its callback sees.
class WorkspaceAssetWatcherTest : public ::testing::Test {
protected:
    // Declared first because assets is built from its path and members are initialised in order.
    // For the same reason it outlives the watcher on destruction.
    testing::ScratchDir scratch;
    QString assets = scratch.path() + QStringLiteral("/assets");
    std::shared_ptr<WorkspaceAssetWatcher> watcher =
        std::make_shared<WorkspaceAssetWatcher>(Clock::shared(), [this](const QUuid &) { return assets; });
    int scans = 0;
    // Awaited inside the scan callback, so a scan lasts as long as the hook's task. It receives
    // the scan's number, counted from 1; when left empty, the scan ends at once.
    std::function<QCoro::Task<>(int scan)> duringScan;
    std::shared_ptr<ManualClock> manualClock = std::make_shared<ManualClock>();

    // The watcher's debounce and retry waits then run on manualClock, which the test moves.
    void useManualClock()
    {
        // Replaces the watcher, so it has to come before start(): a start, pause or request made
        // on the earlier object would be lost with it.
        watcher = std::make_shared<WorkspaceAssetWatcher>(manualClock, [this](const QUuid &) { return assets; });
    }

    void start()
    {
        watcher->start(QUuid::createUuid(), [this]() -> QCoro::Task<> {
            // Counted before the hook is awaited, so scans == 1 means that the first scan has
            // begun, not that it is over.
            const int scan = ++scans;
            if (duringScan)
                co_await duringScan(scan);
        });
        // A watcher that never started would also satisfy the checks that expect no scan.
        ASSERT_TRUE(watcher->isStreaming());
    }
    // Until the watcher has received `count` batches of file events in all.
    bool waitForBatches(int count)
    {
        // The count is a running total, so callers pass 1, 2, 3 in turn or an earlier reading plus
        // one. The wait is in real time and leaves the manual clock alone, so no debounce runs out
        // meanwhile.
        return processEventsUntil([&] { return watcher->receivedEventBatches() >= count; }, 5s);
    }
    // A scan comes once the debounce has passed (on the manual clock), and no further one after it.
    void expectScansAfterTheDebounce(int expected)
    {
        // The expected number is a total over the whole test. When it is already reached there is
        // nothing to wait for, and the further 400 ms bring out a scan that should not come.
        step(*manualClock, std::chrono::duration_cast<std::chrono::milliseconds>(WorkspaceAssetWatcher::debounceInterval));
        if (scans < expected) {
            EXPECT_TRUE(processEventsUntil([&] { return scans >= expected; }, 10s));
        }
        step(*manualClock, 400ms);
        EXPECT_EQ(scans, expected);
    }
    // The scan callback captures the fixture, so the watcher is stopped while the fixture's
    // members still exist.
    void TearDown() override { watcher->stopInternal(); }
};

TEST_F(WorkspaceAssetWatcherTest, StartCreatesTheKindFoldersAndABurstOfFilesGivesOneScan)
{
    useManualClock();
    start();
    for (const char *kind : {"video", "audio", "image", "sticker", "other"})
        EXPECT_TRUE(QFileInfo(assets + QLatin1Char('/') + QLatin1String(kind)).isDir()) << kind;

    // A burst closer together than the debounce window, in a folder made after the watch began:
    // the folder's own event (which adds its watch) and then the files' events, each batch
    // restarting the wait.
    QDir().mkpath(assets + QStringLiteral("/video/takes"));
    ASSERT_TRUE(waitForBatches(1));
    step(*manualClock, 100ms);
    for (int i = 0; i < 20; ++i)
        writeFile(assets + QStringLiteral("/video/takes/clip%1.mov").arg(i));
    ASSERT_TRUE(waitForBatches(2));
    // By now the first batch is 300 ms old and the second 200 ms. A wait counted from the first
    // would be over, so the missing scan shows the restart; 60 ms more make 260 ms since the
    // second batch and let the scan come.
    step(*manualClock, 200ms);
    EXPECT_EQ(scans, 0) << "each batch restarts the debounce";
    step(*manualClock, 60ms);
    ASSERT_TRUE(processEventsUntil([this] { return scans == 1; }, 3s));
    step(*manualClock, 700ms);
    EXPECT_EQ(scans, 1);

    writeFile(assets + QStringLiteral("/video/takes/late.mov"));
    ASSERT_TRUE(waitForBatches(3)) << "new subfolders are watched too";
    step(*manualClock, 260ms);
    ASSERT_TRUE(processEventsUntil([this] { return scans == 2; }, 3s));
}

TEST_F(WorkspaceAssetWatcherTest, ChangesDuringAScanGiveExactlyOneFollowUpRightAfterIt)
{
    useManualClock();
    qint64 firstEnded = 0;
    qint64 secondStarted = 0;
    duringScan = [&](int scan) -> QCoro::Task<> {
        if (scan == 1) {
            // Read before the writes, so that a batch they cause is sure to raise it and end the
            // loop below.
            const int before = watcher->receivedEventBatches();
            for (int i = 0; i < 5; ++i)
                writeFile(assets + QStringLiteral("/image/frame%1.png").arg(i));
            // The scan lasts until the changes made during it have reached the watcher.
            while (watcher->receivedEventBatches() == before)
                co_await sleep(5ms);
            firstEnded = millisecondsOn(*manualClock);
        } else if (scan == 2) {
            // The clock stands still between the two scans. A follow-up that needed a debounce
            // would never start, and the test's wait for scans == 2 would run out.
            secondStarted = millisecondsOn(*manualClock);
        }
    };
    start();
    writeFile(assets + QStringLiteral("/image/first.png"));
    ASSERT_TRUE(waitForBatches(1));
    step(*manualClock, 260ms);
    // The follow-up comes without the clock moving on.
    ASSERT_TRUE(processEventsUntil([this] { return scans == 2; }, 5s));
    step(*manualClock, 700ms);
    EXPECT_EQ(scans, 2);
    EXPECT_LT(secondStarted - firstEnded, 200) << "the follow-up does not wait for the debounce";
}

TEST_F(WorkspaceAssetWatcherTest, TheLongestRetryDelayAskedForDuringAScanWins)
{
    useManualClock();
    qint64 firstEnded = 0;
    qint64 secondStarted = 0;
    duringScan = [&](int scan) -> QCoro::Task<> {
        if (scan == 1) {
            // The longer delay is asked for first and zero last. If the latest request won, the
            // second scan would start at once instead of about 500 ms later.
            watcher->requestScan(Clock::Duration(500ms));
            watcher->requestScan(Clock::Duration(0));
            firstEnded = millisecondsOn(*manualClock);
        } else {
            secondStarted = millisecondsOn(*manualClock);
        }
        co_return;
    };
    start();
    // Runs the first scan to its end without the clock moving, so both requests have been made
    // when it returns.
    QCoro::waitFor(watcher->scanNow());
    EXPECT_EQ(scans, 1);
    // Each poll moves the clock by 10 ms, so the second scan's start is known to about one step:
    // it takes some 50 polls to pass 500 ms.
    ASSERT_TRUE(processEventsUntil([this] {
        step(*manualClock, 10ms);
        return scans == 2;
    }, 3s));
    EXPECT_GE(secondStarted - firstEnded, 450);
    step(*manualClock, 300ms);
    EXPECT_EQ(scans, 2);
}

TEST_F(WorkspaceAssetWatcherTest, PausedScansRunOnceAtTheLastResume)
{
    useManualClock();
    start();
    const WatcherPauseToken first = watcher->pause(QStringLiteral("assetPipelineFinalization"));
    const WatcherPauseToken second = watcher->pause(QStringLiteral("cloudBackupRestore"));
    writeFile(assets + QStringLiteral("/audio/voice.m4a"));
    ASSERT_TRUE(waitForBatches(1));
    // Returns without scanning while a pause is held. Together with the file's event it makes two
    // requests, yet the last resume releases a single scan.
    QCoro::waitFor(watcher->scanNow());
    step(*manualClock, 600ms);
    EXPECT_EQ(scans, 0);

    watcher->resume(first);
    watcher->resume(first); // already used: only a warning line
    // Using the first token twice must not eat up the second pause: the count goes from 2 to 1 and
    // stays there.
    EXPECT_EQ(watcher->activePauseCount(), 1);
    step(*manualClock, 400ms);
    EXPECT_EQ(scans, 0);

    watcher->resume(second);
    EXPECT_FALSE(watcher->isPaused());
    // Without the clock moving on.
    ASSERT_TRUE(processEventsUntil([this] { return scans == 1; }, 3s)) << "the queued scan skips the debounce";
    step(*manualClock, 500ms);
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("resume() called with invalid or already-used token")));

    // A forced scan ignores pauses; the last resume without a queued scan starts nothing.
    const WatcherPauseToken third = watcher->pause(QStringLiteral("x"));
    // Scans although the third pause is held and leaves nothing queued, which is why the resume
    // after it brings no scan.
    QCoro::waitFor(watcher->forceScanNow());
    EXPECT_EQ(scans, 2);
    watcher->resume(third);
    step(*manualClock, 300ms);
    EXPECT_EQ(scans, 2);
}

TEST_F(WorkspaceAssetWatcherTest, ForceResumeDropsEveryPauseAndReleasesTheQueuedScan)
{
    useManualClock();
    start();
    const qsizetype logMark = quorvel::testing::loggedText().size();
    watcher->forceResume();
    EXPECT_FALSE(logTextSince(logMark).contains(QStringLiteral("forceResume clearing"))) << "nothing to clear, nothing said";

    const WatcherPauseToken first = watcher->pause(QStringLiteral("assetPipelineFinalization"));
    (void)watcher->pause(QStringLiteral("cloudBackupRestore"));
    (void)watcher->pause(QStringLiteral("yamlImportDeprecatedFlow"));
    watcher->requestScan();
    // 600 ms is well past the debounce, so it is the pauses that hold the scan back.
    step(*manualClock, 600ms);
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(watcher->activePauseCount(), 3);

    watcher->forceResume();
    const QString text = logTextSince(logMark);
    // One line covers all three pauses, and the loop below looks for each reason in the text.
    EXPECT_EQ(text.count(QStringLiteral("forceResume clearing 3 outstanding pause(s) active=")), 1);
    for (const char *reason : {"assetPipelineFinalization", "cloudBackupRestore", "yamlImportDeprecatedFlow"})
        EXPECT_TRUE(text.contains(QStringLiteral("reason=") + QLatin1String(reason))) << reason;
    EXPECT_FALSE(watcher->isPaused());
    EXPECT_EQ(watcher->activePauseCount(), 0);
    // The queued scan starts without the clock moving on.
    ASSERT_TRUE(processEventsUntil([this] { return scans == 1; }, 3s));

    // A token the force dropped is no longer active.
    watcher->resume(first);
    EXPECT_TRUE(logTextSince(logMark).contains(QStringLiteral("resume() called with invalid or already-used token")));
}

TEST_F(WorkspaceAssetWatcherTest, WaitingForTheCurrentScanEndsAtItsDeadline)
{
    useManualClock();
    bool release = false;
    duringScan = [&](int) -> QCoro::Task<> {
        // This sleep does not depend on the manual clock, so advancing the clock cannot end the
        // scan; the flag does.
        while (!release)
            co_await sleep(5ms);
    };
    start();
    const qsizetype logMark = quorvel::testing::loggedText().size();
    // Nothing moves the clock here, so a wait that went on to its deadline would hang the test.
    EXPECT_TRUE(QCoro::waitFor(watcher->waitForCurrentScan(1.0))) << "no scan runs";

    watcher->requestScan(Clock::Duration(0));
    ASSERT_TRUE(processEventsUntil([this] { return scans == 1; }, 3s));
    // QCoro tasks start running when called, so the deadline of 1.0 s counts from here. The twelve
    // steps of 100 ms reach 1.2 s and pass it while the scan still runs.
    QCoro::Task<bool> waiting = watcher->waitForCurrentScan(1.0);
    for (int i = 0; i < 12; ++i)
        step(*manualClock, 100ms);
    EXPECT_FALSE(QCoro::waitFor(std::move(waiting)));
    EXPECT_EQ(logTextSince(logMark).count(QStringLiteral("[WorkspaceAssetWatcher] Warning: waitForCurrentScan() timed out")), 1);

    // The hook holds this local by reference, so the scan has to end before the test body does;
    // the second wait covers that too.
    release = true;
    QCoro::Task<bool> after = watcher->waitForCurrentScan(1.0);
    for (int i = 0; i < 12 && !after.isReady(); ++i) {
        // The predicate is never true, so events run for the full 20 ms of real time. The hook's 5
        // ms sleep can then wake and see the flag before the manual clock nears the deadline.
        processEventsUntil([] { return false; }, 20ms);
        step(*manualClock, 100ms);
    }
    EXPECT_TRUE(QCoro::waitFor(std::move(after)));
}

TEST_F(WorkspaceAssetWatcherTest, OnlyTheScanFlagsOfABatchAskForAScan)
{
    useManualClock();
    start();
    struct Case {
        const char *name;
        quint32 flags;
        int scans;
    };
    const Case cases[] = {
        {"attributes only (extended attributes, Finder info)", 0x8000 | 0x2000 | FileEventFlags::itemIsFile, 0},
        {"overflow", FileEventFlags::mustScanSubDirs, 1},
        {"root moved", FileEventFlags::rootChanged, 1},
        {"metadata", FileEventFlags::itemInodeMetaMod, 1},
    };
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events are handed in directly, so the result rests on the flags and not on a real
        // change. Both events of a batch carry the same flags and still add one scan at most; the
        // totals run 0, 1, 2, 3.
        watcher->handleEvents({{QStringLiteral("<unknown>"), c.flags, 1}, {QString(), c.flags, 2}});
        expected += c.scans;
        expectScansAfterTheDebounce(expected);
    }
}

TEST_F(WorkspaceAssetWatcherTest, AnExtendedAttributeAloneAsksForNoScanButAChangeOfTheInodeDoes)
{
    useManualClock();
    const QString video = assets + QStringLiteral("/video");
    const QString before = video + QStringLiteral("/before.mov");
    // Made before start(), so the first case tags a file whose creation the watcher did not see as
    // an event.
    ASSERT_TRUE(QDir().mkpath(video));
    writeFile(before);
    start();
    const QString since = video + QStringLiteral("/since.mov");
    writeFile(since);
    // One write may bring several batches, and each restarts the debounce, so the clock moves a
    // little at every poll. The resulting scan is the baseline: the table's total starts at 1.
    ASSERT_TRUE(processEventsUntil([&] {
        manualClock->advance(50ms);
        return scans == 1;
    }, 10s));
    step(*manualClock, 400ms);
    ASSERT_EQ(scans, 1);

    const auto tag = [](const QString &path) {
        // On Linux the "user." prefix is the attribute namespace open to ordinary programs. Flags
        // of 0 create or replace, so tagging the same file twice succeeds.
        return ::setxattr(QFile::encodeName(path).constData(), "user.quorvel.probe", "1", 1, 0);
    };
    struct Case {
        const char *name;
        std::function<int()> change;
        int scans;
    };
    // The order matters. The last case tags a file whose permissions an earlier case changed, so
    // it holds only if the watcher has taken in the new inode state by then. Mode 0600 keeps the
    // owner's write permission, which setting the attribute needs.
    const Case cases[] = {
        {"extended attribute of a file there before the watch", [&] { return tag(before); }, 0},
        {"extended attribute of a file written since", [&] { return tag(since); }, 0},
        {"extended attribute of a folder", [&] { return tag(video); }, 0},
        {"permissions", [&] { return ::chmod(QFile::encodeName(since).constData(), 0600); }, 1},
        {"access and modification times", [&] {
             const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
             return ::utimensat(AT_FDCWD, QFile::encodeName(before).constData(), times, 0);
         }, 1},
        {"extended attribute after the inode changed", [&] { return tag(since); }, 0},
    };
    int expected = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A change that asks for no scan still arrives as a batch. Waiting for that batch shows
        // the watcher had received the change before the test concludes that no scan follows.
        const int batches = watcher->receivedEventBatches();
        ASSERT_EQ(c.change(), 0) << std::strerror(errno);
        ASSERT_TRUE(waitForBatches(batches + 1));
        expected += c.scans;
        expectScansAfterTheDebounce(expected);
    }
}

TEST(WorkspaceAssetWatcherLedgerTest, WritesSettleAfterHalfASecond)
{
    testing::ScratchDir scratch;
    // A file's age is its status-change time against the watcher's clock, which starts at the
    // real time of day and then moves only when the test moves it.
    const auto clock = std::make_shared<ManualClock>(std::chrono::system_clock::now());
    WorkspaceAssetWatcher watcher(clock);
    const QString fresh = scratch.filePath(QStringLiteral("fresh.mov"));
    writeFile(fresh);
    watcher.recordWrite(fresh);
    watcher.recordWrite(scratch.filePath(QStringLiteral("forgotten.mov")));

    // The file just written is held back and sets deferred, while a path that was never recorded
    // passes at once.
    const auto first = watcher.filterSettledPaths({fresh, scratch.filePath(QStringLiteral("never.mov"))});
    EXPECT_TRUE(first.deferred);
    EXPECT_EQ(first.settled, QStringList{scratch.filePath(QStringLiteral("never.mov"))});

    // The file was written a moment after the clock was set, so its age comes out slightly under
    // 550 ms; the 50 ms beyond the half second absorb that.
    clock->advance(550ms);
    const auto later = watcher.filterSettledPaths({fresh, scratch.filePath(QStringLiteral("forgotten.mov"))});
    EXPECT_FALSE(later.deferred);
    EXPECT_EQ(later.settled, (QStringList{fresh, scratch.filePath(QStringLiteral("forgotten.mov"))}))
        << "entries of paths left out of an earlier list are gone";
}

TEST(WorkspaceAssetWatcherLedgerTest, SuppressionsMatchByStandardizedPathAndAgeOut)
{
    WorkspaceAssetWatcher watcher;
    // The path reduces to /ws/assets/video/clip.mov. A suppression is used up by the first match,
    // so the second consume finds nothing.
    watcher.suppressEvents(QStringLiteral("/ws/assets/video/../video/./clip.mov"));
    EXPECT_TRUE(watcher.consumeSuppression(QStringLiteral("/ws/assets/video/clip.mov")));
    EXPECT_FALSE(watcher.consumeSuppression(QStringLiteral("/ws/assets/video/clip.mov")));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The two entries lie on either side of the limit. When pruned, the first is at least 1800 s
    // old and goes; the second has about a second left and stays.
    watcher.suppress(QStringLiteral("/ws/old"), now.addSecs(-1800));
    watcher.suppress(QStringLiteral("/ws/young"), now.addSecs(-1799));
    watcher.pruneSuppressedPaths(1800);
    EXPECT_EQ(watcher.suppressedPaths().keys(), QList<QString>{QStringLiteral("/ws/young")});
}

// A kind folder that cannot be made (a file stands where it goes): the watcher does not start, and
// its line says why in the system's words.
TEST_F(WorkspaceAssetWatcherTest, AKindFolderThatCannotBeMadeIsLoggedWithTheSystemsReason)
{
    const qsizetype logMark = quorvel::testing::loggedText().size();
    ASSERT_TRUE(QDir().mkpath(assets));
    QFile blocker(assets + QStringLiteral("/video"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Called on the watcher itself, since the fixture's start() asserts that streaming began.
    watcher->start(QUuid::createUuid(), []() -> QCoro::Task<> { co_return; });
    EXPECT_FALSE(watcher->isStreaming());
    const QString text = logTextSince(logMark);
    const qsizetype line = text.indexOf(QStringLiteral("[WorkspaceAssetWatcher] Failed to create assets directories for FSEvents: "));
    ASSERT_GE(line, 0) << text.toStdString();
    // Either wording fits a file in the way: making a folder at its path reports that it exists,
    // making one below it that it is not a directory.
    EXPECT_TRUE(text.mid(line).section(u'\n', 0, 0).contains(QStringLiteral("Not a directory")) ||
                text.mid(line).section(u'\n', 0, 0).contains(QStringLiteral("exists")))
        << text.mid(line).section(u'\n', 0, 0).toStdString();
}

TEST(WorkspaceAssetWatcherWatchdogTest, ReportsALongLivedPauseOnceAndABlockedScan)
{
    const qsizetype logMark = quorvel::testing::loggedText().size();
    const auto clock = std::make_shared<ManualClock>();
    testing::ScratchDir scratch;
    const auto watcher = std::make_shared<WorkspaceAssetWatcher>(clock, [&](const QUuid &) { return scratch.path(); });
    watcher->start(QUuid::createUuid(), []() -> QCoro::Task<> { co_return; });
    const WatcherPauseToken token = watcher->pause(QStringLiteral("assetPipelineFinalization"));
    // Asked for at the same clock time as the pause, so both ages read 15.00 in the lines checked
    // below.
    watcher->requestScan();
    auto tick = [&] { step(*clock, 5s); };
    tick();
    tick();
    EXPECT_FALSE(logTextSince(logMark).contains(QStringLiteral("long-lived pause detected")));
    // The pause is silent at 5 s and 10 s and reported at 15 s, so an age equal to the threshold
    // already counts.
    tick(); // 15 s
    const QString text = logTextSince(logMark);
    EXPECT_EQ(text.count(QStringLiteral("long-lived pause detected age_s=15.00 threshold_s=15.00 reason=assetPipelineFinalization")), 1);
    EXPECT_EQ(text.count(QStringLiteral("queued scan blocked while paused queued_for_s=15.00 oldest_pause_s=15.00 min_threshold_s=15.00")), 1);
    tick();
    EXPECT_EQ(logTextSince(logMark).count(QStringLiteral("long-lived pause detected")), 1);
    EXPECT_EQ(WorkspaceAssetWatcher::longLivedPauseThreshold(QStringLiteral("cloudBackupRestore")), 300);
    EXPECT_EQ(WorkspaceAssetWatcher::longLivedPauseThreshold(QStringLiteral("anything")), 60);

    watcher->stopInternal();
    // Four ticks of 5 s give the age of 20.00. The pause was never resumed, so stopping has to
    // clear it.
    EXPECT_TRUE(logTextSince(logMark).contains(QStringLiteral("stopInternal clearing 1 outstanding pause(s) active={reason=assetPipelineFinalization age_s=20.00}")));
    EXPECT_FALSE(watcher->isPaused());
    (void)token;
}

TEST(WorkspaceAssetWatcherWatchdogTest, AWatcherDestroyedWhileItsWatchdogAndDebounceSleepEndsThemWithIt)
{
    const qsizetype logMark = quorvel::testing::loggedText().size();
    const auto clock = std::make_shared<ManualClock>();
    testing::ScratchDir scratch;
    int scans = 0;
    auto watcher = std::make_shared<WorkspaceAssetWatcher>(clock, [&](const QUuid &) { return scratch.path(); });
    watcher->start(QUuid::createUuid(), [&]() -> QCoro::Task<> {
        ++scans;
        co_return;
    });
    // The debounce sleeps first; the pause then starts the watchdog beside it.
    watcher->requestScan();
    (void)watcher->pause(QStringLiteral("assetPipelineFinalization"));
    // Lets both waits reach their sleep first; otherwise the test could destroy the watcher before
    // there was anything to end.
    ASSERT_TRUE(testing::runEventsPostedSoFar());
    // If this expires at the reset, neither sleeping task was keeping the watcher alive through a
    // reference of its own.
    const std::weak_ptr<WorkspaceAssetWatcher> weak = watcher;

    watcher.reset();
    // Both ended with the watcher: time passing afterwards wakes nothing of it.
    EXPECT_TRUE(weak.expired());
    // 120 s in all, far beyond the debounce and the 15 s threshold of this pause reason.
    for (int i = 0; i < 4; ++i)
        step(*clock, 30s);
    EXPECT_EQ(scans, 0);
    EXPECT_FALSE(logTextSince(logMark).contains(QStringLiteral("long-lived pause detected")));
}

} // namespace
} // namespace quorvel
