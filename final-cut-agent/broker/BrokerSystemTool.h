#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// What one run of a system tool left behind.
struct BrokerSystemToolResult {
    int terminationStatus = 1;  // 1 when the tool could not be started
    QString standardOutput; // UTF-8, invalid bytes replaced; empty when unreadable
    QString standardError;  // the same, or why the tool could not start; the wedge-guard line first on a timeout
    bool timedOut = false;      // the deadline fired and the tool's tree was ended
};

// The deadline of every system tool the broker runs.
inline constexpr double brokerSystemToolDeadlineSeconds = 15.0;

// Runs an executable (an absolute path) with its arguments and the agent's own environment,
// writing its output to two files named by one fresh UUID in "quorvel-fcp-broker-tools" of the
// private temporary folder; both files are removed afterwards. Output goes to files, not pipes,
// so a chatty tool never blocks on a full pipe while we wait. Blocks for at most the deadline
// plus the forced termination of the tool's tree. Never throws.
BrokerSystemToolResult runBrokerSystemTool(const QString &executablePath, const QStringList &arguments,
                                           double deadlineSeconds = brokerSystemToolDeadlineSeconds);

} // namespace quorvel
