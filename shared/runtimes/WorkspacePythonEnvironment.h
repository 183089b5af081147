#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where the shared managed Python runtime lives, when a workspace's own virtual environment
// counts as ready, and which of the two an agent process of a workspace uses.
namespace quorvel::WorkspacePython {

// The marker value of the current generation of workspace environments.
inline constexpr const char *markerValue = "workspace-venv-bundled-python-2026-04-29-native-wheel-signing";

// <support folder>/runtimes/python/bin and its "python3"; presence not tested.
QString managedPythonBinDirectory();
QString managedPythonExecutable();

// <workspace>/.quorvel/python_venv and its "bin" folder.
QString workspaceVenvDirectory(const QString &workspace);
QString workspaceVenvBinDirectory(const QString &workspace);

// bin/python3 and bin/pip3 executable, pyvenv.cfg present, and the trimmed marker file equal to
// the marker value. Never fails; reads the marker only after the cheaper tests passed.
bool isWorkspacePythonVenvReady(const QString &workspace);

struct Environment {
    QMap<QString, QString> environment;
    QStringList pathEntries;
    std::optional<QString> warning;
};

struct EnvironmentInputs {
    std::function<bool()> isSharedRuntimeUsable;           // default: the shared interpreter is executable
    std::function<bool(const QString &)> isWorkspaceReady; // default: isWorkspacePythonVenvReady
    QString sharedBinDirectory;                             // default: managedPythonBinDirectory()
    QString sharedExecutable;                               // default: managedPythonExecutable()
};

// The Python an agent process of `workspace` uses: its ready venv, else the shared runtime with
// a warning, else nothing and a warning. No workspace gives nothing. Never fails, creates nothing.
Environment workspacePythonEnvironment(const std::optional<QString> &workspace, EnvironmentInputs inputs = {});

} // namespace quorvel::WorkspacePython
