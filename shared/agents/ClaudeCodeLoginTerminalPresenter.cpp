/*
 * Holds the process-wide sign-in presenter behind a mutex and starts the Claude Code sign-in
 * through it. presentClaudeCodeSignIn uses the given path or searches for the binary, then hands
 * it to the presenter; it returns a message when it could not, and nothing once presentLogin was
 * called, which does not mean that the user has signed in.
 */
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"

#include "platform/foundation/BlockingExecutor.h"
#include "shared/agents/ClaudeCodeInstaller.h"

#include <mutex>

namespace quorvel {

namespace {
std::mutex presenterLock;
std::shared_ptr<ClaudeCodeLoginTerminalPresenter> sharedPresenter;
} // namespace

std::shared_ptr<ClaudeCodeLoginTerminalPresenter> ClaudeCodeLoginTerminalPresenter::shared()
{
    // The returned copy shares ownership, so a caller's presenter stays alive even if setShared
    // replaces it meanwhile.
    std::lock_guard lock(presenterLock);
    return sharedPresenter;
}

void ClaudeCodeLoginTerminalPresenter::setShared(std::shared_ptr<ClaudeCodeLoginTerminalPresenter> presenter)
{
    std::lock_guard lock(presenterLock);
    sharedPresenter = std::move(presenter);
}

QCoro::Task<std::optional<QString>> presentClaudeCodeSignIn(std::optional<QString> claudePath)
{
    if (!ClaudeCodeLoginTerminalPresenter::shared())
        co_return QStringLiteral("This program cannot open the Claude Code sign-in.");
    if (!claudePath) {
        // The search waits on a login shell for up to 10 s, so it runs on the blocking executor
        // and not on the calling thread.
        auto locate = BlockingExecutor::shared().runBlocking([] { return ClaudeCodeInstaller::locateClaudeBinary(); });
        claudePath = co_await std::move(locate);
    }
    if (!claudePath)
        co_return QStringLiteral("Claude Code was not found. Install it, then sign in.");
    // Looked up again: the program may have dropped its presenter while the search ran.
    const auto presenter = ClaudeCodeLoginTerminalPresenter::shared();
    if (!presenter)
        co_return QStringLiteral("This program cannot open the Claude Code sign-in.");
    presenter->presentLogin(*claudePath, std::nullopt, QStringLiteral("Claude Code Sign In"),
                            QStringLiteral("Claude Code Signed In"),
                            QStringLiteral("Claude Code is signed in. Check again in Quorvel to use it."), true);
    co_return std::nullopt;
}

} // namespace quorvel
