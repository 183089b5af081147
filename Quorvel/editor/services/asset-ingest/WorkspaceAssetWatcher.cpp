/*
 * Turns file system events under one project's assets folder into calls of a scan callback. Stream
 * batches and direct requests meet in requestScan(), which starts a cancellable debounce, marks a
 * follow-up while a scan runs, or queues one request while a pause is held. From the debounce,
 * control goes through performScan() and runScanCallback() to finishScan(), which may start the
 * next round. start() has to come first, since it sets the callback, and stopInternal() drops the
 * stream, the pauses and the queued work. The two path ledgers share one mutex and stand apart
 * from this scheduling.
 */
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/FileEventStream.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

namespace quorvel {

namespace {

const QString kWarnCategory = QStringLiteral("WorkspaceWatcher");

void info(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("WorkspaceAssetWatcher"));
}

void warn(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::warn, kWarnCategory, message);
}

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The file's status-change time, or none when its status cannot be read.
std::optional<QDateTime> statusChangeTime(const QString &path)
{
    // Inside this function the local name hides the info() logger above.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Whole milliseconds, the rest dropped: 12 s and 345,678,901 ns give 12,345. A copy that keeps
    // an old modification time still gets a fresh change time, so such a file counts as just
    // written.
    const qint64 ms = qint64(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString defaultAssetsDirectory(const QUuid &projectId)
{
    return AppDataPaths::assetsDirectory(projectId);
}

} // namespace

// Hashes the one field that operator== compares, so equal tokens land in the same bucket, as QSet
// and QHash require.
size_t qHash(const WatcherPauseToken &token, size_t seed)
{
    return qHash(token.id, seed);
}

// Both arguments may be empty: a null clock gives way to the shared one and an empty resolver to
// defaultAssetsDirectory(), so the other methods use the two members without a check.
WorkspaceAssetWatcher::WorkspaceAssetWatcher(std::shared_ptr<Clock> clock, AssetsDirectoryResolver resolver)
    : m_clock(clock ? std::move(clock) : Clock::shared())
    , m_resolveAssetsDirectory(resolver ? std::move(resolver) : AssetsDirectoryResolver(&defaultAssetsDirectory))
{
}

WorkspaceAssetWatcher::~WorkspaceAssetWatcher()
{
    // The tokens are cancelled in the body because the members are destroyed right after it,
    // m_tasks first as the last one declared.
    if (m_debounceTask)
        m_debounceTask->cancel();
    if (m_pauseWatchdogTask)
        m_pauseWatchdogTask->cancel();
    // The last owner may let go on a worker thread (a scan holds the watcher for its ledgers);
    // the stream's notifier belongs to the thread that started it.
    if (m_stream && QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // release() leaves the member null, so its own destructor does not delete the stream on
        // this thread. The application object is the timer's context, so the lambda, now the only
        // holder, runs and deletes on that object's thread.
        FileEventStream *stream = m_stream.release();
        QTimer::singleShot(0, QCoreApplication::instance(), [stream] { delete stream; });
    }
}

// ---- Watching --------------------------------------------------------------------------------

void WorkspaceAssetWatcher::start(const QUuid &projectId, ScanCallback onScan)
{
    // Has to run before the assignments below, as it also clears the callback and the project id.
    stopInternal();
    m_onScan = std::move(onScan);
    m_watchedProjectId = projectId;
    QString assetsDirectory;
    // A failure to resolve the folder is logged, not thrown. The callback and the project id stay
    // set, so scans asked for by hand still run while isStreaming() is false.
    try {
        assetsDirectory = m_resolveAssetsDirectory(projectId);
    } catch (const FileSystemError &error) {
        info(QStringLiteral("[WorkspaceAssetWatcher] Failed to resolve workspace assets dir: ") + error.description());
        return;
    } catch (const std::exception &error) {
        info(QStringLiteral("[WorkspaceAssetWatcher] Failed to resolve workspace assets dir: ") + QString::fromUtf8(error.what()));
        return;
    }
    startEventStream(assetsDirectory);
}

// Each failure on the way is logged and ends the method with m_stream still null. The stream is
// stored only after it has started.
void WorkspaceAssetWatcher::startEventStream(const QString &assetsDirectory)
{
    const QStringList kinds{QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("image"),
                            QStringLiteral("sticker"), QStringLiteral("other")};
    // The empty name stands for the assets folder itself and comes first; the name "audio" then
    // gives the folder plus "/audio".
    for (const QString &folder : QStringList{QString()} + kinds) {
        const QString path = folder.isEmpty() ? assetsDirectory : assetsDirectory + QLatin1Char('/') + folder;
        try {
            FileOps::makeFolders(path);
        } catch (const FileSystemError &error) {
            info(QStringLiteral("[WorkspaceAssetWatcher] Failed to create assets directories for FSEvents: ") + error.description());
            return;
        }
    }
    // The watcher owns the stream and the stream owns this callback, so a shared pointer captured
    // here would form a cycle that keeps both alive for good.
    std::weak_ptr<WorkspaceAssetWatcher> weak = weak_from_this();
    auto stream = std::make_unique<FileEventStream>(assetsDirectory, eventLatency, [weak](const QList<FileEventRecord> &events) {
        if (const auto self = weak.lock())
            self->handleEvents(events);
    });
    if (!stream->start()) {
        info(QStringLiteral("[WorkspaceAssetWatcher] Failed to start FSEvent stream for: ") + assetsDirectory);
        return;
    }
    m_stream = std::move(stream);
}

// Works at any point on the watcher's thread, also when nothing was started, which is how start()
// uses it. Tokens handed out before become unknown, so a later resume() with one of them only logs
// a line.
void WorkspaceAssetWatcher::stopInternal()
{
    const Clock::TimePoint now = m_clock->now();
    if (!m_activeTokens.isEmpty())
        warn(QStringLiteral("stopInternal clearing ") + QString::number(m_activeTokens.size())
             + QStringLiteral(" outstanding pause(s) active=") + activePauseDescriptions(now));
    m_stream.reset();
    m_watchedProjectId.reset();
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask.reset();
    if (m_pauseWatchdogTask)
        m_pauseWatchdogTask->cancel();
    m_pauseWatchdogTask.reset();
    m_onScan = nullptr;
    m_activeTokens.clear();
    m_pauseMetadataByToken.clear();
    m_warnedLongLivedPauseTokens.clear();
    m_scanRequestedWhilePaused = false;
    m_warnedBlockedQueuedScan = false;
    m_scanInProgress = false;
    m_scanNeededAfterCurrent = false;
    m_queuedScanRequestedAt.reset();
    m_scanRetryDelay = Clock::Duration(0);
    // Locked only from here on, as the fields above belong to the watcher's thread and the ledgers
    // may be in use on another.
    const std::lock_guard lock(m_ledgerMutex);
    m_lastWriteAt.clear();
    m_suppressedPaths.clear();
}

std::optional<QUuid> WorkspaceAssetWatcher::watchedProjectId() const
{
    return m_watchedProjectId;
}

bool WorkspaceAssetWatcher::isStreaming() const
{
    return m_stream && m_stream->isRunning();
}

// ---- Scans -----------------------------------------------------------------------------------

void WorkspaceAssetWatcher::handleEvents(const QList<FileEventRecord> &events)
{
    // Counted before the flags are looked at, so batches that ask for no scan raise the number
    // too.
    ++m_receivedEventBatches;
    // One matching event is enough, as the scan callback is given no paths. Flags of 0x100 meet
    // the mask and ask for a scan, flags of 0x10000 do not.
    const bool matches = std::any_of(events.begin(), events.end(),
                                     [](const FileEventRecord &event) { return (event.flags & scanEventMask) != 0; });
    if (matches)
        requestScan();
}

// Keeps the time of the first request and ignores later ones, so the reported wait is that of the
// oldest. Requests 10 s and 14 s into a pause leave the time at 10 s.
void WorkspaceAssetWatcher::queueWhilePaused()
{
    if (m_scanRequestedWhilePaused)
        return;
    m_scanRequestedWhilePaused = true;
    m_queuedScanRequestedAt = m_clock->now();
    m_warnedBlockedQueuedScan = false;
}

void WorkspaceAssetWatcher::requestScan()
{
    // The pause is tested before the running scan: a request that arrives during both goes to the
    // queue and waits for the last resume(), not for the end of the scan.
    if (isPaused()) {
        queueWhilePaused();
        return;
    }
    if (m_scanInProgress) {
        m_scanNeededAfterCurrent = true;
        return;
    }
    // Each request replaces the wait before it, so requests at 0, 100 and 200 ms lead to one scan
    // at about 450 ms.
    startDebounce(debounceInterval);
}

void WorkspaceAssetWatcher::requestScan(Clock::Duration delay)
{
    // The delay is not kept in this case: a scan queued by a pause is released with a delay of
    // zero.
    if (isPaused()) {
        queueWhilePaused();
        return;
    }
    if (m_scanInProgress) {
        m_scanNeededAfterCurrent = true;
        // Delays asked for during one scan merge by their maximum: 500 ms and then 200 ms leave
        // 500 ms. The overload without a delay does not touch the field, so it cannot shorten the
        // wait.
        m_scanRetryDelay = std::max(m_scanRetryDelay, delay);
        return;
    }
    startDebounce(delay);
}

// Keeps at most one debounce waiting. Cancelling the old token ends only its wait; a debounce that
// has gone on to its scan no longer looks at the token, and that scan runs to its end.
void WorkspaceAssetWatcher::startDebounce(Clock::Duration delay)
{
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask.emplace();
    // The task gets its own copies of the delay, token and clock, so it can wait without touching
    // a watcher that may be gone by then.
    m_tasks.start([weak = weak_from_this(), delay, token = *m_debounceTask, clock = m_clock] {
        return runDebounce(weak, delay, token, clock);
    });
}

// Static, with its state passed in, because a member coroutine would still hold a bare `this`
// after a wait during which the watcher may have been destroyed.
QCoro::Task<> WorkspaceAssetWatcher::runDebounce(std::weak_ptr<WorkspaceAssetWatcher> weak, Clock::Duration delay,
                                                 CancellationToken token, std::shared_ptr<Clock> clock)
{
    try {
        if (delay > Clock::Duration(0)) {
            co_await sleep(delay, token, clock);
        } else {
            // Never inside the requester's own call: a scan at once still waits for the loop.
            co_await nextEventLoopTurn();
        }
    } catch (const CancelledError &) {
        co_return;
    }
    // Waiting for a turn of the event loop takes no token and so throws nothing on a cancel; a
    // request replaced during that turn is caught only here.
    if (token.isCancelled())
        co_return;
    const auto self = weak.lock();
    if (!self)
        co_return;
    co_await self->performScan();
}

QCoro::Task<> WorkspaceAssetWatcher::performScan()
{
    // Both conditions are tested again, since a pause or another scan may have begun during the
    // debounce. In either case the request is kept, not lost.
    if (isPaused()) {
        queueWhilePaused();
        co_return;
    }
    if (m_scanInProgress) {
        m_scanNeededAfterCurrent = true;
        co_return;
    }
    co_await runScanCallback();
}

QCoro::Task<> WorkspaceAssetWatcher::runScanCallback()
{
    // Set before the callback is entered, so a request made from inside the scan is already seen
    // as one made during it.
    m_scanInProgress = true;
    // Kept alive for the scan (a watcher owned on the stack has no shared owner and outlives it).
    const std::shared_ptr<WorkspaceAssetWatcher> keepAlive = weak_from_this().lock();
    // Works on a copy, because start() or stopInternal() may replace m_onScan while the scan is
    // suspended, and the coroutine may still use what its function object captured. An empty
    // callback goes straight to finishScan().
    if (const ScanCallback callback = m_onScan) {
        try {
            co_await callback();
        } catch (const std::exception &error) {
            // Caught so that finishScan() still runs. Otherwise m_scanInProgress would stay true
            // and later requests would only mark a follow-up that never comes.
            warn(QStringLiteral("scan callback failed: ") + QString::fromUtf8(error.what()));
        }
    }
    finishScan();
}

void WorkspaceAssetWatcher::finishScan()
{
    m_scanInProgress = false;
    if (!m_scanNeededAfterCurrent)
        return;
    m_scanNeededAfterCurrent = false;
    // Read and cleared in one step, so the delay counts for this follow-up alone.
    const Clock::Duration delay = std::exchange(m_scanRetryDelay, Clock::Duration(0));
    if (delay != Clock::Duration(0)) {
        startDebounce(delay);
        return;
    }
    // Goes through the event loop because this code still runs inside the scan that has just
    // ended; a direct call would nest each follow-up in the one before. The dropped task keeps
    // running, and runScanCallback() holds the watcher for it.
    QTimer::singleShot(0, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            (void)self->performScan();
    });
}

QCoro::Task<> WorkspaceAssetWatcher::scanNow()
{
    if (isPaused()) {
        queueWhilePaused();
        co_return;
    }
    // This scan also answers the request that was waiting in the debounce; left alone, it would
    // cause a second scan shortly after.
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask.reset();
    co_await performScan();
}

// Polls every 100 ms, so it may return that much after the scan ends, and a follow-up that starts
// between two polls prolongs the wait. A watcher destroyed meanwhile counts as not running. A
// timeout of zero or less gives the present state without waiting.
QCoro::Task<bool> WorkspaceAssetWatcher::waitForCurrentScan(double timeoutSeconds)
{
    const std::weak_ptr<WorkspaceAssetWatcher> weak = weak_from_this();
    const std::shared_ptr<Clock> clock = m_clock;
    const auto deadline = clock->now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeoutSeconds));
    auto running = [&weak] {
        const auto self = weak.lock();
        return self && self->m_scanInProgress;
    };
    while (running() && clock->now() < deadline)
        co_await sleep(std::chrono::milliseconds(100), {}, clock);
    if (running())
        info(QStringLiteral("[WorkspaceAssetWatcher] Warning: waitForCurrentScan() timed out"));
    co_return !running();
}

QCoro::Task<> WorkspaceAssetWatcher::forceScanNow()
{
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask.reset();
    // The members are read again after the wait, during which the last other owner may let go.
    const std::shared_ptr<WorkspaceAssetWatcher> keepAlive = weak_from_this().lock();
    co_await waitForCurrentScan(10);
    // Two scans must not overlap, so after a timeout only a follow-up is marked, and the method
    // returns before it has run. That follow-up passes through performScan(), where a pause can
    // still hold it back.
    if (m_scanInProgress) {
        m_scanNeededAfterCurrent = true;
        co_return;
    }
    // Calls the callback step directly, as performScan() would queue the scan while a pause is
    // active.
    co_await runScanCallback();
}

// ---- Pauses ----------------------------------------------------------------------------------

WatcherPauseToken WorkspaceAssetWatcher::pause(const QString &reason)
{
    // Pauses nest: each call gets its own id, so two pauses with the same reason need two resumes.
    // A running scan goes on, and a waiting debounce ends in the queue when its time is up.
    const WatcherPauseToken token{QUuid::createUuid()};
    m_activeTokens.insert(token);
    m_pauseMetadataByToken.insert(token, {reason, m_clock->now()});
    startWatchdogIfNeeded();
    return token;
}

void WorkspaceAssetWatcher::resume(const WatcherPauseToken &token)
{
    // Fails for a token used twice and for one that stopInternal() or forceResume() has cleared.
    // Returning here keeps a stale token from releasing the queue.
    if (!m_activeTokens.remove(token)) {
        info(QStringLiteral("[WorkspaceAssetWatcher] Warning: resume() called with invalid or already-used token"));
        return;
    }
    m_pauseMetadataByToken.remove(token);
    m_warnedLongLivedPauseTokens.remove(token);
    if (!m_activeTokens.isEmpty())
        return;
    if (m_pauseWatchdogTask)
        m_pauseWatchdogTask->cancel();
    m_pauseWatchdogTask.reset();
    if (m_scanRequestedWhilePaused)
        releaseQueuedScan();
}

// Ends every pause whoever holds it. The holders' own resume() calls later find no token and
// change nothing.
void WorkspaceAssetWatcher::forceResume()
{
    // Taken before the set is emptied, as both the warning and the release at the end depend on
    // it.
    const qsizetype count = m_activeTokens.size();
    if (count > 0)
        warn(QStringLiteral("forceResume clearing ") + QString::number(count) + QStringLiteral(" outstanding pause(s) active=")
             + activePauseDescriptions(m_clock->now()));
    m_activeTokens.clear();
    m_pauseMetadataByToken.clear();
    m_warnedLongLivedPauseTokens.clear();
    if (m_pauseWatchdogTask)
        m_pauseWatchdogTask->cancel();
    m_pauseWatchdogTask.reset();
    if (count > 0 && m_scanRequestedWhilePaused)
        releaseQueuedScan();
}

// The zero delay still waits for one turn of the event loop, so a pause taken right after the
// release sends the scan back to the queue.
void WorkspaceAssetWatcher::releaseQueuedScan()
{
    m_scanRequestedWhilePaused = false;
    m_queuedScanRequestedAt.reset();
    m_warnedBlockedQueuedScan = false;
    startDebounce(Clock::Duration(0));
}

bool WorkspaceAssetWatcher::isPaused() const
{
    return !m_activeTokens.isEmpty();
}

int WorkspaceAssetWatcher::activePauseCount() const
{
    return int(m_activeTokens.size());
}

// The reason has to match a key exactly, letter case included; a reason not in the table gets 60
// s.
double WorkspaceAssetWatcher::longLivedPauseThreshold(const QString &reason)
{
    static const QHash<QString, double> thresholds{{QStringLiteral("assetPipelineFinalization"), 15},
                                                   {QStringLiteral("executeCommandWithFileDetection"), 120},
                                                   {QStringLiteral("cloudBackupRestore"), 300},
                                                   {QStringLiteral("yamlImportDeprecatedFlow"), 60}};
    return thresholds.value(reason, 60);
}

// One pause reads like {reason=cloudBackupRestore age_s=12.50}, and no pause gives []. The order
// is that of the hash set and has no meaning.
QString WorkspaceAssetWatcher::activePauseDescriptions(Clock::TimePoint now) const
{
    QStringList descriptions;
    for (const WatcherPauseToken &token : m_activeTokens) {
        const auto found = m_pauseMetadataByToken.constFind(token);
        if (found == m_pauseMetadataByToken.constEnd())
            continue;
        descriptions << QStringLiteral("{reason=") + found->reason + QStringLiteral(" age_s=")
                + formatFixed(secondsBetween(found->createdAt, now), 2) + QStringLiteral("}");
    }
    return descriptions.isEmpty() ? QStringLiteral("[]") : descriptions.join(QStringLiteral(", "));
}

void WorkspaceAssetWatcher::startWatchdogIfNeeded()
{
    // One watchdog serves every pause, and a set token is the sign that it runs. Code that ends it
    // must also reset the field, or the next pause would start none.
    if (m_pauseWatchdogTask)
        return;
    m_pauseWatchdogTask.emplace();
    m_tasks.start([weak = weak_from_this(), token = *m_pauseWatchdogTask, clock = m_clock] {
        return runWatchdog(weak, token, clock);
    });
}

QCoro::Task<> WorkspaceAssetWatcher::runWatchdog(std::weak_ptr<WorkspaceAssetWatcher> weak, CancellationToken token,
                                                 std::shared_ptr<Clock> clock)
{
    while (!token.isCancelled()) {
        try {
            co_await sleep(pauseWatchdogPollInterval, token, clock);
        } catch (const CancelledError &) {
            co_return;
        }
        // The strong reference lasts for one round of the loop only, so the watchdog does not keep
        // the watcher alive during its 5 s sleeps.
        const auto self = weak.lock();
        if (!self || token.isCancelled())
            co_return;
        self->checkLongLivedPauses();
    }
}

void WorkspaceAssetWatcher::checkLongLivedPauses()
{
    if (m_activeTokens.isEmpty()) {
        if (m_pauseWatchdogTask)
            m_pauseWatchdogTask->cancel();
        m_pauseWatchdogTask.reset();
        return;
    }
    const Clock::TimePoint now = m_clock->now();
    for (const WatcherPauseToken &token : m_activeTokens) {
        const auto found = m_pauseMetadataByToken.constFind(token);
        if (m_warnedLongLivedPauseTokens.contains(token) || found == m_pauseMetadataByToken.constEnd())
            continue;
        const double age = secondsBetween(found->createdAt, now);
        const double threshold = longLivedPauseThreshold(found->reason);
        if (age < threshold)
            continue;
        // Marks the pause so that it is reported once, not on each tick. With a threshold of 15 s,
        // an age of 14.9 s passes quietly and 15.0 s warns.
        m_warnedLongLivedPauseTokens.insert(token);
        warn(QStringLiteral("long-lived pause detected age_s=") + formatFixed(age, 2) + QStringLiteral(" threshold_s=")
             + formatFixed(threshold, 2) + QStringLiteral(" reason=") + found->reason + QStringLiteral(" active=")
             + activePauseDescriptions(now));
    }
    checkBlockedQueuedScan(now);
}

// Warns once for each queued request, as soon as one active pause has reached its own threshold.
// Ages of 70 s (threshold 60) and 20 s (threshold 15) report an oldest pause of 70.00 and a
// minimum threshold of 15.00, so the two numbers may come from different pauses.
void WorkspaceAssetWatcher::checkBlockedQueuedScan(Clock::TimePoint now)
{
    if (!m_scanRequestedWhilePaused) {
        m_warnedBlockedQueuedScan = false;
        return;
    }
    if (m_warnedBlockedQueuedScan || !m_queuedScanRequestedAt)
        return;
    std::optional<double> oldest;
    std::optional<double> smallestThreshold;
    for (const WatcherPauseToken &token : m_activeTokens) {
        const auto found = m_pauseMetadataByToken.constFind(token);
        if (found == m_pauseMetadataByToken.constEnd())
            continue;
        const double age = secondsBetween(found->createdAt, now);
        const double threshold = longLivedPauseThreshold(found->reason);
        if (age < threshold)
            continue;
        oldest = std::max(oldest.value_or(age), age);
        smallestThreshold = std::min(smallestThreshold.value_or(threshold), threshold);
    }
    // Both optionals are filled in the same pass, so a value here means that smallestThreshold has
    // one too.
    if (!oldest)
        return;
    m_warnedBlockedQueuedScan = true;
    warn(QStringLiteral("queued scan blocked while paused queued_for_s=")
         + formatFixed(secondsBetween(*m_queuedScanRequestedAt, now), 2) + QStringLiteral(" oldest_pause_s=")
         + formatFixed(*oldest, 2) + QStringLiteral(" min_threshold_s=") + formatFixed(*smallestThreshold, 2)
         + QStringLiteral(" active=") + activePauseDescriptions(now));
}

// ---- Write-settle ledger ---------------------------------------------------------------------

void WorkspaceAssetWatcher::recordWrite(const QString &path)
{
    const QDateTime written = statusChangeTime(path).value_or(m_clock->wallNowDateTime());
    const std::lock_guard lock(m_ledgerMutex);
    m_lastWriteAt.insert(path, written);
}

WorkspaceAssetWatcher::SettledPaths WorkspaceAssetWatcher::filterSettledPaths(const QStringList &paths)
{
    const QDateTime now = m_clock->wallNowDateTime();
    const QSet<QString> wanted(paths.begin(), paths.end());
    SettledPaths result;
    const std::lock_guard lock(m_ledgerMutex);
    // Callers have to pass every path they care about in one call: with the list split over two
    // calls, the second would forget the times of the first, and those paths would then count as
    // settled.
    m_lastWriteAt.removeIf([&wanted](const auto &entry) { return !wanted.contains(entry.key()); });
    for (const QString &path : paths) {
        const auto found = m_lastWriteAt.constFind(path);
        // A write at 10.000 s is deferred at 10.499 s and settled at 10.500 s. A write time ahead
        // of the clock gives a negative age and is deferred too.
        if (found == m_lastWriteAt.constEnd() || found->msecsTo(now) >= qint64(fileSettleInterval * 1000)) {
            result.settled << path;
        } else {
            // Says only that some path has to wait, not which one, and no new scan is arranged
            // here; that is left to the caller.
            result.deferred = true;
        }
    }
    return result;
}

void WorkspaceAssetWatcher::clearWriteTimes(const QStringList &paths)
{
    const std::lock_guard lock(m_ledgerMutex);
    for (const QString &path : paths)
        m_lastWriteAt.remove(path);
}

// ---- Suppression ledger ----------------------------------------------------------------------

void WorkspaceAssetWatcher::suppress(const QString &path, const QDateTime &writtenAt)
{
    const std::lock_guard lock(m_ledgerMutex);
    // Stored under the same standardized form that consumeSuppression() looks up. Suppressing a
    // path again replaces its earlier time.
    m_suppressedPaths.insert(Paths::standardized(path), writtenAt);
}

void WorkspaceAssetWatcher::pruneSuppressedPaths(double seconds)
{
    // For 30 seconds the cutoff lies 30,000 ms before now, and an entry of exactly that age goes
    // too.
    dropSuppressionsNotAfter(m_clock->wallNowDateTime().addMSecs(-qint64(seconds * 1000)));
}

void WorkspaceAssetWatcher::dropSuppressionsNotAfter(const QDateTime &cutoff)
{
    const std::lock_guard lock(m_ledgerMutex);
    m_suppressedPaths.removeIf([&cutoff](const auto &entry) { return entry.value() <= cutoff; });
}

bool WorkspaceAssetWatcher::consumeSuppression(const QString &path)
{
    const std::lock_guard lock(m_ledgerMutex);
    // One suppression answers one call: asking again for the same path gives false until it is
    // suppressed anew.
    return m_suppressedPaths.remove(Paths::standardized(path)) > 0;
}

QHash<QString, QDateTime> WorkspaceAssetWatcher::suppressedPaths() const
{
    const std::lock_guard lock(m_ledgerMutex);
    // The copy is made under the lock, so the caller can walk through it while other threads
    // change the ledger.
    return m_suppressedPaths;
}

} // namespace quorvel
