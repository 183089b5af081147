#pragma once

#include "shared/opencode/OpenCodeLaunchSupport.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel::OpenCodeToolPlugin {

// OpenCode loads a workspace's tools through its plugin package ("@opencode-ai/plugin"), and
// installs that package with npm into every configuration folder it reads whose lock files do
// not show it there: at a turn's start, from the registry, waiting a minute when offline and
// then failing with a stack trace. The package comes installed with OpenCode, as the lock file
// shipped with the application names it, in "opencode-plugin" beside it (its package.json, lock
// files and node_modules): the companion's OpenCode installation puts it there.

// The installed package's folder in the first OpenCode install that has it.
std::optional<QString> bundledPackage();

// What a turn shows while OpenCode, lacking the installed package, fetches it itself: the one
// line of the status, and of the failure the registry's absence then brings, in place of the
// stack trace OpenCode ends with ("Cannot find module '@opencode-ai/plugin' from …").
extern const QString fetchingStatus;
extern const QString unreachableFailure;
// unreachableFailure when `agentError` is OpenCode's failure to load the package, else nothing.
std::optional<QString> failureText(const QString &agentError);

// Copies the package into the workspace's ".opencode" (unless the same one is there already),
// and its lock files into the server's configuration folder `configFolder`, which loads no
// tools, so that OpenCode installs nothing. A missing package is logged in one line and left to
// the server to fetch; one that cannot be copied throws OpenCodeError::configurationError.
QCoro::Task<> deploy(QString workspace, QString configFolder, OpenCodeLog log);

} // namespace quorvel::OpenCodeToolPlugin
