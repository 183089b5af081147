/*
 * Names, writes and prunes the snapshot files of the history. A plan made by makePlan goes to
 * write, which puts the new file on disk first and then deletes the oldest ones beyond the
 * maximum. Age is judged by file name alone, so snapshotFileName and the sort in snapshotsToPrune
 * depend on each other.
 */
#include "Quorvel/editor/document/project-yaml/YAMLHistorySnapshotPersistence.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace quorvel::YAMLHistorySnapshotPersistence {

QString snapshotFileName(const YAMLHistoryEntry &entry, std::uint64_t sequence)
{
    // Clamped at zero because a minus sign would break the fixed width that the name order rests
    // on. Sequence 7 at 1700000000000 ms gives "1700000000000-00000000000000000007-" and then the
    // ID; twenty digits hold any 64-bit sequence.
    const qint64 milliseconds = std::max<qint64>(entry.timestamp.toMSecsSinceEpoch(), 0);
    return QStringLiteral("%1-%2-%3.yaml")
        .arg(milliseconds, 13, 10, QLatin1Char('0'))
        .arg(static_cast<qulonglong>(sequence), 20, 10, QLatin1Char('0'))
        .arg(entry.id.toString(QUuid::WithoutBraces).toUpper());
}

SnapshotPlan makePlan(const Configuration &configuration, const YAMLHistoryEntry &entry, std::uint64_t sequence)
{
    return {configuration,
            QDir::cleanPath(QDir(configuration.directoryPath).filePath(snapshotFileName(entry, sequence))), sequence};
}

void write(const SnapshotPlan &plan, const QByteArray &yaml)
{
    // The folder must exist before the write, and the listing below throws without it. If pruning
    // throws, the new snapshot is already on disk.
    FileOps::makeFolders(plan.configuration.directoryPath);
    // Each snapshot has a name of its own, so its write clears what killed writes of earlier ones left.
    AtomicFile::write(plan.snapshotPath, yaml, std::nullopt, AtomicFile::Leftovers::ofThisSuffix);
    removeSnapshots(snapshotsToPrune(plan.configuration));
}

QStringList snapshotsToPrune(const Configuration &configuration)
{
    const QDir folder(configuration.directoryPath);
    if (!folder.exists())
        throw FileSystemError(FileSystemError::Kind::ioFailed, configuration.directoryPath, ENOENT,
                              QStringLiteral("Listing the folder"));
    QStringList names;
    // Every entry named like a snapshot counts, links too (removing one removes only the link),
    // save a real folder: pruning never deletes a folder's tree.
    for (const QFileInfo &info :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if ((info.isDir() && !info.isSymLink()) || info.suffix().compare(QLatin1String("yaml"), Qt::CaseInsensitive) != 0)
            continue;
        names.append(info.fileName());
    }
    std::sort(names.begin(), names.end());
    // With 53 names and a maximum of 50 the first three are returned; with fewer names than the
    // maximum the excess is negative and the loop does not run.
    const qsizetype excess = names.size() - std::max<qint64>(configuration.maxSnapshots, 1);
    QStringList oldest;
    for (qsizetype index = 0; index < excess; ++index)
        oldest.append(folder.filePath(names[index]));
    return oldest;
}

void removeSnapshots(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw FileSystemError::fromErrno(path, QStringLiteral("Removing the snapshot"));
    }
}

} // namespace quorvel::YAMLHistorySnapshotPersistence
