#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvel {

class Sandbox;

// Where one of the child's standard streams goes.
enum class StdioMode {
    null,     // /dev/null
    inherit,  // this process's own stream
    pipe,     // a pipe whose other end this process holds
    descriptor, // an open descriptor of this process (a file it created), given in SpawnOptions
};

// Everything needed to start one child process. Arguments are passed as a vector,
// never through a shell.
struct SpawnOptions {
    QString program;  // an absolute path, or a name looked up on the child's PATH
    QStringList arguments;
    // The child's whole environment; absent means a copy of this process's environment. A name
    // that is empty or holds "=" or NUL is refused (ProcessError), never passed on altered.
    std::optional<QProcessEnvironment> environment;
    QString workingDirectory;  // empty keeps this process's working directory
    StdioMode standardInput = StdioMode::null;
    StdioMode standardOutput = StdioMode::pipe;
    StdioMode standardError = StdioMode::pipe;
    // The descriptors for StdioMode::descriptor; this process keeps its own copy open.
    int standardInputDescriptor = -1;
    int standardOutputDescriptor = -1;
    int standardErrorDescriptor = -1;
    // Entered between fork and exec when given (the child then starts by fork and exec rather
    // than posix_spawn, with the same process group, signals and descriptors).
    std::shared_ptr<const Sandbox> sandbox;
    // The signal the kernel sends the child when the thread that starts it ends, as when this
    // process dies; 0 sends none. When given, the child starts by fork and exec as with a sandbox.
    int parentDeathSignal = 0;
    // When this process ends, exiting its way out or killed, the child's process group is ended
    // with that signal (ChildrenEndedAtExit): for children that work for this process alone.
    bool groupEndedOnExit = false;
    // A program started for the user (a browser, a file manager, an application opening a file)
    // that goes on after this process, even where every other child ends with it.
    bool outlivesThisProcess = false;
    // The child leads a session of its own (and so a process group of its own, as every child
    // does). Where the kernel groups the processor time by session, the child's threads then share
    // the processors with this process as a group against a group, rather than thread by thread.
    bool ownSession = false;
};

} // namespace quorvel
