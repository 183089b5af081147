/*
 * Decides which Python a workspace's processes get, from path rules and a few file tests. The
 * readiness test is shared with the code that creates the environment: it is asked before and
 * after taking the lock there, and here to choose between the workspace's venv and the shared
 * runtime.
 */
#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/VersionMarkerFile.h"

#include <QFileInfo>


namespace quorvel::WorkspacePython {

QString managedPythonBinDirectory()
{
    return PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/python/bin");
}

QString managedPythonExecutable()
{
    return managedPythonBinDirectory() + QStringLiteral("/python3");
}

QString workspaceVenvDirectory(const QString &workspace)
{
    // Standardizing first gives different spellings of one workspace folder the same venv path.
    return Paths::standardized(workspace) + QStringLiteral("/.quorvel/python_venv");
}

QString workspaceVenvBinDirectory(const QString &workspace)
{
    return workspaceVenvDirectory(workspace) + QStringLiteral("/bin");
}

bool isWorkspacePythonVenvReady(const QString &workspace)
{
    const QString venv = workspaceVenvDirectory(workspace);
    if (!TerminalService::isExecutableFile(venv + QStringLiteral("/bin/python3")))
        return false;
    if (!TerminalService::isExecutableFile(venv + QStringLiteral("/bin/pip3")))
        return false;
    if (!QFileInfo::exists(venv + QStringLiteral("/pyvenv.cfg")))
        return false;
    // createWorkspacePythonVenv() writes the marker as its last step, so a creation cut short
    // never counts as ready. A changed marker value makes existing environments unready, and the
    // next creation call rebuilds them.
    return VersionMarkerFile::holds(venv + QStringLiteral("/.quorvel_python_version"), QLatin1String(markerValue));
}

Environment workspacePythonEnvironment(const std::optional<QString> &workspace, EnvironmentInputs inputs)
{
    // Nothing to warn about either: without a workspace no environment is expected.
    if (!workspace)
        return {};
    // The inputs are taken by value so that gaps can be filled in place. The folder and the
    // interpreter are filled separately: a caller who overrides just one keeps the managed default
    // for the other.
    if (inputs.sharedBinDirectory.isEmpty())
        inputs.sharedBinDirectory = managedPythonBinDirectory();
    if (inputs.sharedExecutable.isEmpty())
        inputs.sharedExecutable = managedPythonExecutable();
    if (!inputs.isSharedRuntimeUsable) {
        // Must follow the default for the interpreter above, as the test keeps its own copy of the
        // path and would otherwise hold an empty one.
        const QString executable = inputs.sharedExecutable;
        inputs.isSharedRuntimeUsable = [executable] { return TerminalService::isExecutableFile(executable); };
    }
    if (!inputs.isWorkspaceReady)
        inputs.isWorkspaceReady = &isWorkspacePythonVenvReady;

    const QString folder = Paths::standardized(*workspace);
    const QString name = QFileInfo(folder).fileName();
    const QString venv = workspaceVenvDirectory(folder);
    Environment result;
    if (inputs.isWorkspaceReady(folder)) {
        result.environment.insert(QStringLiteral("VIRTUAL_ENV"), venv);
        // The venv's folder comes first so that its python3 is found before the shared one, which
        // stays reachable as the second entry.
        result.pathEntries = {workspaceVenvBinDirectory(folder), inputs.sharedBinDirectory};
    } else if (inputs.isSharedRuntimeUsable()) {
        // VIRTUAL_ENV stays unset here, since the shared runtime is no venv.
        result.pathEntries = {inputs.sharedBinDirectory};
        result.warning = QStringLiteral("Workspace Python venv is not ready yet for ") + name
                         + QStringLiteral(". Using the bundled shared Python runtime for this session.");
    } else {
        result.warning = QStringLiteral("Python runtime is unavailable for workspace ") + name
                         + QStringLiteral(". Expected a workspace venv at ") + venv
                         + QStringLiteral(" or an executable bundled runtime at ") + inputs.sharedExecutable
                         + QLatin1Char('.');
    }
    return result;
}

} // namespace quorvel::WorkspacePython
