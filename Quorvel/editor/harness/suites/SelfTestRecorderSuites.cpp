/*
 * Checks ordering guarantees in two groups: snapshots that go through a serializer to disk, and
 * values that cross threads through a channel, a serial queue and an event stream. The documents
 * and values carry rising numbers, so a reordering or a loss shows in a plain comparison. In both
 * groups a recorder collects what arrives, and the case waits for the work to finish before it
 * reads the recorder or the disk.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/HarnessRecorders.h"
#include "shared/config/SelfTestExpect.h"
#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/agents/AgentBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// Builds a small document whose first line carries the version, which recorderSuiteVersion reads
// back. Version 3 with steps starts with "version: 3" and adds clip-3.mov; without steps it ends
// in "steps: []", the form the cases treat as an empty timeline.
QString recorderSuiteYAML(int version, bool withSteps)
{
    QString yaml = QStringLiteral("version: ") + QString::number(version) + QStringLiteral("\nname: RecorderSuite\n");
    yaml += withSteps ? QStringLiteral("steps:\n  - add_video:\n      file: clip-%1.mov\n").arg(version)
                      : QStringLiteral("steps: []\n");
    return yaml;
}

// Takes the first line, then the part after its first space: "version: 3" gives "3" and so 3. Text
// that is no number gives 0, which lies below the versions used here, since they start at 1.
int recorderSuiteVersion(const QString &yaml)
{
    return yaml.section(u'\n', 0, 0).section(u' ', 1).toInt();
}

// Reads with a limit of 1 MiB. When no bytes come back the answer is an empty string, so an
// unreadable file fails a comparison with an expected document instead of needing a check of its
// own.
QString recorderSuiteRead(const QString &path)
{
    const auto bytes = BoundedFile::readIfReadable(path, 1024 * 1024);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Returns the contents of the history files, not their names, in file name order. A missing folder
// lists nothing and gives an empty list.
QStringList recorderSuiteHistory(const QString &workspace)
{
    QStringList documents;
    const QDir folder(QDir(workspace).filePath(CurrentYAMLStateSerializerService::historyFolderName));
    for (const QFileInfo &info : folder.entryInfoList({QStringLiteral("*.yaml")}, QDir::Files, QDir::Name))
        documents.append(recorderSuiteRead(info.filePath()));
    return documents;
}

// The expected sequence, counted from 1: a count of 3 gives 1, 2, 3, and a count of 0 gives an
// empty list.
QList<int> recorderSuiteRange(int count)
{
    QList<int> values;
    for (int value = 1; value <= count; ++value)
        values.append(value);
    return values;
}

} // namespace

// The real serializer writing through its real writer, the documents it wrote recorded in
// front of it, and the workspace read back from disk.
std::vector<TestCase> CurrentYAMLStateSerializerServiceTests()
{
    using CurrentYAMLStateSerializerServiceTests::WriteRecorder;
    return {
        {QStringLiteral("testSnapshotsLandInOrderAndTheNewestWins"),
         []() -> QCoro::Task<> {
             QTemporaryDir workspace;
             WriteRecorder recorder;
             const auto service = CurrentYAMLStateSerializerService::make(recorder.writer());
             // The snapshots are queued without waiting in between, so the service may still be
             // busy with one when later ones come in. The checks below therefore accept fewer than
             // 20 written documents, as long as their versions rise and the last is 20.
             for (int version = 1; version <= 20; ++version)
                 service->enqueueSnapshot(recorderSuiteYAML(version, true), workspace.path());
             // The recorder and the disk are read after this wait; before it, writes could still
             // be under way.
             service->waitUntilIdle();
             const QStringList written = recorder.writtenYAMLs();
             Expect::that(!written.isEmpty(), QStringLiteral("nothing was written"));
             Expect::equal(written.last(), recorderSuiteYAML(20, true), QStringLiteral("the last document written"));
             // The comparison is strict, so a version written twice fails as well as one written
             // late.
             for (qsizetype index = 1; index < written.size(); ++index)
                 Expect::that(recorderSuiteVersion(written[index - 1]) < recorderSuiteVersion(written[index]),
                              QStringLiteral("an older snapshot was written after a newer one"));
             const QString current = QDir(workspace.path()).filePath(CurrentYAMLStateSerializerService::currentFileName);
             Expect::equal(recorderSuiteRead(current), recorderSuiteYAML(20, true), QStringLiteral("the file on disk"));
             Expect::that(!(QFileInfo(current).permissions() & QFileDevice::WriteOwner),
                          QStringLiteral("the current file is writable"));
             const QStringList history = recorderSuiteHistory(workspace.path());
             // History may hold fewer versions than were written, but not more, and the loop below
             // ties each of them to a document the recorder saw.
             Expect::that(!history.isEmpty() && history.size() <= written.size(), QStringLiteral("history versions"));
             for (const QString &document : history)
                 Expect::that(written.contains(document), QStringLiteral("a history version that was never written"));
             // Nothing is awaited in this case, so the co_return is what makes the lambda a
             // coroutine that yields a Task.
             co_return;
         }},
        {QStringLiteral("testEmptyTimelineNeverReplacesOneWithSteps"),
         []() -> QCoro::Task<> {
             struct Row {
                 const char *name;
                 bool firstHasSteps;
                 // True when the first document must still be on disk after the second, empty one
                 // was handed over.
                 bool kept;
             };
             static const std::vector<Row> rows{
                 {"steps kept over an empty timeline", true, true},
                 {"empty timeline over an empty timeline", false, false},
             };
             for (const Row &row : rows) {
                 QTemporaryDir workspace;
                 WriteRecorder recorder;
                 const auto service = CurrentYAMLStateSerializerService::make(recorder.writer());
                 service->enqueueSnapshot(recorderSuiteYAML(1, row.firstHasSteps), workspace.path());
                 // Waiting here keeps the two snapshots apart, so that the count of 2 below is
                 // certain; queued together, the second could take the place of the first.
                 service->waitUntilIdle();
                 service->enqueueSnapshot(recorderSuiteYAML(2, false), workspace.path());
                 service->waitUntilIdle();
                 const QString what = QString::fromLatin1(row.name) + QStringLiteral(": ");
                 // The writer receives both documents in either row, so the recorder alone cannot
                 // show that the steps were kept. That shows in the file on disk.
                 Expect::equal(recorder.writtenYAMLs().size(), 2, what + QStringLiteral("documents handed to the writer"));
                 const QString onDisk = recorderSuiteRead(
                     QDir(workspace.path()).filePath(CurrentYAMLStateSerializerService::currentFileName));
                 Expect::equal(onDisk, row.kept ? recorderSuiteYAML(1, true) : recorderSuiteYAML(2, false),
                               what + QStringLiteral("the file on disk"));
             }
             co_return;
         }},
        {QStringLiteral("testBlankSnapshotIsNeverWritten"),
         []() -> QCoro::Task<> {
             QTemporaryDir workspace;
             WriteRecorder recorder;
             const auto service = CurrentYAMLStateSerializerService::make(recorder.writer());
             service->enqueueSnapshot(QStringLiteral(" \n\t"), workspace.path());
             service->waitUntilIdle();
             // A snapshot of whitespace is dropped before it reaches the writer, which is why the
             // recorder is checked as well as the disk.
             Expect::equal(recorder.writtenYAMLs().size(), 0, QStringLiteral("documents handed to the writer"));
             Expect::that(!QFileInfo::exists(QDir(workspace.path()).filePath(CurrentYAMLStateSerializerService::currentFileName)),
                          QStringLiteral("a file was written for a blank snapshot"));
             co_return;
         }},
    };
}

// What the asynchronous building blocks deliver, and in what order, across threads.
std::vector<TestCase> DeliveryContractTests()
{
    using DeliveryContractTests::OrderRecorder;
    return {
        {QStringLiteral("testChannelDeliversWhatAnotherThreadSentInOrder"),
         []() -> QCoro::Task<> {
             AsyncChannel<int> channel;
             OrderRecorder recorder;
             std::thread producer([sender = channel.sender()] {
                 for (int value = 1; value <= 500; ++value)
                     sender.send(value);
                 // Finishing is what ends the reading loop below: next() then gives an empty
                 // optional. The loop tests whether a value came, not the value itself.
                 sender.finish();
             });
             while (const std::optional<int> value = co_await channel.next())
                 recorder.record(*value);
             // A std::thread must be joined before it is destroyed, or the program terminates.
             producer.join();
             Expect::equal(recorder.values(), recorderSuiteRange(500), QStringLiteral("values in arrival order"));
         }},
        {QStringLiteral("testSerialQueueRunsJobsInPostOrder"),
         []() -> QCoro::Task<> {
             SerialQueue queue(QStringLiteral("DeliveryContractTests"));
             OrderRecorder recorder;
             const OneShot<> done;
             for (int value = 1; value <= 300; ++value)
                 queue.post([&recorder, value] { recorder.record(value); });
             // Posted last on a serial queue, this job runs after the 300 before it, so the wait
             // ends with all of them recorded. The jobs hold the recorder by reference and need it
             // to live until then.
             queue.post([done] { done.resume(); });
             QCoro::Task<> drained = done.wait();
             co_await drained;
             Expect::equal(recorder.values(), recorderSuiteRange(300), QStringLiteral("values in run order"));
         }},
        {QStringLiteral("testAgentEventsArriveWholeAndInOrder"),
         []() -> QCoro::Task<> {
             AgentEventStream stream;
             EventCollector collector;
             // The list ends up with 52 events: one start, 50 parts and one stop. It is both what
             // the producer sends and what the collected events are compared with.
             QList<AgentEvent> sent{AgentEvents::MessageStart{QStringLiteral("m1")}};
             for (int part = 0; part < 50; ++part)
                 sent.append(AgentEvents::MessageContent{QStringLiteral("part %1 ").arg(part)});
             sent.append(AgentEvents::MessageStop{120, 45});
             // The thread gets its own copy of the list, so the case keeps the original for the
             // comparison.
             std::thread producer([sender = stream.sender(), sent] {
                 for (const AgentEvent &event : sent)
                     sender.send(event);
                 sender.finish();
             });
             // Consumed on a worker thread, as a backend's reader does, and collected there.
             SerialQueue reader(QStringLiteral("DeliveryContractTests.reader"));
             const OneShot<> finished;
             reader.postTask([&stream, &collector, finished]() -> QCoro::Task<> {
                 while (std::optional<AgentEvent> event = co_await stream.next())
                     collector.append(std::move(*event));
                 // Resumed after the stream has ended and the last event is stored, so the
                 // collector is complete when the waiting case reads it.
                 finished.resume();
             });
             QCoro::Task<> drained = finished.wait();
             co_await drained;
             producer.join();
             Expect::that(collector.events() == sent, QStringLiteral("the events collected differ from those sent"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
