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

    // Leaves the folder with what it holds when the object goes, for a look at what a failed
    // step wrote; a signal that ends the process still removes it, and a later run sweeps it
    // once this process is gone.
    void keep();

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
    TrackedPath m_tracked;
    bool m_kept = false;
};

} // namespace quorvel::ImageRendererExport
