/*
 * Joins a child process to its screen: output read from the process goes to `onData` and then the
 * screen, and bytes the screen produces are written back to the process. Once the data ends,
 * `m_ended` stays set and no further reads are made.
 */
#include "platform/terminal/TerminalSession.h"

#include <poll.h>

namespace quorvel {

TerminalSession::TerminalSession(const PseudoTerminal::Options &options)
    : m_process(PseudoTerminal::start(options)), m_screen(options.rows, options.columns)
{
    m_screen.onOutput = [this](const QByteArray &bytes) { m_process->write(bytes); };
}

bool TerminalSession::readOutput()
{
    if (m_ended)
        return false;
    bool ended = false;
    const QByteArray data = m_process->readAvailable(ended);
    // The last read can bring data and the end together, so the data is fed before `m_ended` is
    // set.
    if (!data.isEmpty()) {
        if (onData)
            onData(data);
        m_screen.feed(data);
    }
    m_ended = ended;
    return !ended;
}

bool TerminalSession::pump(std::chrono::milliseconds timeout)
{
    if (m_ended)
        return false;
    pollfd entry{m_process->masterFd(), POLLIN, 0};
    // A timeout or an interrupted poll is not the end, so both return true.
    if (poll(&entry, 1, int(timeout.count())) <= 0)
        return true;
    return readOutput();
}

bool TerminalSession::pumpUntilEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_ended) {
        // `pump` may return early, so the time left is computed anew each round.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pump(left);
    }
    return true;
}

void TerminalSession::resize(int rows, int columns)
{
    m_screen.resize(rows, columns);
    m_process->resize((unsigned short)rows, (unsigned short)columns);
}

} // namespace quorvel
