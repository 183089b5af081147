#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// Opens the terminal window in which the user's login shell runs "claude /login". The window
// itself belongs to the application's user interface, which installs the one presenter at
// start; without one, a sign-in request is only logged by its caller.
class ClaudeCodeLoginTerminalPresenter {
public:
    virtual ~ClaudeCodeLoginTerminalPresenter() = default;

    virtual void presentLogin(const QString &claudePath, const std::optional<QString> &workingDirectory,
                              const QString &windowTitle, const QString &successWindowTitle,
                              const QString &successMessage, bool allowsTerminalTitleUpdates) = 0;

    static std::shared_ptr<ClaudeCodeLoginTerminalPresenter> shared();
    static void setShared(std::shared_ptr<ClaudeCodeLoginTerminalPresenter> presenter);
};

// The user's own sign-in, asked for on a set-up card or the agents page: opens the shared
// presenter's window for the Claude Code executable given, else for the one the login shell finds
// (looked for off the calling thread). Runs on the UI thread; gives why it could not, if it could not.
QCoro::Task<std::optional<QString>> presentClaudeCodeSignIn(std::optional<QString> claudePath);

} // namespace quorvel
