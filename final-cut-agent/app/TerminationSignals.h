#pragma once

// Ends the application loop on SIGTERM or SIGINT, so the agent leaves its socket behind
// cleanly when launchd's stand-ins stop it. The handler only writes to a pipe; the loop reads it.
namespace quorvel {

void quitApplicationOnTerminationSignals();

} // namespace quorvel
