/*
 * Deletes one workspace folder after checking its path, and reads the agent's registration under a
 * time limit. Both report trouble through their result: deletion gives false and logs a warning,
 * and the registration check gives an unresolved verdict when time runs out.
 */
#include "Quorvel/companion/finalcut/ManagerActions.h"

#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Paths.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

namespace quorvel {

namespace {

void warn(const QString &path, const QString &reason)
{
    LoggingService::warn(QStringLiteral("ManagerActions"),
                         QStringLiteral("deleteWorkspaceDirectory failed for ") + path + QStringLiteral(": ") + reason);
}

} // namespace

bool deleteWorkspaceDirectory(const QString &path)
{
    // The root is resolved too, since the path is compared in resolved form; a link on the way to
    // the root would otherwise make every workspace look outside it.
    const QString root = Paths::resolved(FinalCutPaths::workspacesRoot());
    const QString standardized = Paths::standardized(path);
    // The path as given must already be canonical: the same once links are resolved.
    if (!QFileInfo(path).isAbsolute() || standardized != path || Paths::resolved(path) != standardized ||
        !Paths::isInside(standardized, root) || standardized == root) {
        warn(path, QStringLiteral("the path is not a folder inside the Final Cut workspaces folder"));
        return false;
    }
    try {
        FileOps::removeItem(standardized);
        return true;
    } catch (const std::exception &error) {
        warn(path, QString::fromUtf8(error.what()));
        return false;
    }
}

QCoro::Task<BrokerRegistrationDetail> registrationDetailOffMainThread(std::chrono::milliseconds deadline)
{
    // The worker and the timer race to resume this one-shot. Each lambda holds its own copy, so a
    // worker that finishes after the deadline does not reach into this coroutine's frame.
    OneShot<BrokerRegistrationDetail> verdict;
    BlockingExecutor::shared().post([verdict] { verdict.resume(QuorvelFinalCutAgentBrokerRegistrar::registrationDetail()); });
    TimerHandle timer = Clock::shared()->scheduleAfter(deadline, [verdict] {
        verdict.resume({BrokerRegistrationState::registeredButUnresolved,
                        QStringLiteral("The registration check did not finish in time")});
    });
    auto waiting = verdict.wait();
    BrokerRegistrationDetail result = co_await std::move(waiting);
    timer.cancel();
    co_return result;
}

} // namespace quorvel
