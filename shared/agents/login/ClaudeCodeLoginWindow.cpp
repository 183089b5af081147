/*
 * Runs claude /login in a terminal widget inside its own window and, once that process exits with
 * code 0, replaces the window with a confirmation panel. presentLogin builds the window and starts
 * a shell, the widget's processEnded signal leads to loginEnded, and the event filter handles the
 * closing of either window. m_window and m_terminalView are set and cleared together; a non-null
 * window pointer means that the window is open, and a second request then only raises it.
 */
#include "shared/agents/login/ClaudeCodeLoginWindow.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/process/ProcessError.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/agents/ClaudeCodeInstaller.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/PresentMainWindow.h"
#include "shared/process/LoggingService.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Shown the way every window of the application is: off screen and invisible in a hidden test
// run, so that a test of the sign-in never takes the screen or the focus.
void bringForward(QWidget *window)
{
    presentMainWindow(*window);
}

// In the middle of the screen's free area; a hidden test run parks it elsewhere afterwards.
void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Without a screen the window keeps its position.
    if (!screen)
        return;
    QRect frame(QPoint(), window->size());
    // Centres the whole rectangle: a 760 by 420 window in a free area of 1920 by 1040 starts at
    // about 580, 310.
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

ClaudeCodeLoginWindow::ClaudeCodeLoginWindow(QObject *parent) : QObject(parent) {}

ClaudeCodeLoginWindow::~ClaudeCodeLoginWindow()
{
    // Comes before the deletion, while the view that owns the process still exists.
    if (m_terminalView)
        m_terminalView->terminateProcess();
    // Both windows are created without a parent, so Qt does not delete them with this object. The
    // terminal view is a child of m_window and goes with it.
    delete m_window;
    delete m_successWindow;
}

QString ClaudeCodeLoginWindow::loginScript(const QString &startupFile, const QString &claudePath)
{
    // A login shell started with -c is not interactive and skips the interactive startup file, so
    // the script sources it. That path stays unquoted to let the shell expand "~", while
    // claudePath is quoted because it may contain spaces. With exec, claude takes the shell's
    // place, so the widget's process is the login itself.
    return QStringLiteral("source ") + startupFile + QStringLiteral(" 2>/dev/null; printf '%s\\n\\n' ")
           + ClaudeCodeInstaller::shellQuoted(QStringLiteral("Claude Code needs you to sign in again. Running claude /login now..."))
           + QStringLiteral("; exec ") + ClaudeCodeInstaller::shellQuoted(claudePath) + QStringLiteral(" /login");
}

void ClaudeCodeLoginWindow::presentLogin(const QString &claudePath, const std::optional<QString> &workingDirectory,
                                         const QString &windowTitle, const QString &successWindowTitle,
                                         const QString &successMessage, bool allowsTerminalTitleUpdates)
{
    // The arguments of a repeated request are ignored; the running login keeps its titles and
    // message.
    if (m_window) {
        bringForward(m_window);
        return;
    }
    // Kept because they are needed after this method returns, for title changes and for the
    // confirmation.
    m_activeWindowTitle = windowTitle;
    m_allowsTerminalTitleUpdates = allowsTerminalTitleUpdates;
    m_successWindowTitle = successWindowTitle;
    m_successMessage = successMessage;

    auto *view = new TerminalWidget;
    // The monospaced system font at 13, drawn at that many pixels as the interface draws its points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    view->setTerminalFont(font);
    const QPalette palette = view->palette();
    view->setColors({QColor::fromRgbF(0.88f, 0.87f, 0.92f, 1), palette.color(QPalette::Window), QColor(0, 122, 255),
                     palette.color(QPalette::Highlight)});
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(windowTitle);
    window->resize(760, 420);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The window is a plain QWidget, so the filter is how this object learns that the user closed
    // it.
    window->installEventFilter(this);
    centreOnScreen(window);
    // Both are set before the process starts, because loginEnded ignores a view that is not
    // m_terminalView.
    m_window = window;
    m_terminalView = view;
    connect(view, &TerminalWidget::titleChanged, this, &ClaudeCodeLoginWindow::terminalTitleChanged);
    connect(view, &TerminalWidget::processEnded, this, [this, view] { loginEnded(view); });

    const QMap<QString, QString> environment = liveProcessEnvironment();
    const QString shellValue = environment.value(QStringLiteral("SHELL"));
    const QString shell = shellValue.isEmpty() ? QStringLiteral("/bin/zsh") : shellValue;
    // The startup file follows the shell's path: "/bin/zsh" gives ~/.zshrc, "/bin/bash" gives
    // ~/.bashrc.
    const QString startupFile = shell.contains(QLatin1String("zsh")) ? QStringLiteral("~/.zshrc") : QStringLiteral("~/.bashrc");
    try {
        view->startProcess(shell, {QStringLiteral("-l"), QStringLiteral("-c"), loginScript(startupFile, claudePath)},
                           environmentAssignments(environment), workingDirectory.value_or(PlatformPaths::homeDirectory()));
    } catch (const ProcessError &error) {
        // The window stays open and empty, as after a login that failed at once.
        LoggingService::log(QStringLiteral("[ClaudeCodeLoginTerminalPresenter] Could not start ") + shell + QStringLiteral(": ")
                            + error.description());
    }
    bringForward(window);
    view->setFocus();
}

void ClaudeCodeLoginWindow::terminalTitleChanged(const QString &title)
{
    // An empty title from the program brings back the title given to presentLogin.
    if (m_allowsTerminalTitleUpdates && m_window)
        m_window->setWindowTitle(title.isEmpty() ? m_activeWindowTitle : title);
}

void ClaudeCodeLoginWindow::loginEnded(TerminalWidget *view)
{
    if (view != m_terminalView)
        return;
    const std::optional<ExitStatus> status = view->exitStatus();
    // A login that failed or was killed leaves the window open, so its output can still be read.
    if (!status || *status != ExitStatus::exited(0))
        return;
    disconnect(view, nullptr, this, nullptr);
    QWidget *window = m_window;
    // Cleared before close(), and the filter removed, so that this close does not take the path in
    // eventFilter for a user who gives up the login.
    m_window = nullptr;
    m_terminalView = nullptr;
    window->removeEventFilter(this);
    window->close();
    // Deferred because this runs inside a signal of the view, a child of the window; deleting it
    // here would destroy the sender during its own call.
    window->deleteLater();
    showSuccessWindow();
}

void ClaudeCodeLoginWindow::showSuccessWindow()
{
    if (m_successWindow) {
        bringForward(m_successWindow);
        return;
    }
    auto *panel = new QWidget(nullptr, Qt::Window);
    panel->setWindowTitle(m_successWindowTitle);
    panel->resize(440, 190);
    auto *stack = new QVBoxLayout(panel);
    stack->setContentsMargins(24, 24, 24, 20);
    stack->setSpacing(14);
    auto *heading = new QLabel(QStringLiteral("Claude Code is signed in"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    auto *message = new QLabel(m_successMessage);
    // The caller's message is shown literally, even if it contains something that looks like
    // markup.
    message->setTextFormat(Qt::PlainText);
    message->setObjectName(QStringLiteral("successMessage"));
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    QFont messageFont = message->font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::Normal);
    message->setFont(messageFont);
    // Three lines at most: a longer message is cut rather than stretching the panel.
    message->setMaximumHeight(QFontMetrics(messageFont).lineSpacing() * 3);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *gotIt = new QPushButton(QStringLiteral("Got it"));
    gotIt->setDefault(true);
    connect(gotIt, &QPushButton::clicked, this, &ClaudeCodeLoginWindow::dismissSuccessWindow);
    row->addWidget(gotIt);
    stack->addWidget(heading);
    stack->addWidget(message);
    stack->addLayout(row);
    panel->installEventFilter(this);
    centreOnScreen(panel);
    m_successWindow = panel;
    bringForward(panel);
}

void ClaudeCodeLoginWindow::dismissSuccessWindow()
{
    // The pointer is not cleared here: close() sends a Close event, and eventFilter then releases
    // the panel.
    if (m_successWindow)
        m_successWindow->close();
}

bool ClaudeCodeLoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    // "Got it" is the confirmation's default button: Return presses it wherever the focus is.
    if (event->type() == QEvent::KeyPress && watched == m_successWindow) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            dismissSuccessWindow();
            // Consumes the key, so that the panel does not handle it a second time.
            return true;
        }
    }
    if (event->type() == QEvent::Close) {
        if (watched == m_window) {
            // Closing the sign-in window ends the login that runs in it.
            if (m_terminalView) {
                // Disconnected first, so that ending the process does not call loginEnded for a
                // window being closed.
                disconnect(m_terminalView, nullptr, this, nullptr);
                m_terminalView->terminateProcess();
            }
            // Deferred because the window is still handling its Close event.
            m_window->deleteLater();
            m_window = nullptr;
            m_terminalView = nullptr;
        } else if (watched == m_successWindow) {
            m_successWindow->deleteLater();
            m_successWindow = nullptr;
        }
    }
    // The Close event is passed on, so Qt goes on to close the window as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
