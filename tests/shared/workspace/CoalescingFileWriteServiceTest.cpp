/*
 * Exercises a service that queues file writes and deletes by path and reports each result through
 * a completion. Most tests hold the worker first, queue several requests for it to meet together,
 * then release it and flush before checking files and outcomes. That order matters, because
 * requests made while the worker runs freely could be carried out one by one, and a flush before
 * the release would wait for a worker that is itself waiting. The last test also covers the
 * awaitable write, destruction with work pending and the flush across services.
 */
#include "shared/workspace/CoalescingFileWriteService.h"

#include "platform/foundation/FileSystemError.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>

using namespace quorvel;

namespace {

// A service whose worker is held inside the completion of a first write until release(), so
// that requests made meanwhile wait in the table together.
class CoalescingWrites : public ::testing::Test {
protected:
    // Returns only once the worker is inside the gate's completion, so whatever the test queues
    // next cannot be picked up before release(). The wait also keeps the local promise alive until
    // the completion has signalled it. Call it once per test, since m_release hands out its future
    // a single time.
    void holdWorker()
    {
        std::promise<void> entered;
        m_service.enqueue(CoalescingFileWriteService::Write{"gate"}, path(QStringLiteral("gate")),
                          [this, &entered](std::exception_ptr) {
                              entered.set_value();
                              m_release.get_future().wait();
                          });
        entered.get_future().wait();
    }
    // Call after holdWorker() and before any flush. A second call would throw, because a promise
    // can be set only once.
    void release() { m_release.set_value(); }
    QString path(const QString &name) const { return m_scratch.filePath(name); }

    // Declared before the service, so it is destroyed after it and the folder is still there for
    // writes finished during the service's destruction.
    quorvel::testing::ScratchDir m_scratch;
    CoalescingFileWriteService m_service{QStringLiteral("test.coalescing-writer")};

private:
    std::promise<void> m_release;
};

TEST_F(CoalescingWrites, ThreeWritesInTheWindowGiveOneWriteOfTheLast)
{
    holdWorker();
    std::vector<int> calls;
    // Completions run on the worker while the test thread owns the vectors, hence the lock.
    std::mutex callsMutex;
    std::vector<std::exception_ptr> outcomes;
    for (int i = 1; i <= 3; ++i) {
        m_service.enqueue(CoalescingFileWriteService::Write{QByteArray::number(i)}, path(QStringLiteral("f.json")),
                          [&, i](std::exception_ptr error) {
                              std::lock_guard lock(callsMutex);
                              // Recording i shows that merged requests keep their own completions
                              // and that these run in request order. With separate writes, the
                              // first completion would find "1" in the file.
                              calls.push_back(i);
                              outcomes.push_back(error);
                              // Only one write happened: every completion sees the last bytes.
                              EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("f.json")), QByteArray("<missing>")), "3");
                          });
    }
    release();
    m_service.flush();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    for (const auto &outcome : outcomes)
        EXPECT_FALSE(outcome);
}

TEST_F(CoalescingWrites, ADeleteReplacesAPendingWriteAndDotSegmentsShareAnEntry)
{
    // The folder has to exist for sub/../old.txt to resolve on disk as well as by text.
    QDir().mkpath(path(QStringLiteral("sub")));
    QFile(path(QStringLiteral("old.txt"))).open(QIODevice::WriteOnly);
    holdWorker();
    // Starts as a non-null error, so a completion that is never called fails the check below just
    // as a reported error would.
    std::exception_ptr writeOutcome = std::make_exception_ptr(std::runtime_error("not called"));
    m_service.enqueue(CoalescingFileWriteService::Write{"x"}, path(QStringLiteral("old.txt")),
                      [&](std::exception_ptr error) { writeOutcome = error; });
    m_service.enqueue(CoalescingFileWriteService::Delete{}, path(QStringLiteral("sub/../old.txt")));
    // Both spellings name one file, so the later "b" must win over "a".
    m_service.enqueue(CoalescingFileWriteService::Write{"a"}, path(QStringLiteral("./n.txt")));
    m_service.enqueue(CoalescingFileWriteService::Write{"b"}, path(QStringLiteral("n.txt")));
    bool missingDeleted = false;
    // Deleting a file that does not exist counts as success. The flag starts false, so a
    // completion that never runs fails the test too.
    m_service.enqueue(CoalescingFileWriteService::Delete{}, path(QStringLiteral("never-there")),
                      [&](std::exception_ptr error) { missingDeleted = !error; });
    release();
    m_service.flush();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.txt"))));
    EXPECT_FALSE(writeOutcome) << "the write's completion receives the delete's result";
    EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("n.txt")), QByteArray("<missing>")), "b");
    EXPECT_TRUE(missingDeleted);
}

TEST_F(CoalescingWrites, AFailedWriteReportsItsErrorAndTheDrainGoesOn)
{
    holdWorker();
    std::exception_ptr failure;
    // The parent folder is absent and the service does not create it, which makes this write fail
    // while the next one, queued behind it, must still reach the disk.
    m_service.enqueue(CoalescingFileWriteService::Write{"x"}, path(QStringLiteral("no-folder/f.json")),
                      [&](std::exception_ptr error) { failure = error; });
    m_service.enqueue(CoalescingFileWriteService::Write{"ok"}, path(QStringLiteral("ok.json")));
    release();
    m_service.flush();
    // Has to stop the test here, as rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), FileSystemError);
    EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("ok.json")), QByteArray("<missing>")), "ok");
}

TEST_F(CoalescingWrites, WaitingWriteAndFlushAtShutdown)
{
    // The awaitable form needs no flush: the file is complete when the task ends, and a failure
    // comes out of the task as an exception.
    quorvel::testing::runTask(m_service.enqueueLatestWriteAndWait("waited", path(QStringLiteral("w.json"))));
    EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("w.json")), QByteArray("<missing>")), "waited");
    EXPECT_THROW(quorvel::testing::runTask(m_service.enqueueLatestWriteAndWait("x", path(QStringLiteral("none/w.json")))),
                 FileSystemError);

    // A fire-and-forget write still pending when its owner goes is written, not lost.
    {
        CoalescingFileWriteService shortLived(QStringLiteral("test.short-lived"));
        shortLived.enqueue(CoalescingFileWriteService::Write{"pending"}, path(QStringLiteral("late.json")));
    }
    EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("late.json")), QByteArray("<missing>")), "pending");

    holdWorker();
    m_service.enqueue(CoalescingFileWriteService::Write{"all"}, path(QStringLiteral("all.json")));
    release();
    // Called on the class and given no instance, yet it must drain m_service.
    CoalescingFileWriteService::flushAll();
    EXPECT_EQ(quorvel::testing::fileBytes(path(QStringLiteral("all.json")), QByteArray("<missing>")), "all");
}

} // namespace
