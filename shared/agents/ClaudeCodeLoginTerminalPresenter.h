#pragma once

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

} // namespace quorvel
