#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"

#include <mutex>

namespace quorvel {

namespace {
std::mutex presenterLock;
std::shared_ptr<ClaudeCodeLoginTerminalPresenter> sharedPresenter;
} // namespace

std::shared_ptr<ClaudeCodeLoginTerminalPresenter> ClaudeCodeLoginTerminalPresenter::shared()
{
    std::lock_guard lock(presenterLock);
    return sharedPresenter;
}

void ClaudeCodeLoginTerminalPresenter::setShared(std::shared_ptr<ClaudeCodeLoginTerminalPresenter> presenter)
{
    std::lock_guard lock(presenterLock);
    sharedPresenter = std::move(presenter);
}

} // namespace quorvel
