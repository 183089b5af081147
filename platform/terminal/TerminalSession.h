#pragma once

#include "platform/terminal/PseudoTerminal.h"
#include "platform/terminal/TerminalScreen.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// A child on a pseudo-terminal with the screen it draws on, without any window: agent runs
// use it as it is, the terminal widget drives one from the event loop.
class TerminalSession {
public:
    explicit TerminalSession(const PseudoTerminal::Options &options);

    PseudoTerminal &process() { return *m_process; }
    TerminalScreen &screen() { return m_screen; }
    const TerminalScreen &screen() const { return m_screen; }

    // Feeds whatever the child wrote to the screen; true while more may come.
    bool readOutput();
    // Waits up to `timeout` for output and feeds it; true while more may come.
    bool pump(std::chrono::milliseconds timeout);
    // Pumps until the end of the data or `timeout`; true when the data ended.
    bool pumpUntilEnd(std::chrono::milliseconds timeout);
    bool hasEnded() const { return m_ended; }

    // Called with every chunk of the child's output before the screen sees it.
    std::function<void(const QByteArray &)> onData;

    // Resizes the screen and the pseudo-terminal together.
    void resize(int rows, int columns);

private:
    std::unique_ptr<PseudoTerminal> m_process;
    TerminalScreen m_screen;
    bool m_ended = false;
};

} // namespace quorvel
