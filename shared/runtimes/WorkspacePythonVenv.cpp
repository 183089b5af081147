/*
 * Builds a workspace's virtual environment from the shared Python runtime and proves that it works
 * before marking it ready. Creation goes through a fixed order: readiness test, lock, second
 * readiness test, removal of leftovers, venv run, checks by the new interpreter itself, marker. A
 * failure on the way is thrown as VenvProvisionError and leaves no current marker behind, so the
 * next call starts over. The validation can also be called by itself for another interpreter and
 * label.
 */
#include "shared/runtimes/WorkspacePythonVenv.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace quorvel::WorkspacePython {

namespace {

const QString venvLogCategory = QStringLiteral("PythonVenv");

VenvProvisionError failure(const QString &message)
{
    return VenvProvisionError(VenvProvisionError::Kind::failed, message);
}

// Runs the program to its end, however long it takes.
BoundedChildRun runToItsEnd(const QString &program, const QStringList &arguments, const QString &launchFailurePrefix,
                            bool captureOutput)
{
    // Only a failed launch throws here. A program that ran and exited badly is returned, because
    // each caller words that error with its own output.
    BoundedChildRun run = BoundedChildRun::run(program, arguments, BoundedChildRun::noLimit, std::nullopt, captureOutput);
    if (run.outcome == BoundedChildRun::Outcome::launchFailed)
        throw failure(launchFailurePrefix + run.launchError);
    return run;
}

// The venv's parent as a real folder of the workspace: an agent may have planted ".quorvel" as a
// link out of it, which is replaced rather than built through.
void makeParentFolder(const QString &workspace, const QString &parent)
{
    try {
        // The folder is passed relative to the workspace, here ".quorvel", so that the workspace
        // is the boundary it must stay inside.
        FileOps::makeFolderInside(workspace, QDir(workspace).relativeFilePath(parent));
    } catch (const FileSystemError &error) {
        throw failure(QStringLiteral("Failed to create workspace Python venv parent directory: ") + error.description());
    }
}

// The background agent creates and checks environments without a word in its log.
void logVenvLine(LoggingService::LogLevel level, const QString &message)
{
    if (processRole() != ProcessRole::backgroundAgent)
        LoggingService::write(level, venvLogCategory, message);
}

void linkPythonAlias(const QString &bin)
{
    const QString alias = bin + QStringLiteral("/python");
    try {
        FileOps::removeItem(alias, true);
        // symlink() never replaces an existing entry, hence the removal before it. The relative
        // target resolves inside bin. A failure is only logged, since the readiness test and the
        // validation use python3 and not this alias.
        if (::symlink("python3", QFile::encodeName(alias).constData()) != 0)
            throw FileSystemError::fromErrno(alias, QStringLiteral("symlink"));
    } catch (const FileSystemError &error) {
        logVenvLine(LoggingService::LogLevel::warn,
                    QStringLiteral("Failed to create workspace Python symlink: ") + error.description());
    }
}

bool samePhysicalPath(const QString &reported, const QString &expected)
{
    // Both sides are resolved, so a workspace or support folder reached through a link still
    // matches. An empty report, as from a missing key, never matches.
    return !reported.isEmpty() && Paths::resolved(reported) == Paths::resolved(expected);
}

} // namespace

VenvProvisionError::VenvProvisionError(Kind kind, const QString &message)
    : m_kind(kind), m_message(message), m_utf8(message.toUtf8())
{
}

// Returns true only when this call built the environment, and false when a ready one was found.
// Blocks while another creation holds the lock and for as long as the venv run takes.
bool createWorkspacePythonVenv(const QString &workspaceFolder, const VenvCreationOptions &options)
{
    const QString workspace = Paths::standardized(workspaceFolder);
    const QString sharedExecutable =
        options.sharedExecutable.isEmpty() ? managedPythonExecutable() : options.sharedExecutable;
    // The root is the folder above the interpreter's bin: "/s/runtimes/python/bin/python3" gives
    // "/s/runtimes/python". The validation expects it as the new interpreter's base prefix.
    const QString runtimeRoot = options.sharedRuntimeRoot.isEmpty()
                                    ? Paths::standardized(QFileInfo(sharedExecutable).path() + QStringLiteral("/.."))
                                    : options.sharedRuntimeRoot;
    const QString venv = workspaceVenvDirectory(workspace);
    const QString parent = QFileInfo(venv).path();

    // Answers the usual case without taking the lock, and also when the shared runtime is gone.
    if (isWorkspacePythonVenvReady(workspace))
        return false;
    // Tested before anything in the workspace is touched. The separate kind lets a caller tell a
    // missing runtime from a failed creation.
    if (!TerminalService::isExecutableFile(sharedExecutable))
        throw VenvProvisionError(VenvProvisionError::Kind::baseRuntimeMissing,
                                 QStringLiteral("Shared managed Python runtime is not available at ") + sharedExecutable
                                     + QStringLiteral("; cannot create the workspace venv until the base runtime is extracted."));

    makeParentFolder(workspace, parent);
    // An optional lets the lock be taken inside the try block and still be held until the function
    // returns, which covers everything from the removal to the marker.
    std::optional<FileLock> lock;
    try {
        lock.emplace(venv, FileLock::untilReleased);
    } catch (const FileSystemError &error) {
        throw failure(QStringLiteral("Failed to lock workspace Python venv at ") + venv + QStringLiteral(": ")
                      + error.description());
    }
    // Another creation may have finished while this one waited.
    if (isWorkspacePythonVenvReady(workspace))
        return false;

    // Whatever lies here has failed the readiness test: an older generation, a half-built folder
    // or a damaged one. Building over it could mix old files with new ones.
    try {
        FileOps::removeItem(venv, true);
    } catch (const FileSystemError &error) {
        throw failure(QStringLiteral("Failed to clear stale workspace Python venv at ") + venv + QStringLiteral(": ")
                      + error.description());
    }

    logVenvLine(LoggingService::LogLevel::info, QStringLiteral("Creating workspace Python venv at: ") + venv);
    // --system-site-packages lets the workspace import the packages installed in the shared
    // runtime. Running the shared interpreter is what ties the venv to that runtime.
    const BoundedChildRun creation = runToItsEnd(
        sharedExecutable, {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--system-site-packages"), venv},
        QStringLiteral("Failed to launch venv creation: "), false);
    if (!creation.status.succeeded()) {
        const std::optional<QString> errorText = Text::strictUtf8(creation.standardError);
        throw failure(QStringLiteral("python3 -m venv exited with status ") + creation.statusText()
                      + QStringLiteral(": ") + errorText.value_or(QStringLiteral("(no output)")));
    }

    const QString bin = workspaceVenvBinDirectory(workspace);
    linkPythonAlias(bin);
    // Without pip3 the readiness test would fail on every later call and the venv would be rebuilt
    // each time, so creation stops here with a clear message.
    if (!TerminalService::isExecutableFile(bin + QStringLiteral("/pip3")))
        throw failure(QStringLiteral("Workspace Python venv is missing pip3 at ") + bin + QStringLiteral("/pip3"));

    validateWorkspacePythonVenv(bin + QStringLiteral("/python3"), venv, runtimeRoot, QStringLiteral("workspace Python venv"));

    try {
        // Must stay the last step: from here on other callers take the venv as ready without
        // running any of these checks again.
        AtomicFile::write(venv + QStringLiteral("/.quorvel_python_version"), QByteArray(markerValue));
    } catch (const FileSystemError &error) {
        throw failure(QStringLiteral("Failed to write workspace Python venv version marker: ") + error.description());
    }
    logVenvLine(LoggingService::LogLevel::info, QStringLiteral("Workspace Python venv created successfully for ")
                                                    + QFileInfo(workspace).fileName() + QLatin1Char('.'));
    return true;
}

// Asks the interpreter where it believes it lives and compares the answers with the expected
// places. Without an expected base prefix that comparison is left out. Throws on the first
// mismatch.
void validateWorkspacePythonVenv(const QString &python, const QString &expectedPrefix,
                                 const std::optional<QString> &expectedBasePrefix, const QString &label)
{
    static const QString script = QStringLiteral(
        "import json, sys\n"
        "print(json.dumps({\"executable\": sys.executable, \"prefix\": sys.prefix, \"base_prefix\": sys.base_prefix}))\n");
    const BoundedChildRun run =
        runToItsEnd(python, {QStringLiteral("-c"), script}, QStringLiteral("Failed to launch ") + label + QStringLiteral(" validation: "), true);
    // Output that is no valid UTF-8 becomes an empty text, which then fails as undecodable JSON.
    const QString out = Text::trimmingWhitespaceAndNewlines(Text::strictUtf8(run.standardOutput).value_or(QString()));
    const QString err = Text::trimmingWhitespaceAndNewlines(Text::strictUtf8(run.standardError).value_or(QString()));
    // Prefers the error output, and falls back to standard output when that is empty.
    if (!run.status.succeeded())
        throw failure(label + QStringLiteral(" validation failed with status ") + run.statusText()
                      + QStringLiteral(": ") + (err.isEmpty() ? out : err));

    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8());
    // Text that is no JSON object stops here, as does an object with a value that is no string. An
    // empty object gets through, but its missing keys read as empty strings and fail the first
    // check.
    bool allText = document.isObject();
    const QJsonObject object = document.object();
    for (auto it = object.begin(); allText && it != object.end(); ++it)
        allText = it.value().isString();
    if (!allText)
        throw failure(QStringLiteral("Failed to decode ") + label + QStringLiteral(" validation output: ") + out);

    const auto check = [&](const char *key, const QString &expected) {
        const QString reported = object.value(QLatin1String(key)).toString();
        if (!samePhysicalPath(reported, expected))
            throw failure(label + QStringLiteral(" validation reported ") + QLatin1String(key) + QLatin1Char(' ')
                          + reported + QStringLiteral(", expected ") + expected);
    };
    check("executable", python);
    // In a venv sys.prefix is the venv's folder and sys.base_prefix the runtime it was made from;
    // outside one the two are equal. The prefix therefore shows that the interpreter runs as this
    // venv, which its executable path alone may not, as bin/python3 can be a link to the shared
    // interpreter.
    check("prefix", expectedPrefix);
    if (expectedBasePrefix)
        check("base_prefix", *expectedBasePrefix);
}

} // namespace quorvel::WorkspacePython
