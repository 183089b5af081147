/*
 * Registers callbacks with a notification center and with the process-wide log sink, triggers
 * them, and compares what they recorded. The callbacks write into local lists and counters
 * captured by reference, and the expectations read those right after the triggering call, so
 * delivery must be finished when that call returns.
 */
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

using namespace quorvel;

TEST(NotificationCenter, DeliversByNameInOrderWithUserInfo)
{
    NotificationCenter center;
    QStringList seen;
    const auto a = center.addObserver("A", [&](const QString &name, const QVariantMap &info) {
        seen << name + ":" + info.value("message").toString();
    });
    // An empty name subscribes to posts of any name. It was registered second, so for "A" its
    // entry follows the one of the named observer.
    center.addObserver("", [&](const QString &name, const QVariantMap &) { seen << "any:" + name; });
    center.post("A", {{"message", "hi"}});
    center.post("B");
    center.removeObserver(a);
    center.post("A");
    EXPECT_EQ(seen, QStringList({"A:hi", "any:A", "any:B", "any:A"}));
}

TEST(NotificationCenter, ObserverDiesWithItsContextAndMayReenter)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver("X", [&](const QString &, const QVariantMap &) { ++calls; }, context.get());
    // An observer that posts and removes observers from inside a delivery does not deadlock.
    NotificationCenter::Token self = 0;
    self = center.addObserver("X", [&](const QString &, const QVariantMap &) {
        center.removeObserver(self);
        center.post("Y");
    });
    center.post("X");
    EXPECT_EQ(calls, 1);
    // Destroying the context ends the registration, so the count stays at 1.
    context.reset();
    center.post("X");
    EXPECT_EQ(calls, 1);
}

TEST(LogSink, InstalledHandlerReceivesLines)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        lines << QString::number(int(level)) + "|" + category + "|" + message;
    });
    LogSink::info("Cat", "one");
    LogSink::warning("Cat", "two");
    // The handler refers to the local list, so it is taken out before the list goes away.
    LogSink::install({});
    EXPECT_EQ(lines, QStringList({"1|Cat|one", "2|Cat|two"}));
}
