#pragma once

#include <QString>

#include <atomic>

namespace quorvel {

// The export engine's progress lines: on until the runner's machine-readable modes switch it off
// for the rest of the process. Error lines are written whatever it says.
extern std::atomic<bool> exportVerboseLogging;

namespace ExportLog {
inline const QString progressCategory = QStringLiteral("Export2VideoService");
inline const QString errorCategory = QStringLiteral("Export");

// An information line under Export2VideoService, only while verbose logging is on.
void verbose(const QString &line);
// An information line under Export2VideoService, always.
void info(const QString &line);
// Drops the information lines of the thread that makes it while it lives (error and warning
// lines still go out): work done twice, such as a graph sketched ahead of the one that is run,
// reports once.
class QuietProgressLines {
public:
    QuietProgressLines();
    ~QuietProgressLines();
    QuietProgressLines(const QuietProgressLines &) = delete;
    QuietProgressLines &operator=(const QuietProgressLines &) = delete;

private:
    bool m_wasQuiet;
};
// "File exists: <true|false>, Size: <bytes> bytes" for a file the export wrote; 0 bytes for one
// that is missing.
QString fileSizeText(const QString &path);
// An error line under "Export".
void error(const QString &line);
// A warning line under "Export".
void warning(const QString &line);
} // namespace ExportLog

} // namespace quorvel
