/*
 * Runs the model's managerApp through real launches of a desktop entry written into the
 * applications folder, and checks the note and the sign-in state it leaves behind. Each round
 * installs or removes the entry, sets a starting session, opens the app and pumps events until a
 * note appears, as the outcome arrives asynchronously. The entry file and the PATH variable are
 * shared by the whole process, so both have to be put back between rounds and tests.
 */
#include "PanelModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quorvel::testing {
namespace {

using Auth = QuorvelWorkflowAuthModel;

// The desktop application's entry in the isolated home, launched for real through gio.
class ManagerAppTest : public PanelModelTest {
protected:
    // Runs before the base destructor and also after a failed assertion, so no entry is left for
    // the next test to find.
    ~ManagerAppTest() override { QFile::remove(entryPath()); }

    static QString entryPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
            + QStringLiteral("/quorvellabs.QuorvelApp.desktop");
    }
    // An application that starts and ends at once, or one whose program does not exist.
    static void installEntry(bool launches)
    {
        // The applications folder may not exist yet in a fresh home, and opening the file would
        // not create it.
        QDir().mkpath(QFileInfo(entryPath()).path());
        QFile entry(entryPath());
        // A failed ASSERT returns from this helper but not from the calling test, which would go
        // on without an entry.
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=")
                    + (launches ? "true" : "/nonexistent/quorvel-app") + "\n");
    }
};

// A successful launch leaves the session as it was. After a failure, a missing or expired session
// becomes failed, while one that is being checked or is signed in stays untouched.
TEST_F(ManagerAppTest, OutcomesSetTheNoteAndOnlyASessionNeedingAttentionFails)
{
    const QString notInstalled = QStringLiteral("Could not open Quorvel. Install the manager app, then try again.");
    const QString opened = QStringLiteral("Opened Quorvel. Sign in there, then return to Final Cut.");
    const struct {
        const char *name;
        std::optional<bool> entryLaunches; // no entry: not installed
        Auth::State stateBefore;
        QString notePrefix;
        bool sessionFails;
        bool launcherOnPath = true;
    } cases[] = {
        {"not installed, missing session", std::nullopt, Auth::State::missing(), notInstalled, true},
        {"not installed, checking session", std::nullopt, Auth::State::checking(), notInstalled, false},
        {"launch fails, expired session", false, Auth::State::expired(std::nullopt), QStringLiteral("Could not open Quorvel: "), true},
        {"launch fails, signed in", false, Auth::State::authenticated(QStringLiteral("a@b.c")),
         QStringLiteral("Could not open Quorvel: "), false},
        {"opened, failed session", true, Auth::State::failed(QStringLiteral("old")), opened, false},
        // The system's own reason follows ours.
        {"launcher missing, missing session", true, Auth::State::missing(),
         QStringLiteral("Could not open Quorvel: The application launcher (gio) could not be started: No such file or directory"),
         true, false},
    };
    // Kept so that the real search path can be restored after each round.
    const QByteArray path = qgetenv("PATH");
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QFile::remove(entryPath());
        if (testCase.entryLaunches)
            installEntry(*testCase.entryLaunches);
        // The wait below ends at the first non-empty note, so a note left over from the previous
        // round would end it too early.
        model->setLastActionNote(QString());
        model->workflowAuth().setState(testCase.stateBefore);
        // With PATH pointing at the temporary folder, gio cannot be found, which provokes the
        // launcher failure although the entry itself is valid.
        qputenv("PATH", testCase.launcherOnPath ? path : QDir::tempPath().toLocal8Bit());
        model->managerApp().openManagerApp();
        const bool settled = settle([&] { return !model->lastActionNote().isEmpty(); });
        // Restored before the assertion, because a failing ASSERT_TRUE leaves the test at once and
        // would hand the altered PATH to later tests.
        qputenv("PATH", path);
        ASSERT_TRUE(settled);
        const QString note = model->lastActionNote();
        // Compared by prefix, since some notes end in a reason supplied by the system. The failed
        // state, by contrast, must hold the complete note.
        EXPECT_TRUE(note.startsWith(testCase.notePrefix)) << note.toStdString();
        if (testCase.sessionFails)
            EXPECT_EQ(model->workflowAuth().state(), Auth::State(Auth::State::failed(note)));
        else
            EXPECT_EQ(model->workflowAuth().state(), testCase.stateBefore);
    }
}

// Whether the session needs attention is judged when the outcome arrives, not when the launch
// starts. It was missing at the start, but is authenticated by the time the failure is handled.
TEST_F(ManagerAppTest, AFailureAfterSigningInElsewhereLeavesTheSessionAlone)
{
    installEntry(false);
    model->workflowAuth().setState(Auth::State::missing());
    // Returns before the outcome has been handled; that happens once settle pumps events, which
    // leaves room to change the session in between.
    model->managerApp().openManagerApp();
    // The user signs in while the launcher is still on its way back.
    model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("a@b.c")));
    ASSERT_TRUE(settle([&] { return !model->lastActionNote().isEmpty(); }));
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Could not open Quorvel: ")));
    EXPECT_TRUE(model->workflowAuth().state().kind == Auth::State::Case::authenticated);
}

} // namespace
} // namespace quorvel::testing
