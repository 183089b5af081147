#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The "fcp" command of QuorvelCLI: export, import, import preparation and rendering of Final Cut
// libraries, each done by running the framework tools found in QUORVEL_FCP_PROBE_DIR.
// Arguments are passed to the tools as argument vectors, never through a shell.
namespace FinalCutCommands {
// arguments: everything after "fcp". Gives the process exit status.
int run(const QStringList &arguments);
} // namespace FinalCutCommands

} // namespace quorvel
