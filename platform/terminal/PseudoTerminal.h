#pragma once

#include "platform/foundation/UniqueFd.h"
#include "platform/process/ExitStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace quorvel {

// One child process on its own pseudo-terminal (forkpty). The child leads a new session and
// process group; a pidfd names it for its whole life, so its end is seen without racing a
// reused process number. Reads on the master end report EIO once the last slave descriptor
// closes: that is the end of the data, not an error.
class PseudoTerminal {
public:
    struct Options {
        QString program;
        QStringList arguments;      // without the program name
        QStringList environment;    // "NAME=value" entries: the child's whole environment
        QString workingDirectory;
        unsigned short rows = 24;
        unsigned short columns = 80;
    };

    // Starts the program; returns once it runs. Throws ProcessError when the pseudo-terminal
    // cannot be made or the program cannot be run in the working directory.
    static std::unique_ptr<PseudoTerminal> start(const Options &options);

    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    pid_t pid() const { return m_pid; }
    int masterFd() const { return m_master.get(); }
    int pidfd() const { return m_pidfd.get(); }

    // Reads what is available; an empty result with `ended` true marks the end of the data.
    QByteArray readAvailable(bool &ended);
    // Writes everything (keys, pastes); false once the terminal is gone.
    bool write(const QByteArray &bytes);
    // Sets the window size; the child gets SIGWINCH.
    void resize(unsigned short rows, unsigned short columns);

    bool isRunning() const;
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // SIGHUP and SIGTERM to the child's process group, SIGKILL after `grace`.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

private:
    PseudoTerminal() = default;

    pid_t m_pid = -1;
    UniqueFd m_master;
    UniqueFd m_pidfd;
    std::optional<ExitStatus> m_exit;
};

} // namespace quorvel
