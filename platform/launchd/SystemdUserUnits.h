#pragma once

#include "platform/launchd/CommandResult.h"

#include <QString>

#include <optional>

namespace quorvel {

// The user's systemd manager, when one runs, serving a job through its socket-activated units:
// "<label>.socket" listens on the job's service socket and starts "<label>.service" at the first
// connection. The job manager hands a job to them only when the service names the job's own
// program, so another installation's units never run in place of this bundle's agent.
// Every call runs "systemctl --user" from PATH with a deadline; without a user manager nothing runs.
namespace SystemdUserUnits {

// A user manager answers on "$XDG_RUNTIME_DIR/systemd/private" and systemctl is installed.
bool managerRuns();
// After reloading the manager's units: "<label>.service" is loaded and its first ExecStart
// runs `program` (links resolved on both sides).
bool serveProgram(const QString &label, const QString &program);

CommandResult enableAndStart(const QString &label);  // enable --now <label>.socket
CommandResult disableAndStop(const QString &label);  // disable --now <label>.socket, stop the service
CommandResult restartService(const QString &label);
CommandResult startService(const QString &label);
bool isServiceActive(const QString &label);
// The running service's main process, if any.
std::optional<qint64> mainProcess(const QString &label);

} // namespace SystemdUserUnits

} // namespace quorvel
