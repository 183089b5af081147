#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Helpers shared by the preparation steps' sources; not for other callers.
namespace quorvel::TerminalModePrologue::detail {

// A step failure; its what() is the description that goes into the "Failed to ..." line.
class StepError : public QuorvelError {
public:
    explicit StepError(const QString &description) : QuorvelError(description) {}
};

// The description of any error a step catches.
QString describe(const std::exception &error);

// The workspace folder, standardized.
QString workspaceRoot(const QString &workspace);
// <workspace>/<relative>, refused (StepError) when a symbolic link leads it out of the workspace.
QString itemInside(const QString &workspace, const QString &relative);
// Creates the folder <workspace>/<relative> with its parents as real folders of the workspace,
// a link in the way replaced by a folder (FileOps::makeFolderInside); throws FileSystemError.
QString makeFolderInside(const QString &workspace, const QString &relative);

// A workspace file as UTF-8 text through the bounded reader; nullopt when it does not exist.
// Throws StepError when it cannot be read or is not UTF-8.
std::optional<QString> readTextFile(const QString &path);
// Writes atomically, replacing any earlier file; throws StepError.
void writeFileAtomically(const QString &path, const QByteArray &bytes, std::optional<unsigned> mode = std::nullopt);
// Removes a file or folder (links are removed, never followed); throws StepError.
void removeItem(const QString &path);
// Copies a file or folder to a destination that must not exist; throws StepError.
void copyItem(const QString &source, const QString &destination);

bool isFolder(const QString &path);
bool exists(const QString &path);

// While one lives, this thread's "[TerminalModePrologue]" lines are not written: for a step that
// works again through what an earlier step has reported on.
class UnloggedScope {
public:
    UnloggedScope();
    ~UnloggedScope();
    UnloggedScope(const UnloggedScope &) = delete;
    UnloggedScope &operator=(const UnloggedScope &) = delete;
};

// "<name>.<extension>" in the resources' "Resources" subfolder, else at their top level.
std::optional<QString> resourceFile(const QString &name, const QString &extension);

} // namespace quorvel::TerminalModePrologue::detail
