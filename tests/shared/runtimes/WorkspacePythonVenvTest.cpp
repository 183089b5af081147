/*
 * Runs the creation, readiness check and validation of a workspace's Python virtual environment
 * against a real interpreter and real folders. The fixture lays out a small shared runtime in a
 * scratch directory, and its tests hand that runtime to the code under test, then read the outcome
 * from the return value, the readiness check or the files on disk. Failures arrive as
 * VenvProvisionError, whose kind or description is compared. The readiness test at the end starts
 * no interpreter: it lays out an environment's files by hand and varies only the marker.
 */
#include "shared/runtimes/WorkspacePythonVenv.h"

#include "platform/foundation/AtomicFile.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"
#include "shared/process/LoggingService.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/StandardErrorCapture.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace quorvel;
using namespace quorvel::WorkspacePython;

namespace {

// A managed runtime made from the system interpreter, as onboarding lays it out: a copied
// python3 and a link to the system's library folder, so the copy finds its standard library.
class WorkspacePythonVenvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // canonicalFilePath follows links to the real binary, so the last path component carries
        // the version. If /usr/bin/python3 leads to /usr/bin/python3.11, version is python3.11 and
        // the link made below is lib/python3.11, pointing to /usr/lib/python3.11.
        const QString system = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
        const QString version = QFileInfo(system).fileName(); // python3.11
        runtimeRoot = scratch.filePath(QStringLiteral("runtimes/python"));
        // Both folders must exist first, because neither QFile::copy nor QFile::link creates
        // parent folders.
        ASSERT_TRUE(QDir().mkpath(runtimeRoot + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(runtimeRoot + QStringLiteral("/lib")));
        ASSERT_TRUE(QFile::copy(system, runtimeRoot + QStringLiteral("/bin/python3")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/") + version, runtimeRoot + QStringLiteral("/lib/") + version));
        options.sharedExecutable = runtimeRoot + QStringLiteral("/bin/python3");
        // The space in the folder name puts a space in each path built from the workspace, so a
        // path split at spaces would show up in these tests.
        workspace = scratch.filePath(QStringLiteral("Library One"));
        ASSERT_TRUE(QDir().mkpath(workspace));
    }

    QString markerPath() const { return workspaceVenvDirectory(workspace) + QStringLiteral("/.quorvel_python_version"); }

    quorvel::testing::ScratchDir scratch;
    QString runtimeRoot;
    QString workspace;
    VenvCreationOptions options;
};

TEST_F(WorkspacePythonVenvTest, ConcurrentCreationsMakeOneEnvironmentAndAStaleOneIsRebuilt)
{
    // std::launch::async gives each call its own thread. Without it the library may defer a call
    // until get(), and the two creations would then run one after the other.
    auto first = std::async(std::launch::async, [&] { return createWorkspacePythonVenv(workspace, options); });
    auto second = std::async(std::launch::async, [&] { return createWorkspacePythonVenv(workspace, options); });
    const bool createdFirst = first.get();
    const bool createdSecond = second.get();
    // The call that builds the environment returns true and the one that finds it built returns
    // false. Which thread wins is open, so only the difference is checked: two trues would mean it
    // was built twice.
    EXPECT_NE(createdFirst, createdSecond);
    EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    const QString bin = workspaceVenvBinDirectory(workspace);
    // symLinkTarget gives an absolute path even for a relative link, so the expected side is made
    // absolute as well.
    EXPECT_EQ(QFileInfo(bin + QStringLiteral("/python")).symLinkTarget(),
              QFileInfo(bin + QStringLiteral("/python3")).absoluteFilePath());
    EXPECT_FALSE(createWorkspacePythonVenv(workspace, options));

    // An older marker makes the environment stale: it is removed and built again.
    QFile stray(workspaceVenvDirectory(workspace) + QStringLiteral("/stray.txt"));
    // The stray file is a witness: refreshing the environment in place would leave it there, so
    // its absence at the end shows that the whole folder was removed first.
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    AtomicFile::write(markerPath(), QByteArray("workspace-venv-older-generation\n"));
    // Nothing but the marker has changed since the environment was ready, so the marker alone
    // makes it stale.
    EXPECT_FALSE(isWorkspacePythonVenvReady(workspace));
    EXPECT_TRUE(createWorkspacePythonVenv(workspace, options));
    EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    EXPECT_FALSE(QFileInfo::exists(stray.fileName()));
}

// The background agent makes and checks a workspace's environment without a word in its log.
TEST_F(WorkspacePythonVenvTest, TheBackgroundAgentsCreationWritesNoLogLines)
{
    bool created = false;
    QByteArray written;
    {
        const quorvel::testing::ScopedProcessRole agent(ProcessRole::backgroundAgent);
        written = quorvel::testing::standardErrorDuring([&] {
            created = createWorkspacePythonVenv(workspace, options);
            // The drain belongs inside the captured call. A line delivered after the capture ended
            // would not be in the captured bytes, and the check for the tag would pass without
            // proving anything.
            LoggingService::drain();
        });
    }
    EXPECT_TRUE(created);
    EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    // Only the tag is looked for, so other output on standard error does not fail the test.
    EXPECT_FALSE(written.contains("[PythonVenv]")) << written.toStdString();
}

TEST_F(WorkspacePythonVenvTest, NothingIsLeftBehindOrBuiltOutsideTheWorkspace)
{
    {
        SCOPED_TRACE("missing shared runtime");
        // A copy is changed, because the second block still needs the fixture's working options.
        VenvCreationOptions missing = options;
        missing.sharedExecutable = scratch.filePath(QStringLiteral("nowhere/bin/python3"));
        try {
            createWorkspacePythonVenv(workspace, missing);
            FAIL();
        } catch (const VenvProvisionError &error) {
            EXPECT_EQ(error.kind(), VenvProvisionError::Kind::baseRuntimeMissing);
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Shared managed Python runtime is not available at ")));
        }
        // The shared runtime is checked before any folder is made. The next block relies on this
        // too: QFile::link fails when the name is already taken.
        EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel")));
    }
    {
        SCOPED_TRACE("a .quorvel link planted out of the workspace is replaced, never built through");
        const QString outside = scratch.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/.quorvel")));
        EXPECT_TRUE(createWorkspacePythonVenv(workspace, options));
        // An empty target shows that nothing was written through the link, and the next check that
        // the link's place was taken by something that is no link.
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFileInfo(workspace + QStringLiteral("/.quorvel")).isSymLink());
        EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    }
}

TEST_F(WorkspacePythonVenvTest, ValidationComparesResolvedPathsAndReportsThemUnresolved)
{
    const QString python = options.sharedExecutable;
    EXPECT_NO_THROW(validateWorkspacePythonVenv(python, runtimeRoot, runtimeRoot, QStringLiteral("shared runtime")));
    // The same prefix reached through a link still passes.
    const QString alias = scratch.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(runtimeRoot, alias));
    EXPECT_NO_THROW(validateWorkspacePythonVenv(python, alias, std::nullopt, QStringLiteral("shared runtime")));
    try {
        validateWorkspacePythonVenv(python, workspace, std::nullopt, QStringLiteral("shared runtime"));
        FAIL();
    } catch (const VenvProvisionError &error) {
        // The workspace folder exists but is not the interpreter's prefix, so the comparison
        // fails. The label passed as the last argument opens the message, and both paths appear in
        // it as plain text in their unresolved form.
        EXPECT_EQ(error.description(), QStringLiteral("shared runtime validation reported prefix ") + runtimeRoot
                                           + QStringLiteral(", expected ") + workspace);
    }
}

// The check of an environment waits for its interpreter however long it takes: a Python slow to
// start (a cold disk, a busy machine) past a minute still validates.
TEST_F(WorkspacePythonVenvTest, AValidationWaitsForASlowInterpreterWithoutALimit)
{
    // The interpreter's start-up hook takes longer than a minute before the check's script runs.
    const QString hooks = scratch.filePath(QStringLiteral("slow-start"));
    ASSERT_TRUE(QDir().mkpath(hooks));
    QFile hook(hooks + QStringLiteral("/sitecustomize.py"));
    ASSERT_TRUE(hook.open(QIODevice::WriteOnly));
    // Python imports sitecustomize by itself at start-up when it finds the module on its path, and
    // PYTHONPATH puts the hooks folder there. The sleep of 65 seconds therefore passes before the
    // check's own code runs.
    hook.write("import time\ntime.sleep(65)\n");
    hook.close();
    // The variable has to be set before the call, since a child process receives its environment
    // when it starts.
    const quorvel::testing::ScopedEnvironment path("PYTHONPATH", QFile::encodeName(hooks));
    EXPECT_NO_THROW(validateWorkspacePythonVenv(options.sharedExecutable, runtimeRoot, runtimeRoot, QStringLiteral("shared runtime")));
}

// A child ended by a signal reports the signal's number as its status, as the runs of the
// environment tool and of its check say it.
TEST_F(WorkspacePythonVenvTest, AChildEndedByASignalReportsTheSignalsNumber)
{
    const QString dying = scratch.filePath(QStringLiteral("dying-python3"));
    QFile script(dying);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell writes "dying" to standard error and then kills itself, $$ being its own process
    // id. Signal 9 must be reported as 9, not as 137 (128 + 9), the form a shell would give.
    script.write("#!/bin/sh\nprintf dying >&2\nkill -9 $$\n");
    script.close();
    // Without the execute permission the script could not be started at all, and the failure would
    // not be a death by signal.
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Case {
        const char *name;
        std::function<void()> run;
        QString description;
    };
    // The lambdas capture by reference and run later, so the creation case sees this changed path.
    // The file exists, so creation gets past the missing-runtime check and really starts it.
    options.sharedExecutable = dying;
    const Case cases[] = {
        {"creation", [&] { createWorkspacePythonVenv(workspace, options); },
         QStringLiteral("python3 -m venv exited with status 9: dying")},
        {"validation", [&] { validateWorkspacePythonVenv(dying, runtimeRoot, std::nullopt, QStringLiteral("shared runtime")); },
         QStringLiteral("shared runtime validation failed with status 9: dying")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL
            // would leave the test.
            ADD_FAILURE() << "no failure";
        } catch (const VenvProvisionError &error) {
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// The marker file, trimmed of white space and line breaks at both ends, must be the marker
// value: however much white space surrounds it, and in whatever bytes, and nothing else.
TEST(WorkspacePythonVenvReadiness, TheTrimmedMarkerIsTheValueWhateverItsSize)
{
    const quorvel::testing::ScratchDir scratch;
    const QString workspace = scratch.filePath(QStringLiteral("Library"));
    const QString venv = workspaceVenvDirectory(workspace);
    ASSERT_TRUE(QDir().mkpath(venv + QStringLiteral("/bin")));
    // Empty files are enough for readiness, as the first case below shows: the check looks at what
    // is there and at the marker, without running Python.
    for (const char *name : {"/bin/python3", "/bin/pip3", "/pyvenv.cfg"}) {
        QFile file(venv + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    const QByteArray value(markerValue);
    const QByteArray ideographicSpace = QStringLiteral("\u3000").toUtf8(); // three bytes, one space
    struct Case {
        const char *name;
        QByteArray contents;
        bool ready;
    };
    // The ideographic case has 70000 characters of three bytes, 210000 bytes, on each side. Three
    // divides no power of two, so a reader taking blocks of such a size would meet characters
    // split between two blocks. The bytes \xe3\x80 are the first two of that same space, and an
    // unfinished character does not count as white space.
    const Case cases[] = {
        {"the value alone", value, true},
        {"a line feed after it", value + "\n", true},
        {"5000 spaces after it", value + QByteArray(5000, ' '), true},
        {"100 KiB of line breaks before it", QByteArray(100 * 1024, '\n') + value + "\r\n", true},
        {"ideographic spaces across every piece", ideographicSpace.repeated(70000) + value + ideographicSpace.repeated(70000), true},
        {"a letter after 5000 spaces", value + QByteArray(5000, ' ') + "x", false},
        {"a letter after 100 KiB of spaces", value + QByteArray(100 * 1024, ' ') + "x" + QByteArray(10, ' '), false},
        {"another case", value.toUpper(), false},
        {"a byte that is no UTF-8 after it", value + "  \xff", false},
        {"a character cut short at the end", value + "\xe3\x80", false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile::write(venv + QStringLiteral("/.quorvel_python_version"), c.contents);
        EXPECT_EQ(isWorkspacePythonVenvReady(workspace), c.ready);
    }
}

} // namespace
