#pragma once

#include <QString>

namespace quorvel {

// Which deliverable this process is. Shared libraries decide role-specific behaviour
// (log profile, folders, build differences) at run time from this one value, which
// each executable's main() sets before anything else runs.
enum class ProcessRole {
    application,      // the desktop application
    extension,        // the Final Cut workflow extension panel
    backgroundAgent,  // QuorvelFinalCutAgent
    commandLineTool,  // quorvel (QuorvelCLI) and the Final Cut tools
};

void setProcessRole(ProcessRole role);
ProcessRole processRole();

QString toRaw(ProcessRole role);

// The extension and the background agent write bracket-tagged lines to standard error
// instead of the application's log file.
bool usesTaggedLogLines(ProcessRole role = processRole());

} // namespace quorvel
