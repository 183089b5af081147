#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// One run of QuorvelCLI's project export: its exit status and its two output streams.
struct TimelineProjectExportRun {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};
// Exports one project of a library as FCPXML into outputPath under the library's access gate
// and a deadline; throws the runner's own errors (busy library, deadline, tool missing).
using TimelineProjectExport = std::function<TimelineProjectExportRun(
    const QString &libraryPath, const QString &projectName, const std::optional<QString> &eventName,
    const QString &outputPath, const QString &workingDirectory)>;

} // namespace quorvel
