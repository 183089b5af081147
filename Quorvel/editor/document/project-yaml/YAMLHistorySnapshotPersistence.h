#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLHistoryLogic.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace quorvel::YAMLHistorySnapshotPersistence {

// Where the write-only trail of history entries goes, and how many files it keeps.
struct Configuration {
    QString directoryPath; // links resolved, standardised
    qint64 maxSnapshots = 1;

    bool operator==(const Configuration &) const = default;
};

struct SnapshotPlan {
    Configuration configuration;
    QString snapshotPath;
    std::uint64_t sequence = 0;
};

// "<ms since 1970, 13 digits>-<sequence, 20 digits>-<ENTRY-ID>.yaml": the ordinary string order of
// the names is the order of recording (times before 1970 count as 1970).
QString snapshotFileName(const YAMLHistoryEntry &entry, std::uint64_t sequence);
SnapshotPlan makePlan(const Configuration &configuration, const YAMLHistoryEntry &entry, std::uint64_t sequence);

// Writes the entry's YAML (UTF-8) atomically, then prunes the folder. Throws FileSystemError.
void write(const SnapshotPlan &plan, const QByteArray &yaml);
// The oldest regular files whose extension is "yaml" in any case beyond the maximum, oldest
// first; links, folders and other files are neither counted nor returned. Throws FileSystemError.
QStringList snapshotsToPrune(const Configuration &configuration);
// Deletes in order; a file already gone is skipped, any other failure is thrown.
void removeSnapshots(const QStringList &paths);

} // namespace quorvel::YAMLHistorySnapshotPersistence
