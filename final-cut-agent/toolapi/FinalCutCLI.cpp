/*
 * Finds the quorvel executable, builds its fcp command lines, runs them under a time limit and
 * interprets the outcome. run() starts the child, has another thread drain its pipes, waits for
 * the exit, and reports launch failures and timeouts in the same result type as a normal run.
 * failed() and failureLine() judge that result by its signal, exit code and last output line,
 * which is why run() puts its timeout sentence at the very end of standard error.
 */
#include "final-cut-agent/toolapi/FinalCutCLI.h"

#include "final-cut-agent/toolapi/FinalCutLocalAPIError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include <QFileInfo>

#include <cstring>
#include <future>

namespace quorvel {

namespace {

// Only the first two arguments are used, which keeps paths out of the label: "fcp import --copy
// ..." becomes "quorvel fcp import CLI".
QString cliLabel(const QStringList &arguments)
{
    return QStringLiteral("quorvel ") + arguments.mid(0, 2).join(u' ') + QStringLiteral(" CLI");
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString environmentText(const char *name)
{
    return Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable(name));
}

} // namespace

QString FinalCutCLIResult::outputText() const
{
    QStringList parts;
    // Standard error comes second, so the last line that failed() and failureLine() look at is its
    // last line whenever it holds any text.
    for (const QString &text : {standardOutput, standardError}) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(u'\n');
}

namespace {

const QString reasonPrefix = QStringLiteral("quorvel: ");
constexpr qsizetype maxFailureLineCharacters = 400;

QString lastLine(const QString &text)
{
    // Without a newline lastIndexOf gives -1, so the cut starts at 0 and takes the whole text.
    return Text::trimmingWhitespaceAndNewlines(text.mid(text.lastIndexOf(u'\n') + 1));
}

// The words of a reason line, when `line` is one.
std::optional<QString> reasonOf(const QString &line)
{
    // The prefix counts only at the very start of the line and in this exact case.
    if (!line.startsWith(reasonPrefix))
        return std::nullopt;
    const QString words = Text::trimmingWhitespaceAndNewlines(line.mid(reasonPrefix.size()));
    return words.isEmpty() ? std::nullopt : std::optional<QString>(words);
}

} // namespace

bool FinalCutCLIResult::failed() const
{
    // The last line is checked even after exit code 0: a run that ends with "quorvel: no such
    // event" and status 0 has failed.
    return endedBySignal || exitCode != 0 || reasonOf(lastLine(outputText())).has_value();
}

QString FinalCutCLIResult::failureLine() const
{
    if (endedBySignal) {
        // exitCode holds the signal's number here, and the abbreviation is null for a number the C
        // library doesn't know. Signal 9 gives "quorvel was ended by signal 9 (SIGKILL)."
        const char *abbreviation = ::sigabbrev_np(exitCode);
        const QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QStringLiteral("unknown");
        return QStringLiteral("quorvel was ended by signal %1 (%2).").arg(exitCode).arg(name);
    }
    const QString line = lastLine(outputText());
    if (line.isEmpty())
        return QStringLiteral("exit code %1").arg(exitCode);
    const QString said = reasonOf(line).value_or(line);
    // Counted in graphemes after the prefix is off, so a cut never splits a visible character. A
    // longer line keeps 399 of them, and the ellipsis makes 400.
    if (Text::graphemeCount(said) <= maxFailureLineCharacters)
        return said;
    return Text::graphemePrefix(said, maxFailureLineCharacters - 1) + QChar(0x2026);
}

QString FinalCutCLI::locateQuorvelCLI()
{
    QStringList candidates;
    if (const QString cli = environmentText("QUORVEL_CLI"); !cli.isEmpty())
        candidates.append(cli);
    if (const QString resources = PlatformPaths::appResourcesDirectoryOverride(); !resources.isEmpty())
        candidates.append(resources + QStringLiteral("/QuorvelCLI/quorvel"));
    // The application's own resources, also when the override names another folder.
    if (const QString contents = PlatformPaths::bundleContentsDirectory(); !contents.isEmpty())
        candidates.append(contents + QStringLiteral("/Resources/QuorvelCLI/quorvel"));
    // A candidate that is set but not an executable file is passed over, so a wrong override still
    // falls back to the next place.
    for (const QString &candidate : std::as_const(candidates)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    throw FinalCutLocalAPIError(FinalCutLocalAPIError::Kind::missingQuorvelCLI);
}

FinalCutCLIResult FinalCutCLI::run(const QString &executable, const QStringList &arguments, const QString &workingDirectory,
                                   std::chrono::milliseconds timeout)
{
    std::shared_ptr<ChildProcess> child;
    try {
        SpawnOptions options;
        options.program = executable;
        options.arguments = arguments;
        options.workingDirectory = workingDirectory;
        // The tool shares the agent's own standard input, as when the agent runs it from a shell.
        options.standardInput = StdioMode::inherit;
        child = ChildProcess::spawn(options);
    } catch (const ProcessError &error) {
        // A launch failure takes the shape of a failed run, so callers have one kind of outcome to
        // handle.
        return {1, {}, error.description()};
    }

    // Both pipes are drained while the child runs, so much output never stalls it; the pipes
    // end once the child and its descendants are gone.
    auto drained = std::make_shared<std::promise<ChildProcess::Output>>();
    std::future<ChildProcess::Output> output = drained->get_future();
    // The job shares ownership of the child and the promise, so both last until draining ends. Its
    // deadline lies 30 seconds past the timeout, at 210 seconds for the default 180, so that
    // waitForExit() below settles a timeout first.
    BlockingExecutor::shared().post([child, drained, timeout] {
        drained->set_value(child->communicate({}, ChildProcess::Clock::now() + timeout + std::chrono::seconds(30)));
    });
    const bool timedOut = BoundedSubprocess::waitForExit(*child, cliLabel(arguments),
                                                         std::chrono::duration<double>(timeout).count());
    // Blocks until the drain job has delivered its output; the exit status is read after that.
    const ChildProcess::Output captured = output.get();
    const ExitStatus status = child->waitForExit();

    FinalCutCLIResult result{status.code, QString::fromUtf8(captured.standardOutput), QString::fromUtf8(captured.standardError),
                             status.isSignal()};
    if (timedOut) {
        // The deadline ended it: its sentence, last, says so, whatever signal did the ending.
        result.endedBySignal = false;
        if (!result.standardError.isEmpty())
            result.standardError += u'\n';
        // Whole seconds, rounded down: 1500 ms reads as "1s".
        result.standardError += QStringLiteral("Final Cut CLI timed out after %1s and was force-terminated.")
                                    .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        // A child that managed to exit with 0 around the deadline must still count as failed; any
        // other code is kept.
        if (result.exitCode == 0)
            result.exitCode = 1;
    }
    return result;
}

QStringList FinalCutCLI::prepareImportArguments(const QString &libraryPath, const QString &inputPath, const QString &outputPath,
                                                const QString &projectName, const QString &eventName)
{
    QStringList arguments{"fcp", "prepare-import", "--library", libraryPath, "--input", inputPath,
                          "--output", outputPath, "--project-name", projectName};
    // Only a blank name drops the option; any other is passed on as given, surrounding spaces
    // included.
    if (!Text::isBlank(eventName))
        arguments << QStringLiteral("--event") << eventName;
    return arguments;
}

QStringList FinalCutCLI::importProbeArguments(const QString &libraryPath, const QString &inputPath,
                                              const std::optional<QString> &eventName)
{
    QStringList arguments{"fcp", "import", "--copy", "--library", libraryPath, "--input", inputPath};
    // Both a missing and a blank event name leave the option out.
    if (eventName && !Text::isBlank(*eventName))
        arguments << QStringLiteral("--event") << *eventName;
    return arguments;
}

QStringList FinalCutCLI::preparedImportArguments(const QString &libraryPath, const QString &inputPath)
{
    return {"fcp", "import", "--prepared", "--library", libraryPath, "--input", inputPath};
}

} // namespace quorvel
