/*
 * Checks when TipStore shows a tip and that its parameters and invalidations survive in a JSON
 * file named after the domain. counterTip supplies a tip with two rules, and the tests move its
 * parameters across the limits. Opening a second store on the same folder stands for the next
 * launch of the program. Where the file cannot be used, WarningCapture collects the log while the
 * store carries on in memory.
 */
#include "platform/tips/TipStore.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LogSink.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const QString kDomain = QStringLiteral("com.example.tips-test");

// Both rules must hold for display: the count at least 3 and done equal to false. The last value
// of each rule is the default for a parameter not yet set, so a new store sees count 0. The qint64
// casts matter, since a value of another kind does not satisfy a rule.
Tip counterTip()
{
    return {QStringLiteral("CounterTip"),
            QStringLiteral("Counter"),
            std::nullopt,
            std::nullopt,
            {{QStringLiteral("CounterTip+count"), TipRule::Comparison::atLeast, qint64(3), qint64(0)},
             {QStringLiteral("CounterTip+done"), TipRule::Comparison::equals, false, false}}};
}

QString storeFile(const testing::ScratchDir &folder)
{
    return folder.filePath(kDomain + QStringLiteral(".json"));
}

// Collects warnings for as long as it lives. The installed function holds `this`, so the object
// must stay in place, and the destructor removes the function before `lines` goes away.
struct WarningCapture {
    WarningCapture()
    {
        LogSink::install([this](LogSink::Level level, const QString &category, const QString &message) {
            if (level == LogSink::Level::warning)
                lines.append(category + QStringLiteral(": ") + message);
        });
    }
    ~WarningCapture() { LogSink::install({}); }
    QStringList lines;
};

TEST(TipStoreTest, RulesParametersAndInvalidationOutliveTheStore)
{
    testing::ScratchDir folder;
    const Tip tip = counterTip();
    {
        // The block ends this store's life before the next one opens the same file.
        TipStore store(kDomain, folder.path());
        ASSERT_TRUE(store.isPersistent());
        EXPECT_FALSE(store.shouldDisplay(tip)) << "count 0 is below 3";
        QSignalSpy updates(&store, &TipStore::displayStatusUpdated);
        for (qint64 count = 1; count <= 3; ++count)
            store.setParameter(QStringLiteral("CounterTip+count"), count);
        // One signal per change, including counts 1 and 2, which leave the tip hidden.
        EXPECT_EQ(updates.count(), 3);
        EXPECT_EQ(updates.last().first().toString(), QStringLiteral("CounterTip"));
        EXPECT_TRUE(store.shouldDisplay(tip));
        store.setParameter(QStringLiteral("CounterTip+done"), true);
        EXPECT_FALSE(store.shouldDisplay(tip));
        store.setParameter(QStringLiteral("CounterTip+done"), false);
        EXPECT_TRUE(store.shouldDisplay(tip));
    }
    {
        // The next launch: the values are where they were left.
        TipStore store(kDomain, folder.path());
        EXPECT_EQ(store.parameter(QStringLiteral("CounterTip+count"), qint64(0)), TipParameterValue(qint64(3)));
        EXPECT_TRUE(store.shouldDisplay(tip));
        store.invalidate(tip, TipInvalidationReason::tipClosed);
        store.invalidate(tip, TipInvalidationReason::actionPerformed); // the first reason stays
        EXPECT_FALSE(store.shouldDisplay(tip));
    }
    TipStore reopened(kDomain, folder.path());
    EXPECT_EQ(reopened.invalidationReason(tip.id), TipInvalidationReason::tipClosed);
    EXPECT_FALSE(reopened.shouldDisplay(tip));
    // 9 satisfies the count rule, so invalidation is the one thing that still hides the tip.
    reopened.setParameter(QStringLiteral("CounterTip+count"), qint64(9));
    EXPECT_FALSE(reopened.shouldDisplay(tip)) << "invalidation is permanent";
    // Another kind stored under a parameter reads as its default.
    reopened.setParameter(QStringLiteral("CounterTip+done"), qint64(1));
    EXPECT_EQ(reopened.parameter(QStringLiteral("CounterTip+done"), false), TipParameterValue(false));
}

TEST(TipStoreTest, RuleComparisons)
{
    const struct {
        const char *name;
        TipRule rule;
        TipParameterValue value;
        bool holds;
    } cases[] = {
        {"equal Booleans", {"T+a", TipRule::Comparison::equals, true, false}, true, true},
        {"unequal Booleans", {"T+a", TipRule::Comparison::equals, true, false}, false, false},
        {"integer below", {"T+n", TipRule::Comparison::atLeast, qint64(10), qint64(0)}, qint64(9), false},
        {"integer at", {"T+n", TipRule::Comparison::atLeast, qint64(10), qint64(0)}, qint64(10), true},
        {"integer above", {"T+n", TipRule::Comparison::atLeast, qint64(10), qint64(0)}, qint64(11), true},
        {"other kind", {"T+n", TipRule::Comparison::atLeast, qint64(1), qint64(0)}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule.holds(c.value), c.holds);
    }
}

TEST(TipStoreTest, AnUnusableFileIsLeftAloneAndTipsLastThisRun)
{
    // The first is cut off and does not parse, the second parses but is not an object, and the
    // third cannot be opened as a file.
    const struct {
        const char *name;
        QByteArray bytes; // written as the file; empty: a folder stands in its place
    } cases[] = {
        {"not JSON", "{\"parameters.CounterTip+count\": 3,"},
        {"a JSON array", "[1, 2, 3]\n"},
        {"a folder", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir folder;
        const QString path = storeFile(folder);
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            // The file closes at the end of this block, which puts its bytes on disk before the
            // store reads them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        // Installed before the store is made, because the warning comes while the store is being
        // constructed.
        WarningCapture warnings;
        TipStore store(kDomain, folder.path());
        EXPECT_FALSE(store.isPersistent());
        ASSERT_EQ(warnings.lines.size(), 1);
        EXPECT_TRUE(warnings.lines.first().startsWith(QStringLiteral("ManagerTips: Tips.configure() failed: ")));

        const Tip tip = counterTip();
        // 5 passes the rule of at least 3, so parameters and invalidation work for this run
        // without a file.
        store.setParameter(QStringLiteral("CounterTip+count"), qint64(5));
        EXPECT_TRUE(store.shouldDisplay(tip));
        store.invalidate(tip, TipInvalidationReason::actionPerformed);
        EXPECT_FALSE(store.shouldDisplay(tip));
        // Checked again after both changes: neither may add a second warning.
        EXPECT_EQ(warnings.lines.size(), 1) << "logged once";
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(quorvel::testing::fileBytes(path), c.bytes) << "the user's file is not replaced";
        }
    }
}

} // namespace
} // namespace quorvel
