#pragma once

#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/terminal/widget/TerminalWidget.h"



namespace quorvel {



// The sign-in window: a terminal in which the user's login shell runs "claude /login". When the
// login ends with status 0 the terminal window closes and a small confirmation window follows;
// any other end leaves Claude Code's output on screen. Closing the window ends the login.
// Installed as the shared presenter by the application; UI thread only.
class ClaudeCodeLoginWindow : public QObject, public ClaudeCodeLoginTerminalPresenter {
    Q_OBJECT
public:
    explicit ClaudeCodeLoginWindow(QObject *parent = nullptr);
    ~ClaudeCodeLoginWindow() override;

    void presentLogin(const QString &claudePath, const std::optional<QString> &workingDirectory, const QString &windowTitle,
                      const QString &successWindowTitle, const QString &successMessage, bool allowsTerminalTitleUpdates) override;
    void dismissSuccessWindow();

    QWidget *window() const { return m_window; }
    QWidget *successWindow() const { return m_successWindow; }
    TerminalWidget *terminalView() const { return m_terminalView; }

    // The login shell's script: source the start-up file, print the notice, exec the login.
    static QString loginScript(const QString &startupFile, const QString &claudePath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void terminalTitleChanged(const QString &title);
    void loginEnded(TerminalWidget *view);
    void showSuccessWindow();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_successWindow;
    QPointer<TerminalWidget> m_terminalView;
    QString m_activeWindowTitle = QStringLiteral("Claude Code Sign In");
    bool m_allowsTerminalTitleUpdates = true;
    QString m_successWindowTitle = QStringLiteral("Claude Code Signed In");
    QString m_successMessage = QStringLiteral("Start a new chat to retry with the refreshed Claude Code credentials.");
};

} // namespace quorvel
