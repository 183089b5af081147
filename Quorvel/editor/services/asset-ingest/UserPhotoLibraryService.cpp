/*
 * Turns library items into files on disk and, on request, into project asset records. Queries go
 * through makeFetchOptions and then a name filter applied here. Exports choose a resource with
 * primaryResource, a name with exportFileName and a path with uniqueDestination, and end in
 * writeAsset, which does the actual write. importAssets runs a whole exportAssets batch before it
 * hands the files to the caller's ingest function. A batch plans its paths one after another
 * before the first write starts, because the writes then overlap and could not settle names among
 * themselves.
 */
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskGroup.h"
#include "shared/config/AppDataPaths.h"

#include <QFileInfo>

namespace quorvel::UserPhotoLibraryService {

namespace {

// Limited access passes too. The status is read afresh on each call and the user is never prompted
// here, so requestAuthorization has to come earlier.
void requireAccess()
{
    const PhotoAuthorizationStatus status = PhotoLibrary::authorizationStatus();
    if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited)
        throw ServiceError::unauthorized(status);
}

// Lower-casing makes "IMG_1.JPG" and "img_1.jpg" count as one name, so a batch does not plan two
// files that a case-insensitive volume would merge. Keys are for comparison; the path written
// keeps its case.
QString reservedKey(const QString &path)
{
    return Paths::standardized(path).toLower();
}

// An original file name comes from the library's index: it is kept as it is unless it would
// name another folder, when its separators become "_".
QString safeFileName(QString name)
{
    if (FileOps::isSafeFileName(name))
        return name;
    // "a/b.jpg" becomes "a_b.jpg". A name that is still refused after this, such as "..", becomes
    // plain "asset", without an extension.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QChar(0));
    return FileOps::isSafeFileName(name) ? name : QStringLiteral("asset");
}

// One item's place in the batch. It carries the identifier rather than the item, and index leads
// the finished URL back to the caller's order.
struct PlannedExport {
    int index = 0;
    QString localIdentifier;
    QString destination;
};

} // namespace

ServiceError ServiceError::unauthorized(PhotoAuthorizationStatus status)
{
    return {Case::unauthorized, QStringLiteral("Photos access is not authorized (status: %1).").arg(int(status))};
}

ServiceError ServiceError::missingAssetResources(const QString &localIdentifier)
{
    return {Case::missingAssetResources, QStringLiteral("No exportable resources found for asset %1.").arg(localIdentifier)};
}

ServiceError ServiceError::assetWriteFailed(const QString &localIdentifier, const QString &reason)
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the identifier
    // is not replaced by the reason.
    return {Case::assetWriteFailed, QStringLiteral("Failed to export asset %1: %2").arg(localIdentifier, reason)};
}

PhotoAuthorizationStatus authorizationStatus()
{
    return PhotoLibrary::authorizationStatus();
}

QCoro::Task<PhotoAuthorizationStatus> requestAuthorization()
{
    return PhotoLibrary::requestAuthorization();
}

// ---- Rules ----------------------------------------------------------------------------------

std::optional<PhotoAssetResource> primaryResource(const PhotoAsset &asset)
{
    if (asset.resources.isEmpty())
        return std::nullopt;
    // Stays empty for audio and unknown items, which therefore go straight to the first resource.
    std::optional<PhotoResourceType> wanted;
    if (asset.mediaType == PhotoMediaType::video)
        wanted = PhotoResourceType::video;
    else if (asset.mediaType == PhotoMediaType::image)
        wanted = PhotoResourceType::photo;
    if (wanted)
        for (const PhotoAssetResource &resource : asset.resources)
            if (resource.type == *wanted)
                return resource;
    // Also reached by a video without a video resource or an image without a photo one, so an item
    // with resources always yields something to export.
    return asset.resources.first();
}

QString exportFileName(const PhotoAsset &asset)
{
    if (const std::optional<PhotoAssetResource> resource = primaryResource(asset))
        return safeFileName(resource->originalFilename);
    // Reached when the item has no resources at all. An image with the identifier "AB/L0/001"
    // gives "image_AB_L0_001.jpg".
    const QString id = QString(asset.localIdentifier).replace(QLatin1Char('/'), QLatin1Char('_'));
    switch (asset.mediaType) {
    case PhotoMediaType::image:
        return safeFileName(QStringLiteral("image_") + id + QStringLiteral(".jpg"));
    case PhotoMediaType::video:
        return safeFileName(QStringLiteral("video_") + id + QStringLiteral(".mov"));
    case PhotoMediaType::audio:
    case PhotoMediaType::unknown:
        break;
    }
    return safeFileName(QStringLiteral("asset_") + id);
}

QString uniqueDestination(const QString &folder, const QString &filename, const QSet<QString> &reserved)
{
    // Both tests are needed: the disk knows earlier exports, while the reserved keys know names
    // planned in this batch whose files do not exist yet.
    const auto isFree = [&reserved](const QString &candidate) {
        return !FileOps::itemExists(candidate) && !reserved.contains(reservedKey(candidate));
    };
    const QString first = Paths::joined(folder, filename);
    if (isFree(first))
        return first;
    // Only the last dot splits the name, so "a.tar.gz" becomes "a.tar-1.gz". A dot in first place
    // does not count as an extension: ".hidden" becomes ".hidden-1".
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? filename.left(dot) : filename;
    const QString extension = dot > 0 ? filename.mid(dot + 1) : QString();
    for (qint64 n = 1;; ++n) {
        QString name = base + QLatin1Char('-') + QString::number(n);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = Paths::joined(folder, name);
        if (isFree(candidate))
            return candidate;
    }
}

PhotoFetchOptions makeFetchOptions(const Query &query)
{
    PhotoFetchOptions options;
    // An empty set leaves the filter unset; passing on an empty list would be a different request
    // from "any type".
    if (!query.mediaTypes.isEmpty())
        options.mediaTypeIn = QList<PhotoMediaType>(query.mediaTypes.cbegin(), query.mediaTypes.cend());
    options.createdOnOrAfter = query.createdAfter;
    options.createdOnOrBefore = query.createdBefore;
    options.favorite = query.isFavorite;
    // Three outcomes: absent leaves both options untouched, true admits hidden items beside the
    // visible ones, and false also sets the hidden filter so that it asks for visible items
    // explicitly.
    if (query.includeHidden) {
        options.includeHiddenAssets = *query.includeHidden;
        if (!*query.includeHidden)
            options.hidden = false;
    }
    // An empty identifier list counts as no filter, not as "match nothing".
    if (query.localIdentifiers && !query.localIdentifiers->isEmpty())
        options.localIdentifierIn = *query.localIdentifiers;
    options.sortByCreationDateAscending = query.sortByCreationDateAscending;
    return options;
}

// ---- Queries --------------------------------------------------------------------------------

QList<PhotoAsset> fetchAssets(const Query &query, const PhotoLibrary &library)
{
    requireAccess();
    const PhotoFetchOptions options = makeFetchOptions(query);
    QList<PhotoAsset> assets;
    // An album that cannot be found gives an empty result, not an error.
    if (query.albumLocalIdentifier) {
        const std::optional<PhotoAlbum> album = library.fetchAlbum(*query.albumLocalIdentifier);
        if (!album)
            return {};
        assets = library.fetchAssets(*album, options);
    } else {
        assets = library.fetchAssets(options);
    }
    // The name is matched here, after the fetch, against the primary resource's original name and
    // not the export name. Items without resources have no such name and drop out once a needle is
    // given.
    const QString needle = query.filenameContains.value_or(QString()).toLower();
    if (!needle.isEmpty())
        assets.removeIf([&needle](const PhotoAsset &asset) {
            const std::optional<PhotoAssetResource> resource = primaryResource(asset);
            return !resource || !resource->originalFilename.toLower().contains(needle);
        });
    return assets;
}

QList<AssetDescriptor> descriptors(const QList<PhotoAsset> &assets)
{
    QList<AssetDescriptor> described;
    described.reserve(assets.size());
    for (const PhotoAsset &asset : assets)
        described.append({asset.localIdentifier, exportFileName(asset), asset.mediaType, asset.duration, asset.pixelWidth,
                          asset.pixelHeight, asset.creationDate, asset.isFavorite, asset.isHidden});
    return described;
}

// ---- Writing --------------------------------------------------------------------------------

QCoro::Task<QUrl> writeAsset(PhotoAsset asset, QString destination, std::shared_ptr<const PhotoLibrary> library)
{
    // Checked before the folder is made, so an item with nothing to export leaves no empty folder
    // behind.
    const std::optional<PhotoAssetResource> resource = primaryResource(asset);
    if (!resource)
        throw ServiceError::missingAssetResources(asset.localIdentifier);
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileSystemError::fromErrno(parent, QStringLiteral("Creating the folder"));
    // Only the library's own errors are rewrapped with the item's identifier; other exceptions
    // reach the caller unchanged.
    try {
        QCoro::Task<> writing = library->writeResource(*resource, destination);
        co_await std::move(writing);
    } catch (const PhotoLibraryError &error) {
        throw ServiceError::assetWriteFailed(asset.localIdentifier, error.description());
    }
    co_return QUrl::fromLocalFile(destination);
}

QCoro::Task<QList<QUrl>> exportAssets(QList<PhotoAsset> assets, QString projectID, Progress progress,
                                      std::shared_ptr<const PhotoLibrary> library, CancellationToken cancellation)
{
    requireAccess();
    // The identifier becomes part of a path, so it must be a plain file name before any folder is
    // made from it.
    if (!FileOps::isSafeFileName(projectID))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, projectID);
    // A real folder of the project's own: a link planted at its name is replaced, never followed.
    const QString folder = FileOps::makeFolderInside(AppDataPaths::projectsDirectory(projectID), QStringLiteral("PhotoLibrary"));
    if (assets.isEmpty())
        co_return {};

    // Names are planned first, in the caller's order, so that they never collide with each
    // other although no file of the batch exists yet.
    QList<PlannedExport> plans;
    // Two items named "IMG_0001.HEIC" in an empty folder: the first takes the name and reserves
    // its key, the second finds the key taken and gets "IMG_0001-1.HEIC".
    QSet<QString> reserved;
    for (int i = 0; i < assets.size(); ++i) {
        cancellation.throwIfCancelled();
        const QString destination = uniqueDestination(folder, exportFileName(assets[i]), reserved);
        reserved.insert(reservedKey(destination));
        plans.append({i, assets[i].localIdentifier, destination});
    }

    // Shared by all writes of the batch. The fields have neither lock nor atomic, so the writes
    // must resume on one thread.
    struct Batch {
        QList<std::optional<QUrl>> written; // one per plan, in plan order
        int completed = 0;
    };
    const auto batch = std::make_shared<Batch>();
    // Sized up front so that each write fills its own slot by index, whatever order the writes
    // finish in.
    batch->written.resize(plans.size());
    const double total = double(plans.size());
    TaskGroup group(concurrentWrites);
    for (const PlannedExport &plan : std::as_const(plans)) {
        // Each write fetches its item again by its identifier: no library object is shared.
        group.add([plan, batch, total, progress, library, cancellation, token = group.token()]() -> QCoro::Task<> {
            // Two ways to stop: the caller's token and the group's own. Both are looked at before
            // the write begins; a write already under way does not check them here.
            cancellation.throwIfCancelled();
            token.throwIfCancelled();
            // The item may have left the library since the caller fetched it, which is reported
            // like an item without resources.
            const std::optional<PhotoAsset> asset = library->fetchAsset(plan.localIdentifier);
            if (!asset)
                throw ServiceError::missingAssetResources(plan.localIdentifier);
            QCoro::Task<QUrl> writing = writeAsset(*asset, plan.destination, library);
            batch->written[plan.index] = co_await std::move(writing);
            // Counted after the write has finished, so four items report 0.25, 0.5, 0.75 and 1
            // even when they finish out of order.
            ++batch->completed;
            if (progress && total > 0)
                progress(batch->completed / total);
        });
    }
    QCoro::Task<> waiting = group.waitAll();
    co_await std::move(waiting);
    QList<QUrl> urls;
    // The result is complete or an error: an empty slot throws, so callers can match URLs to items
    // by position.
    for (const std::optional<QUrl> &slot : std::as_const(batch->written)) {
        if (!slot)
            throw ServiceError::assetWriteFailed(QStringLiteral("unknown"), QStringLiteral("Incomplete Photos export result."));
        urls.append(*slot);
    }
    co_return urls;
}

QCoro::Task<QList<AssetModel>> importAssets(QList<PhotoAsset> assets, QString projectID, Progress progress,
                                            FileIngestion ingest, std::shared_ptr<const PhotoLibrary> library,
                                            CancellationToken cancellation)
{
    // projectID is copied because the ingestion needs it again; the progress callback is moved, as
    // nothing after the export reports to it.
    QCoro::Task<QList<QUrl>> exporting =
        exportAssets(std::move(assets), projectID, std::move(progress), std::move(library), cancellation);
    QList<QUrl> files = co_await std::move(exporting);
    // A cancellation that arrives after the last write still keeps the files from being ingested.
    cancellation.throwIfCancelled();
    if (files.isEmpty())
        co_return {};
    QCoro::Task<QList<AssetModel>> ingesting = ingest(std::move(files), projectID, AssetModel::ImportMethod::photoLibrary);
    co_return co_await std::move(ingesting);
}

QCoro::Task<QUrl> exportAsset(PhotoAsset asset, QUuid projectID, std::optional<QString> preferredFilename,
                              std::shared_ptr<const PhotoLibrary> library)
{
    requireAccess();
    const QString folder = AppDataPaths::internalAssetsDirectory(projectID);
    // A preferred name gets the same cleaning as a library name, so it cannot lead out of the
    // folder.
    const QString name = preferredFilename ? safeFileName(*preferredFilename) : exportFileName(asset);
    // With a single item there are no planned names to avoid, so the reserved set is empty and the
    // disk alone decides.
    QCoro::Task<QUrl> writing = writeAsset(asset, uniqueDestination(folder, name, {}), std::move(library));
    co_return co_await std::move(writing);
}

} // namespace quorvel::UserPhotoLibraryService
