#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

// Exports a Final Cut library, or one event or project of it, as FCPXML by running QuorvelCLI's
// "fcp export" under the library's access gate, and writes the minimal library document the
// preparation falls back on when no export is available.
class FCPBrokerExportCLI {
public:
    FCPBrokerExportCLI() = delete;

    struct ExportResult {
        std::optional<QString> xml; // only after exit 0 with a non-blank output file
        std::int32_t exitCode = 0;
        QString cliOutput;          // trimmed standard output and error, the non-empty ones joined
    };
    struct CLIRun {
        std::int32_t exitCode = 0;
        QString standardOutput;
        QString standardError;
    };

    static constexpr std::chrono::seconds timeout{180};
    static constexpr qint64 readCap = 268435456;

    // Runs the export on a blocking-work thread.
    static QCoro::Task<ExportResult> exportFCPXML(QString libraryPath, QString scope, std::optional<QString> projectName,
                                                  std::optional<QString> eventName, std::optional<QString> accessToken,
                                                  QString workingDirectory);
    static ExportResult runExport(const QString &libraryPath, const QString &scope,
                                  const std::optional<QString> &projectName, const std::optional<QString> &eventName,
                                  const std::optional<QString> &accessToken, const QString &workingDirectory,
                                  std::chrono::milliseconds deadline = timeout);
    // A project scope names the project whenever one is given, unchanged, even when it is empty.
    static QStringList exportArguments(const QString &libraryPath, const QString &scope, const QString &outputPath,
                                       const std::optional<QString> &projectName,
                                       const std::optional<QString> &eventName);
    static CLIRun runCLI(const QStringList &arguments, const QString &libraryPath,
                         const std::optional<QString> &accessToken, const QString &workingDirectory,
                         std::chrono::milliseconds deadline = timeout,
                         const std::optional<QString> &userID = std::nullopt);
    // The same run for the broker's own request flow (workspace preparation, timeline clip
    // mentions): the library is held and the tool watched under that flow's names, the render
    // probe is named to the tool whatever item stands at its path, and it fails with the broker's
    // errors: a missing tool as an invalid request, a passed deadline as the broker's call timeout.
    static CLIRun runBrokerCLI(const QStringList &arguments, const QString &libraryPath,
                               const std::optional<QString> &accessToken, const QString &workingDirectory,
                               std::chrono::milliseconds deadline = timeout,
                               const std::optional<QString> &userID = std::nullopt);

    // The tool's environment: this process's, without any sign-in variable it carries, plus the
    // given token only when it is a backend API key, and the user id when one is given.
    static QProcessEnvironment cliEnvironment(const std::optional<QString> &accessToken,
                                              QProcessEnvironment base = QProcessEnvironment::systemEnvironment(),
                                              const std::optional<QString> &userID = std::nullopt);

    // The exported document after a run of `exitStatus`: the file's UTF-8 text, untrimmed, read
    // whole; none for a non-zero status, a file that cannot be read or is no UTF-8 text, and a
    // blank text. Never throws.
    static std::optional<QString> readExportedText(std::int32_t exitStatus, const QString &path);

    static QString synthesizedLibraryFCPXML(const QString &libraryPath, const QString &scope,
                                            const std::optional<QString> &eventName);
};

} // namespace quorvel
