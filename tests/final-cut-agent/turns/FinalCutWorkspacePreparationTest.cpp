// A workspace refresh against the stand-in QuorvelCLI: degraded exports, a failed project
// export, a hung tool, and the request check.

#include "final-cut-agent/turns/FinalCutWorkspacePreparation.h"

#include "final-cut-agent/turns/FCPBrokerExportCLI.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Paths.h"
#include "shared/config/ErrorText.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

namespace quorvel {
namespace {

using Mode = WorkspacePreparationMode;
namespace Preparation = FinalCutWorkspacePreparation;

// Points the tool at a fake script whose behaviour is set through FAKE_QUORVEL_ variables. The
// default request is for a whole library; tests change the context kind where they need another
// scope.
class FinalCutWorkspacePreparationTest : public ::testing::Test {
protected:
    FinalCutWorkspacePreparationTest()
    {
        setVariable("QUORVEL_CLI", testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel"));
        library = scratch.filePath(QStringLiteral("Trip.fcpbundle"));
        // The media directory exists but is empty, which is why the degraded refresh below reports
        // 0 ready media items.
        QDir().mkpath(library + QStringLiteral("/Day 1/Original Media"));
        // Lies under the common workspaces root rather than in the scratch directory, so the name
        // carries a random id and the destructor has to remove the directory itself.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/prep-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        request.libraryPath = library;
        request.projectName = QStringLiteral("Cut");
        request.workspacePath = workspace;
        request.assetScope = QStringLiteral("library");
        request.contextKind = QStringLiteral("library");
    }
    // Environment variables belong to the whole process. Without the unset, an exit code or a hang
    // configured by one test would carry over to the next.
    ~FinalCutWorkspacePreparationTest() override
    {
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
        QDir(workspace).removeRecursively();
    }
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }
    // Lists export files left in the private temporary directory. The tests expect none after
    // success, failure and timeout alike.
    QStringList exportFilesLeft() const
    {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("quorvel-fcp-export-*")}, QDir::Files);
    }
    // The generous default deadline keeps ordinary runs from timing out. The hang test passes a
    // short one.
    WorkspacePreparationResult prepare(Mode mode, std::chrono::milliseconds deadline = std::chrono::seconds(180))
    {
        return Preparation::prepareFinalCutWorkspace(request, BrokerEventSink(), std::nullopt, mode, deadline);
    }

    testing::ScratchDir scratch;
    QString library;
    QString workspace;
    QuorvelFinalCutWorkspacePrepareRequest request;

private:
    QList<QByteArray> m_set;
};

// A library can still be indexed from the media on disk, so a failed export is a warning and not
// an error. The output has the warning with the exit code, then what the tool wrote to stderr,
// then the index summary.
TEST_F(FinalCutWorkspacePreparationTest, AFailedLibraryExportGoesOnDegradedWithTheSynthesizedDocument)
{
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("3"));
    setVariable("FAKE_QUORVEL_STDERR", QStringLiteral("library is locked"));
    const WorkspacePreparationResult result = prepare(Mode::assetDiscoveryOnly);
    ASSERT_TRUE(result.success) << result.outputText.toStdString();
    EXPECT_EQ(result.statusText, QStringLiteral("QuorvelFC workspace refreshed by the broker."));
    EXPECT_TRUE(result.outputText.startsWith(
        QStringLiteral("⚠️ Final Cut library-scoped export unavailable (exit 3); indexing on-disk media only, without Final "
                       "Cut browser metadata.\nlibrary is locked\n\nIndexed 0 ready Final Cut media items.")))
        << result.outputText.toStdString();
    EXPECT_EQ(result.workspacePath, Paths::standardized(workspace));
    const QuorvelFinalCutWorkspacePaths paths(workspace);
    // The synthesized document, as the workspace stores it.
    EXPECT_TRUE(quorvel::testing::fileText(paths.currentLibraryXML).contains(QStringLiteral("<library location=\"file://")));
    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/.quorvel/fcp_media_manifest.json")));
    EXPECT_TRUE(exportFilesLeft().isEmpty());
}

// A document that is no UTF-8 text is no export: the library goes on degraded as when the tool
// failed, rather than with a text of replacement characters.
TEST_F(FinalCutWorkspacePreparationTest, AnExportThatIsNoUtf8TextIsNoDocument)
{
    const QString document = scratch.filePath(QStringLiteral("export.fcpxml"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes FF and FE cannot occur in valid UTF-8, while the rest is a well-formed document.
    file.write("<?xml version=\"1.0\"?><fcpxml version=\"1.11\"><library name=\"Trip\xff\xfe\"/></fcpxml>");
    file.close();
    setVariable("FAKE_QUORVEL_DOCUMENT", document);
    // With exit code 0 the tool itself counts as successful, so the fallback can come from the
    // content alone.
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("0"));
    const WorkspacePreparationResult result = prepare(Mode::assetDiscoveryOnly);
    ASSERT_TRUE(result.success) << result.outputText.toStdString();
    EXPECT_TRUE(result.outputText.startsWith(QStringLiteral("⚠️ Final Cut library-scoped export unavailable (exit 0)")))
        << result.outputText.toStdString();
    const QString stored = quorvel::testing::fileText(QuorvelFinalCutWorkspacePaths(workspace).currentLibraryXML);
    EXPECT_TRUE(stored.contains(QStringLiteral("<library location=\"file://")));
    // U+FFFD is what a lenient decoder puts in place of invalid bytes. Finding it here would mean
    // that the broken export had been stored after all.
    EXPECT_FALSE(stored.contains(QChar(0xFFFD)));
}

// An export one byte past the FCPXML read cap is never read: the run ends with the cap's error,
// for a library scope as for a project, and leaves no export behind.
TEST_F(FinalCutWorkspacePreparationTest, AnExportPastTheReadCapEndsTheRunWithTheCapsError)
{
    const QString document = scratch.filePath(QStringLiteral("export.fcpxml"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 256 * 1024 * 1024 is 268435456, so this is the smallest size above the cap.
    ASSERT_TRUE(file.resize(268435457)); // sparse: the size is what counts
    file.close();
    setVariable("FAKE_QUORVEL_DOCUMENT", document);
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("0"));
    // A library would go on degraded after other export failures. An oversized document has to end
    // the run for both kinds.
    for (const char *kind : {"library", "project"}) {
        SCOPED_TRACE(kind);
        request.contextKind = QString::fromLatin1(kind);
        const WorkspacePreparationResult result = prepare(Mode::fullWorkspaceSnapshot);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.statusText, QStringLiteral("QuorvelFC broker could not refresh the Final Cut workspace."));
        EXPECT_TRUE(result.outputText.startsWith(
            QStringLiteral("Quorvel couldn't index this Final Cut Library: its FCPXML description file is unexpectedly large (256 MB)")))
            << result.outputText.toStdString();
        EXPECT_TRUE(result.outputText.contains(QStringLiteral("[268435457 bytes > 268435456")));
        EXPECT_TRUE(exportFilesLeft().isEmpty());
    }
}

// The same exit code 3 that a library survives is fatal here, because a project snapshot has no
// synthesized document to fall back on. The output is the tool's stderr without the degraded
// warning.
TEST_F(FinalCutWorkspacePreparationTest, AProjectSnapshotWithoutADocumentFailsWithTheExitCode)
{
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("3"));
    setVariable("FAKE_QUORVEL_STDERR", QStringLiteral("no such project"));
    request.contextKind = std::nullopt;  // a project
    const WorkspacePreparationResult result = prepare(Mode::fullWorkspaceSnapshot);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.statusText, QStringLiteral("QuorvelFC broker FCPXML export failed with exit code 3."));
    EXPECT_EQ(result.outputText, QStringLiteral("no such project"));
    EXPECT_TRUE(exportFilesLeft().isEmpty());
}

// The fake tool starts a child, writes the child's process id to the file and hangs. Ending the
// tool alone would leave that child running, so the test follows the child.
TEST_F(FinalCutWorkspacePreparationTest, AHungToolIsKilledWithItsChildAtTheDeadline)
{
    const QString pidFile = scratch.filePath(QStringLiteral("child.pid"));
    setVariable("FAKE_QUORVEL_HANG_PIDFILE", pidFile);
    // The 500 ms given here come back as "0.5s" in the message.
    const WorkspacePreparationResult result = prepare(Mode::assetDiscoveryOnly, std::chrono::milliseconds(500));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.statusText, QStringLiteral("QuorvelFC broker could not refresh the Final Cut workspace."));
    EXPECT_EQ(result.outputText, QStringLiteral("Final Cut agent broker call timed out after 0.5s (the other side did not "
                                                "respond within its deadline)."));
    const pid_t child = quorvel::testing::fileText(pidFile).trimmed().toInt();
    // Guards the kill below. toInt gives 0 for an empty or unreadable file, and kill with process
    // id 0 addresses the test's own process group, which would always seem alive.
    ASSERT_GT(child, 0);
    // Signal 0 delivers nothing and just asks whether the process exists. It is polled because a
    // killed process still exists until it has been reaped.
    EXPECT_TRUE(testing::eventually([&] { return ::kill(child, 0) != 0; }));
    EXPECT_TRUE(exportFilesLeft().isEmpty());
}

TEST_F(FinalCutWorkspacePreparationTest, ChecksAndScopes)
{
    // Each row has one field at fault for its kind. In the third the blank kind counts as a
    // project, so the blank project name is refused. In the fourth the name is blank too, but an
    // event does not need one, and the check goes on to the workspace path.
    const struct {
        QString library, project, workspace;
        std::optional<QString> kind;
        QString message;
    } cases[] = {
        {" ", "Cut", "/w", "project", "libraryPath is required."},
        {"/L", "Cut", "/w", "timeline", "contextKind must be project, event, or library."},
        {"/L", " ", "/w", " ", "projectName is required."},
        {"/L", " ", " ", "event", "workspacePath is required."},
    };
    for (const auto &c : cases) {
        QuorvelFinalCutWorkspacePrepareRequest checked;
        checked.libraryPath = c.library;
        checked.projectName = c.project;
        checked.workspacePath = c.workspace;
        checked.contextKind = c.kind;
        try {
            Preparation::validate(checked);
            ADD_FAILURE() << c.message.toStdString();
        } catch (const std::exception &error) {
            EXPECT_EQ(errorText(error), c.message);
        }
    }
    // Padding and upper case are accepted in both fields.
    request.contextKind = QStringLiteral(" Project ");
    request.assetScope = QStringLiteral(" EVENT ");
    // Asset discovery takes its scope from assetScope, here "event", while a full snapshot follows
    // contextKind, here "project". The export scope is a separate matter: for this same project
    // snapshot it is "library".
    EXPECT_EQ(Preparation::preparationScope(request, Mode::assetDiscoveryOnly), QStringLiteral("event"));
    EXPECT_EQ(Preparation::exportScope(request, Mode::fullWorkspaceSnapshot), QStringLiteral("library"));
    EXPECT_EQ(Preparation::preparationScope(request, Mode::fullWorkspaceSnapshot), QStringLiteral("project"));
    request.assetScope = QStringLiteral("library");
    EXPECT_EQ(Preparation::preparationScope(request, Mode::assetDiscoveryOnly), QStringLiteral("library"));
    // Projects are added up over the events: two in A and none in B make 2.
    EXPECT_EQ(Preparation::libraryInventorySummary({{"A", std::nullopt, {"x", "y"}, false}, {"B", std::nullopt, {}, false}}).statusText,
              QStringLiteral("2 event(s), 2 project(s)"));
}

} // namespace
} // namespace quorvel
