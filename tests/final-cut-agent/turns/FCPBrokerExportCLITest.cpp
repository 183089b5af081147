/*
 * Checks the export of a Final Cut library, event or project to FCPXML through a command-line
 * tool. Argument building, the child's environment and the synthesized document are tested as
 * plain functions. The fixture tests mostly start a fake tool as a real child process, steer it
 * with FAKE_QUORVEL_* variables and look at its exit code, its error output and the record it
 * writes. Those variables belong to the whole test process, so they are set through the fixture
 * before a run. Many of these tests end by checking that no scratch file is left, after failures
 * too.
 */
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"

#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/turns/FCPBrokerExportCLIError.h"
#include "shared/protocol/BrokerWireError.h"
#include "platform/foundation/Paths.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

namespace quorvel {
namespace {

// A failed ASSERT leaves just this helper: the test is marked as failed but carries on. The file
// is closed on return, so a tool started afterwards reads the full content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs the export against the stand-in tool; every FAKE_QUORVEL_* setting is undone afterwards.
class FCPBrokerExportCLITest : public ::testing::Test {
protected:
    FCPBrokerExportCLITest()
    {
        setVariable("QUORVEL_CLI", testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel"));
        // The blank and the ampersand in the name make each run carry a path that would break if
        // it were split or interpreted on the way.
        library = scratch.filePath(QStringLiteral("My & Films.fcpbundle"));
        QDir().mkpath(library);
    }
    ~FCPBrokerExportCLITest() override
    {
        // The variables are removed, not put back to earlier values. A name set twice is listed
        // twice, and unsetting it again does nothing.
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
    }
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }
    QStringList scratchFilesLeft() const
    {
        // Looks in two places: files with the export prefix directly in the temporary root, and
        // any file in the broker's own subfolder. A folder that does not exist lists as empty, so
        // it counts as nothing left.
        const QString root = Paths::privateTemporaryRoot();
        QStringList left = QDir(root).entryList({QStringLiteral("quorvel-fcp-export-*")}, QDir::Files);
        left += QDir(root + QStringLiteral("/quorvel-fcp-broker-cli")).entryList(QDir::Files);
        return left;
    }
    // The event name has blanks around it on purpose, so a run with the event scope shows that it
    // reaches the tool trimmed. The scratch folder is the tool's working directory.
    FCPBrokerExportCLI::ExportResult runExport(const QString &scope = QStringLiteral("library"),
                                               std::chrono::milliseconds deadline = FCPBrokerExportCLI::timeout)
    {
        return FCPBrokerExportCLI::runExport(library, scope, std::nullopt, QStringLiteral(" Day 1 "), std::nullopt,
                                             scratch.path(), deadline);
    }

    testing::ScratchDir scratch;
    QString library;

private:
    QList<QByteArray> m_set;
};

TEST(FCPBrokerExportCLIArguments, ScopeDecidesWhichNamesAreAdded)
{
    // The part shared by all cases; each tail therefore starts with the value of --scope.
    const QStringList head{QStringLiteral("fcp"),     QStringLiteral("export"), QStringLiteral("--library"),
                           QStringLiteral("/L"),      QStringLiteral("--scope")};
    struct Case {
        const char *name;
        QString scope;
        std::optional<QString> project;
        std::optional<QString> event;
        QStringList tail;
    };
    const QString out = QStringLiteral("--output");
    // The project name is passed exactly as given while the event name is trimmed. An optional
    // that holds an empty project name still yields --project with an empty value; only nullopt
    // leaves the option out. A blank event name is dropped, and the library scope ignores both
    // names.
    const Case cases[] = {
        {"project with both names", QStringLiteral("project"), QStringLiteral(" Cut "), QStringLiteral(" Day 1 "),
         {QStringLiteral("project"), out, QStringLiteral("/o"), QStringLiteral("--project"), QStringLiteral(" Cut "),
          QStringLiteral("--event"), QStringLiteral("Day 1")}},
        {"project named by an empty text", QStringLiteral("project"), QString(), std::nullopt,
         {QStringLiteral("project"), out, QStringLiteral("/o"), QStringLiteral("--project"), QString()}},
        {"project without a name", QStringLiteral("project"), std::nullopt, QStringLiteral("Day 1"),
         {QStringLiteral("project"), out, QStringLiteral("/o"), QStringLiteral("--event"), QStringLiteral("Day 1")}},
        {"library ignores the event", QStringLiteral("library"), QStringLiteral("Cut"), QStringLiteral("Day 1"),
         {QStringLiteral("library"), out, QStringLiteral("/o")}},
        {"blank event name", QStringLiteral("event"), std::nullopt, QStringLiteral("   "),
         {QStringLiteral("event"), out, QStringLiteral("/o")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(FCPBrokerExportCLI::exportArguments(QStringLiteral("/L"), testCase.scope, QStringLiteral("/o"),
                                                      testCase.project, testCase.event),
                  head + testCase.tail);
    }
}

TEST(FCPBrokerExportCLIEnvironment, OnlyAnApiKeyReachesTheTool)
{
    QProcessEnvironment inherited;
    inherited.insert(QStringLiteral("QUORVEL_AUTH_TOKEN"), QStringLiteral("inherited"));
    inherited.insert(QStringLiteral("QUORVEL_TOKEN"), QStringLiteral("inherited"));
    inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));

    const auto session = FCPBrokerExportCLI::cliEnvironment(QStringLiteral("eyJsession"), inherited);
    // The whole key list is compared: both inherited tokens are gone, and the session token passed
    // in has added no variable of any kind.
    EXPECT_EQ(session.keys(), QStringList{QStringLiteral("PATH")});

    // An API key is trimmed and handed over in its own variable, together with the skip setting,
    // and the inherited token is still removed.
    const auto key = FCPBrokerExportCLI::cliEnvironment(QStringLiteral(" qvk_abc "), inherited);
    EXPECT_EQ(key.value(QStringLiteral("QUORVEL_API_KEY")), QStringLiteral("qvk_abc"));
    EXPECT_EQ(key.value(QStringLiteral("QUORVEL_HEADLESS_SKIP_AUTH_PROVIDER")), QStringLiteral("1"));
    EXPECT_FALSE(key.contains(QStringLiteral("QUORVEL_AUTH_TOKEN")));
}

TEST(FCPBrokerExportCLISynthesized, EscapesLocationAndEventName)
{
    testing::ScratchDir scratch;
    const QString library = scratch.filePath(QStringLiteral("A & B.fcpbundle"));
    QDir().mkpath(library);
    const QString document =
        FCPBrokerExportCLI::synthesizedLibraryFCPXML(library, QStringLiteral("event"), QStringLiteral(" Bob's <cut> "));
    const QStringList lines = document.split(QLatin1Char('\n'));
    // Splitting would give a ninth, empty entry if the document ended with a newline. The fixed
    // count also makes the indexes below valid.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[2], QStringLiteral("<fcpxml version=\"1.13\">"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("  <library location=\"file://")));
    // Two escapes are stacked here: the blank becomes %20 in the URL, while the ampersand stays as
    // it is there and is then escaped for XML.
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("/A%20&amp;%20B.fcpbundle/\">"))) << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("    <event name=\"Bob&apos;s &lt;cut&gt;\"/>"));
    EXPECT_FALSE(document.endsWith(QLatin1Char('\n')));

    // With the library scope the event name is ignored, so the closing library tag moves up to
    // where the event stood.
    const QString libraryScoped =
        FCPBrokerExportCLI::synthesizedLibraryFCPXML(library, QStringLiteral("library"), QStringLiteral("Day"));
    EXPECT_EQ(libraryScoped.split(QLatin1Char('\n')).at(5), QStringLiteral("  </library>"));
}

TEST_F(FCPBrokerExportCLITest, ExportReadsTheDocumentOnlyAfterExitZero)
{
    const QString documentPath = scratch.filePath(QStringLiteral("doc.fcpxml"));
    writeFile(documentPath, "<fcpxml version=\"1.13\"/>\n");
    setVariable("FAKE_QUORVEL_DOCUMENT", documentPath);
    setVariable("FAKE_QUORVEL_RECORD", scratch.filePath(QStringLiteral("record")));
    // Placed in the test's own environment, which a child would normally inherit; the empty
    // "token=" line in the record shows that it was withheld.
    setVariable("QUORVEL_AUTH_TOKEN", QStringLiteral("leaked"));

    const auto exported = runExport(QStringLiteral("event"));
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.xml, QStringLiteral("<fcpxml version=\"1.13\"/>\n"));
    const QString record = quorvel::testing::fileText(scratch.filePath(QStringLiteral("record")));
    // The tool records one argument per line, so this also proves that --event and its trimmed
    // value arrive as separate arguments.
    EXPECT_TRUE(record.contains(QStringLiteral("--event\nDay 1\n")));
    EXPECT_TRUE(record.contains(QStringLiteral("cwd=") + scratch.path() + QLatin1Char('\n')));
    EXPECT_TRUE(record.contains(QStringLiteral("token=\n")));

    // The document setting is still in place, so the missing xml comes from the exit code. The
    // tool's error output is returned instead of an exception being thrown.
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("3"));
    setVariable("FAKE_QUORVEL_STDERR", QStringLiteral("Final Cut Pro is not available"));
    const auto failed = runExport();
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_FALSE(failed.xml);
    EXPECT_EQ(failed.cliOutput, QStringLiteral("Final Cut Pro is not available"));

    // A document of nothing but whitespace counts as none, even though the tool exits with zero.
    writeFile(documentPath, " \n\t ");
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("0"));
    EXPECT_FALSE(runExport().xml);
    // A document that is no UTF-8 text cannot be read: it is absent, not a text of replacements.
    writeFile(documentPath, "<fcpxml>\377\376</fcpxml>");
    // The exit code stays 0 here, so a caller must test xml itself and cannot take a zero exit as
    // proof of a document.
    const auto unreadable = runExport();
    EXPECT_EQ(unreadable.exitCode, 0);
    EXPECT_FALSE(unreadable.xml);
    EXPECT_EQ(scratchFilesLeft(), QStringList());
}

// A long error output is read whole, its start and its end, with no line of ours added.
TEST_F(FCPBrokerExportCLITest, AVeryLongErrorOutputIsReadWhole)
{
    const QString errorText = scratch.filePath(QStringLiteral("stderr.txt"));
    // 17 MiB is far more than a pipe holds: a run that waited for the tool to exit before reading
    // its pipe would hang here.
    writeFile(errorText, "head-of-stderr " + QByteArray(17 * 1024 * 1024, 'x') + " tail-of-stderr\n");
    setVariable("FAKE_QUORVEL_STDERR_FILE", errorText);
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("2"));
    const QStringList arguments = FCPBrokerExportCLI::exportArguments(
        library, QStringLiteral("project"), scratch.filePath(QStringLiteral("out.fcpxml")), QStringLiteral("Cut"), std::nullopt);
    const FCPBrokerExportCLI::CLIRun run = FCPBrokerExportCLI::runBrokerCLI(arguments, library, std::nullopt, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    // The head adds 15 characters and the tail 16 with its newline. The expected 30 shows that the
    // final newline is trimmed and nothing else is lost.
    EXPECT_EQ(run.standardError.size(), 17 * 1024 * 1024 + 30);
    EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("head-of-stderr xxx"))) << run.standardError.left(80).toStdString();
    EXPECT_TRUE(run.standardError.endsWith(QStringLiteral("x tail-of-stderr")));
    EXPECT_EQ(scratchFilesLeft(), QStringList());
}

TEST_F(FCPBrokerExportCLITest, TheExportedTextIsTheDocumentUntrimmedOrNothing)
{
    const QString path = scratch.filePath(QStringLiteral("exported.fcpxml"));
    // The exit status is looked at as well as the file: a good document after status 1 is ignored.
    // Blanks around a real document are kept, and the bytes c3 28 are no valid UTF-8 sequence.
    const struct {
        const char *name;
        std::int32_t exitStatus;
        std::optional<QByteArray> bytes; // none: no file
        std::optional<QString> text;
    } cases[] = {
        {"a document, kept with its blanks", 0, QByteArray("\n <fcpxml/> \n"), QStringLiteral("\n <fcpxml/> \n")},
        {"a document after a failed run", 1, QByteArray("<fcpxml/>"), std::nullopt},
        {"a blank file", 0, QByteArray(" \n\t\n"), std::nullopt},
        {"no UTF-8 text", 0, QByteArray("<fcpxml>\xc3\x28</fcpxml>"), std::nullopt},
        {"no file", 0, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the last case, which writes no file, would find the one left by the case
        // before it.
        QFile::remove(path);
        if (c.bytes)
            writeFile(path, *c.bytes);
        EXPECT_EQ(FCPBrokerExportCLI::readExportedText(c.exitStatus, path), c.text);
    }
}

// The render probe beside the tool's folder is named to the tool: for the broker's requests
// whatever item stands there, for the thin client only a folder; otherwise the variable the agent
// inherited is left as it is.
TEST_F(FCPBrokerExportCLITest, TheRenderProbeBesideTheToolIsNamedToIt)
{
    const QString resources = scratch.filePath(QStringLiteral("Resources"));
    // The tool gets a folder of its own because the probe is looked for beside that folder, not
    // beside the tool: Resources/QuorvelCLI/quorvel leads to Resources/fcp_headless_render_probe.
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/QuorvelCLI")));
    const QString tool = resources + QStringLiteral("/QuorvelCLI/quorvel");
    ASSERT_TRUE(QFile::copy(testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel"), tool));
    const QString probe = resources + QStringLiteral("/fcp_headless_render_probe");
    const QString record = scratch.filePath(QStringLiteral("record"));
    setVariable("QUORVEL_CLI", tool);
    // A recognisable value tells a variable that was left alone from one that was cleared or
    // replaced.
    setVariable("QUORVEL_FCP_PROBE_DIR", QStringLiteral("inherited"));
    setVariable("FAKE_QUORVEL_RECORD", record);
    const QStringList arguments = FCPBrokerExportCLI::exportArguments(
        library, QStringLiteral("library"), scratch.filePath(QStringLiteral("out.fcpxml")), std::nullopt, std::nullopt);

    enum class Item { none, folder, file };
    const struct {
        const char *name;
        Item item;
        bool brokerRun;
        QString expected;
    } cases[] = {
        {"broker run, nothing there", Item::none, true, QStringLiteral("inherited")},
        {"broker run, a folder", Item::folder, true, probe},
        {"broker run, a file", Item::file, true, probe},
        {"thin client, a folder", Item::folder, false, probe},
        {"thin client, a file", Item::file, false, QStringLiteral("inherited")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both removals are needed, as the previous case may have left a file or a folder and each
        // call handles one kind.
        QFile::remove(probe);
        QDir(probe).removeRecursively();
        if (c.item == Item::folder) {
            ASSERT_TRUE(QDir().mkpath(probe));
        }
        if (c.item == Item::file)
            writeFile(probe, "probe");
        const auto run = c.brokerRun ? FCPBrokerExportCLI::runBrokerCLI(arguments, library, std::nullopt, scratch.path())
                                     : FCPBrokerExportCLI::runCLI(arguments, library, std::nullopt, scratch.path());
        EXPECT_EQ(run.exitCode, 0);
        // The newlines on both sides tie the match to a complete line, so a longer path that
        // merely starts with the expected one does not pass.
        EXPECT_TRUE(quorvel::testing::fileText(record).contains(QStringLiteral("\nprobe=") + c.expected + QLatin1Char('\n')));
    }
}

TEST_F(FCPBrokerExportCLITest, TimeOutEndsTheToolAndItsChildren)
{
    const QString pidFile = scratch.filePath(QStringLiteral("child.pid"));
    setVariable("FAKE_QUORVEL_HANG_PIDFILE", pidFile);
    try {
        // The tool hangs, so the short deadline is what ends this call, by an exception; returning
        // normally is the failure.
        runExport(QStringLiteral("library"), std::chrono::milliseconds(1500));
        FAIL() << "the hung export returned";
    } catch (const FCPBrokerExportCLIError &error) {
        EXPECT_EQ(error.errorCase(), FCPBrokerExportCLIError::Case::timedOut);
    }
    const pid_t child = quorvel::testing::fileText(pidFile).trimmed().toInt();
    // A missing or unreadable pid file gives 0, and kill with pid 0 addresses the test's own
    // process group, so the check must come first.
    ASSERT_GT(child, 0);
    // Signal 0 delivers nothing and just reports whether the process can be signalled. It is
    // polled because the child may take a moment to disappear after the tool is ended.
    EXPECT_TRUE(testing::eventually([&] { return ::kill(child, 0) != 0; }));
    EXPECT_EQ(scratchFilesLeft(), QStringList());
    // Whole seconds are printed without decimals: 180.0 becomes "180s".
    EXPECT_EQ(FCPBrokerExportCLIError::timedOut(180.0).description(),
              QStringLiteral("quorvel fcp export CLI timed out after 180s and was terminated."));
}

TEST_F(FCPBrokerExportCLITest, BlankToolSettingIsUnavailable)
{
    // Replaces the path set by the fixture's constructor. A setting of blanks is treated as if the
    // variable were unset.
    setVariable("QUORVEL_CLI", QStringLiteral("   "));
    try {
        runExport();
        FAIL() << "ran without a tool";
    } catch (const FCPBrokerExportCLIError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Bundled Quorvel CLI path is unavailable to the broker (QUORVEL_CLI unset)."));
    }
    EXPECT_EQ(scratchFilesLeft(), QStringList());
}

// The broker's request flow (preparation, timeline clip mentions) runs the same tool but fails
// with the broker's own errors, which reach the user's reply unchanged.
TEST_F(FCPBrokerExportCLITest, BrokerRequestRunFailsWithTheBrokersErrors)
{
    const QStringList arguments = FCPBrokerExportCLI::exportArguments(
        library, QStringLiteral("project"), scratch.filePath(QStringLiteral("out.fcpxml")), QStringLiteral("Cut"), std::nullopt);
    // Turns the exception type into a prefix of the text, so one comparison checks both type and
    // wording. An exception of another type escapes the lambda and fails the test.
    const auto failureOf = [&](std::chrono::milliseconds deadline) -> std::string {
        try {
            FCPBrokerExportCLI::runBrokerCLI(arguments, library, std::nullopt, scratch.path(), deadline);
        } catch (const FinalCutAgentBrokerError &error) {
            return "invalid request: " + error.description().toStdString();
        } catch (const BrokerWireError &error) {
            return "wire: " + error.description().toStdString();
        }
        return "returned";
    };
    setVariable("FAKE_QUORVEL_HANG_PIDFILE", scratch.filePath(QStringLiteral("child.pid")));
    // The deadline appears in the message in seconds, so 1500 ms reads as 1.5s.
    EXPECT_EQ(failureOf(std::chrono::milliseconds(1500)),
              "wire: Final Cut agent broker call timed out after 1.5s (the other side did not respond within its "
              "deadline).");
    // The hang setting is still active, but no tool is started without a path, so the full default
    // timeout is not waited out. The wording differs from that of runExport, which adds the
    // variable's name.
    setVariable("QUORVEL_CLI", QStringLiteral("   "));
    EXPECT_EQ(failureOf(FCPBrokerExportCLI::timeout),
              "invalid request: Bundled Quorvel CLI path is unavailable to the broker.");
    EXPECT_EQ(scratchFilesLeft(), QStringList());
}

} // namespace
} // namespace quorvel
