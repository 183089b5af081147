/*
 * Checks two small units: the subtitle built from a library's path and item count, and an event
 * sink that filters JSON payloads by job and hands the accepted ones to a callback on the main
 * thread. The sink's filter is first called on its own over a table, then the same table is fed to
 * a live sink from a second thread. That thread is joined before the event loop may run, so a
 * deferred callback can be told apart from a direct call.
 */
#include "QuorvelDazovUreZezazadi/views/OpenLibrarySubtitle.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelDazovUreZezazadiXPCEventSink.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;

TEST(OpenLibrarySubtitleTest, FolderAndItemCount)
{
    struct Case {
        QString path;
        qint64 count;
        QString subtitle;
    };
    // The folder shown is the bundle's parent: a trailing slash must not turn the bundle into its
    // own folder, and a bundle at the root shows "/". Just a count of 1 takes the singular, and
    // 12000 gets no digit grouping.
    const Case cases[] = {
        {"/Users/ana/Projects/Show.fcpbundle", 3, QStringLiteral("Projects \u00B7 3 items")},
        {"/Users/ana/Projects/Show.fcpbundle", 1, QStringLiteral("Projects \u00B7 1 item")},
        {"/Users/ana/Projects/Show.fcpbundle/", 0, QStringLiteral("Projects \u00B7 0 items")},
        {"/Show.fcpbundle", 2, QStringLiteral("/ \u00B7 2 items")},
        {"/Volumes/Media 1/Big Show.fcpbundle", 12000, QStringLiteral("Media 1 \u00B7 12000 items")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(openLibrarySubtitle(c.path, c.count), c.subtitle) << c.path.toStdString();
}

TEST(QuorvelDazovUreZezazadiXPCEventSinkTest, KeepsOnlyWellFormedEventsOfItsJob)
{
    const QString job = QStringLiteral("2F1B6E1C-0000-4000-8000-000000000001");
    struct Case {
        const char *name;
        QByteArray data;
        bool accepted;
    };
    const Case cases[] = {
        {"its job", R"({"jobID":"2F1B6E1C-0000-4000-8000-000000000001","kind":"thinking","text":"hm"})", true},
        {"other case", R"({"jobID":"2f1b6e1c-0000-4000-8000-000000000001","kind":"status","text":"x"})", false},
        {"padded id", R"({"jobID":" 2F1B6E1C-0000-4000-8000-000000000001","kind":"status","text":"x"})", false},
        {"unknown kind", R"({"jobID":"2F1B6E1C-0000-4000-8000-000000000001","kind":"done","text":"x"})", false},
        {"missing text", R"({"jobID":"2F1B6E1C-0000-4000-8000-000000000001","kind":"error"})", false},
        {"not JSON", "{jobID", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuorvelDazovUreZezazadiXPCEventSink::acceptedEvent(c.data, job).has_value(), c.accepted) << c.name;

    QList<QuorvelFinalCutAgentBrokerEvent> received;
    QList<bool> onMainThread;
    QuorvelDazovUreZezazadiXPCEventSink sink(job, [&](const QuorvelFinalCutAgentBrokerEvent &event) {
        received.append(event);
        onMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    // Delivered from another thread, as the connection's queue does; the sink returns at once.
    std::thread queue([&] {
        // Of these six payloads the first alone is accepted, so with the assistantFinal sent after
        // them two events are due, in sending order.
        for (const Case &c : cases)
            sink.receiveEvent(c.data);
        sink.receiveEvent(R"({"jobID":"2F1B6E1C-0000-4000-8000-000000000001","kind":"assistantFinal","text":"done"})");
        sink.turnFinished(job);
    });
    // The thread's lambda borrows cases, job and sink by reference, so it must end before they go
    // out of scope.
    queue.join();
    EXPECT_TRUE(received.isEmpty()) << "nothing runs until the main thread takes it";
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].text, QStringLiteral("hm"));
    EXPECT_EQ(received[1].kind, QuorvelFinalCutAgentBrokerEvent::Kind::assistantFinal);
    EXPECT_EQ(onMainThread, (QList<bool>{true, true}));
}
