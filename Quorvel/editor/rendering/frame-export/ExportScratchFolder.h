#pragma once

#include "platform/foundation/TrackedPaths.h"

#include <QString>

namespace quorvel::ImageRendererExport {

// A working folder of one export step, "<prefix><UUID>" in the private temporary root, made
// when the object is and removed with everything in it when it goes, whichever way the step
// ends. Marked as this process's, and removed as well when a signal ends the run. Throws
// FileSystemError when the folder cannot be made.
class ExportScratchFolder {
public:
    explicit ExportScratchFolder(const QString &prefix);
    ~ExportScratchFolder();
    ExportScratchFolder(const ExportScratchFolder &) = delete;
    ExportScratchFolder &operator=(const ExportScratchFolder &) = delete;

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
    TrackedPath m_tracked;
};

} // namespace quorvel::ImageRendererExport
