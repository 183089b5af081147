#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// A Remotion project per agent workspace: the template copied to <workspace>/.quorvel/remotion,
// the "remotion" wrapper in <workspace>/.quorvel/bin, and its npm dependencies installed in the
// background. None of these fails its caller: every failure is one line through `log`, and the
// agent starts regardless (the wrapper then prints its own error lines).
//
// Workspace preparation calls, in order:
//     deployRemotionWorkspace(workspace, BundledRuntimePaths::remotionTemplateDirectory, log);
//     hydrateRemotionWorkspaceIfNeeded(workspace, skip, nodeFolder, log, std::chrono::seconds(180));
//     deployRemotionWrapperScript(workspace, log);
namespace quorvel::RemotionWorkspace {

using Log = std::function<void(const QString &message)>;
// Gives a folder, or throws an exception whose what() is its description.
using FolderProvider = std::function<QString()>;

// Node.js's name of this machine's processor architecture: "arm64" or "x64".
QString hostNodeArchitecture();

// <workspace>/.quorvel/remotion.
QString projectDirectory(const QString &workspace);

// Copies the template unless the project already has its package.json; a project folder without
// one is replaced.
void deployRemotionWorkspace(const QString &workspace, const FolderProvider &templateDirectory, const Log &log);

// Rewrites <workspace>/.quorvel/bin/remotion (mode 0755), which runs the project's Remotion CLI
// with the Node.js of QUORVEL_NODE.
void deployRemotionWrapperScript(const QString &workspace, const Log &log);
// The wrapper's exact text.
QString wrapperScriptText();

// Starts the npm installation of the project's dependencies on a background thread and returns at
// once. Nothing happens when `skip` is set, or while a hydration of the same project runs (the
// request is dropped, not queued). `nodeDirectory` gives the folder holding node and npm; each
// npm run is cut off, with its process tree, after `timeout`.
void hydrateRemotionWorkspaceIfNeeded(const QString &workspace, bool skip, FolderProvider nodeDirectory, Log log,
                                      std::chrono::milliseconds timeout);
bool isRemotionHydrationInFlight(const QString &workspace);

// The body of one hydration, blocking.
void runRemotionHydration(const QString &workspace, const FolderProvider &nodeDirectory, const Log &log,
                          std::chrono::milliseconds timeout);

// The trimmed "version" of <project>/node_modules/remotion/package.json.
std::optional<QString> installedRemotionVersion(const QString &projectDirectory);

} // namespace quorvel::RemotionWorkspace
