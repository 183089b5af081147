#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace quorvel::VideoRepresentationService {

namespace {

VideoRepresentationError outsideWorkspace(const QString &path)
{
    return VideoRepresentationError(outsideWorkspaceErrorCode,
                                    QStringLiteral("Refusing to move a file outside the project workspace: ") + path);
}

bool lexicallyInside(const QString &path, const QString &root)
{
    if (root == u"/")
        return path.startsWith(u'/');
    return path == root || path.startsWith(root + u'/');
}

// The destination's folder, made of real folders inside root.
void makeDestinationFolder(const QString &folder, const QString &root)
{
    if (folder == root)
        return;
    const QString relative = root == u"/" ? folder.mid(1) : folder.mid(root.size() + 1);
    FileOps::makeFolderInside(root, relative);
}

} // namespace

bool moveReplacingItem(const QString &from, const QString &to, const QString &root)
{
    const QString origin = Paths::standardized(from);
    const QString destination = Paths::standardized(to);
    if (origin == destination)
        return false;
    const QString base = Paths::standardized(root);
    const QFileInfo destinationInfo(destination);
    const QString folder = destinationInfo.path();
    if (!Paths::isInside(origin, base) || !lexicallyInside(folder, base) ||
        !FileOps::isSafeFileName(destinationInfo.fileName()))
        throw outsideWorkspace(!Paths::isInside(origin, base) ? origin : destination);
    if (FileOps::itemKind(origin) != FileOps::ItemKind::regularFile)
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, origin);
    makeDestinationFolder(folder, base);
    if (!Paths::isInside(folder, base))
        throw outsideWorkspace(destination);
    switch (FileOps::itemKind(destination)) {
    case FileOps::ItemKind::absent:
    case FileOps::ItemKind::regularFile:
    case FileOps::ItemKind::symbolicLink:
        break;
    default:
        throw FileSystemError(FileSystemError::Kind::itemExists, destination, EEXIST);
    }
    // rename() replaces a file or a link (the link itself) in one step and refuses a folder, so
    // even an item swapped in after the checks above is never followed or emptied.
    if (std::rename(QFile::encodeName(origin).constData(), QFile::encodeName(destination).constData()) != 0)
        throw FileSystemError::fromErrno(destination, QStringLiteral("Moving ") + origin);
    return true;
}

void moveRecordingJournal(const QString &from, const QString &to, const QString &root, PublishJournal &journal)
{
    if (moveReplacingItem(from, to, root))
        journal.append({Paths::standardized(from), Paths::standardized(to)});
}

void rollBackMoves(const PublishJournal &journal, const QString &root)
{
    for (auto entry = journal.crbegin(); entry != journal.crend(); ++entry) {
        if (!FileOps::itemExists(entry->to) || FileOps::itemExists(entry->from))
            continue;
        try {
            moveReplacingItem(entry->to, entry->from, root);
        } catch (...) {
            // Best effort: the next entries are still put back.
        }
    }
}

} // namespace quorvel::VideoRepresentationService
