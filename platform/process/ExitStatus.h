#pragma once

namespace quorvel {

// How a child process ended: by exiting with a status code, or by a signal.
struct ExitStatus {
    enum class Kind { exited, signalled };

    Kind kind = Kind::exited;
    int code = 0;  // the exit code for `exited`, the signal number for `signalled`

    static ExitStatus exited(int exitCode) { return {Kind::exited, exitCode}; }
    static ExitStatus signalled(int signalNumber) { return {Kind::signalled, signalNumber}; }

    bool isExit() const { return kind == Kind::exited; }
    bool isSignal() const { return kind == Kind::signalled; }
    bool succeeded() const { return isExit() && code == 0; }

    friend bool operator==(const ExitStatus &, const ExitStatus &) = default;
};

} // namespace quorvel
