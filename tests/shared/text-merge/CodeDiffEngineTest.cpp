/*
 * Exercises three-way merging of text: diff3 runs on three files, and a second pass settles those
 * conflict blocks whose two sides hold the same lines. Most tests write the texts base, alpha and
 * gamma to scratch files; the paths of these files also serve as labels in the conflict markers,
 * by which a section is matched to its side. Some tests go through the whole merge, while others
 * hand ready-made diff3 output to resolveIdenticalConflicts or call the splitting, matching and
 * classifying steps directly. Trouble in diff3 surfaces as CodeDiffEngineError, whereas a conflict
 * is an ordinary result with hasConflicts set.
 */
#include "tests/testkit/TestEnvironment.h"

#include "shared/text-merge/CodeDiffEngine.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "shared/config/LaunchEnvironment.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class CodeDiffEngineTest : public ::testing::Test {
protected:
    // The file object closes when the method returns, so the text is on disk before the caller
    // uses the path. EXPECT is used because the ASSERT macros return without a value and do not
    // compile in a method that returns a QString.
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    CodeDiffEngine::MergeResult merge(const QByteArray &base, const QByteArray &alpha, const QByteArray &gamma)
    {
        return CodeDiffEngine::merge(write("base.yaml", base), write("alpha.yaml", alpha), write("gamma.yaml", gamma));
    }

    testing::ScratchDir scratch;
};

TEST_F(CodeDiffEngineTest, MergesAndResolvesOnlyIdenticalChanges)
{
    struct Case {
        const char *name;
        QByteArray base, alpha, gamma;
        bool conflicts;
        QByteArray merged;  // exact, when not conflicted
        // Pieces to look for when the exact text cannot stand in the table, because the markers of
        // a conflict carry the scratch files' paths.
        QList<QByteArray> contains = {};
    };
    const Case cases[] = {
        {"different lines", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", false, "A\nb\nc\nd\nE\n"},
        {"same change on both sides", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", false, "a\nB\nc\n"},
        {"empty lines survive", "a\n\nb\n\nc\n", "a\n\nX\n\nc\n", "a\n\nX\n\nc\n", false, "a\n\nX\n\nc\n"},
        {"different changes to one line", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n", true, {}, {"<<<<<<<", "B1", "B2", ">>>>>>>"}},
        {"both deleted the same lines", "a\nb\nc\n", "a\nc\n", "a\nc\n", true, {}, {"<<<<<<<", ">>>>>>>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = merge(c.base, c.alpha, c.gamma);
        EXPECT_EQ(result.hasConflicts, c.conflicts) << result.merged.constData();
        if (!c.conflicts) {
            EXPECT_EQ(result.merged, c.merged);
        }
        for (const QByteArray &piece : c.contains)
            EXPECT_TRUE(result.merged.contains(piece)) << result.merged.constData();
    }
}

TEST_F(CodeDiffEngineTest, ResolvesBlocksFromDiff3Output)
{
    const QString alpha = write("alpha.yaml", "x\n");
    const QString gamma = write("gamma.yaml", "y\n");
    // Only this path is used, as the base label; no base file is written. The alpha and gamma
    // files differ as wholes (x and y), so a block that resolves does so because of its own lines.
    const QString base = scratch.filePath("base.yaml");
    // Builds one complete block in diff3's order: alpha's lines, the base section with "old", the
    // separator, then gamma's lines. With "same" on both sides the whole block shrinks to the
    // single line "same".
    const auto block = [&](const QByteArray &a, const QByteArray &g) {
        return "<<<<<<< " + alpha.toUtf8() + "\n" + a + "||||||| " + base.toUtf8() + "\nold\n=======\n" + g + ">>>>>>> " + gamma.toUtf8() + "\n";
    };
    struct Case {
        const char *name;
        QByteArray output;
        bool conflicts;
        QByteArray merged;
    };
    // One unresolved block is enough to keep hasConflicts set, even when another was settled and
    // replaced by its lines. Blocks without a separator or an end marker come back byte for byte.
    // The glued case has "key: 1=======" on one line; split before the separator it yields "key:
    // 1" on both sides and resolves.
    const Case cases[] = {
        {"identical sides resolved", "top\n" + block("same\n", "same\n") + "end\n", false, "top\nsame\nend\n"},
        {"empty sides stay", block("", ""), true, block("", "")},
        {"one of two resolved", block("s\n", "s\n") + block("p\n", "q\n"), true, "s\n" + block("p\n", "q\n")},
        {"missing separator", "<<<<<<< " + alpha.toUtf8() + "\nx\n>>>>>>> " + gamma.toUtf8() + "\n", true,
         "<<<<<<< " + alpha.toUtf8() + "\nx\n>>>>>>> " + gamma.toUtf8() + "\n"},
        {"missing end marker", "<<<<<<< " + alpha.toUtf8() + "\nx\n=======\nx\n", true, "<<<<<<< " + alpha.toUtf8() + "\nx\n=======\nx\n"},
        {"separator glued to a line", "<<<<<<< " + alpha.toUtf8() + "\nkey: 1=======\nkey: 1\n>>>>>>> " + gamma.toUtf8() + "\n", false,
         "key: 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = CodeDiffEngine::resolveIdenticalConflicts(c.output, alpha, base, gamma);
        EXPECT_EQ(result.hasConflicts, c.conflicts);
        EXPECT_EQ(result.merged, c.merged);
    }
}

TEST_F(CodeDiffEngineTest, DecisionsAreTracedOnlyWithTheYAMLDebugCategory)
{
    QStringList lines;
    // The sink holds a reference to the local list, so it has to be replaced before this test
    // returns, which happens further down.
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) { lines << category + ": " + message; });
    const QString alpha = write("alpha.yaml", "x\n");
    const QString gamma = write("gamma.yaml", "y\n");
    const QString base = scratch.filePath("base.yaml");
    // Three blocks, one for each decision: equal sides (s and s), different sides (p and q) and
    // two empty sides. Only the first is settled, which gives the "handled 1 of 3" and
    // "unresolved=2" expected below. None has a base section, and they are still understood.
    const QByteArray output = "<<<<<<< " + alpha.toUtf8() + "\ns\n=======\ns\n>>>>>>> " + gamma.toUtf8() + "\n" + "<<<<<<< "
        + alpha.toUtf8() + "\np\n=======\nq\n>>>>>>> " + gamma.toUtf8() + "\n" + "<<<<<<< " + alpha.toUtf8() + "\n=======\n>>>>>>> "
        + gamma.toUtf8() + "\n";
    CodeDiffEngine::resolveIdenticalConflicts(output, alpha, base, gamma);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-yaml"});
    CodeDiffEngine::resolveIdenticalConflicts(output, alpha, base, gamma);
    // This block stops after alpha's lines, to reach the message about a missing separator.
    CodeDiffEngine::resolveIdenticalConflicts("<<<<<<< " + alpha.toUtf8() + "\nx\n", alpha, base, gamma);
    // The override outlives the test unless it is cleared, and later tests in the same process
    // would run with the debug switch on.
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    LogSink::install({});
    // The sink joins category and message, and the message itself starts with the name in
    // brackets, so the name appears twice in each line.
    for (const QString &line :
         {QStringLiteral("CodeDiffEngine: [CodeDiffEngine] Classification => alphaMatched: true, gammaMatched: true, alphaFallback: false, "
                         "hasAmbiguity: false"),
          QStringLiteral("CodeDiffEngine: [CodeDiffEngine] Auto-resolving conflict block: alpha and gamma lines are identical."),
          QStringLiteral("CodeDiffEngine: [CodeDiffEngine] Leaving conflict block unresolved: alpha and gamma differ."),
          // Both sides deleted the same lines: nothing to keep, so the block stays for the user.
          QStringLiteral("CodeDiffEngine: [CodeDiffEngine] Leaving conflict block unresolved: conditions for auto-resolve not met."),
          QStringLiteral("CodeDiffEngine: [CodeDiffEngine] resolveIdenticalConflicts summary: handled 1 of 3 conflict block(s). "
                         "unresolved=2. alpha==gamma across files: false")})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join('\n').toStdString();
    // The message goes on after the given text, so it is matched by its opening part. It must
    // occur once, since the three blocks above all have their separators.
    EXPECT_EQ(lines.filter("CodeDiffEngine: [CodeDiffEngine] resolveIdenticalConflicts: missing ======= marker after label ").size(), 1);
}

TEST_F(CodeDiffEngineTest, SplitsMarkersAndMatchesLabels)
{
    // The markers are found in the middle of a line and become pieces of their own. Empty input
    // gives a list with one empty string, not an empty list.
    EXPECT_EQ(CodeDiffEngine::splitAtConflictMarkers("a: 1=======>>>>>>> g"), (QStringList{"a: 1", "=======", ">>>>>>> g"}));
    EXPECT_EQ(CodeDiffEngine::splitAtConflictMarkers(""), QStringList{""});
    // A label matches by the path's last component, after the white space around it is dropped.
    EXPECT_TRUE(CodeDiffEngine::labelMatchesPath(" alpha.yaml ", "/tmp/x/alpha.yaml"));
    EXPECT_FALSE(CodeDiffEngine::labelMatchesPath("beta.yaml", "/tmp/x/alpha.yaml"));
    // Both sections carry a label that fits the alpha path, so it is unclear which one is alpha's.
    // The reason names the second by its index counted from zero, 1.
    const auto classified = CodeDiffEngine::classifySections({{"a.yaml", {"1"}}, {"a.yaml", {"2"}}}, 1, false, "/a.yaml", "/b.yaml", "/g.yaml", false);
    EXPECT_TRUE(classified.hasAmbiguity);
    EXPECT_TRUE(classified.reasons.contains("duplicate alpha section at index 1"));
}

TEST_F(CodeDiffEngineTest, Diff3TroubleIsAProcessFailure)
{
    try {
        CodeDiffEngine::merge(scratch.filePath("none"), write("alpha.yaml", "a\n"), write("gamma.yaml", "g\n"));
        FAIL() << "merged a missing file";
    } catch (const CodeDiffEngineError &error) {
        // diff3 exits with 0 for a clean merge, 1 for conflicts and 2 for trouble such as a file
        // it cannot read. Only trouble may become an error, as a status of 1 still brings usable
        // output.
        EXPECT_EQ(error.terminationStatus(), 2);
        EXPECT_EQ(error.arguments().first(), "-m");
        EXPECT_TRUE(error.description().startsWith("diff3 exited with status 2: ")) << error.description().toStdString();
    }
}

// diff3 runs as long as it takes: here the current version comes through a pipe whose writer
// waits longer than half a minute before it writes, and the merge still ends with both changes.
TEST_F(CodeDiffEngineTest, ASlowDiff3IsWaitedForWithoutALimit)
{
    const QString base = write("base.yaml", "a\nb\nc\n");
    const QString alpha = write("alpha.yaml", "A\nb\nc\n");
    const QString gamma = scratch.filePath("gamma.yaml");
    // Opening a FIFO for reading blocks until a writer opens it, so diff3 hangs on its third input
    // for as long as the thread sleeps.
    ASSERT_EQ(::mkfifo(QFile::encodeName(gamma).constData(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(35));
        // Only while diff3 holds the pipe open for reading: a writer never waits for a reader.
        const int fd = ::open(QFile::encodeName(gamma).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With no reader the non-blocking open fails, and the thread ends instead of waiting, so
        // the join below returns even if the merge gave up early. Once the pipe is open the flag
        // is cleared, and the write may block as usual.
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        const QByteArray text = "a\nb\nC\n";
        EXPECT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
    });
    std::optional<CodeDiffEngine::MergeResult> result;
    // The error is caught here so that the join is reached: destroying a thread that was not
    // joined would end the whole process.
    try {
        result = CodeDiffEngine::merge(base, alpha, gamma);
    } catch (const CodeDiffEngineError &error) {
        ADD_FAILURE() << error.description().toStdString();
    }
    writer.join();
    // This assertion may leave the test, so it has to come after the join.
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->hasConflicts);
    EXPECT_EQ(result->merged, "A\nb\nC\n");
}

TEST_F(CodeDiffEngineTest, MergingTextsLeavesNoTemporaryFiles)
{
    const QDir root(Paths::privateTemporaryRoot());
    const auto mergeFiles = [&] {
        return root.entryList({"base-*.yaml", "alpha-*.yaml", "gamma-*.yaml"}, QDir::Files | QDir::Hidden);
    };
    // The listing is compared before and after, so files that were already there do not matter.
    // Both a clean and a conflicted merge run in between, the second one in the background.
    const QStringList before = mergeFiles();
    const auto clean = CodeDiffEngine::mergeTexts("a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n");
    EXPECT_FALSE(clean.hasConflicts);
    EXPECT_EQ(clean.merged, "A\nb\nC\n");
    const auto conflicted = testing::runTask(CodeDiffEngine::mergeTextsInBackground("a\n", "b\n", "c\n"));
    EXPECT_TRUE(conflicted.hasConflicts);
    EXPECT_EQ(mergeFiles(), before);
}

} // namespace
} // namespace quorvel
