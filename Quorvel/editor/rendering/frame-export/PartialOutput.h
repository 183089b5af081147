#pragma once

#include "platform/foundation/TrackedPaths.h"

#include <QString>
#include <QUrl>

namespace quorvel::ImageRendererExport {

// Where an export writes before its file takes the destination's place: a new file beside the
// destination, hidden, with the destination's extension (the container follows it), so that a
// failed run never touches an earlier file of that name. commit() puts a written file in place;
// otherwise the partial file goes with the object.
class PartialOutput {
public:
    // Throws FileSystemError when no file can be made beside the destination.
    explicit PartialOutput(const QString &destination);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    const QString &path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }

    // Renames the written file over the destination in one step (a reader sees the old file or
    // the new one). A run that wrote nothing leaves the destination as it was. Throws
    // FileSystemError when the rename fails.
    void commit();

private:
    QString m_destination;
    QString m_path;
    bool m_committed = false;
    TrackedPath m_tracked; // a signal's end of the run removes it too
};

} // namespace quorvel::ImageRendererExport
