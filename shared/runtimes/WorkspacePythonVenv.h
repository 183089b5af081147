#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <optional>

// Creating a workspace's own Python virtual environment from the shared managed runtime, and
// the run that proves an environment's interpreter is the one it should be.
namespace quorvel::WorkspacePython {

class VenvProvisionError : public QuorvelError {
public:
    enum class Kind { baseRuntimeMissing, failed };
    VenvProvisionError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString description() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};

struct VenvCreationOptions {
    QString sharedExecutable;   // default: managedPythonExecutable()
    QString sharedRuntimeRoot;  // the expected base prefix; default: the shared executable's grandparent
};

// Creates (or re-creates a stale) <workspace>/.quorvel/python_venv with "--system-site-packages"
// from the shared interpreter, links bin/python to bin/python3, validates it and writes the
// version marker last. Returns false, running nothing, when the environment is already ready.
// Creations of one workspace are serialized across threads and processes by the lock file
// ".quorvel/python_venv.lock", a creation waiting as long as another holds it. The child runs
// have no time limit. Blocks the calling thread. Throws VenvProvisionError.
bool createWorkspacePythonVenv(const QString &workspace, const VenvCreationOptions &options = {});

// Runs `python` and checks that its sys.executable, sys.prefix and (when given) sys.base_prefix
// name the expected items, symbolic links resolved. Throws VenvProvisionError (failed).
void validateWorkspacePythonVenv(const QString &python, const QString &expectedPrefix,
                                 const std::optional<QString> &expectedBasePrefix, const QString &label);

} // namespace quorvel::WorkspacePython
