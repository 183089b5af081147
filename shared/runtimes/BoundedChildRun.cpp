/*
 * Runs a program to its end or to a time limit and reports the outcome as a value. Both entry
 * points go through start(), which spawns the child, collects its output, waits for its exit and,
 * when time runs out, ends its process tree. They differ in who waits for that ending: run() does
 * it before returning, while runWithin() leaves it to the shared executor.
 */
#include "shared/runtimes/BoundedChildRun.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"

#include <csignal>

namespace quorvel {

namespace {
constexpr std::chrono::milliseconds treeKillGrace{2000};
}

QString BoundedChildRun::statusText() const
{
    return QString::number(status.code);
}

BoundedChildRun BoundedChildRun::run(const QString &program, const QStringList &arguments,
                                     std::chrono::milliseconds limit,
                                     const std::optional<QProcessEnvironment> &environment, bool captureOutput,
                                     const QString &workingDirectory)
{
    return start(program, arguments, limit, environment, captureOutput, workingDirectory, false);
}

BoundedChildRun BoundedChildRun::runWithin(const QString &program, const QStringList &arguments,
                                           std::chrono::milliseconds limit)
{
    // Output is captured, and neither an environment nor a working directory is given. The last
    // argument keeps the caller from waiting for the tree to end.
    return start(program, arguments, limit, std::nullopt, true, {}, true);
}

BoundedChildRun BoundedChildRun::start(const QString &program, const QStringList &arguments,
                                       std::chrono::milliseconds limit,
                                       const std::optional<QProcessEnvironment> &environment, bool captureOutput,
                                       const QString &workingDirectory, bool endInBackground)
{
    SpawnOptions options;
    options.program = program;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    options.standardOutput = captureOutput ? StdioMode::pipe : StdioMode::null;
    // A set-up step is the application's own work: when the application ends, quit or killed,
    // its download or unpacking ends with it at once, instead of going on writing into the
    // user's folders unseen.
    options.parentDeathSignal = SIGKILL;
    BoundedChildRun result;
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const ProcessError &error) {
        // A ProcessError from the spawn becomes part of the result, so callers check outcome
        // rather than catch it.
        result.outcome = Outcome::launchFailed;
        result.launchError = error.description();
        return result;
    }
    // One deadline serves both waits below: with a limit of 5 seconds, output that takes 4 leaves
    // 1 for the exit. noLimit is mapped to the largest time point instead of being added to the
    // current time.
    const auto deadline = limit == noLimit ? ChildProcess::Clock::time_point::max() : ChildProcess::Clock::now() + limit;
    ChildProcess::Output output = child->communicate({}, deadline);
    // Left empty by a timeout in either wait, and the second wait is skipped once the first has
    // run out.
    const std::optional<ExitStatus> status = output.timedOut ? std::nullopt : child->waitForExit(deadline);
    if (!status) {
        // A grandchild may hold the pipes open after the child is gone: end the whole tree.
        result.outcome = Outcome::timedOut;
        if (!endInBackground) {
            // The caller waits for this call on top of the limit. Output read so far is not put
            // into the result.
            child->terminateTree(treeKillGrace);
            return result;
        }
        // The posted task shares ownership, so the child outlives this function until
        // terminateTree() has returned. A lambda holding the unique_ptr could not be copied.
        std::shared_ptr<ChildProcess> ending(std::move(child));
        BlockingExecutor::shared().post([ending] { ending->terminateTree(treeKillGrace); });
        return result;
    }
    // outcome keeps its initial value here whatever the exit code, so a program that ran and
    // failed shows it only in status.
    result.status = *status;
    result.standardOutput = output.standardOutput;
    result.standardError = output.standardError;
    return result;
}

} // namespace quorvel
