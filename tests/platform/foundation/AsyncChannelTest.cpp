/*
 * Sends values through a channel from several threads and takes them out either with co_await on
 * next() or with nextBlocking(). Besides order, the tests pin down how a channel ends: by
 * finish(), by an error, by cancellation or by the consumer going away, and that a deadline
 * passing does not end it. Coroutine consumers are run to completion on the test's thread by
 * runTask.
 */
#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/ManualClock.h"

#include "tests/testkit/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

struct ProducedItem {
    int producer = 0;
    int index = 0;
};

// Checks that every producer's items arrived complete and in its own order.
void expectPerProducerOrder(const std::vector<ProducedItem> &items, int producers, int perProducer)
{
    // The count catches lost or repeated items before the order is looked at. A producer's
    // expected index starts at 0, as the map creates missing entries with that value: (0,0),
    // (1,0), (0,1) passes for two producers, while (0,1) arriving first fails.
    ASSERT_EQ(int(items.size()), producers * perProducer);
    std::map<int, int> nextIndex;
    for (const ProducedItem &item : items)
        ASSERT_EQ(item.index, nextIndex[item.producer]++) << "producer " << item.producer;
}

// Every thread holds its own copy of the sender, so none depends on this function's parameter
// after it returns. The caller must join the threads before the vector goes, since destroying a
// joinable std::thread terminates the program.
std::vector<std::thread> startProducers(AsyncChannel<ProducedItem>::Sender sender, int producers, int perProducer)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([sender, p, perProducer] {
            for (int i = 0; i < perProducer; ++i)
                sender.send(ProducedItem{p, i});
        });
    }
    return threads;
}

// The coroutine keeps only a reference, so the channel has to outlive the task. An empty optional
// ends the loop; an error from the channel would leave through co_await instead.
QCoro::Task<std::vector<ProducedItem>> drain(const AsyncChannel<ProducedItem> &channel)
{
    std::vector<ProducedItem> items;
    while (auto item = co_await channel.next())
        items.push_back(*item);
    co_return items;
}

} // namespace

TEST(AsyncChannel, ManyProducersKeepTheirOrderForACoroutineConsumer)
{
    AsyncChannel<ProducedItem> channel;
    auto producers = startProducers(channel.sender(), 6, 500);
    auto sender = channel.sender();
    // Joining happens on a separate thread so that this one can consume while the producers still
    // send. finish() has to follow the last join, because elements sent after it are dropped, and
    // without it drain() would never return.
    std::thread finisher([&] {
        for (auto &thread : producers)
            thread.join();
        sender.finish();
    });
    const auto items = quorvel::testing::runTask(drain(channel));
    finisher.join();
    expectPerProducerOrder(items, 6, 500);
}

TEST(AsyncChannel, BlockingConsumerOnAPlainThread)
{
    AsyncChannel<ProducedItem> channel;
    // Needs no lock: only the consumer thread writes it, and it is read after that thread is
    // joined.
    std::vector<ProducedItem> items;
    std::thread consumer([&] {
        while (auto item = channel.nextBlocking())
            items.push_back(*item);
    });
    auto producers = startProducers(channel.sender(), 4, 300);
    for (auto &thread : producers)
        thread.join();
    channel.sender().finish();
    consumer.join();
    expectPerProducerOrder(items, 4, 300);
}

TEST(AsyncChannel, FinishesExactlyOnceAndDropsLaterElements)
{
    AsyncChannel<int> channel;
    auto sender = channel.sender();
    std::vector<AsyncChannelTermination> terminations;
    sender.onTermination([&](AsyncChannelTermination reason) { terminations.push_back(reason); });
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(sender.finish());
    // The losing finish() also loses its error: the reads below give 1 and then an empty optional,
    // and nothing throws.
    EXPECT_FALSE(sender.finish(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_FALSE(sender.send(2));
    EXPECT_EQ(quorvel::testing::runTask(channel.next()), 1);
    EXPECT_EQ(quorvel::testing::runTask(channel.next()), std::nullopt);
    EXPECT_EQ(channel.nextBlocking(), std::nullopt);
    // Cancelling after the end must not call the callback again, which the comparison with a
    // one-element list proves.
    channel.cancel();
    EXPECT_EQ(terminations, std::vector<AsyncChannelTermination>{AsyncChannelTermination::finished});
}

TEST(AsyncChannel, ErrorArrivesOnceAfterTheElementsSentBeforeIt)
{
    struct Case {
        const char *name;
        bool consumerWaitsFirst;
    };
    for (const Case c : {Case{"buffered", false}, Case{"waiting consumer", true}}) {
        SCOPED_TRACE(c.name);
        AsyncChannel<int> channel;
        auto sender = channel.sender();
        std::optional<QCoro::Task<std::optional<int>>> waiting;
        // A QCoro task starts running when it is called, so here the consumer is already suspended
        // when the error comes. In the other case, 1 is buffered and has to be read before the
        // error.
        if (c.consumerWaitsFirst)
            waiting = channel.next();
        else
            sender.send(1);
        sender.finish(std::make_exception_ptr(std::runtime_error("stream broke")));
        if (!c.consumerWaitsFirst) {
            EXPECT_EQ(quorvel::testing::runTask(channel.next()), 1);
        }
        auto failing = waiting ? std::move(*waiting) : channel.next();
        EXPECT_THROW(quorvel::testing::runTask(std::move(failing)), std::runtime_error);
        // The error is used up by the read that threw it; later reads see a plain end.
        EXPECT_EQ(quorvel::testing::runTask(channel.next()), std::nullopt);
    }
}

TEST(AsyncChannel, WaitingConsumerResumesOnItsOwnThread)
{
    AsyncChannel<int> channel;
    QThread *resumedOn = nullptr;
    // Channel and pointer are passed as parameters, not captured, because the lambda object is
    // destroyed at the end of this statement while the coroutine lives on.
    auto task = [](const AsyncChannel<int> &channel, QThread **resumedOn) -> QCoro::Task<std::optional<int>> {
        auto value = co_await channel.next();
        *resumedOn = QThread::currentThread();
        co_return value;
    }(channel, &resumedOn);
    // The value is sent and the foreign thread is gone before runTask starts, yet the coroutine
    // has to continue on the test's thread.
    std::thread([sender = channel.sender()] { sender.send(42); }).join();
    EXPECT_EQ(quorvel::testing::runTask(std::move(task)), 42);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(AsyncChannel, ConsumerGoingAwayStopsProducers)
{
    // The optional allows the channel to be destroyed early while the sender remains.
    std::optional<AsyncChannel<int>> channel(std::in_place);
    auto sender = channel->sender();
    std::optional<AsyncChannelTermination> termination;
    sender.onTermination([&](AsyncChannelTermination reason) { termination = reason; });
    auto waiting = channel->next();
    // The 1 goes to the read already waiting, which still delivers it after the channel is gone;
    // the 2 has no reader.
    sender.send(1);
    sender.send(2);
    channel.reset();
    EXPECT_EQ(termination, AsyncChannelTermination::cancelled);
    EXPECT_FALSE(sender.send(3));
    EXPECT_TRUE(sender.isEnded());
    EXPECT_EQ(quorvel::testing::runTask(std::move(waiting)), 1);

    // A callback registered after the end runs at once.
    bool late = false;
    sender.onTermination([&](AsyncChannelTermination) { late = true; });
    EXPECT_TRUE(late);
}

TEST(AsyncChannel, BlockingNextGivesUpAtTheDeadline)
{
    auto clock = std::make_shared<ManualClock>();
    AsyncChannel<int> channel;
    // Starting from -1 shows that the empty result came from the call.
    std::optional<int> result{-1};
    std::thread consumer([&] { result = channel.nextBlocking(Deadline::after(2s, clock)); });
    // The clock may only advance once the consumer's timer is registered. Otherwise the deadline
    // could be taken from the advanced time, and the consumer would wait for an advance that never
    // comes.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return clock->pendingTimerCount() == 1; }));
    clock->advance(2s);
    consumer.join();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(channel.isEnded());
    channel.sender().send(3);
    EXPECT_EQ(channel.nextBlocking(Deadline::after(2s, clock)), 3);
}
