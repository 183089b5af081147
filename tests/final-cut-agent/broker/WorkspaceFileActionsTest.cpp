/*
 * Exercises the file actions offered for a chat workspace: resolving a relative path, previewing
 * text, and opening, revealing or copying the path of a file. The fixture makes a workspace folder
 * with metadata and one note, and the tests pass that folder with a relative path to the broker's
 * static methods. Resolution reports refusals by throwing, whereas the preview and the desktop
 * actions turn them into result values. A recording desktop stands in for the real one, and the
 * last two tests call the real one under a controlled environment with fake clipboard tools.
 */
#include "final-cut-agent/broker/FCPFilesBrokerError.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceError.h"
#include "shared/protocol/FCPContextRequests.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;
using Status = WorkspaceTextFileReadStatus;

// Creates the parent folders and replaces old content. The file is closed on return, so the bytes
// can be read by the next statement. The assertion leaves only this helper, not the calling test,
// and needs the void return type.
void writeActionFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The desktop as the tests see it: what it was asked, and whether it agrees.
class RecordingDesktop final : public DesktopFileActions {
public:
    bool open(const QString &path) const override { return record(QStringLiteral("open ") + path); }
    bool reveal(const QString &path) const override { return record(QStringLiteral("reveal ") + path); }
    bool copyText(const QString &text) const override { return record(QStringLiteral("copy ") + text); }

    bool agrees = true;
    // Mutable because the interface's methods are const but still have to record what they were
    // asked.
    mutable QStringList asked;

private:
    bool record(const QString &line) const
    {
        // The line is recorded before the answer is given, so declined requests are counted too.
        asked.append(line);
        return agrees;
    }
};

// A Final Cut chat workspace in the workspaces folder (under the test's own data folder).
class WorkspaceFileActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test in the process its own folder, so files and links from one
        // test cannot change the outcome of another.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Trip-")
            + QString::number(++counter);
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Volumes/Media/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        // This metadata makes the folder count as a chat workspace; a folder with the same
        // document but without it is refused in WorkspaceMustBeAChatWorkspace.
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, path("workspace.json"));
        writeActionFile(path("docs/notes.md"), "# Notes\n");
    }
    // Symbolic links inside the workspace are removed as links and not followed. That matters for
    // the "user" link, which one test leaves pointing at the folder that holds all workspaces.
    void TearDown() override { QDir(workspace).removeRecursively(); }

    QString path(const QString &relative) const { return workspace + QLatin1Char('/') + relative; }
    FCPWorkspaceFileRequest request(const QString &relativePath, std::optional<qint64> byteLimit = 1000) const
    {
        return {workspace, relativePath, byteLimit};
    }
    // "ok <root>", or the error's case and description.
    QString resolution(const QString &relativePath) const
    {
        // Only the broker's own error type becomes text. Another exception type passes through and
        // fails the test, so a change of error type does not go unnoticed.
        try {
            const ResolvedWorkspaceFile file = Broker::resolveWorkspaceFile(workspace, relativePath);
            return QStringLiteral("ok ") + file.rootName;
        } catch (const FCPFilesBrokerError &error) {
            return error.description();
        }
    }

    QString workspace;
    inline static int counter = 0;
};

TEST_F(WorkspaceFileActions, RelativePathsAreCheckedInOrder)
{
    writeActionFile(path("docs/sub/deep.txt"));
    QDir().mkpath(path("scripts/folder"));
    struct Case {
        const char *name;
        QString relativePath;
        QString outcome;
    };
    // The expected texts pin the order of the checks. Surrounding blanks are trimmed first, then
    // the root is judged, then dot and hidden components, and existence comes last. So
    // ".git/config" is an unsupported root and not a hidden file, "docs/.hidden.md" is an escape
    // although no such file was made, and "docs/./notes.md" is refused although it leads to a real
    // note. The messages quote the path after trimming.
    const Case cases[] = {
        {"plain", "docs/notes.md", "ok docs"},
        {"trimmed and doubled slashes", " docs//sub/deep.txt \n", "ok docs"},
        {"a folder passes", "scripts/folder", "ok scripts"},
        {"absolute", "/docs/notes.md", "relativePath must be workspace-relative."},
        {"empty", "", "relativePath must be workspace-relative."},
        {"blanks", " \n ", "relativePath must be workspace-relative."},
        {"only slashes are no components", "//", "relativePath must be workspace-relative."},
        {"no root", "notes.md", "Unsupported workspace file root: notes.md"},
        {"roots are case-sensitive", "Docs/notes.md", "Unsupported workspace file root: Docs"},
        {"a hidden first component is a root question", ".git/config", "Unsupported workspace file root: .git"},
        {"parent", "docs/../workspace.json",
         "Workspace file path escaped the curated document roots: docs/../workspace.json"},
        {"dot", "docs/./notes.md", "Workspace file path escaped the curated document roots: docs/./notes.md"},
        {"hidden", " docs/.hidden.md", "Workspace file path escaped the curated document roots: docs/.hidden.md"},
        {"missing", "docs/missing.md", "Workspace file was not found: docs/missing.md"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolution(c.relativePath).toStdString(), c.outcome.toStdString());
    }
}

TEST_F(WorkspaceFileActions, WorkspaceMustBeAChatWorkspace)
{
    // The inner catch checks the wording and throws again, because EXPECT_THROW has to see the
    // exception itself to check its type.
    EXPECT_THROW(
        {
            try {
                Broker::resolveWorkspaceFile(QStringLiteral(" \n"), QStringLiteral("docs/notes.md"));
            } catch (const FCPFilesBrokerError &error) {
                EXPECT_EQ(error.description(), QStringLiteral("workspacePath is required."));
                throw;
            }
        },
        FCPFilesBrokerError);
    const QString bare = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Bare");
    writeActionFile(bare + QStringLiteral("/docs/notes.md"));
    EXPECT_THROW(Broker::resolveWorkspaceFile(bare, QStringLiteral("docs/notes.md")), std::exception);
    // The same refusal that throws from resolveWorkspaceFile comes back from the preview as a
    // status with a message, so a preview caller needs no exception handling for it.
    const WorkspaceTextFileReadResult preview = Broker::readWorkspaceTextFile({bare, QStringLiteral("docs/notes.md"), 10});
    EXPECT_EQ(preview.status, Status::ioError);
    EXPECT_FALSE(preview.message.value_or(QString()).isEmpty());
    QDir(bare).removeRecursively();
}

TEST_F(WorkspaceFileActions, LinksMayNotLeaveTheWorkspace)
{
    ScratchDir outside;
    writeActionFile(outside.filePath(QStringLiteral("secret.txt")), "secret");
    writeActionFile(outside.filePath(QStringLiteral("shared/clip-notes.md")), "shared");
    // Two links in the same root: one leads to a file outside and is refused, the other to a note
    // inside and is accepted. The decision rests on where a link ends, not on its being a link.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")), path("docs/secret.md")));
    ASSERT_TRUE(QFile::link(path("docs/notes.md"), path("docs/alias.md")));
    EXPECT_EQ(resolution("docs/secret.md"),
              QStringLiteral("Workspace file path escaped the curated document roots: docs/secret.md"));
    EXPECT_EQ(resolution("docs/alias.md"), QStringLiteral("ok docs"));
    const auto preview = Broker::readWorkspaceTextFile(request(QStringLiteral("docs/secret.md")));
    EXPECT_EQ(preview.status, Status::escapedWorkspace);
    EXPECT_EQ(preview.message, QStringLiteral("Workspace file path escaped the Files roots: docs/secret.md"));
    EXPECT_FALSE(preview.text);

    // "user" may be a link to a folder of its own outside the workspace; a link inside it that
    // leads anywhere else is still an escape.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("shared")), path("user")));
    // The target lies beside the shared folder, not in it. The folder that "user" leads to is
    // allowed, but its parent is not, so this link must still be refused.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")),
                            outside.filePath(QStringLiteral("shared/secret.md"))));
    EXPECT_EQ(resolution("user/clip-notes.md"), QStringLiteral("ok user"));
    EXPECT_EQ(resolution("user/secret.md"),
              QStringLiteral("Workspace file path escaped the curated document roots: user/secret.md"));

    // A "user" link to a folder that holds the workspace opens nothing around it.
    QFile::remove(path("user"));
    // The new target is an ancestor of the workspace. Were it accepted like the shared folder,
    // other.md and all neighbouring workspaces would become reachable through "user".
    ASSERT_TRUE(QFile::link(QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot(), path("user")));
    writeActionFile(QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/other.md"));
    EXPECT_EQ(resolution("user/other.md"),
              QStringLiteral("Workspace file path escaped the curated document roots: user/other.md"));
}

TEST_F(WorkspaceFileActions, PreviewReadsOnlyUtf8TextWithinItsLimit)
{
    writeActionFile(path("docs/exact.txt"), QByteArray(10, 'a'));
    writeActionFile(path("docs/over.txt"), QByteArray(11, 'a'));
    writeActionFile(path("docs/empty.txt"), QByteArray());
    // In UTF-8 the byte E9 opens a three-byte sequence, and here the file ends right after it, so
    // decoding must fail.
    writeActionFile(path("docs/latin1.txt"), QByteArray("caf\xe9"));
    QDir().mkpath(path("docs/folder"));
    // A pipe without a writer: a plain blocking open for reading would wait forever, and the test
    // would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("docs/pipe.txt")).constData(), 0600), 0);
    struct Case {
        const char *name;
        QString relativePath;
        std::optional<qint64> byteLimit;
        Status status;
        std::optional<QString> text;
        qint64 byteCount;
        std::optional<QString> message;
    };
    // The limit is inclusive: 10 bytes load with a limit of 10, while 11 bytes give tooLarge
    // without text but with the count 11. An empty file yields a present but empty string, which
    // differs from the absent text of the failures. The byte limit has its own range, from 1 up to
    // and including 16777216. A missing file has its own status, while an unsupported root shares
    // ioError with folders and bad limits and is told apart by its message.
    const Case cases[] = {
        {"exactly the limit loads", "docs/exact.txt", 10, Status::loaded, QString(10, QLatin1Char('a')), 10, {}},
        {"one byte more is capped", "docs/over.txt", 10, Status::tooLarge, {}, 11, "Preview is size-capped."},
        {"an empty file is empty text", "docs/empty.txt", 10, Status::loaded, QString(), 0, {}},
        {"not UTF-8", "docs/latin1.txt", 10, Status::notUtf8, {}, 0, "This file is not valid UTF-8 text."},
        {"a folder", "docs/folder", 10, Status::ioError, {}, 0, "Selected item is a folder."},
        {"zero limit", "docs/exact.txt", 0, Status::ioError, {}, 0, "Preview byteLimit must be positive."},
        {"negative limit", "docs/exact.txt", -1, Status::ioError, {}, 0, "Preview byteLimit must be positive."},
        {"the largest limit", "docs/exact.txt", maxPreviewByteLimit, Status::loaded, QString(10, QLatin1Char('a')), 10, {}},
        {"an absurd limit", "docs/exact.txt", maxPreviewByteLimit + 1, Status::ioError, {}, 0,
         "Preview byteLimit must be at most 16777216 bytes."},
        {"missing", "docs/gone.txt", 10, Status::notFound, {}, 0, "Workspace file was not found: docs/gone.txt"},
        {"unsupported root", "assets/a.txt", 10, Status::ioError, {}, 0, "Unsupported workspace file root: assets"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Broker::readWorkspaceTextFile(request(c.relativePath, c.byteLimit));
        EXPECT_EQ(toRaw(result.status), toRaw(c.status));
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.byteCount, c.byteCount);
        EXPECT_EQ(result.message, c.message);
    }
    // A named pipe is never opened for reading in a way that could stall the agent.
    const auto pipe = Broker::readWorkspaceTextFile(request(QStringLiteral("docs/pipe.txt")));
    EXPECT_EQ(pipe.status, Status::ioError);
    EXPECT_FALSE(pipe.text);
}

TEST_F(WorkspaceFileActions, ActionsActOnTheResolvedFileOnly)
{
    RecordingDesktop desktop;
    // The desktop must receive the path with links resolved, so the expected path is made
    // canonical as well; otherwise a link somewhere above the workspaces folder would make the
    // comparison fail.
    const QString notes = QFileInfo(path("docs/notes.md")).canonicalFilePath();
    const auto open = Broker::openFileInDefaultApp(request(QStringLiteral("docs/notes.md")), desktop);
    EXPECT_TRUE(open.success);
    EXPECT_FALSE(open.message);
    EXPECT_TRUE(Broker::revealInFinder(request(QStringLiteral("docs/notes.md")), desktop).success);
    const auto copy = Broker::copyFilePath(request(QStringLiteral("docs/notes.md")), desktop);
    EXPECT_TRUE(copy.success);
    EXPECT_EQ(copy.message, QStringLiteral("Copied path."));
    // One list checks both the order and the number of calls: each action asks the desktop exactly
    // once, with the absolute path and not the relative one.
    EXPECT_EQ(desktop.asked, (QStringList{"open " + notes, "reveal " + notes, "copy " + notes}));

    desktop.asked.clear();
    // Must be set before the table below, because its initializers already perform the actions.
    // All five results exist before the loop starts.
    desktop.agrees = false;
    struct Case {
        const char *name;
        WorkspaceFileActionResult result;
        QString message;
    };
    const Case cases[] = {
        {"open declined", Broker::openFileInDefaultApp(request(QStringLiteral("docs/notes.md")), desktop),
         "macOS could not open this file in the default app."},
        {"reveal declined", Broker::revealInFinder(request(QStringLiteral("docs/notes.md")), desktop),
         "Finder could not reveal this file."},
        {"clipboard declined", Broker::copyFilePath(request(QStringLiteral("docs/notes.md")), desktop),
         "Could not copy the path to the clipboard."},
        {"escape", Broker::copyFilePath(request(QStringLiteral("docs/../workspace.json")), desktop),
         "Workspace file path escaped the curated document roots: docs/../workspace.json"},
        {"missing", Broker::openFileInDefaultApp(request(QStringLiteral("scripts/run.sh")), desktop),
         "Workspace file was not found: scripts/run.sh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result.success);
        EXPECT_EQ(c.result.message, c.message);
    }
    EXPECT_EQ(desktop.asked.size(), 3); // the refused paths never reached the desktop
}

TEST(DesktopWorkspace, ClipboardAndRevealFailWithoutASession)
{
    // The test application has no graphical clipboard, no clipboard tool is on the path, and the
    // session bus is pointed nowhere.
    const ScratchDir tools;
    // PATH holds only an empty folder, so no installed clipboard tool can be found. Both display
    // variables are set below, so a missing display name is not what makes the copy fail.
    const ScopedEnvironment path("PATH", QFile::encodeName(tools.path()));
    const ScopedEnvironment wayland("WAYLAND_DISPLAY", QByteArray("wayland-0"));
    const ScopedEnvironment display("DISPLAY", QByteArray(":0"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
    EXPECT_FALSE(DesktopFileActions::system().copyText(QStringLiteral("/tmp/a")));
    EXPECT_FALSE(DesktopFileActions::system().reveal(QStringLiteral("/tmp/a")));
}

// The agent has no display connection of its own: the session's clipboard tool takes the path,
// wl-copy where a Wayland display is named, xclip where only an X display is.
TEST(DesktopWorkspace, AProcessWithoutADisplayCopiesThroughTheSessionsClipboardTool)
{
    const ScratchDir tools;
    const QString log = tools.filePath(QStringLiteral("clipboard.log"));
    for (const char *name : {"wl-copy", "xclip"}) {
        QFile tool(tools.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The fake tool appends one record to the log: its own file name, its arguments, a bar,
        // all of its standard input and a newline. It writes before it exits, so a failing call
        // leaves a record too. The exit code is 0 unless FAKE_CLIPBOARD_EXIT says otherwise.
        tool.write(QByteArrayLiteral("#!/bin/sh\nprintf '%s' \"${0##*/} $*|\" >> \"$FAKE_CLIPBOARD_LOG\"\n"
                                     "cat >> \"$FAKE_CLIPBOARD_LOG\"\nprintf '\\n' >> \"$FAKE_CLIPBOARD_LOG\"\n"
                                     "exit \"${FAKE_CLIPBOARD_EXIT:-0}\"\n"));
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The fakes come first, so they win over installed tools of the same name. The system folders
    // are still needed because the script runs cat.
    const ScopedEnvironment path("PATH", QFile::encodeName(tools.path()) + ":/usr/bin:/bin");
    const ScopedEnvironment logged("FAKE_CLIPBOARD_LOG", QFile::encodeName(log));
    // The spaces and the non-ASCII dash show whether the path arrives whole and as UTF-8.
    const QString text = QStringLiteral("/home/me/Trip workspace/docs/Notes – draft.md");
    {
        // Both displays are named here, so this call also shows that Wayland takes precedence over
        // X.
        const ScopedEnvironment wayland("WAYLAND_DISPLAY", QByteArray("wayland-0"));
        const ScopedEnvironment display("DISPLAY", QByteArray(":0"));
        EXPECT_TRUE(DesktopFileActions::system().copyText(text));
    }
    {
        const ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
        const ScopedEnvironment display("DISPLAY", QByteArray(":0"));
        EXPECT_TRUE(DesktopFileActions::system().copyText(text));
        // Declared after the first xclip call, so only the next copy sees exit code 1. The tool
        // starts and takes the text, yet its exit code must still make copyText report failure.
        const ScopedEnvironment failing("FAKE_CLIPBOARD_EXIT", QByteArray("1"));
        EXPECT_FALSE(DesktopFileActions::system().copyText(text));
    }
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Three records are expected, one for wl-copy and two for xclip, the last from the failing
    // call. The path stands after the bar, which shows that it went through standard input and not
    // as an argument. The blank after "wl-copy" is the script's separator before an empty argument
    // list.
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringLiteral("wl-copy |") + text + QStringLiteral("\nxclip -selection clipboard -in|") + text
                  + QStringLiteral("\nxclip -selection clipboard -in|") + text + QStringLiteral("\n"));
}

} // namespace
