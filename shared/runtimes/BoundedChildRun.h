#pragma once

#include "platform/process/ExitStatus.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel {

// One child run of the provisioning steps: started with an argument vector, its output and
// error read to their end, and its whole process tree ended once the limit has passed (a run
// given noLimit runs to its end).
struct BoundedChildRun {
    static constexpr std::chrono::milliseconds noLimit = std::chrono::milliseconds::max();

    enum class Outcome { finished, launchFailed, timedOut };
    Outcome outcome = Outcome::finished;
    ExitStatus status;
    QByteArray standardOutput;
    QByteArray standardError;
    QString launchError; // the launch failure's description

    // The status a failure names: the exit code, or the number of the signal that ended the child.
    QString statusText() const;

    static BoundedChildRun run(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                               const std::optional<QProcessEnvironment> &environment = std::nullopt,
                               bool captureOutput = true, const QString &workingDirectory = {});

    // The same run for a caller that waits no longer than the limit: at the limit the tree is
    // sent SIGTERM and the call returns, while the rest of ending it (the grace, SIGKILL for what
    // is left, the reaping) goes on in the background.
    static BoundedChildRun runWithin(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit);

private:
    static BoundedChildRun start(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                                 const std::optional<QProcessEnvironment> &environment, bool captureOutput,
                                 const QString &workingDirectory, bool endInBackground);
};

} // namespace quorvel
