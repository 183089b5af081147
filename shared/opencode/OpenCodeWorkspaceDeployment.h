#pragma once

#include "shared/opencode/OpenCodeLaunchSupport.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace quorvel {

// The files an OpenCode server's workspace gets from the application's resources at every
// launch: the custom tools and their support files (.opencode/tools, .opencode/tool-support),
// the stand-alone command-line tools (.quorvel/tools), the skills (.opencode/skills) and the
// system prompt (.opencode/prompt). The workspace's profile chooses the tool set. Failures are
// OpenCodeError::configurationError (or the file system's error); files copied before a failure
// stay.
namespace OpenCodeWorkspaceDeployment {

// The required tool and support file names of a profile.
QStringList toolFiles(bool finalCut);
QStringList supportFiles(bool finalCut);

QCoro::Task<> copyBundledTools(QString workspace, OpenCodeLog log);
QCoro::Task<> copyBundledCLITools(QString workspace, OpenCodeLog log);
QCoro::Task<> copyBundledSkills(QString workspace, OpenCodeLog log);
void copyBundledSystemPrompt(const QString &workspace, const OpenCodeLog &log);

// The folder of the Node.js executable that the server and npm run from: the managed runtime
// when its "node" is executable, else the one in the application's resources. The background
// agent also takes the resources' "Node/darwin-arm64/bin" or "node/bin". Throws
// OpenCodeError::configurationError.
QString nodeBinDirectory();

// Creates or refreshes the workspace's own Python environment on a blocking-executor thread.
// Never fails: a missing shared runtime or a failed creation is only logged, and the server
// then runs on the shared interpreter.
QCoro::Task<> provisionWorkspacePython(QString workspace, OpenCodeLog log);

} // namespace OpenCodeWorkspaceDeployment

} // namespace quorvel
