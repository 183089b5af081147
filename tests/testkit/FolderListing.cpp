/*
 * Walks a folder tree into sorted text; an empty or missing folder gives an empty string.
 */
#include "tests/testkit/FolderListing.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

namespace quorvel::testing {

std::string folderListing(const QString &folder, const QString &except)
{
    QStringList items;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo item(walk.next());
        // The added slash spares siblings: with `/t/run` excepted, `/t/run/a` is left out but
        // `/t/running` stays.
        if (!except.isEmpty() && (item.filePath() == except || item.filePath().startsWith(except + QLatin1Char('/'))))
            continue;
        items.append(QStringLiteral("%1 %2 %3").arg(item.filePath()).arg(item.size()).arg(item.lastModified().toMSecsSinceEpoch()));
    }
    // QDirIterator promises no order, and two listings are compared as text.
    items.sort();
    return items.join(QLatin1Char('\n')).toStdString();
}

} // namespace quorvel::testing
