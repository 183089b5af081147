#pragma once

#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace quorvel {

// Removes a Final Cut workspace folder. Only a canonical path (no "..", no symbolic link on the
// way) strictly inside the workspaces root is accepted; links inside are removed, never followed.
// False, with a warning under "ManagerActions", when refused or when removal fails.
bool deleteWorkspaceDirectory(const QString &path);

// The agent's registration verdict read on a worker thread, so the caller's thread never waits on
// the job manager; a verdict that takes longer than `deadline` reads as unresolved.
QCoro::Task<BrokerRegistrationDetail> registrationDetailOffMainThread(std::chrono::milliseconds deadline);

} // namespace quorvel
