#include "Quorvel/editor/cli/export-runner/ExportRunEnding.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/process/ProcessTree.h"
#include "shared/process/LoggingService.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {

namespace {

// How long the run's children have after SIGTERM before they are killed.
constexpr auto childGrace = std::chrono::milliseconds(1500);

// The signal that is ending the run, 0 while none is.
std::atomic<int> endingSignal{0};

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every child is the leader of its own process group (ChildProcess starts them so): the group's
// signal reaches what the child started as well.
void signalChildren(const QList<pid_t> &children, int signal)
{
    for (pid_t child : children) {
        ::kill(-child, signal);
        ::kill(child, signal);
    }
}

// Reaps the children that have ended; the ones still running.
QList<pid_t> running(const QList<pid_t> &children)
{
    QList<pid_t> left;
    for (pid_t child : children) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == 0)
            left.append(child);
    }
    return left;
}

// Reaps the children as they end, for at most `grace`; the ones still running then.
QList<pid_t> reapWithin(QList<pid_t> children, std::chrono::milliseconds grace)
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!(children = running(children)).isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return children;
}

[[noreturn]] void endRun(int signal)
{
    // Set before any child is ended: the export that sees its children go must not end first.
    endingSignal = signal;
    ExportLog::warning(QStringLiteral("[Export] Ended by signal %1: stopping the export").arg(signal));
    QList<pid_t> children = ProcessTree::childPids(::getpid());
    signalChildren(children, SIGTERM);
    signalChildren(reapWithin(children, childGrace), SIGKILL);
    // A child started while the others were ending.
    signalChildren(ProcessTree::childPids(::getpid()), SIGKILL);
    // A worker killed before it could remove its frames folder leaves it behind: once every
    // child is reaped its folder names a gone process and the sweep takes it.
    reapWithin(ProcessTree::childPids(::getpid()), childGrace);
    sweepStaleExportFolders();
    TrackedPath::removeAll();
    LoggingService::drain();
    ::_exit(128 + signal);
}

} // namespace

void endRunOnSignals()
{
    // A pipe whose reader has gone (an ffmpeg that was ended) is an error of that write, never
    // the end of the run.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        endRun(signal);
    }).detach();
}

void awaitSignalEnding()
{
    if (endingSignal.load() == 0)
        return;
    for (;;)
        ::pause(); // the signal's thread exits the process
}

void endWorkerWithParent()
{
    const QByteArray parent = qgetenv("QUORVEL_EXPORT_PARENT_PID");
    if (parent.isEmpty())
        return;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool ok = false;
    const pid_t expected = pid_t(parent.toLongLong(&ok));
    if (ok && ::getppid() != expected)
        ::raise(SIGTERM); // the parent went before the signal was set
}

void sweepStaleExportFolders()
{
    static const QStringList scratch{QStringLiteral("image_renderer_export_"), QStringLiteral("parallel_export_"),
                                     QStringLiteral("image_renderer_merge_")};
    try {
        ExportCleanup::sweepStaleFolders(Paths::privateTemporaryRoot(), scratch);
    } catch (const std::exception &) {
        // An unsafe or missing private root holds nothing of ours to sweep.
    }
    ExportCleanup::sweepStaleFolders(QDir::tempPath(), {QStringLiteral("quorvel-export-")});
    // A run killed outright (SIGKILL) could remove nothing: its partial outputs beside the
    // user's files and its folders go now, from the journal it kept.
    TrackedPath::removeLeftoversOfGoneRuns();
}

} // namespace quorvel
