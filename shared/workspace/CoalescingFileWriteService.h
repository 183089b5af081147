#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <sys/types.h>

namespace quorvel {

class SerialQueue;

// File writes and deletes performed one at a time on the service's own worker, off the caller's
// thread, with requests for one file merged: while a request for a path waits, a newer one
// replaces it and inherits its completions, so a burst of saves costs one write of the newest
// bytes. Callers fire and forget, or wait for the outcome.
//
// Lock rules: m_mutex guards m_pending and m_isWorkerRunning only. It is never held during file
// work or while completions run, so a completion may enqueue again.
//
// Pending work is not lost at exit: flush() performs it at once, the destructor flushes, and every
// live service is flushed when the application object goes (a post routine of QCoreApplication).
class CoalescingFileWriteService {
public:
    // Always atomic: a failed write leaves the previous content in place.
    struct Write {
        QByteArray data;
        // The file's mode, given before the first byte (0600 for files holding secrets); none
        // keeps an existing file's mode.
        std::optional<mode_t> mode;
    };
    struct Delete {};
    using OperationKind = std::variant<Write, Delete>;

    // Called exactly once on the worker with the outcome: nullptr, or the failure.
    using Completion = std::function<void(std::exception_ptr)>;

    explicit CoalescingFileWriteService(const QString &queueLabel);
    ~CoalescingFileWriteService();
    CoalescingFileWriteService(const CoalescingFileWriteService &) = delete;
    CoalescingFileWriteService &operator=(const CoalescingFileWriteService &) = delete;

    // Never fails; the outcome arrives only through `completion`. A write creates no folders: a
    // folder that is gone (moved or removed by the user) fails the write rather than coming back.
    void enqueue(OperationKind kind, const QString &path, Completion completion = {});

    // Enqueues a write and completes when the write that finally covered it has finished
    // (possibly newer bytes of another caller); throws that write's error.
    QCoro::Task<> enqueueLatestWriteAndWait(const QByteArray &data, const QString &path,
                                            std::optional<mode_t> mode = std::nullopt);

    // Performs every request enqueued before the call, then returns. Safe from the worker.
    void flush();
    // flush() of every live service; run when the application object goes.
    static void flushAll();

    // "." and ".." resolved, links not followed; requests with equal keys are merged.
    static QString pathKey(const QString &path);

private:
    struct PendingOperation {
        QString path;
        OperationKind kind;
        QList<Completion> completions;
    };

    void drainPendingOperations();
    static std::exception_ptr perform(const PendingOperation &operation);

    std::unique_ptr<SerialQueue> m_workerQueue;
    std::mutex m_mutex;
    QHash<QString, PendingOperation> m_pending; // guarded by m_mutex
    bool m_isWorkerRunning = false;             // guarded by m_mutex
};

} // namespace quorvel
