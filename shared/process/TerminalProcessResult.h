#pragma once

#include <QString>

#include <cstdint>

namespace quorvel {

// What a child process that exited with status 0 printed.
struct TerminalProcessResult {
    QString stdout;          // standard output decoded as UTF-8 (empty when not valid UTF-8)
    QString stderr;          // standard error, decoded the same way
    std::int32_t exitCode = 0; // exit code, or the signal number for a child ended by a signal

    bool operator==(const TerminalProcessResult &) const = default;
};

} // namespace quorvel
