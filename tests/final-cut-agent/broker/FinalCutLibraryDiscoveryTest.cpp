#include "final-cut-agent/broker/BrokerSystemTool.h"
#include "final-cut-agent/broker/FinalCutLibraryDiscovery.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/Paths.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>
#include <utime.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Library = QuorvelFinalCutOpenLibraryDiscoveryReply::Library;

// Closes the file before making it executable and returning, since Linux refuses to run a file
// that is still open for writing. The body needs no interpreter line, as one is put in front of
// it.
QString writeScript(const ScratchDir &folder, const QString &name, const QByteArray &body)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A library bundle whose database file was last changed at the given time (none: no database).
QString makeBundle(const ScratchDir &folder, const QString &name, std::optional<qint64> modified)
{
    const QString bundle = folder.filePath(name);
    QDir().mkpath(bundle);
    if (modified) {
        const QString database = bundle + "/CurrentVersion.flexolibrary";
        QFile file(database);
        file.open(QIODevice::WriteOnly);
        file.close();
        // Access and modification time get the same value, in whole seconds. The file is closed by
        // now, so no later write moves the time again.
        const utimbuf times{*modified, *modified};
        ::utime(QFile::encodeName(database).constData(), &times);
    }
    return bundle;
}

// QDir gives an empty list for a folder that does not exist, so an empty result means either that
// no tool has run yet or that the runs removed their files.
QStringList toolFolderEntries()
{
    return QDir(Paths::joined(Paths::privateTemporaryRoot(), "quorvel-fcp-broker-tools")).entryList(QDir::Files);
}

} // namespace

TEST(FinalCutLibraryDiscoveryTest, ProcessIDsAreTheDecimalLinesInOrder)
{
    // In the second case six different characters end a line, from carriage return to U+2029, and
    // the seven numbers stay apart. 2147483648 is one above the largest qint32, so it is dropped
    // rather than wrapped, and 12x is dropped whole rather than read as 12.
    const struct {
        const char *name;
        QString output;
        QList<qint32> expected;
    } cases[] = {
        {"spaces, blank line and a word", " 12 \n\n34\nabc\n", {12, 34}},
        {"every newline character", "1\r2\u20283\u000b4\f5\u00856\u20297", {1, 2, 3, 4, 5, 6, 7}},
        {"signs accepted, overflow skipped", "+8\n-9\n2147483648\n12x", {8, -9}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinalCutLibraryDiscovery::processIDsFromOutput(c.output), c.expected);
    }
}

TEST(FinalCutLibraryDiscoveryTest, OpenFilesReduceToTheirBundles)
{
    // The first two rows lie in one bundle with a space in its name and give one path. The next
    // two give none: one has no slash at all, the other has its first slash after the bundle's
    // name, so no absolute path leads up to it. The /Volumes row is cleaned of its . and .. parts
    // to /Volumes/B/Other.fcpbundle, and the upper-case extension in the last row does not match.
    const QString output =
        "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
        "Final 42 a 10r REG 8,1 4096 77 /Users/a/Movies/My Library.fcpbundle/CurrentVersion.flexolibrary\n"
        "Final 42 a 11r REG 8,1 4096 78 /Users/a/Movies/My Library.fcpbundle/Day 1/CurrentVersion.fcpevent\n"
        "Final 42 a 12r REG 8,1 4096 79 no-slash.fcpbundle\n"
        "Final 42 a 13r REG 8,1 4096 80 x.fcpbundle/after/the/match\n"
        "Final 42 a 14r REG 8,1 4096 81 /Volumes/B/./Other.fcpbundle/../Other.fcpbundle/Media\n"
        "Final 42 a 15r REG 8,1 4096 82 /Users/a/Movies/Other.FCPBUNDLE/CurrentVersion.flexolibrary\n";
    EXPECT_EQ(FinalCutLibraryDiscovery::libraryPathsFromOutput(output),
              (QStringList{"/Users/a/Movies/My Library.fcpbundle", "/Volumes/B/Other.fcpbundle"}));
}

TEST(FinalCutLibraryDiscoveryTest, EntriesRankByProcessCountThenByTheDatabasesTime)
{
    ScratchDir folder;
    // Shared, below, has the oldest time but two processes, so it can come first only if the count
    // outweighs the time.
    const QString older = makeBundle(folder, "Older.fcpbundle", 1'000'000);
    const QString newer = makeBundle(folder, "Newer.fcpbundle", 2'000'000);
    const QString shared = makeBundle(folder, "Shared.fcpbundle", 500);
    QList<Library> libraries;
    // The optional entry can be dereferenced at once because the three bundles were just created.
    for (const auto &[path, count] : {std::pair{older, 1}, {newer, 1}, {shared, 2}})
        libraries.append(*FinalCutLibraryDiscovery::makeOpenLibraryEntry(path, count));
    // Without a database the folder's own time counts; a bundle that is gone gives no entry.
    const QString noDatabase = makeBundle(folder, "Plain.fcpbundle", std::nullopt);
    const auto plain = FinalCutLibraryDiscovery::makeOpenLibraryEntry(noDatabase + "/./", 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->path, noDatabase);
    EXPECT_EQ(plain->displayName, "Plain");
    EXPECT_FALSE(FinalCutLibraryDiscovery::makeOpenLibraryEntry(folder.filePath("Gone.fcpbundle"), 1));
    // Built by hand, because makeOpenLibraryEntry gives nothing for a bundle that does not exist.
    // It has no time and must sort behind the entries that have one at the same count.
    libraries.append({"/nowhere/Unknown.fcpbundle", "Unknown", 1, std::nullopt});

    FinalCutLibraryDiscovery::rankLibraries(libraries);
    QStringList order;
    for (const Library &library : libraries)
        order << library.displayName;
    EXPECT_EQ(order, (QStringList{"Shared", "Newer", "Older", "Unknown"}));
    // Index 1 is Newer. Its time is the one set on the database file, in seconds, not the moment
    // the folder was created.
    EXPECT_EQ(libraries.at(1).modifiedAt, 2'000'000.0);
}

TEST(BrokerSystemToolTest, OutputStatusAndTheWedgeGuard)
{
    ScratchDir folder;
    // printf writes the byte 0xFF, which is not valid UTF-8, so the decoded text has U+FFFD in its
    // place and the rest of the output survives.
    const QString talker = writeScript(folder, "talker", "printf 'out \\377\\n'; echo err >&2; exit 3\n");
    const BrokerSystemToolResult talked = runBrokerSystemTool(talker, {});
    EXPECT_EQ(talked.terminationStatus, 3);
    EXPECT_EQ(talked.standardOutput, QString("out \uFFFD\n"));
    EXPECT_EQ(talked.standardError, "err\n");
    EXPECT_FALSE(talked.timedOut);

    // The tool keeps the agent's own input (here a pipe of the test's), and its whole output
    // comes back, however long.
    const QString reader = writeScript(folder, "reader", "readlink /proc/$$/fd/0\nhead -c 70000000 /dev/zero | tr '\\0' x >&2\n");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // Keeps the real standard input so that it can be put back once the tool has run.
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    const BrokerSystemToolResult read = runBrokerSystemTool(reader, {});
    char own[256] = {};
    // Reads the link while the pipe is still standard input. readlink writes no terminator, so it
    // is offered one byte less than the zero-filled buffer and the text stays terminated.
    const ssize_t ownLength = ::readlink("/proc/self/fd/0", own, sizeof own - 1);
    ::dup2(savedInput, STDIN_FILENO);
    for (const int descriptor : {savedInput, input[0], input[1]})
        ::close(descriptor);
    // Checked after standard input is back and the descriptors are closed, because a failing
    // ASSERT returns from the test at once.
    ASSERT_GT(ownLength, 0);
    // Both links name the same pipe, so equal text proves that the tool inherited it. The newline
    // comes from the script's readlink command.
    EXPECT_EQ(read.standardOutput, QString::fromLocal8Bit(own) + u'\n');
    EXPECT_EQ(read.standardError.size(), 70000000);

    // A program that cannot be started comes back as an ordinary result, with status 1 and a
    // reason on standard error.
    const BrokerSystemToolResult missing = runBrokerSystemTool(folder.filePath("no-such-tool"), {});
    EXPECT_EQ(missing.terminationStatus, 1);
    EXPECT_FALSE(missing.standardError.isEmpty());

    // The sleep is a child of the script and inherits its output, so it would hold that output
    // open if the shell alone were killed. Text written before the limit is kept and follows the
    // notice.
    const QString hanging = writeScript(folder, "hanging", "echo started >&2\nsleep 60 & wait\n");
    const BrokerSystemToolResult hung = runBrokerSystemTool(hanging, {"-p", "1"}, 0.3);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_TRUE(hung.standardError.startsWith("[broker wedge-guard] `" + hanging + "` exceeded 0.3s and was force-terminated.\nstarted"))
        << hung.standardError.toStdString();
    // Covers the four runs above, including the one cut off by its limit and the one that could
    // not start.
    EXPECT_TRUE(toolFolderEntries().isEmpty());
}

TEST(FinalCutLibraryDiscoveryTest, RepliesForEachProbeOutcome)
{
    ScratchDir folder;
    const QString first = makeBundle(folder, "First.fcpbundle", 1'000);
    const QString second = makeBundle(folder, "Second.fcpbundle", 2'000);
    const QByteArray lsofLines = "x 1 a 3r REG 1,1 0 1 " + QFile::encodeName(first) + "/CurrentVersion.flexolibrary\n";
    const QString pgrepTwo = writeScript(folder, "pgrep-two", "echo 111; echo 222\n");
    // pgrep exits with 1 when no process matches, so this is the ordinary sign that Final Cut is
    // not running.
    const QString pgrepNone = writeScript(folder, "pgrep-none", "exit 1\n");
    const QString pgrepHangs = writeScript(folder, "pgrep-hangs", "sleep 60\n");
    // The third argument is the process id, so the probe of 111 hangs while the one of 222
    // answers.
    const QString lsofFirstHangs = writeScript(
        folder, "lsof-first-hangs", "[ \"$3\" = 111 ] && sleep 60\necho 'x 1 a 3r REG 1,1 0 1 " + QFile::encodeName(second) + "/Media/a.mov'\n");
    const QString lsofHangs = writeScript(folder, "lsof-hangs", "sleep 60\n");
    // Prints First for both processes and Second for 222 alone, giving counts of 2 and 1. First
    // therefore leads although Second's database is newer. The closing exit 0 is needed because
    // for 111 the failed comparison would otherwise become the script's status.
    const QString lsofBoth = writeScript(folder, "lsof-both", "echo '" + lsofLines + "'\n[ \"$3\" = 222 ] && echo 'y " + QFile::encodeName(second) + "/CurrentVersion.flexolibrary'\nexit 0\n");
    const QString lsofNothing = writeScript(folder, "lsof-nothing", "echo 'x 1 a cwd DIR 1,1 0 1 /home'\n");
    // A bundle path that parses but does not exist gives no entry, so the reply reads as if none
    // had been open.
    const QString lsofGone = writeScript(folder, "lsof-gone", "echo 'x 1 a 3r REG 1,1 0 1 /nowhere/Gone.fcpbundle/x'\n");

    const struct {
        const char *name;
        QString pgrep;
        QString lsof;
        bool success;
        QString statusText;
        QStringList libraries;
    } cases[] = {
        {"not running", pgrepNone, lsofBoth, false, "Final Cut Pro is not running.", {}},
        {"process probe timed out", pgrepHangs, lsofBoth, false,
         "The Final Cut process probe timed out; Final Cut's state is unknown. Retry shortly.", {}},
        {"every open-file probe timed out", pgrepTwo, lsofHangs, false,
         "The Final Cut open-file probe timed out; open-Library state is unknown. Retry shortly.", {}},
        {"no bundle among the open files", pgrepTwo, lsofNothing, false,
         "Final Cut Pro is running, but the broker could not find an open `.fcpbundle` Library.", {}},
        {"the only bundle vanished", pgrepTwo, lsofGone, false,
         "Final Cut Pro is running, but the broker could not find an open `.fcpbundle` Library.", {}},
        {"one probe timed out, the other found a library", pgrepTwo, lsofFirstHangs, true,
         "Using open Final Cut Library Second.", {second}},
        {"held by both processes ranks first", pgrepTwo, lsofBoth, true, "Using open Final Cut Library First.",
         {first, second}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 0.3 s and the hanging scripts sleep for 60 s, so those cases end by the
        // limit.
        const FinalCutLibraryDiscovery discovery({c.pgrep, c.lsof, 0.3});
        const QuorvelFinalCutOpenLibraryDiscoveryReply reply = discovery.discoverOpenLibraries();
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.statusText, c.statusText);
        QStringList paths;
        for (const Library &library : reply.libraries)
            paths << library.path;
        EXPECT_EQ(paths, c.libraries);
        EXPECT_EQ(reply.selectedLibrary.has_value(), c.success);
        // first() needs a list that is not empty, which the successful cases have.
        if (c.success) {
            EXPECT_EQ(reply.selectedLibrary->path, c.libraries.first());
        }
    }
}

// The real tools against the stand-in, which holds its library's files open as Final Cut does.
TEST(FinalCutLibraryDiscoveryTest, FindsTheLibraryTheStandinHoldsOpen)
{
    ScratchDir folder;
    const SocketDir standinState;
    const ScopedEnvironmentVariable stateFolder("QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path()));
    const QString library = copyOfSampleLibrary(folder.path(), "Wedding Day.fcpbundle");
    auto running = ChildProcess::spawn({.program = binaryDir() + "/tools/finalcut-standin",
                                        .arguments = {"run", "--exit-with-parent", library},
                                        .standardOutput = StdioMode::null,
                                        .standardError = StdioMode::inherit});
    // Waits until the published state names this library. Asking earlier could find the process
    // before it has opened anything.
    ASSERT_TRUE(eventually([&] {
        const auto state = FinalCutHostState::read();
        return state && state->libraryPath == library;
    }));

    const QuorvelFinalCutOpenLibraryDiscoveryReply reply = QuorvelFinalCutAgentBrokerService::discoverOpenLibraries();
    ASSERT_TRUE(reply.success) << reply.statusText.toStdString();
    // Other stand-ins may run beside this test; ours must be among the libraries found.
    const auto ours = std::find_if(reply.libraries.begin(), reply.libraries.end(),
                                   [&](const Library &entry) { return entry.path == library; });
    // Guards the dereferences below, since find_if returns end() when the library is absent.
    ASSERT_NE(ours, reply.libraries.end());
    EXPECT_EQ(ours->displayName, "Wedding Day");
    EXPECT_EQ(ours->openFileCount, 1);
    EXPECT_TRUE(ours->modifiedAt.has_value());

    running->terminateTree(std::chrono::seconds(2));
}
