/*
 * Runs one tool to its end and gathers its output through two scratch files. The order matters:
 * the files are created first, their descriptors are lent to the child, the wait is bounded, and
 * the files are read and removed only after the child has ended. The handled failures before the
 * child runs return status 1 with the reason as the standard error text, and those after the names
 * are chosen also remove the files.
 */
#include "final-cut-agent/broker/BrokerSystemTool.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ChildProcess.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

QString toolsFolder()
{
    const QString folder = Paths::joined(Paths::privateTemporaryRoot(), QStringLiteral("quorvel-fcp-broker-tools"));
    FileOps::makeFolders(folder);
    return folder;
}

UniqueFd createOutputFile(const QString &path)
{
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, and 0600 keeps the output to
    // the owner. O_CLOEXEC keeps these descriptors out of programs that other spawns execute; the
    // tool gets its own through the spawn options.
    return UniqueFd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
}

QString readOutput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Our own scratch file, which only the tool wrote in its 15 s, read back whole;
    // QString::fromUtf8 replaces invalid sequences with U+FFFD.
    return QString::fromUtf8(file.readAll());
}

} // namespace

BrokerSystemToolResult runBrokerSystemTool(const QString &executablePath, const QStringList &arguments,
                                           double deadlineSeconds)
{
    QString folder;
    try {
        folder = toolsFolder();
    } catch (const FileSystemError &error) {
        return {1, {}, error.description(), false};
    }
    const QString stem = Paths::joined(folder, uuidText(QUuid::createUuid()));
    const QString stdoutPath = stem + QStringLiteral(".stdout");
    const QString stderrPath = stem + QStringLiteral(".stderr");
    const auto removeFiles = [&] {
        QFile::remove(stdoutPath);
        QFile::remove(stderrPath);
    };

    UniqueFd stdoutFile = createOutputFile(stdoutPath);
    UniqueFd stderrFile = createOutputFile(stderrPath);
    // One open may have succeeded alone, so both descriptors are reset and both names removed;
    // resetting or removing the one that failed does no harm.
    if (!stdoutFile.isValid() || !stderrFile.isValid()) {
        stdoutFile.reset();
        stderrFile.reset();
        removeFiles();
        return {1, {}, QStringLiteral("Could not open broker system-tool output files."), false};
    }

    SpawnOptions options;
    options.program = executablePath;
    options.arguments = arguments;
    options.standardInput = StdioMode::inherit; // the agent's own, as are the environment and working folder
    options.standardOutput = StdioMode::descriptor;
    options.standardError = StdioMode::descriptor;
    // get() only lends the descriptors: the UniqueFd objects still own them and must stay open
    // until the spawn is done.
    options.standardOutputDescriptor = stdoutFile.get();
    options.standardErrorDescriptor = stderrFile.get();
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const std::exception &error) {
        stdoutFile.reset();
        stderrFile.reset();
        removeFiles();
        return {1, {}, QString::fromUtf8(error.what()), false};
    }

    const QString label = QStringList{executablePath, arguments.join(QLatin1Char(' '))}.join(QLatin1Char(' '));
    // This wait tells only whether the deadline passed. The exit status comes from the next call,
    // which is made in both cases.
    const bool timedOut = BoundedSubprocess::waitForExit(*child, label, deadlineSeconds);
    const ExitStatus status = child->waitForExit();
    // These descriptors are write-only, so the output is read back by path through a new open,
    // which starts at the beginning of the file.
    stdoutFile.reset();
    stderrFile.reset();

    BrokerSystemToolResult result;
    result.standardOutput = readOutput(stdoutPath);
    result.standardError = readOutput(stderrPath);
    removeFiles();
    result.timedOut = timedOut;
    result.terminationStatus = status.code;
    // Put before the tool's own error text, so whatever it wrote before the deadline is kept.
    // terminationStatus is still the ended process's code, so timedOut is what identifies this
    // case.
    if (timedOut)
        result.standardError.prepend(QStringLiteral("[broker wedge-guard] `%1` exceeded %2s and was force-terminated.\n")
                                  .arg(executablePath, formatFixed(deadlineSeconds, 1)));
    return result;
}

} // namespace quorvel
