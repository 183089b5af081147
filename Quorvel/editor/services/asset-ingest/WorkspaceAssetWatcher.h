#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskScope.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class FileEventStream;
struct FileEventRecord;

// One pause of the watcher; handed back to resume it.
struct WatcherPauseToken {
    QUuid id;
    bool operator==(const WatcherPauseToken &) const = default;
};
size_t qHash(const WatcherPauseToken &token, size_t seed = 0);

// Watches one project's workspace "assets" folder and decides when its owner's scan callback runs,
// so that files that appear, change, move or vanish there from outside lead to one workspace scan:
//   - event batches become scan requests, debounced by 250 ms (a new request restarts the wait);
//   - at most one scan runs at a time, and every request made during a scan becomes one follow-up
//     scan after it (at once, or after the longest retry delay that was asked for);
//   - while a pause is active, requests are only remembered, and one scan runs when the last pause
//     ends. A watchdog warns about pauses that live too long; it never ends one.
// It also keeps two path ledgers for the scan code: the last write time of files the scan has
// seen (files younger than 0.5 s are not yet settled) and the files the application itself has
// just written (which a scan must not report as outside changes).
//
// Thread rules: the scheduling (start, stop, scans, pauses) runs on the thread of the event loop
// that started the watcher (the main thread); the scan callback runs there too. The ledgers are
// guarded by one mutex and may be used from any thread; the mutex is never held while a callback
// runs or a file is read. The owner calls stopInternal() before it lets the watcher go.
class WorkspaceAssetWatcher : public std::enable_shared_from_this<WorkspaceAssetWatcher> {
public:
    using ScanCallback = std::function<QCoro::Task<>()>;
    // Where a project's assets folder is; the application's own rule unless a test says otherwise.
    using AssetsDirectoryResolver = std::function<QString(const QUuid &projectId)>;

    static constexpr Clock::Duration debounceInterval = std::chrono::milliseconds(250);
    static constexpr double fileSettleInterval = 0.5;
    static constexpr Clock::Duration pauseWatchdogPollInterval = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds eventLatency{50};
    // The flags that ask for a scan: MustScanSubDirs, RootChanged, ItemCreated, ItemRemoved,
    // ItemInodeMetaMod, ItemRenamed and ItemModified.
    static constexpr quint32 scanEventMask = 0x1F21;

    explicit WorkspaceAssetWatcher(std::shared_ptr<Clock> clock = Clock::shared(), AssetsDirectoryResolver resolver = {});
    ~WorkspaceAssetWatcher();
    WorkspaceAssetWatcher(const WorkspaceAssetWatcher &) = delete;
    WorkspaceAssetWatcher &operator=(const WorkspaceAssetWatcher &) = delete;

    // ---- Watching ----------------------------------------------------------------------------
    // Drops whatever an earlier watch left (pauses too), stores the callback and watches the
    // project's assets folder and its five kind folders, created first.
    void start(const QUuid &projectId, ScanCallback onScan);
    void stop() { stopInternal(); }
    void stopInternal();
    std::optional<QUuid> watchedProjectId() const;
    bool isStreaming() const;

    // ---- Scans -----------------------------------------------------------------------------
    void requestScan();
    // A scan after `delay` (0: at once); during a scan, the longest delay asked for wins.
    void requestScan(Clock::Duration delay);
    // Runs a scan now and returns when it has finished; returns at once when paused (the scan is
    // queued) or when a scan runs (a follow-up is marked).
    QCoro::Task<> scanNow();
    // Runs a scan even while paused, after waiting up to 10 s for a running one.
    QCoro::Task<> forceScanNow();
    // True when no scan runs at the end of the wait.
    QCoro::Task<bool> waitForCurrentScan(double timeoutSeconds);
    // The stream's batches land here.
    void handleEvents(const QList<FileEventRecord> &events);
    // How many batches have landed since the watcher was made (tests wait for the events they
    // caused before they move a clock past the debounce).
    int receivedEventBatches() const { return m_receivedEventBatches; }

    // ---- Pauses ------------------------------------------------------------------------------
    WatcherPauseToken pause(const QString &reason);
    void resume(const WatcherPauseToken &token);
    void forceResume();
    bool isPaused() const;
    int activePauseCount() const;
    // The age after which a pause of `reason` is reported as long-lived, in seconds.
    static double longLivedPauseThreshold(const QString &reason);
    // One tick of the watchdog (tests drive it directly).
    void checkLongLivedPauses();

    // ---- Write-settle ledger ---------------------------------------------------------------
    // Records the file's status-change time (now when it cannot be read) under the path as given.
    void recordWrite(const QString &path);
    struct SettledPaths {
        QStringList settled;
        bool deferred = false;
    };
    // The paths whose last recorded write is at least 0.5 s old (or never recorded), in order;
    // forgets the entries of paths not in the list.
    SettledPaths filterSettledPaths(const QStringList &paths);
    void clearWriteTimes(const QStringList &paths);

    // ---- Suppression ledger (the application's own writes, by standardized path) -------------
    void suppressEvents(const QString &path) { suppress(path); }
    void suppress(const QString &path, const QDateTime &writtenAt = QDateTime::currentDateTimeUtc());
    // Drops every entry at least `seconds` old.
    void pruneSuppressedPaths(double seconds);
    // Drops every suppression written at or before `cutoff`.
    void dropSuppressionsNotAfter(const QDateTime &cutoff);
    // Removes the path's suppression; whether there was one.
    bool consumeSuppression(const QString &path);
    QHash<QString, QDateTime> suppressedPaths() const;

private:
    struct PauseMetadata {
        QString reason;
        Clock::TimePoint createdAt;
    };

    QCoro::Task<> performScan();
    // Marks the scan running, runs the callback and finishes the scan.
    QCoro::Task<> runScanCallback();
    void finishScan();
    void startDebounce(Clock::Duration delay);
    void queueWhilePaused();
    void releaseQueuedScan();
    void startWatchdogIfNeeded();
    void checkBlockedQueuedScan(Clock::TimePoint now);
    void startEventStream(const QString &assetsDirectory);
    QString activePauseDescriptions(Clock::TimePoint now) const;
    static QCoro::Task<> runDebounce(std::weak_ptr<WorkspaceAssetWatcher> weak, Clock::Duration delay,
                                     CancellationToken token, std::shared_ptr<Clock> clock);
    static QCoro::Task<> runWatchdog(std::weak_ptr<WorkspaceAssetWatcher> weak, CancellationToken token,
                                     std::shared_ptr<Clock> clock);

    const std::shared_ptr<Clock> m_clock;
    const AssetsDirectoryResolver m_resolveAssetsDirectory;

    // Scheduling state: the watcher's thread only.
    QSet<WatcherPauseToken> m_activeTokens;
    QHash<WatcherPauseToken, PauseMetadata> m_pauseMetadataByToken;
    QSet<WatcherPauseToken> m_warnedLongLivedPauseTokens;
    std::optional<CancellationToken> m_pauseWatchdogTask;
    bool m_scanRequestedWhilePaused = false;
    std::optional<Clock::TimePoint> m_queuedScanRequestedAt;
    bool m_warnedBlockedQueuedScan = false;
    bool m_scanInProgress = false;
    bool m_scanNeededAfterCurrent = false;
    Clock::Duration m_scanRetryDelay{0};
    std::optional<CancellationToken> m_debounceTask;
    std::unique_ptr<FileEventStream> m_stream;
    std::optional<QUuid> m_watchedProjectId;
    ScanCallback m_onScan;
    int m_receivedEventBatches = 0;

    // Ledgers: guarded by m_ledgerMutex.
    mutable std::mutex m_ledgerMutex;
    QHash<QString, QDateTime> m_lastWriteAt;
    QHash<QString, QDateTime> m_suppressedPaths;
    // Last: the debounce and the watchdog end, woken by their cancelled tokens, before the
    // members they read go.
    TaskScope m_tasks{QStringLiteral("WorkspaceAssetWatcher")};
};

} // namespace quorvel
