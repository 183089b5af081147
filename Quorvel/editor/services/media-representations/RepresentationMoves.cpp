#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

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

bool moveWithoutReplacing(const QString &from, const QString &to, const QString &root)
{
    const QString origin = Paths::standardized(from);
    const QString destination = Paths::standardized(to);
    if (origin == destination)
        return false;
    const QString base = Paths::standardized(root);
    const QFileInfo destinationInfo(destination);
    const QString folder = destinationInfo.path();
    // The origin's folder, reached through whatever links, lies inside: a rename there moves
    // the item itself, a symbolic link as a link, and touches nothing it points at.
    const bool originInside = Paths::isInside(QFileInfo(origin).path(), base);
    if (!originInside || !lexicallyInside(folder, base) || !FileOps::isSafeFileName(destinationInfo.fileName()))
        throw outsideWorkspace(!originInside ? origin : destination);
    const FileOps::ItemKind kind = FileOps::itemKind(origin);
    if (kind != FileOps::ItemKind::regularFile && kind != FileOps::ItemKind::symbolicLink)
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, origin);
    makeDestinationFolder(folder, base);
    if (!Paths::isInside(folder, base))
        throw outsideWorkspace(destination);
    if (FileOps::itemExists(destination))
        throw FileSystemError(FileSystemError::Kind::itemExists, destination, EEXIST);
    // No-replace in one step: a file that appears at the destination after the check above (an
    // agent's, or another import's) is refused just the same, never overwritten.
    FileOps::moveItemNoReplace(origin, destination);
    return true;
}

void setAsideRecordingJournal(const QString &path, const QString &folder, const QString &root, PublishJournal &journal)
{
    // Only a regular file is set aside; anything else in the way refuses the publish's move.
    if (FileOps::itemKind(path) != FileOps::ItemKind::regularFile)
        return;
    const QString name = QFileInfo(path).fileName();
    const QString aside = folder + QStringLiteral("/superseded-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-' + name;
    logRepresentationLine(QStringLiteral("ProxyGen"), QStringLiteral("SET_ASIDE file=") + name +
                                                          QStringLiteral(" reason=not_made_from_source to=") +
                                                          QFileInfo(aside).fileName());
    moveRecordingJournal(path, aside, root, journal);
}

void moveRecordingJournal(const QString &from, const QString &to, const QString &root, PublishJournal &journal)
{
    if (moveWithoutReplacing(from, to, root))
        journal.append({Paths::standardized(from), Paths::standardized(to)});
}

void rollBackMoves(const PublishJournal &journal, const QString &root)
{
    for (auto entry = journal.crbegin(); entry != journal.crend(); ++entry) {
        if (!FileOps::itemExists(entry->to) || FileOps::itemExists(entry->from))
            continue;
        try {
            moveWithoutReplacing(entry->to, entry->from, root);
        } catch (...) {
            // Best effort: the next entries are still put back.
        }
    }
}

} // namespace quorvel::VideoRepresentationService
