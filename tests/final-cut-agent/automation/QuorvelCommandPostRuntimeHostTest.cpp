/*
 * Runs the embedded Lua host against small runtime folders written for each test and checks what
 * it returns, refuses and reports. A host must be started with a bootstrap file, an extensions
 * folder and a native folder before it evaluates anything, and it starts successfully only once.
 * Failures arrive as exceptions carrying a numeric code and a message, which failureOf turns into
 * plain values to compare. Several tests evaluate again after a failure, because one bad script
 * must not spoil the Lua state for the next.
 */
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeHost.h"
#include "platform/foundation/LogSink.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Code 0 means that nothing was thrown, so a call that unexpectedly succeeds fails the comparison
// with the expected code.
struct Failure {
    int code = 0;
    QString message;
};

// Runs the call and returns the code and text of the runtime error it throws, or a default Failure
// if it returns normally. Exceptions of other types are not caught and end the test.
template <typename F>
Failure failureOf(F &&call)
{
    try {
        call();
    } catch (const QuorvelCommandPostRuntimeError &error) {
        return {error.code(), error.description()};
    }
    return {};
}

class RuntimeHostTest : public ::testing::Test {
protected:
    void startHost(QuorvelCommandPostRuntimeHost &host) { host.start(folder.bootstrap(), folder.extensions(), folder.native()); }

    // GoogleTest builds a new fixture for each test, so modules added to this folder in one test
    // are not seen by another.
    RuntimeFolder folder;
};

} // namespace

TEST_F(RuntimeHostTest, StartRunsTheBootstrapOnceWithBothFolders)
{
    QuorvelCommandPostRuntimeHost host;
    EXPECT_FALSE(host.isStarted());
    startHost(host);
    EXPECT_TRUE(host.isStarted());
    const QVariantMap report = host.startupReport();
    EXPECT_EQ(report.value("extensions").toString(), folder.extensions());
    EXPECT_EQ(report.value("native").toString(), folder.native());

    // A second start is refused with code 2 and must leave the running state and the first startup
    // report as they were.
    const Failure again = failureOf([&] { startHost(host); });
    EXPECT_EQ(again.code, 2);
    EXPECT_EQ(again.message, "The embedded CommandPost runtime has already started.");
    EXPECT_TRUE(host.isStarted());
    EXPECT_EQ(host.startupReport(), report);
}

TEST_F(RuntimeHostTest, StartFailuresLeaveTheHostNotStarted)
{
    struct Case {
        const char *name;
        QByteArray bootstrap;
        bool removeExtensions;
        int code;
        QString messageStart;
    };
    // The codes separate the stages: 1 for a missing path, 3 for a bootstrap that does not load, 4
    // for one that raises an error, 5 for one that runs but returns no usable report. A list, a
    // string and no value at all are each refused as a report. The binary row gives its length, 6,
    // explicitly because its last byte is zero and would be lost if the text were read as a C
    // string.
    const Case cases[] = {
        {"missing extensions folder", "return {}", true, 1, "Embedded CommandPost runtime path is missing: "},
        {"syntax error", "return {", false, 3, "Could not load embedded CommandPost bootstrap: "},
        {"bootstrap raises", "error('no Final Cut here')", false, 4, "Embedded CommandPost bootstrap failed: "},
        {"bootstrap raises a table", "error({})", false, 4, "Embedded CommandPost bootstrap failed: "},
        {"returns a list", "return {1, 2}", false, 5, "Embedded CommandPost bootstrap returned an invalid startup report."},
        {"returns a string", "return 'ready'", false, 5, "Embedded CommandPost bootstrap returned an invalid startup report."},
        {"returns nothing", "local x = 1", false, 5, "Embedded CommandPost bootstrap returned an invalid startup report."},
        {"binary chunk", QByteArray("\x1bLua\x54\x00", 6), false, 3, "Could not load embedded CommandPost bootstrap: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder own(c.bootstrap);
        if (c.removeExtensions)
            QDir(own.extensions()).removeRecursively();
        QuorvelCommandPostRuntimeHost host;
        const Failure failure = failureOf([&] { host.start(own.bootstrap(), own.extensions(), own.native()); });
        EXPECT_EQ(failure.code, c.code);
        EXPECT_TRUE(failure.message.startsWith(c.messageStart)) << failure.message.toStdString();
        EXPECT_FALSE(host.isStarted());
        // A failed start can be retried once the runtime is sound.
        RuntimeFolder::write(own.bootstrap(), "return { retried = true }");
        // Needed for the first case, which deleted this folder; in the others it already exists
        // and mkpath changes nothing. The same host object is then started again, so the failed
        // attempt must have left nothing behind that blocks a new one.
        QDir().mkpath(own.extensions());
        host.start(own.bootstrap(), own.extensions(), own.native());
        EXPECT_TRUE(host.startupReport().value("retried").toBool());
    }
}

TEST_F(RuntimeHostTest, EvaluationGivesPlainValuesAndTellsCompileFromRunFailures)
{
    QuorvelCommandPostRuntimeHost host;
    // The host does not start on demand as the coordinator does. The code is 4, the same as for a
    // script that raises an error, so only the message tells the two apart.
    const Failure early = failureOf([&] { host.evaluateLua("return 1"); });
    EXPECT_EQ(early.code, 4);
    EXPECT_EQ(early.message, "The embedded CommandPost runtime is not started.");

    startHost(host);
    // Covers the conversion rules in one table: integers become 64-bit integers, fractions
    // doubles, and a table with keys 1 to n a list. An empty table could be either kind and
    // becomes a map. The integer key 7 sits beside text keys, so it becomes the text "7".
    const QVariant value = host.evaluateLua(
        "return { name = 'Rough Cut', count = 3, ratio = 0.25, ok = true, list = {1, 'two'}, empty = {}, [7] = 'seven' }");
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map.value("name").toString(), "Rough Cut");
    EXPECT_EQ(map.value("count").typeId(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(map.value("ratio").toDouble(), 0.25);
    EXPECT_EQ(map.value("ok").typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value("list").toList(), (QVariantList{qint64(1), QStringLiteral("two")}));
    EXPECT_EQ(map.value("empty").typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(map.value("7").toString(), "seven");
    EXPECT_FALSE(host.evaluateLua("return nil").isValid());

    // The same broken text gives code 3 here as in a bootstrap, but the message says "compile"
    // instead of "load".
    const Failure syntax = failureOf([&] { host.evaluateLua("return {"); });
    EXPECT_EQ(syntax.code, 3);
    EXPECT_TRUE(syntax.message.startsWith("Could not compile embedded CommandPost Lua: ")) << syntax.message.toStdString();
    const Failure raised = failureOf([&] { host.evaluateLua("local function inner() error('boom') end inner()"); });
    EXPECT_EQ(raised.code, 4);
    EXPECT_TRUE(raised.message.startsWith("Embedded CommandPost Lua failed: ")) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.contains("boom"));
    EXPECT_TRUE(raised.message.contains("stack traceback")) << raised.message.toStdString();
    // The raised table has a metatable without __tostring, so there is no text to show. The
    // message is compared as a whole, which means no traceback may follow the fixed wording.
    const Failure noText = failureOf([&] { host.evaluateLua("error(setmetatable({}, {}))"); });
    EXPECT_EQ(noText.message, "Embedded CommandPost Lua failed: unknown Lua error");
    // Failures leave the state usable.
    EXPECT_EQ(host.evaluateLua("return 1 + 1").toLongLong(), 2);
}

TEST_F(RuntimeHostTest, ScriptsThatRunTooLongOrGrowTooLargeAreStopped)
{
    // One host stops loops quickly; the other gives plenty of time, so only memory stops it.
    LuaLimits shortTime;
    shortTime.timeLimit = std::chrono::milliseconds(200);
    LuaLimits smallMemory;
    smallMemory.timeLimit = std::chrono::seconds(60);
    // 8 * 1024 * 1024 is 8388608 bytes. The start below has to fit within this limit too, as the
    // host has it from construction.
    smallMemory.memoryLimitBytes = 8 * 1024 * 1024;
    QuorvelCommandPostRuntimeHost timed(shortTime);
    QuorvelCommandPostRuntimeHost capped(smallMemory);
    startHost(timed);
    startHost(capped);

    struct Case {
        const char *name;
        // A reference, so each row chooses which limit it meets and all rows share the two started
        // hosts.
        QuorvelCommandPostRuntimeHost &host;
        QString chunk;
        QString messagePart;
    };
    // In the second row the inner pcall catches whatever stops the inner loop and the outer loop
    // goes round again, so the time limit must also end a script that swallows errors. The third
    // row spins in a coroutine, which a check on the main Lua thread alone would miss. The last
    // row asks for 1 << 30 = 1073741824 bytes at once, 128 times the memory limit.
    const Case cases[] = {
        {"endless loop", timed, "while true do end", "time limit of 200 ms"},
        {"loop that catches its own error", timed, "while true do pcall(function() while true do end end) end", "time limit"},
        {"loop inside a coroutine", timed, "local co = coroutine.wrap(function() while true do end end) co()", "time limit"},
        {"growing table", capped, "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 64) .. i end", "not enough memory"},
        {"huge string", capped, "return string.rep('x', 1 << 30)", "not enough memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Failure failure = failureOf([&] { c.host.evaluateLua(c.chunk); });
        EXPECT_EQ(failure.code, 4);
        EXPECT_TRUE(failure.message.contains(c.messagePart)) << failure.message.toStdString();
        // Also a precondition for the next row on the same host, which needs a working state.
        EXPECT_EQ(c.host.evaluateLua("return 'still here'").toString(), "still here");
    }
}

TEST_F(RuntimeHostTest, TheStandardLibraryIsReducedAndRequireStaysInTheExtensionsFolder)
{
    folder.addModule("quorvel/greeting.lua", "return { text = 'hello', loads = (loads or 0) + 1 }");
    folder.addModule("quorvel/compiled.lua", QByteArray("\x1bLua\x54\x00", 6));
    // This file really exists, so a require that got out of the extensions folder would succeed
    // and failureOf would report code 0 instead of 4.
    RuntimeFolder::write(folder.scratch.filePath("outside.lua"), "return 'escaped'");
    QuorvelCommandPostRuntimeHost host;
    startHost(host);

    // Uses type() because a nil value would simply leave its key out of the table, and the loop
    // below would never look at it.
    const QVariantMap absent = host.evaluateLua(
        "return { io = type(io), os = type(os), debug = type(debug), loadfile = type(loadfile), dofile = type(dofile),"
        " load = type(load), loadlib = type(package.loadlib), searchers = type(package.searchers) }").toMap();
    for (auto it = absent.begin(); it != absent.end(); ++it)
        EXPECT_EQ(it.value().toString(), "nil") << it.key().toStdString();
    EXPECT_EQ(host.evaluateLua("return require('quorvel.greeting').text").toString(), "hello");

    // print writes to the log, never to standard output.
    QStringList logged;
    // The sink holds a reference to logged, so it has to be replaced before logged goes out of
    // scope.
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) { logged << category + ": " + message; });
    // Arguments are joined with tabs, nil is written as a word, and the table is shown through its
    // __tostring, as with Lua's standard print.
    host.evaluateLua("print('hello', 1, nil, setmetatable({}, { __tostring = function() return 'shown' end })) return true");
    LogSink::install({});
    EXPECT_EQ(logged, QStringList{"QuorvelCommandPostRuntime: LuaSkin[3]: hello\t1\tnil\tshown"});
    // Lua compares tables by identity, so equality means the second require returned the cached
    // module instead of running its file again.
    EXPECT_TRUE(host.evaluateLua("return require('quorvel.greeting') == require('quorvel.greeting')").toBool());

    struct Case {
        const char *name;
        QString module;
        QString messagePart;
    };
    // Names that try to leave the folder get the same "not found" as a module that does not exist.
    // The compiled module is found, since it lies in the folder, but is refused for being binary.
    const Case refused[] = {
        {"parent folder", "..outside", "not found"},
        {"slash", "../outside", "not found"},
        {"absolute", "/etc/passwd", "not found"},
        {"binary chunk", "quorvel.compiled", "binary"},
        {"missing", "quorvel.nothing", "not found"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const Failure failure = failureOf([&] { host.evaluateLua(QStringLiteral("return require('%1')").arg(c.module)); });
        EXPECT_EQ(failure.code, 4);
        EXPECT_TRUE(failure.message.contains(c.messagePart)) << failure.message.toStdString();
    }
}
