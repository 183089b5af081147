#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel {

// The outcome of one QuorvelCLI run; both texts whole, decoded as UTF-8 with replacements.
struct FinalCutCLIResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;

    // Standard output and standard error, each trimmed, the non-empty ones joined by a newline.
    QString outputText() const;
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
