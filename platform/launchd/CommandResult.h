#pragma once

#include <QString>

namespace quorvel {

// The outcome of one run of a command-line tool: its exit status (−1 when it could not be
// started) and its whole output streams as UTF-8 text.
struct CommandResult {
    int status = 0;
    QString standardOutput;
    QString standardError;
    bool operator==(const CommandResult &) const = default;
};

} // namespace quorvel
