/*
 * Reads the media manifest under a size cap and derives the status and label that other code takes
 * from a record. loadReadyManifestRecords builds on loadManifestStateFile, so an unreadable
 * manifest surfaces as an exception and not as an empty list.
 */
#include "final-cut-agent/media/SemanticPreflightRecords.h"

#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel::SemanticPreflight {

FCPAssetManifestStateFile loadManifestStateFile(const QString &workspacePath)
{
    return coding::decodeJson<FCPAssetManifestStateFile>(
        BoundedFile::read(MediaManifestFile::path(workspacePath), WorkspaceFiles::largeFileCap));
}

QList<FCPAssetManifestRecord> loadReadyManifestRecords(const QString &workspacePath)
{
    QList<FCPAssetManifestRecord> ready;
    // The loop binds to a member of the returned temporary, which keeps the whole object alive, so
    // its records can be moved out.
    for (auto &record : loadManifestStateFile(workspacePath).records) {
        if (record.status == QLatin1String("ready"))
            ready.append(std::move(record));
    }
    return ready;
}

QString normalizedPreprocessingStatus(const FCPAssetManifestRecord &record)
{
    return MediaText::normalizedPreprocessingStatus(record.assetPreprocessingStatus);
}

QString analysisDisplayLabel(const FCPAssetManifestRecord &record, qint64 ordinal, qint64 total)
{
    QString name = record.displayName ? Text::trimmingWhitespaceAndNewlines(*record.displayName) : QString();
    if (name.isEmpty()) {
        // The last component of the path as a file path names it, so a folder written with a
        // closing "/" is labelled by its own name rather than by nothing.
        QStringView path(record.sourcePath);
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A lone "/" is kept whole, since cutting after its slash would leave nothing; a path
        // without any slash is used as it stands. So /media/Beach/ as asset 3 of 12 gives "Beach
        // (3/12)".
        name = (slash < 0 || path.size() == 1) ? path.toString() : path.mid(slash + 1).toString();
    }
    return name + QStringLiteral(" (") + QString::number(ordinal) + QLatin1Char('/') + QString::number(total) + QLatin1Char(')');
}

} // namespace quorvel::SemanticPreflight
