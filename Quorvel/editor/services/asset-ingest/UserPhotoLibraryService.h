#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/photos/PhotoLibrary.h"
#include "shared/runtimes/UserFacingError.h"
#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The editor's bridge to the user's photo library: access, queries, descriptions, and the
// writing of items' original files into a project's folders, so that they are imported like any
// other file. It keeps no state, logs nothing and never deletes a file. Every operation works on
// the given library (the user's own, PhotoLibrary::system(), unless a caller says otherwise).
namespace UserPhotoLibraryService {

struct Query {
    QSet<PhotoMediaType> mediaTypes; // empty: any
    std::optional<QDateTime> createdAfter;
    std::optional<QDateTime> createdBefore;
    std::optional<bool> isFavorite;
    std::optional<bool> includeHidden; // absent: the library's default
    std::optional<QStringList> localIdentifiers;
    std::optional<QString> albumLocalIdentifier;
    std::optional<QString> filenameContains; // ignoring case
    bool sortByCreationDateAscending = false;
};

struct AssetDescriptor {
    QString id;
    QString filename;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    double duration = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    std::optional<QDateTime> creationDate;
    bool isFavorite = false;
    bool isHidden = false;
    bool operator==(const AssetDescriptor &) const = default;
};

class ServiceError : public UserFacingError {
public:
    enum class Case { unauthorized, missingAssetResources, assetWriteFailed };
    // "Photos access is not authorized (status: <n>)."
    static ServiceError unauthorized(PhotoAuthorizationStatus status);
    // "No exportable resources found for asset <id>."
    static ServiceError missingAssetResources(const QString &localIdentifier);
    // "Failed to export asset <id>: <reason>"
    static ServiceError assetWriteFailed(const QString &localIdentifier, const QString &reason);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return false; }

private:
    ServiceError(Case errorCase, const QString &description) : UserFacingError(description), m_case(errorCase) {}
    Case m_case;
};

// Fractions of the items written, on the calling thread, one at a time and never decreasing.
using Progress = std::function<void(double)>;

// At most this many items are written at once.
inline constexpr int concurrentWrites = 4;

PhotoAuthorizationStatus authorizationStatus();
QCoro::Task<PhotoAuthorizationStatus> requestAuthorization();

// The items the query asks for. Throws ServiceError::unauthorized without access.
QList<PhotoAsset> fetchAssets(const Query &query, const PhotoLibrary &library = *PhotoLibrary::system());
QList<AssetDescriptor> descriptors(const QList<PhotoAsset> &assets);

// Writes each item's primary resource into "<project folder>/PhotoLibrary" under its own file
// name made collision-free ("IMG_0001-1.HEIC"), at most four at once, and returns the files in
// the items' order. Throws ServiceError (no access, no resource, a failed write, "Incomplete
// Photos export result."), the file system's error for the folder, or CancelledError; files
// written before a failure stay.
QCoro::Task<QList<QUrl>> exportAssets(QList<PhotoAsset> assets, QString projectID, Progress progress = {},
                                      std::shared_ptr<const PhotoLibrary> library = PhotoLibrary::system(),
                                      CancellationToken cancellation = {});
// How written files become the project's asset records: the asset ingestion pipeline's ingestion
// of files for a project id with an import method (the pipeline lives above this folder).
using FileIngestion = std::function<QCoro::Task<QList<AssetModel>>(QList<QUrl> files, QString projectID,
                                                                   AssetModel::ImportMethod importMethod)>;
// exportAssets with the same items, project id and progress (the progress serves the export
// only), then the written files ingested for the project as `photoLibrary`; the records the
// ingestion returns. An error of either step is thrown; the exported files stay.
QCoro::Task<QList<AssetModel>> importAssets(QList<PhotoAsset> assets, QString projectID, Progress progress,
                                            FileIngestion ingest,
                                            std::shared_ptr<const PhotoLibrary> library = PhotoLibrary::system(),
                                            CancellationToken cancellation = {});
// One item into the project's internal-assets folder, under the preferred name when given.
QCoro::Task<QUrl> exportAsset(PhotoAsset asset, QUuid projectID, std::optional<QString> preferredFilename = std::nullopt,
                              std::shared_ptr<const PhotoLibrary> library = PhotoLibrary::system());
// The item's primary resource written to a new file at `destination` (its folder is made).
QCoro::Task<QUrl> writeAsset(PhotoAsset asset, QString destination,
                             std::shared_ptr<const PhotoLibrary> library = PhotoLibrary::system());

// ---- Rules --------------------------------------------------------------------------------
// A video's first video resource, an image's first photo resource, else the first of any.
std::optional<PhotoAssetResource> primaryResource(const PhotoAsset &asset);
// The primary resource's original file name, else "image_<id>.jpg", "video_<id>.mov" or
// "asset_<id>" with every "/" of the identifier replaced by "_".
QString exportFileName(const PhotoAsset &asset);
// The folder's file of that name, else "<base>-1.<ext>", "<base>-2.<ext>" ...: the first that
// nothing on disk and no reserved key (standardized path, lower-cased) takes.
QString uniqueDestination(const QString &folder, const QString &filename, const QSet<QString> &reserved);
PhotoFetchOptions makeFetchOptions(const Query &query);

} // namespace UserPhotoLibraryService
} // namespace quorvel
