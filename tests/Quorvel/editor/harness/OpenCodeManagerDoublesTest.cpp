/*
 * Drives the scripted doubles of OpenCodeManager through the calls a consumer makes: start, send
 * or resume, read the stream to its end, stop and start again. Streams are flattened into text
 * lines plus an error text, so that a whole run can be compared with an expected list, and runTask
 * carries the coroutine calls to their end. The chaos double is led through crash and restart, and
 * the shared-state doubles through two instances that write into one record. The smaller doubles
 * are checked for their fixed answers, and a line collector for waking a reader on another thread.
 */
#include "Quorvel/editor/harness/doubles/OpenCodeManagerDoubles.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel {
namespace {

using quorvel::testing::runTask;
using Chaos = ChaosOpenCodeManager;

// What a consumer reads from a stream: its events as readable lines, then how it ended.
struct ReadStream {
    QStringList events;
    QString error; // empty for a normal end
};

// Blocks on one event after the other until the stream yields an empty result. Events read before
// a failure are kept, so a crash shows as a partial list together with an error. Exceptions of
// other types pass through to the test.
ReadStream readAll(AgentEventStream stream)
{
    ReadStream read;
    try {
        while (auto event = stream.nextBlocking())
            read.events.append(describeAgentEvent(*event));
    } catch (const HarnessError &error) {
        // Domain and code are joined by a space, as in "NSURLErrorDomain -1005".
        read.error = error.domain() + u' ' + QString::number(error.code());
    } catch (const OpenCodeError &error) {
        read.error = error.description();
    }
    return read;
}

// Replaces the changing id of an ordinary chaos answer by a star, so that it can be compared with
// a fixed list. The id "chaos-msg-crash" is constant and stays, which keeps a crashed stream
// distinguishable from a delivered one.
QStringList withoutIds(QStringList events)
{
    for (QString &event : events) {
        if (event.startsWith(QLatin1String("messageStart(chaos-msg-")) && !event.contains(QLatin1String("crash")))
            event = QStringLiteral("messageStart(chaos-msg-*)");
    }
    return events;
}

// Each row goes through a first prompt that crashes, a stop, a restart, and then one prompt and
// one resume. The crash point decides what the first stream holds, and the recovery mode decides
// what follows the restart.
TEST(OpenCodeManagerDoublesTest, ChaosCrashPointsAndRecoveryModes)
{
    const QString start = QStringLiteral("messageStart(chaos-msg-crash)");
    const QString full = QStringLiteral("messageContent(Hello world!)");
    struct Case {
        const char *name;
        Chaos::CrashPoint point;
        Chaos::RecoveryBehavior recovery;
        // Events delivered before the crash. With an empty firstError the stream ends like a
        // normal one, so the consumer can tell the crash only from the missing events.
        QStringList first;
        QString firstError;
        QStringList second; // the second prompt, and every resume
        QString secondError;
        bool restartSucceeds;
    };
    const QStringList delivered{QStringLiteral("messageStart(chaos-msg-*)"), full, QStringLiteral("messageStop(100,50)")};
    // In the midContent row the canned text has 12 characters, so a third of it is the 4
    // characters "Hell".
    const Case cases[] = {
        {"nothing, then delivery", Chaos::CrashPoint::beforeAnyEvent, Chaos::RecoveryBehavior::succeedAndDeliver, {}, {},
         delivered, {}, true},
        {"start only, crash again", Chaos::CrashPoint::afterMessageStart, Chaos::RecoveryBehavior::succeedThenCrashAgain,
         {start}, {}, {start}, {}, true},
        {"a third of the text", Chaos::CrashPoint::midContent, Chaos::RecoveryBehavior::succeedAndDeliver,
         {start, QStringLiteral("messageContent(Hell)")}, {}, delivered, {}, true},
        {"no stop, refused", Chaos::CrashPoint::afterContentBeforeStop, Chaos::RecoveryBehavior::failPermanently,
         {start, full}, {}, {}, {}, false},
        {"connection lost twice", Chaos::CrashPoint::connectionLost, Chaos::RecoveryBehavior::succeedThenCrashAgain,
         {start}, QStringLiteral("NSURLErrorDomain -1005"), {start}, QStringLiteral("NSURLErrorDomain -1005"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Chaos chaos(c.point, c.recovery, QStringLiteral("Hello world!"));
        runTask(chaos.start(QStringLiteral("/w"), QStringLiteral("  ")));
        EXPECT_EQ(chaos.currentSessionId(), QStringLiteral("chaos-session-1")) << "a blank resume id is none";
        // This path differs from the one given to start, so the chaos double does not tie itself
        // to a folder.
        EXPECT_TRUE(chaos.isBound(QStringLiteral("/anywhere")));

        const ReadStream first = readAll(chaos.sendMessage(QStringLiteral("p"), QStringLiteral("chaos-session-1")));
        EXPECT_EQ(first.events, c.first);
        EXPECT_EQ(first.error, c.firstError);
        EXPECT_FALSE(chaos.isRunning()) << "every crash leaves the server down";
        EXPECT_FALSE(runTask(chaos.verifyHealth()));

        runTask(chaos.stop());
        bool restarted = true;
        try {
            // The id of the first session is passed on, which makes this a resume and not a new
            // numbered session.
            runTask(chaos.start(QStringLiteral("/w"), QStringLiteral("chaos-session-1")));
        } catch (const OpenCodeError &error) {
            restarted = false;
            EXPECT_EQ(error.description(), QStringLiteral("Health check failed: Chaos mock: recovery permanently disabled"));
        }
        EXPECT_EQ(restarted, c.restartSucceeds);
        EXPECT_EQ(chaos.isRunning(), c.restartSucceeds);
        // Holds in the refused row too: neither the crash, the stop nor the failed restart clears
        // the session.
        EXPECT_EQ(chaos.currentSessionId(), QStringLiteral("chaos-session-1"));

        // Both ways of continuing must give the same events and the same ending. After a refused
        // restart that is an empty stream without an error.
        for (const char *how : {"prompt", "resume"}) {
            SCOPED_TRACE(how);
            const ReadStream again = readAll(QLatin1String(how) == QLatin1String("prompt")
                                                 ? chaos.sendMessage(QStringLiteral("p"), QStringLiteral("s"))
                                                 : chaos.resumeMessageStream(QStringLiteral("s")));
            EXPECT_EQ(withoutIds(again.events), c.second);
            EXPECT_EQ(again.error, c.secondError);
        }
        // The refused restart counts as a start as well. The two sends are the first prompt and
        // the one after the restart; the resume has its own counter.
        EXPECT_EQ(chaos.startCallCount, 2);
        EXPECT_EQ(chaos.sendMessageCallCount, 2);
        EXPECT_EQ(chaos.resumeMessageStreamCallCount, 1);
        // A fresh instance is the same conversation.
        const auto fresh = chaos.makeFreshInstance();
        // The message is sent on the new instance but counted on the old one, so the two share
        // their record.
        readAll(fresh->sendMessage(QStringLiteral("p"), QStringLiteral("s")));
        EXPECT_EQ(chaos.sendMessageCallCount, 3);
        // Held as the manager it stands in for, it numbers its sessions on.
        OpenCodeManager &asManager = chaos;
        EXPECT_EQ(runTask(asManager.createSession()), QStringLiteral("chaos-session-2"));
        EXPECT_EQ(chaos.currentSessionId(), QStringLiteral("chaos-session-1"));
    }
    // Raw names are matched with regard to case, and an unknown name gives an empty optional
    // instead of a default point.
    EXPECT_EQ(Chaos::crashPointFromRawValue(QStringLiteral("midContent")), Chaos::CrashPoint::midContent);
    EXPECT_EQ(Chaos::crashPointFromRawValue(QStringLiteral("MidContent")), std::nullopt);
    // The third is counted in the characters a reader sees.
    const struct {
        const char *name;
        QString canned;
        // Visible characters divided by three and rounded down: "ab" gives 0, three letters with
        // three flags are 6 and give 2, a flag with two letters is 3 and gives 1. Counting UTF-16
        // units would go wrong, because a single flag takes four of them and could be cut apart.
        QString prefix;
    } thirds[] = {
        {"under three characters", QStringLiteral("ab"), QString()},
        {"flags and letters", QStringLiteral("abc🇩🇪🇫🇷🇮🇹"), QStringLiteral("ab")},
        {"a flag first", QStringLiteral("🇩🇪ab"), QStringLiteral("🇩🇪")},
        {"combining accents", QStringLiteral("e\u0301e\u0301e\u0301xyz"), QStringLiteral("e\u0301e\u0301")},
    };
    for (const auto &third : thirds) {
        SCOPED_TRACE(third.name);
        Chaos chaos(Chaos::CrashPoint::midContent, Chaos::RecoveryBehavior::succeedAndDeliver, third.canned);
        // The content event follows the start event, hence index 1, and it is sent even when the
        // prefix is empty. value() returns an empty string for a missing entry, so a short stream
        // fails the comparison without an index out of range.
        EXPECT_EQ(readAll(chaos.sendMessage({}, {})).events.value(1),
                  QStringLiteral("messageContent(") + third.prefix + QLatin1Char(')'));
    }
}

// Runs the same steps over both families of doubles, which differ here in their session prefix and
// in what a stop does to streams parked by another instance.
TEST(OpenCodeManagerDoublesTest, SharedStateRecordsEveryInstanceAndStopsEndTheirParkedStreams)
{
    for (const bool stability : {false, true}) {
        SCOPED_TRACE(stability ? "stability" : "mock");
        const auto state = std::make_shared<StabilityPushMockState>();
        const auto mockState = std::make_shared<MockOpenCodeManagerSharedState>();
        std::unique_ptr<SharedStateOpenCodeManager> first;
        if (stability)
            first = std::make_unique<StabilityPushMockOpenCodeManager>(state);
        else
            first = std::make_unique<MockOpenCodeManager>(mockState);
        // Both instances write into this record, so the counts below are sums over the two.
        OpenCodeMockSharedState &shared = *first->shared;
        const QString prefix = stability ? QStringLiteral("stability-session-") : QStringLiteral("mock-session-");

        runTask(first->start(QStringLiteral("/w"), std::nullopt));
        EXPECT_EQ(first->currentSessionId(), prefix + u'1');
        auto secondBackend = first->makeFreshInstance();
        // The cast has no check at run time. It relies on makeFreshInstance returning a double of
        // the same family.
        auto &second = static_cast<SharedStateOpenCodeManager &>(*secondBackend);
        // White space with a line break counts as no resume id, so this start makes a session of
        // its own.
        runTask(second.start(QStringLiteral("/w"), QStringLiteral(" \n")));
        EXPECT_EQ(second.currentSessionId(), prefix + u'2') << "numbers run on across instances";
        EXPECT_FALSE(second.isRunning() && !first->isRunning());

        const ReadStream answer = readAll(second.sendMessage(QStringLiteral("hi"), prefix + u'2'));
        ASSERT_EQ(answer.events.size(), 3);
        EXPECT_TRUE(answer.events[0].startsWith(QLatin1String("messageStart(mock-msg-")));
        EXPECT_EQ(answer.events[1], QStringLiteral("messageContent(Mock response)"));

        // A stream parked for the second instance's session.
        AgentEventStream parked;
        // The entry is filed under the second session, while the stop below goes to the first
        // instance. That separates the two families.
        shared.parkedContinuations.insert(prefix + u'2', parked.sender());
        runTask(first->stop());
        EXPECT_FALSE(first->isRunning());
        EXPECT_EQ(first->currentSessionId(), prefix + u'1') << "a stop keeps the session";
        EXPECT_EQ(parked.isEnded(), stability) << "only the stability double ends streams it does not own";
        // In the stability pass the stream has already ended, so cancel must also cope with
        // nothing left to end.
        runTask(second.cancel(prefix + u'2'));
        EXPECT_TRUE(parked.isEnded());
        EXPECT_TRUE(shared.parkedContinuations.isEmpty());

        EXPECT_EQ(shared.startCallCount, 2);
        EXPECT_EQ(shared.stopCallCount, 1);
        // Neither start got a usable resume id, so each made one session. The cancel is absent
        // from the stop count above.
        EXPECT_EQ(shared.createSessionCallCount, 2);
        OpenCodeManager &asManager = second;
        EXPECT_EQ(runTask(asManager.createSession()), prefix + u'3');
        EXPECT_EQ(shared.createSessionCallCount, 3);
        EXPECT_EQ(second.currentSessionId(), prefix + u'2') << "making a session does not switch to it";
        EXPECT_EQ(shared.sendMessageCalls, (QList<std::pair<QString, QString>>{{QStringLiteral("hi"), prefix + u'2'}}));
        EXPECT_EQ(shared.cancelMessageCalls, QStringList{prefix + u'2'});

        // A failing session creation leaves the double running on its old session.
        shared.onCreateSession = []() -> QCoro::Task<QString> {
            // The co_return below is not reached but must stay: it makes the lambda a coroutine,
            // so the error travels inside the task instead of leaving the call itself.
            throw OpenCodeError::sessionCreationFailed(QStringLiteral("refused"));
            co_return QString();
        };
        EXPECT_THROW(runTask(first->start(QStringLiteral("/w"), std::nullopt)), OpenCodeError);
        // The first instance was stopped above, so the failed start itself brought it back to
        // running before the session was refused.
        EXPECT_TRUE(first->isRunning());
        EXPECT_EQ(first->currentSessionId(), prefix + u'1');
    }
}

TEST(OpenCodeManagerDoublesTest, TheSmallDoublesAnswerAsScripted)
{
    DurableHistoryOnlyMock durable(QStringLiteral("answer"), QStringLiteral("question"));
    runTask(durable.start(QStringLiteral("/w"), QStringLiteral("s")));
    EXPECT_EQ(durable.currentSessionId(), std::nullopt) << "no session is chosen";
    // The stream carries a title, a start and a stop but no content event. The answer text is left
    // to the stored history, so a consumer that reads just the stream misses it.
    EXPECT_EQ(readAll(durable.sendMessage(QStringLiteral("p"), QStringLiteral("ses"))).events,
              (QStringList{QStringLiteral("sessionTitleUpdated(ses,Generated Title)"),
                           QStringLiteral("messageStart(durable-msg-1)"), QStringLiteral("messageStop(50,25)")}));
    const auto history = runTask(durable.messages(QStringLiteral("ses")));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].info.id, QStringLiteral("durable-user-1"));
    // The answer is dated later than the question, so ordering by time keeps the pair in sequence.
    EXPECT_EQ(history[1].info.time->created - history[0].info.time->created, 1000);
    EXPECT_EQ(history[1].info.sessionID, QStringLiteral("ses"));

    NonTransientErrorMock refusing;
    // The error has to come out of the stream. A throw from sendMessage itself would happen before
    // readAll is entered and would not be caught there.
    EXPECT_EQ(readAll(refusing.sendMessage({}, {})).error, QStringLiteral("Invalid response: Mock 400: bad request payload"));
    EXPECT_EQ(refusing.sendMessageCallCount, 1);

    SessionLossMock losing;
    runTask(losing.start(QStringLiteral("/w"), QStringLiteral("asked")));
    // Resuming "asked" yields a different session, which is how a consumer gets to see that its
    // own was lost.
    EXPECT_TRUE(losing.currentSessionId()->startsWith(QLatin1String("wrong-replacement-session-")));
    EXPECT_TRUE(losing.isBound(QStringLiteral("/w")));
    const AgentEventStream ended = losing.sendMessage({}, {});
    EXPECT_FALSE(losing.isBound(QStringLiteral("/w"))) << "the server is gone once the stream is handed out";

    OpenCodeSelfHealMockManager healing(QStringLiteral("fresh"));
    EXPECT_FALSE(healing.isBound(QStringLiteral("/w")));
    // The folder is compared in a cleaned form, so "/data/./w/" matches "/data/w" below. The blank
    // id selects the session given to the constructor.
    runTask(healing.start(QStringLiteral("/data/./w/"), QStringLiteral("  ")));
    EXPECT_EQ(healing.currentSessionId(), QStringLiteral("fresh"));
    ASSERT_EQ(healing.startCalls.size(), 1);
    EXPECT_EQ(healing.startCalls[0].second, QStringLiteral("  ")) << "the untrimmed id is recorded";
    EXPECT_TRUE(healing.isBound(QStringLiteral("/data/w")));
    EXPECT_FALSE(healing.isBound(QStringLiteral("/data/other")));
    runTask(healing.stop());
    EXPECT_FALSE(healing.isBound(QStringLiteral("/data/w")));
}

TEST(OpenCodeManagerDoublesTest, LineCollectorWakesAReaderWhenLinesArrive)
{
    LineCollector lines;
    std::thread writer([&] {
        for (int n = 0; n < 3; ++n)
            lines.append(QString::number(n));
    });
    // The writer may be done before the wait begins, so lines that are already there must satisfy
    // it too. An EXPECT is used because leaving the test before the join would destroy a joinable
    // thread and end the process.
    EXPECT_TRUE(lines.waitForLines(3, std::chrono::seconds(10)));
    writer.join();
    EXPECT_EQ(lines.snapshot(), (QStringList{"0", "1", "2"}));
    // A fourth line does not come, so the wait has to give up and report false.
    EXPECT_FALSE(lines.waitForLines(4, std::chrono::milliseconds(10)));
}

} // namespace
} // namespace quorvel
