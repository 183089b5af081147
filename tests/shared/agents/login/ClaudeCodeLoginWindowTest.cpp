/*
 * Runs the sign-in window against a scripted fake claude and checks what the user sees at each
 * stage. Every test writes a script, presents the window and then pumps the Qt event loop until
 * the terminal, a window or a recorded file shows the expected state. A successful login replaces
 * the terminal window with a confirmation, while a failed one stays on screen. The other tests
 * close the window during a login and show it in a hidden test run. The file also supplies the
 * application object that the tests run under.
 */
#include "shared/agents/login/ClaudeCodeLoginWindow.h"

#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/FakeClaudeRecording.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

// Widgets need a QApplication, not just a QCoreApplication. The platform is chosen when that
// object is constructed, so the variable has to be set first. A value already in the environment
// is kept, which allows a run on a real display.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

using namespace quorvel;

namespace {

// The sign-in runs the fake claude through a real bash login shell; the script decides how the
// login ends.
class ClaudeCodeLoginWindowTest : public ::testing::Test, protected quorvel::testing::FakeClaudeRecording {
protected:
    void SetUp() override
    {
        // Set before the window is presented, so that the login shell doesn't depend on the
        // account running the tests.
        qputenv("SHELL", "/bin/bash");
        startRecording(m_scratch.path() + QStringLiteral("/record"));
    }
    void TearDown() override { stopRecording(); }

    // Only the title varies between calls, which lets a test tell whether a second request changed
    // the window.
    void present(ClaudeCodeLoginWindow &presenter, const QString &title = QStringLiteral("Claude Code Sign In"))
    {
        presenter.presentLogin(quorvel::testing::fakePath(QStringLiteral("claude")), m_scratch.path(), title,
                               QStringLiteral("Claude Code Signed In"),
                               QStringLiteral("Start a new chat to retry with the refreshed Claude Code credentials."), true);
    }

    quorvel::testing::ScratchDir m_scratch;
};

// Where a window stands on the screen, for a failing check of its centring.
std::string placement(const QWidget *window, const QRect &screen)
{
    const QRect frame = window->frameGeometry();
    return QStringLiteral("%1x%2 at %3,%4 on a screen of %5x%6 at %7,%8")
        .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
        .arg(screen.width()).arg(screen.height()).arg(screen.x()).arg(screen.y())
        .toStdString();
}

} // namespace

TEST_F(ClaudeCodeLoginWindowTest, aLoginThatSucceedsMakesWayForTheConfirmation)
{
    // The escape sequence sets the terminal title, first to a name and then to nothing. The pauses
    // leave each state in place long enough for the polling below to see it, because the window
    // goes away soon after the exit.
    script(QStringLiteral("outraw \\033]0;Claude Login\\007\n"
                          "out Login successful.\n"
                          "sleep 0.3\n"
                          "outraw \\033]0;\\007\n"
                          "sleep 0.3\n"
                          "exit 0\n"));
    ClaudeCodeLoginWindow presenter;
    present(presenter);
    ASSERT_NE(presenter.window(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // In the middle of the screen, the few pixels of the window's frame aside.
    constexpr int frameSlack = 8;
    EXPECT_EQ(presenter.window()->size(), QSize(760, 420));
    EXPECT_LE((presenter.window()->frameGeometry().center() - screen.center()).manhattanLength(), frameSlack) << placement(presenter.window(), screen);
    TerminalWidget *terminal = presenter.terminalView();
    // The terminal's 13 points are drawn at 13 pixels, as the interface draws its points.
    EXPECT_EQ(QFontInfo(terminal->terminalFont()).pixelSize(), 13);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return presenter.window()->windowTitle() == QStringLiteral("Claude Login"); }));
    EXPECT_TRUE(terminal->screenText().contains(QStringLiteral("Claude Code needs you to sign in again. Running claude /login now...")));
    // The window may already have been replaced when the condition runs, so it is checked for null
    // before its title is read.
    ASSERT_TRUE(quorvel::testing::processEventsUntil(
        [&] { return presenter.window() && presenter.window()->windowTitle() == QStringLiteral("Claude Code Sign In"); }))
        << "an empty title brings back the window's own";

    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return presenter.successWindow() != nullptr; }));
    EXPECT_EQ(presenter.window(), nullptr);
    EXPECT_EQ(presenter.successWindow()->windowTitle(), QStringLiteral("Claude Code Signed In"));
    EXPECT_LE((presenter.successWindow()->frameGeometry().center() - screen.center()).manhattanLength(), frameSlack)
        << placement(presenter.successWindow(), screen);
    const QLabel *message = presenter.successWindow()->findChild<QLabel *>(QStringLiteral("successMessage"));
    EXPECT_EQ(message->text(), QStringLiteral("Start a new chat to retry with the refreshed Claude Code credentials."));
    // The heading's 18 points and the message's 13 are drawn at that many pixels, as the whole
    // interface draws its points.
    const QList<QLabel *> labels = presenter.successWindow()->findChildren<QLabel *>();
    const auto heading = std::find_if(labels.begin(), labels.end(),
                                      [](const QLabel *label) { return label->text() == QStringLiteral("Claude Code is signed in"); });
    ASSERT_NE(heading, labels.end());
    EXPECT_EQ(QFontInfo((*heading)->font()).pixelSize(), 18);
    EXPECT_EQ(QFontInfo(message->font()).pixelSize(), 13);
    // Bounds the label's height to three lines of text, so the message can wrap but not be
    // stretched.
    EXPECT_LE(message->height(), 3 * QFontMetrics(message->font()).lineSpacing());
    QFile argv(m_scratch.path() + QStringLiteral("/record/argv.1"));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    // The length of 7 takes in the literal's terminating null byte, which ends the argument in the
    // recording. The match also shows that "/login" was the only argument.
    EXPECT_EQ(argv.readAll(), QByteArray("/login", 7));

    // Return presses "Got it", the default button, with the focus on the window itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(presenter.successWindow(), &press);
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return presenter.successWindow() == nullptr; }));
}

TEST_F(ClaudeCodeLoginWindowTest, aFailedLoginStaysOnScreenAndAnotherRequestOnlyRaisesIt)
{
    script(QStringLiteral("out Invalid code.\nexit 1\n"));
    ClaudeCodeLoginWindow presenter;
    present(presenter);
    // A QPointer becomes null if the terminal is destroyed, so the later comparison can't match a
    // new terminal that reuses the old address.
    QPointer<TerminalWidget> terminal = presenter.terminalView();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return terminal->exitStatus().has_value(); }));
    // Lets queued reactions to the exit run first. Otherwise the window could pass the check below
    // merely because nothing had closed it yet.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ASSERT_NE(presenter.window(), nullptr);
    EXPECT_EQ(presenter.successWindow(), nullptr);
    EXPECT_TRUE(terminal->screenText().contains(QStringLiteral("Invalid code.")));

    present(presenter, QStringLiteral("Another Title"));
    EXPECT_EQ(presenter.terminalView(), terminal) << "no second login";
    EXPECT_EQ(presenter.window()->windowTitle(), QStringLiteral("Claude Code Sign In"));
}

TEST_F(ClaudeCodeLoginWindowTest, closingTheWindowEndsTheLogin)
{
    script(QStringLiteral("sleep 30\n"));
    ClaudeCodeLoginWindow presenter;
    present(presenter);
    TerminalWidget *terminal = presenter.terminalView();
    // The recorded arguments show that the fake is really running, so closing the window
    // interrupts a login in progress and not one still starting.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return QFile::exists(m_scratch.path() + QStringLiteral("/record/argv.1")); }));
    // The process id is taken before the close, for the final check on the process itself.
    const pid_t pid = terminal->session()->process().pid();
    presenter.window()->close();
    EXPECT_EQ(presenter.window(), nullptr);
    EXPECT_TRUE(quorvel::testing::eventually([&] { return terminal->session()->process().waitForExit(std::chrono::milliseconds(10)).has_value(); }));
    // Signal 0 delivers nothing and only tests whether the process exists. A child that has exited
    // but not been reaped still counts as existing, so this also requires that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

// A hidden test run shows the sign-in the way it shows every window of the application:
// invisible, transparent to the pointer and parked far off screen, without taking the focus.
TEST_F(ClaudeCodeLoginWindowTest, aHiddenTestRunKeepsTheSignInOffScreen)
{
    script(QStringLiteral("sleep 30\n"));
    // The override has to be in place before the window is presented. It is declared ahead of the
    // presenter, so it also lasts until the presenter is gone.
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("Quorvel"), QStringLiteral("--run-tests")},
                                                   std::nullopt);
    ClaudeCodeLoginWindow presenter;
    present(presenter);
    QWidget *window = presenter.window();
    ASSERT_NE(window, nullptr);
    // The window counts as shown to Qt. It is the position, the opacity and the input flag below
    // that keep it out of the way.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(-20000, -20000));
    EXPECT_EQ(window->windowOpacity(), 0.0);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(window->isActiveWindow());
    window->close();
}
