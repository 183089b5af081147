/*
 * Keeps at most one waiting operation per path key and performs the operations one by one on a
 * serial worker queue. enqueue() merges a request into the map and posts a drain if none is
 * pending; the drain empties the map and hands each outcome to the completions gathered for it. A
 * process-wide registry of live services lets flushAll() reach them when QCoreApplication goes.
 */
#include "shared/workspace/CoalescingFileWriteService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>

#include <set>

namespace quorvel {

namespace {

// Every live service, so that the application's teardown can flush them all.
struct Registry {
    std::mutex mutex;
    std::set<CoalescingFileWriteService *> services;
};

Registry &registry()
{
    // The initialiser runs once, so the post routine is registered once however many services are
    // built.
    static Registry *instance = [] {
        qAddPostRoutine([] { CoalescingFileWriteService::flushAll(); });
        return new Registry; // outlives every static destructor that might still flush
    }();
    return *instance;
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

CoalescingFileWriteService::CoalescingFileWriteService(const QString &queueLabel)
    : m_workerQueue(std::make_unique<SerialQueue>(queueLabel))
{
    Registry &all = registry();
    std::lock_guard lock(all.mutex);
    all.services.insert(this);
}

CoalescingFileWriteService::~CoalescingFileWriteService()
{
    {
        // Leaving the registry comes first, so flushAll() cannot reach a service under
        // destruction; taking the mutex also waits out a flushAll() already running.
        Registry &all = registry();
        std::lock_guard lock(all.mutex);
        all.services.erase(this);
    }
    flush();
    // The queue is declared before m_mutex and m_pending and would by default be destroyed after
    // them; the reset ends it while the state its jobs use still exists.
    m_workerQueue.reset();
}

QString CoalescingFileWriteService::pathKey(const QString &path)
{
    return Paths::standardized(path);
}

void CoalescingFileWriteService::enqueue(OperationKind kind, const QString &path, Completion completion)
{
    const QString key = pathKey(path);
    {
        std::lock_guard lock(m_mutex);
        // Waiting writes of A, B and C to one path end as one entry holding C and all three
        // completions, in order. A delete replaces a write the same way, and the reverse.
        QList<Completion> completions = m_pending.value(key).completions;
        if (completion)
            completions.append(std::move(completion));
        m_pending.insert(key, PendingOperation{path, std::move(kind), std::move(completions)});
        if (m_isWorkerRunning)
            return;
        m_isWorkerRunning = true;
    }
    m_workerQueue->post([this] { drainPendingOperations(); });
}

QCoro::Task<> CoalescingFileWriteService::enqueueLatestWriteAndWait(const QByteArray &data, const QString &path,
                                                                   std::optional<mode_t> mode)
{
    OneShot<> done;
    enqueue(Write{data, mode}, path, [done](std::exception_ptr error) {
        if (error)
            done.fail(error);
        else
            done.resume();
    });
    co_await done.wait();
}

void CoalescingFileWriteService::flush()
{
    // Waiting for the queue from its own worker would never end, so a completion that flushes
    // drains in place.
    if (m_workerQueue->isCurrent()) {
        drainPendingOperations();
        return;
    }
    // A drain posted before this job performs every request made before the call.
    m_workerQueue->runSync([] {});
}

void CoalescingFileWriteService::flushAll()
{
    Registry &all = registry();
    std::lock_guard lock(all.mutex);
    for (CoalescingFileWriteService *service : all.services)
        service->flush();
}

void CoalescingFileWriteService::drainPendingOperations()
{
    for (;;) {
        PendingOperation operation;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.isEmpty()) {
                // Cleared under the same lock as the emptiness check; otherwise a request could
                // slip in between, see the flag still set and post no drain.
                m_isWorkerRunning = false;
                return;
            }
            // Hash order, so operations on different paths need not run in request order. The
            // entry leaves the map before the file work: a request arriving meanwhile forms a new
            // entry instead of joining bytes already being written.
            auto first = m_pending.begin();
            operation = std::move(first.value());
            m_pending.erase(first);
        }
        const std::exception_ptr error = perform(operation);
        for (const Completion &completion : operation.completions)
            completion(error);
        if (error && processRole() != ProcessRole::backgroundAgent) {
            LoggingService::error(QStringLiteral("CoalescingFileWrite"),
                                  QStringLiteral("File operation failed for ") + operation.path + QStringLiteral(": ") +
                                      describe(error));
        }
    }
}

std::exception_ptr CoalescingFileWriteService::perform(const PendingOperation &operation)
{
    try {
        if (const auto *write = std::get_if<Write>(&operation.kind)) {
            AtomicFile::write(operation.path, write->data, write->mode);
        } else if (FileOps::itemExists(operation.path)) { // nothing there: success, disk untouched
            FileOps::removeItem(operation.path, true);
        }
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace quorvel
