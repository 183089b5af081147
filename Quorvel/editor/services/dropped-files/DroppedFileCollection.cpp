/*
 * Expands dropped or chosen URLs into a flat list of media files by walking folders depth-first.
 * Drops and single selections both end in collectSupportedFileURLs(), which either tests one file
 * or hands a folder to the recursive collectFolder(). The background variants run these same
 * blocking walks on the shared executor and await the result. Entries that cannot be read are
 * passed over, so one bad item does not cost the user the rest.
 */
#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"

#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/BlockingExecutor.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quorvel::DroppedFileCollection {

namespace {

// Takes only what follows the last dot: "clip.final.MOV" gives "mov", and a name without a dot
// gives an empty string.
QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// A folder whose name ends in a bundle extension is a package: one item to the user.
bool isPackage(const QString &path)
{
    static const QStringList kPackageSuffixes{QStringLiteral("app"), QStringLiteral("bundle"),
                                              QStringLiteral("fcpbundle"), QStringLiteral("framework"),
                                              QStringLiteral("photoslibrary"), QStringLiteral("imovielibrary")};
    return kPackageSuffixes.contains(extensionOf(path));
}

// Walks one folder into `found`: every file the user dropped or chose is kept, however many.
// Sub-folders are walked where they appear in the listing; links are never entered, so a link
// back up the tree cannot make the walk endless.
void collectFolder(const QString &folder, const FolderOptions &options, bool includeNonRegularFiles, bool supportedOnly,
                   QList<QUrl> &found)
{
    // On Unix, System also lists FIFOs, sockets, devices and broken links; without it
    // includeNonRegularFiles would have little to act on.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (!options.skipsHiddenFiles)
        filters |= QDir::Hidden;
    QDir dir(folder);
    // Unsorted, so the order within a folder is whatever the file system returns and callers
    // cannot rely on it.
    const QFileInfoList entries = dir.entryInfoList(filters, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        // lstat describes a link itself, not its target. A link is therefore neither a directory
        // nor a regular file here: it is not entered, and it is dropped unless
        // includeNonRegularFiles is set.
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            LoggingService::warn(QStringLiteral("AssetImport"), QStringLiteral("Failed to read resource values for ") + path
                                                                    + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A skipped sub-folder adds nothing to the result, not even its own URL.
            if (!options.skipsSubfolderContents && !(options.skipsPackageContents && isPackage(path)))
                collectFolder(path, options, includeNonRegularFiles, supportedOnly, found);
            continue;
        }
        if (!includeNonRegularFiles && !S_ISREG(status.st_mode))
            continue;
        if (supportedOnly && !isSupportedExtension(extensionOf(path)))
            continue;
        found.append(QUrl::fromLocalFile(path));
    }
}

} // namespace

bool isSupportedExtension(const QString &extension)
{
    // Expects the extension without its dot, in either case.
    return FileExtensionClassifier::allSupportedExtensions().contains(extension.toLower());
}

QList<QUrl> collectSupportedFileURLs(const QUrl &url, FolderOptions options, bool includeNonRegularFiles,
                                     bool supportedOnly, bool skipPackageContents)
{
    const QString path = url.toLocalFile();
    struct stat status {};
    // stat follows links, unlike the lstat in the walk, so a link the user picked directly counts
    // as the file or folder it points to.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (S_ISDIR(status.st_mode)) {
        // Either switch is enough: default options leave packages open, but the default argument
        // still closes them.
        options.skipsPackageContents = options.skipsPackageContents || skipPackageContents;
        QList<QUrl> found;
        collectFolder(path, options, includeNonRegularFiles, supportedOnly, found);
        return found;
    }
    if (supportedOnly && !FileExtensionClassifier::assetKind(path))
        return {};
    // A single file keeps the caller's URL, while walked files get URLs rebuilt from their paths.
    return {url};
}

QList<QUrl> collectSupportedFileURLsFromDrop(const QMimeData &drop, const QString &logTag)
{
    if (!drop.hasUrls())
        return {};
    return collectSupportedFileURLsFromDrop(drop.urls(), logTag);
}

QList<QUrl> collectSupportedFileURLsFromDrop(const QList<QUrl> &dropped, const QString &logTag)
{
    QList<QUrl> found;
    for (const QUrl &url : dropped) {
        if (!url.isLocalFile()) {
            LoggingService::warn(logTag, QStringLiteral("Dropped file provider did not contain a file URL payload."));
            continue;
        }
        // Results are appended without removing duplicates: dropping a folder together with a file
        // inside it lists that file twice.
        found.append(collectSupportedFileURLs(url, {}, false, true, true));
    }
    return found;
}

QCoro::Task<QList<QUrl>> collectDroppedInBackground(QList<QUrl> dropped, QString logTag, CancellationToken token)
{
    // The lambda owns its copies of the list and tag, so the worker never depends on the caller's
    // data, such as a drop's QMimeData.
    QCoro::Task<QList<QUrl>> walking = BlockingExecutor::shared().runBlocking(
        [dropped = std::move(dropped), logTag = std::move(logTag)] { return collectSupportedFileURLsFromDrop(dropped, logTag); },
        std::move(token));
    co_return co_await std::move(walking);
}

QCoro::Task<QList<QUrl>> collectChosenInBackground(QUrl url, CancellationToken token)
{
    QCoro::Task<QList<QUrl>> walking =
        BlockingExecutor::shared().runBlocking([url = std::move(url)] { return collectSupportedFileURLs(url); }, std::move(token));
    co_return co_await std::move(walking);
}

QStringList allowedContentTypeFilters()
{
    using namespace FileExtensionClassifier;
    const auto filter = [](const QString &title, const QSet<QString> &extensions) {
        QStringList patterns;
        for (const QString &extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        // QSet iterates in no fixed order; sorting keeps the text stable. For example, mp4 and mov
        // under "Movies" give "Movies (*.mov *.mp4)".
        patterns.sort();
        return title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    };
    return {filter(QStringLiteral("Movies"), videoExtensions()), filter(QStringLiteral("Images"), imageExtensions() + animatedStickerExtensions()),
            filter(QStringLiteral("Audio"), audioExtensions())};
}

void handleSelectedURLs(bool accepted, const QList<QUrl> &urls, const std::function<void(QList<QUrl>)> &handler)
{
    // A cancelled dialog never calls the handler, so it cannot be mistaken for an empty choice.
    if (accepted)
        handler(urls);
}

void handleSelectedURL(bool accepted, const QUrl &url, const std::function<void(QList<QUrl>)> &handler)
{
    // The walk runs on the calling thread. If it finds nothing supported, the handler still runs,
    // with an empty list.
    if (accepted && !url.isEmpty())
        handler(collectSupportedFileURLs(url));
}

} // namespace quorvel::DroppedFileCollection
