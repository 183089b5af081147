#include "platform/photos/PhotoLibrary.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel {

namespace {

// The index as it is written; identifiers are required, everything else has a default.
struct IndexResource {
    PhotoResourceType type = PhotoResourceType::photo;
    QString originalFilename;
    QString file;
    template <class C> void code(C &c)
    {
        c.required("type", type);
        c.required("originalFilename", originalFilename);
        c.required("file", file);
    }
};

struct IndexAsset {
    QString localIdentifier;
    std::optional<PhotoMediaType> mediaType;
    std::optional<double> duration;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    std::optional<QDateTime> creationDate;
    std::optional<bool> isFavorite;
    std::optional<bool> isHidden;
    std::optional<QList<IndexResource>> resources;
    template <class C> void code(C &c)
    {
        c.required("localIdentifier", localIdentifier);
        c.optional("mediaType", mediaType);
        c.optional("duration", duration);
        c.optional("pixelWidth", pixelWidth);
        c.optional("pixelHeight", pixelHeight);
        c.optional("creationDate", creationDate);
        c.optional("isFavorite", isFavorite);
        c.optional("isHidden", isHidden);
        c.optional("resources", resources);
    }
};

struct IndexAlbum {
    QString localIdentifier;
    std::optional<QString> title;
    std::optional<QStringList> assets;
    template <class C> void code(C &c)
    {
        c.required("localIdentifier", localIdentifier);
        c.optional("title", title);
        c.optional("assets", assets);
    }
};

struct Index {
    std::optional<QList<IndexAsset>> assets;
    std::optional<QList<IndexAlbum>> albums;
    template <class C> void code(C &c)
    {
        c.optional("assets", assets);
        c.optional("albums", albums);
    }
};

const QString logCategory = QStringLiteral("PhotoLibrary");

PhotoAsset makeAsset(const IndexAsset &entry)
{
    PhotoAsset asset;
    asset.localIdentifier = entry.localIdentifier;
    asset.mediaType = entry.mediaType.value_or(PhotoMediaType::unknown);
    asset.duration = entry.duration.value_or(0);
    asset.pixelWidth = entry.pixelWidth.value_or(0);
    asset.pixelHeight = entry.pixelHeight.value_or(0);
    asset.creationDate = entry.creationDate;
    asset.isFavorite = entry.isFavorite.value_or(false);
    asset.isHidden = entry.isHidden.value_or(false);
    for (const IndexResource &resource : entry.resources.value_or(QList<IndexResource>{}))
        asset.resources.append({resource.type, resource.originalFilename, resource.file});
    return asset;
}

// The resource's file when it is a regular file inside the library folder, reached by a
// relative path without "..", and no link on the way; otherwise the reason it is refused.
QString resourceSource(const QString &folder, const PhotoAssetResource &resource)
{
    const QString relative = resource.file;
    const bool plain = !relative.isEmpty() && !QDir::isAbsolutePath(relative)
        && !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    const QString path = Paths::joined(folder, relative);
    // Resolving changes nothing below the folder only when no link lies on the way.
    const QString unlinked = Paths::joined(Paths::resolved(folder), QDir::cleanPath(relative));
    if (!plain || !Paths::isInside(path, folder) || Paths::resolved(path) != unlinked)
        throw PhotoLibraryError(QStringLiteral("The library's file \"%1\" lies outside the library.").arg(relative));
    if (FileOps::itemKind(path) != FileOps::ItemKind::regularFile)
        throw PhotoLibraryError(QStringLiteral("The library's file \"%1\" is missing.").arg(relative));
    return path;
}

void copyResource(const QString &folder, const PhotoAssetResource &resource, const QString &destination)
{
    const QString source = resourceSource(folder, resource);
    const QFileInfo target(destination);
    try {
        FileOps::copyIntoNewFile(source, target.absolutePath(), target.fileName(), false);
    } catch (const FileSystemError &error) {
        throw PhotoLibraryError(error.description());
    }
}

} // namespace

PhotoLibraryError::PhotoLibraryError(const QString &description)
    : QuorvelError(description.toStdString()), m_description(description)
{
}

const QString PhotoLibrary::indexFileName = QStringLiteral("PhotoLibrary.json");
const QString PhotoLibrary::folderSettingKey = QStringLiteral("PhotosLibraryFolder");
const QString PhotoLibrary::authorizationSettingKey = QStringLiteral("PhotosAuthorizationStatus");

std::shared_ptr<PhotoLibrary> PhotoLibrary::system()
{
    std::optional<QString> folder = UserDefaults::standard()->string(folderSettingKey);
    if (!folder || folder->trimmed().isEmpty())
        folder = Paths::joined(PlatformPaths::quorvelSupportDirectory(), QStringLiteral("Photos Library"));
    return std::make_shared<PhotoLibrary>(*folder);
}

PhotoLibrary::PhotoLibrary(QString folder) : m_folder(Paths::standardized(folder)) {}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus()
{
    const std::optional<QString> value = UserDefaults::standard()->string(authorizationSettingKey);
    if (!value)
        return PhotoAuthorizationStatus::notDetermined;
    return fromRaw<PhotoAuthorizationStatus>(value->trimmed()).value_or(PhotoAuthorizationStatus::notDetermined);
}

QCoro::Task<PhotoAuthorizationStatus> PhotoLibrary::requestAuthorization()
{
    const PhotoAuthorizationStatus status = authorizationStatus();
    if (status == PhotoAuthorizationStatus::notDetermined)
        LogSink::warning(logCategory, QStringLiteral("Photos access is not determined; set \"%1\" to \"authorized\" in the defaults domain %2.")
                                          .arg(authorizationSettingKey, UserDefaults::standardDomain()));
    co_return status;
}

PhotoLibrary::Contents PhotoLibrary::readContents() const
{
    const QString indexPath = Paths::joined(m_folder, indexFileName);
    Contents contents;
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(indexPath, maxIndexBytes);
    } catch (const FileSystemError &error) {
        if (error.errorNumber() != ENOENT)
            LogSink::warning(logCategory, QStringLiteral("Cannot read the photo library index: ") + error.description());
        return contents;
    }
    try {
        const Index index = coding::decodeJson<Index>(bytes);
        for (const IndexAsset &entry : index.assets.value_or(QList<IndexAsset>{}))
            contents.assets.append(makeAsset(entry));
        for (const IndexAlbum &entry : index.albums.value_or(QList<IndexAlbum>{}))
            contents.albums.append({entry.localIdentifier, entry.title.value_or(QString()), entry.assets.value_or(QStringList{})});
    } catch (const coding::DecodingError &error) {
        LogSink::warning(logCategory, QStringLiteral("The photo library index is not valid: ") + error.description());
        return {};
    }
    return contents;
}

QList<PhotoAsset> PhotoLibrary::kept(QList<PhotoAsset> assets, const PhotoFetchOptions &options)
{
    assets.removeIf([&options](const PhotoAsset &asset) {
        if (options.mediaTypeIn && !options.mediaTypeIn->contains(asset.mediaType))
            return true;
        if (options.createdOnOrAfter && (!asset.creationDate || *asset.creationDate < *options.createdOnOrAfter))
            return true;
        if (options.createdOnOrBefore && (!asset.creationDate || *asset.creationDate > *options.createdOnOrBefore))
            return true;
        if (options.favorite && asset.isFavorite != *options.favorite)
            return true;
        if (asset.isHidden && !options.includeHiddenAssets)
            return true;
        if (options.hidden && asset.isHidden != *options.hidden)
            return true;
        return options.localIdentifierIn && !options.localIdentifierIn->contains(asset.localIdentifier);
    });
    std::stable_sort(assets.begin(), assets.end(), [&options](const PhotoAsset &a, const PhotoAsset &b) {
        const QDateTime first = a.creationDate.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-5000));
        const QDateTime second = b.creationDate.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-5000));
        return options.sortByCreationDateAscending ? first < second : second < first;
    });
    return assets;
}

QList<PhotoAsset> PhotoLibrary::fetchAssets(const PhotoFetchOptions &options) const
{
    return kept(readContents().assets, options);
}

QList<PhotoAsset> PhotoLibrary::fetchAssets(const PhotoAlbum &album, const PhotoFetchOptions &options) const
{
    QList<PhotoAsset> members = readContents().assets;
    members.removeIf([&album](const PhotoAsset &asset) { return !album.assetIdentifiers.contains(asset.localIdentifier); });
    return kept(std::move(members), options);
}

std::optional<PhotoAsset> PhotoLibrary::fetchAsset(const QString &localIdentifier) const
{
    for (const PhotoAsset &asset : readContents().assets)
        if (asset.localIdentifier == localIdentifier)
            return asset;
    return std::nullopt;
}

std::optional<PhotoAlbum> PhotoLibrary::fetchAlbum(const QString &localIdentifier) const
{
    for (const PhotoAlbum &album : readContents().albums)
        if (album.localIdentifier == localIdentifier)
            return album;
    return std::nullopt;
}

QCoro::Task<> PhotoLibrary::writeResource(PhotoAssetResource resource, QString destination) const
{
    const QString folder = m_folder;
    QCoro::Task<> writing = BlockingExecutor::shared().runBlocking(
        [folder, resource, destination] { copyResource(folder, resource, destination); });
    co_await std::move(writing);
}

} // namespace quorvel

