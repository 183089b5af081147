/*
 * Checks that the recorders used by other tests lose nothing. Two of them take appends from
 * several threads at once, one passes documents on to the real writer while keeping a copy, and
 * one collects agent events sent from another thread. Threads are joined before any recorded
 * values are read.
 */
#include "Quorvel/editor/harness/diagnostics/HarnessRecorders.h"

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Values from different threads may mix, but each thread's own values must stay in rising order
// and none may be lost.
TEST(HarnessRecordersTest, AppendsFromManyThreadsKeepEveryValueInEachThreadsOrder)
{
    DeliveryContractTests::OrderRecorder recorder;
    StringCollector strings;
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        // The thread number is captured by value because the loop changes it while earlier workers
        // are still running.
        workers.emplace_back([&, thread] {
            for (int index = 0; index < perThread; ++index) {
                // The thread is coded into the value: 4321 divided by 2000 gives thread 2, and the
                // remainder 321 is its index.
                recorder.record(thread * perThread + index);
                strings.append(QString::number(thread));
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    const QList<int> values = recorder.values();
    ASSERT_EQ(values.size(), threads * perThread);
    // Starts at -1 so that thread 0's first value, 0, already counts as greater.
    QList<int> lastSeen(threads, -1);
    for (const int value : values) {
        const int thread = value / perThread;
        EXPECT_GT(value, lastSeen[thread]) << "a thread's values arrived out of order";
        lastSeen[thread] = value;
    }
    EXPECT_EQ(strings.values().size(), threads * perThread);
}

TEST(HarnessRecordersTest, WriteRecorderRecordsEveryDocumentHandedToTheRealWriter)
{
    struct Row {
        const char *name;
        QString existing; // the current file before the write; empty for none
        QString yaml;
        bool written;
    };
    const QString withSteps = QStringLiteral("steps:\n  - add_video:\n      file: a.mov\n");
    const Row rows[] = {
        {"first document", {}, withSteps, true},
        {"empty timeline over steps is refused", withSteps, QStringLiteral("steps: []\n"), false},
        {"blank document is refused", {}, QStringLiteral("  \n"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir workspace;
        const QString current = QDir(workspace.path()).filePath(CurrentYAMLStateSerializerService::currentFileName);
        if (!row.existing.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before the writer
            // looks at the same path.
            QFile file(current);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.existing.toUtf8());
        }
        CurrentYAMLStateSerializerServiceTests::WriteRecorder recorder;
        bool threw = false;
        try {
            // The recorder's writer does a real write into the folder, so a refusal arrives as an
            // exception from the service itself.
            recorder.writer()(row.yaml, workspace.path());
        } catch (const std::exception &) {
            threw = true;
        }
        // The document has to be recorded before it is passed on, or refused ones would be
        // missing.
        EXPECT_EQ(recorder.writtenYAMLs(), QStringList{row.yaml}) << "refused documents are recorded too";
        EXPECT_EQ(threw, !row.written);
        QFile file(current);
        // A file that cannot be opened reads as empty, which equals the existing text in rows that
        // start without a file. A refused write must leave the old steps in place.
        const QString onDisk = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        EXPECT_EQ(onDisk, row.written ? row.yaml : row.existing);
    }
}

TEST(HarnessRecordersTest, EventCollectorKeepsEventsWhole)
{
    EventCollector collector;
    const QList<AgentEvent> sent{AgentEvents::MessageStart{QStringLiteral("m")}, AgentEvents::MessageContent{QStringLiteral("hi")},
                                 AgentEvents::MessageStop{3, 4}};
    std::thread producer([&] {
        for (const AgentEvent &event : sent)
            collector.append(event);
    });
    producer.join();
    // The events are of three different kinds and are compared as a whole list, so content and
    // order both have to match.
    EXPECT_TRUE(collector.events() == sent);
}

} // namespace
} // namespace quorvel
