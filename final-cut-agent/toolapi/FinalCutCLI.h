#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel {

// The outcome of one QuorvelCLI run; both texts whole, decoded as UTF-8 with replacements.
struct FinalCutCLIResult {
    // The termination status: the exit code, or the number of the signal that ended the run.
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    bool endedBySignal = false;

    // Standard output and standard error, each trimmed, the non-empty ones joined by a newline.
    QString outputText() const;

    // How a run ended, by the one rule the workspace tools read their quorvel runs by (the table
    // of cases in the tests holds both to it). It failed when a signal ended it, when it exited
    // with another status than 0, or when the last line it wrote is its reason ("quorvel: ..."),
    // which quorvel prints only when its work could not be done.
    bool failed() const;
    // Why it failed, in one line: that a signal ended it, with the signal named; else the last
    // line it wrote, "quorvel: " taken off, at most 400 characters; else its exit code.
    QString failureLine() const;
};

// Runs QuorvelCLI, the command-line tool that works on Final Cut libraries, and builds the
// command lines the tool routes use.
struct FinalCutCLI {
    static constexpr std::chrono::seconds deadline{180};

    // The executable: $QUORVEL_CLI, else $QUORVEL_APP_RESOURCES_DIR/QuorvelCLI/quorvel, else the
    // application's own resources; the first that is an executable file. Throws
    // FinalCutLocalAPIError::missingQuorvelCLI.
    static QString locateQuorvelCLI();

    // One run under the deadline, ended with all its descendants when it passes. Never throws:
    // a launch failure is exit code 1 with the reason on standard error. Blocks its thread.
    static FinalCutCLIResult run(const QString &executable, const QStringList &arguments, const QString &workingDirectory,
                                 std::chrono::milliseconds timeout = deadline);

    static QStringList prepareImportArguments(const QString &libraryPath, const QString &inputPath, const QString &outputPath,
                                              const QString &projectName, const QString &eventName);
    static QStringList importProbeArguments(const QString &libraryPath, const QString &inputPath,
                                            const std::optional<QString> &eventName);
    static QStringList preparedImportArguments(const QString &libraryPath, const QString &inputPath);
};

} // namespace quorvel
