#pragma once

#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/StringEnum.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

// The access the user gave the editor to the photo library, with the platform's values.
enum class PhotoAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };
// What a library item is, with the platform's values.
enum class PhotoMediaType { unknown = 0, image = 1, video = 2, audio = 3 };
// The kinds of data an item holds, with the platform's values: the original photo or video, the
// edited renditions beside them, and the moving part of a live photo.
enum class PhotoResourceType {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
};

// One piece of an item's data: a file inside the library folder.
struct PhotoAssetResource {
    PhotoResourceType type = PhotoResourceType::photo;
    QString originalFilename;
    QString file; // relative to the library folder
    bool operator==(const PhotoAssetResource &) const = default;
};

// One library item, as the library describes it.
struct PhotoAsset {
    QString localIdentifier;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    double duration = 0; // seconds
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    std::optional<QDateTime> creationDate;
    bool isFavorite = false;
    bool isHidden = false;
    QList<PhotoAssetResource> resources; // in the library's order
    bool operator==(const PhotoAsset &) const = default;
};

struct PhotoAlbum {
    QString localIdentifier;
    QString title;
    QStringList assetIdentifiers; // in the album's order
};

// What a fetch keeps, in place of the platform's fetch predicate: every condition that is set
// must hold. The result is always sorted by creation date (stable; items without a date first).
struct PhotoFetchOptions {
    std::optional<QList<PhotoMediaType>> mediaTypeIn;
    std::optional<QDateTime> createdOnOrAfter;
    std::optional<QDateTime> createdOnOrBefore;
    std::optional<bool> favorite;
    std::optional<bool> hidden;
    bool includeHiddenAssets = false; // the library's default leaves hidden items out
    std::optional<QStringList> localIdentifierIn;
    bool sortByCreationDateAscending = true;
    bool operator==(const PhotoFetchOptions &) const = default;
};

// A resource that could not be written; the description is one line for users.
class PhotoLibraryError : public QuorvelError {
public:
    explicit PhotoLibraryError(const QString &description);
    const QString &description() const { return m_description; }

private:
    QString m_description;
};

// The stand-in of the platform's photo library: a folder that holds an index of its items and
// albums ("PhotoLibrary.json") and the items' files. The folder is the setting
// "PhotosLibraryFolder" of the process's standard defaults domain (default
// "<Application Support>/Quorvel/Photos Library"); the access the user grants is the setting
// "PhotosAuthorizationStatus" ("authorized", "limited", "denied", "restricted"; absent:
// not determined), since no dialog can ask for it here.
//
// Index, all keys but the identifiers optional:
//   {"assets": [{"localIdentifier": "...", "mediaType": "image"|"video"|"audio"|"unknown",
//                "duration": 0, "pixelWidth": 0, "pixelHeight": 0, "creationDate": "<ISO 8601>",
//                "isFavorite": false, "isHidden": false,
//                "resources": [{"type": "photo", "originalFilename": "IMG_0001.HEIC", "file": "a/IMG_0001.HEIC"}]}],
//    "albums": [{"localIdentifier": "...", "title": "...", "assets": ["<identifier>", ...]}]}
//
// The folder is the user's, but anything may have put files there: the index is read through the
// bounded reader, and a resource is read only from a regular file inside the folder (never
// through a symbolic link) and written only as a new file, never through a link at its name.
// Reads hold no state: every fetch reads the index again. Thread-safe.
class PhotoLibrary {
public:
    static const QString indexFileName;
    static const QString folderSettingKey;
    static const QString authorizationSettingKey;
    static constexpr qint64 maxIndexBytes = 16 * 1024 * 1024;

    // The library of the folder setting, read when first asked for.
    static std::shared_ptr<PhotoLibrary> system();
    explicit PhotoLibrary(QString folder);
    virtual ~PhotoLibrary() = default;

    const QString &folder() const { return m_folder; }

    // The setting, read at every call.
    static PhotoAuthorizationStatus authorizationStatus();
    // Nothing can ask the user here: answers the setting, and while it is not determined logs
    // which setting grants access.
    static QCoro::Task<PhotoAuthorizationStatus> requestAuthorization();

    // Every item that the options keep, sorted as they say. A missing index is an empty
    // library; an unreadable one is logged and read as empty.
    QList<PhotoAsset> fetchAssets(const PhotoFetchOptions &options) const;
    // The album's items that the options keep, sorted the same way.
    QList<PhotoAsset> fetchAssets(const PhotoAlbum &album, const PhotoFetchOptions &options) const;
    std::optional<PhotoAsset> fetchAsset(const QString &localIdentifier) const;
    std::optional<PhotoAlbum> fetchAlbum(const QString &localIdentifier) const;

    // Copies the resource's data into a new file at `destination`, whose folder must exist; the
    // work runs on the blocking executor. Throws PhotoLibraryError when the data is missing,
    // not a regular file inside the library, or cannot be written (a taken destination too).
    virtual QCoro::Task<> writeResource(PhotoAssetResource resource, QString destination) const;

private:
    struct Contents {
        QList<PhotoAsset> assets;
        QList<PhotoAlbum> albums;
    };
    Contents readContents() const;
    static QList<PhotoAsset> kept(QList<PhotoAsset> assets, const PhotoFetchOptions &options);

    const QString m_folder;
};

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::PhotoAuthorizationStatus> {
    using S = quorvel::PhotoAuthorizationStatus;
    static constexpr std::pair<S, const char *> cases[] = {{S::notDetermined, "notDetermined"}, {S::restricted, "restricted"},
                                                           {S::denied, "denied"},               {S::authorized, "authorized"},
                                                           {S::limited, "limited"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::PhotoMediaType> {
    using M = quorvel::PhotoMediaType;
    static constexpr std::pair<M, const char *> cases[] = {
        {M::unknown, "unknown"}, {M::image, "image"}, {M::video, "video"}, {M::audio, "audio"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::PhotoResourceType> {
    using R = quorvel::PhotoResourceType;
    static constexpr std::pair<R, const char *> cases[] = {
        {R::photo, "photo"},
        {R::video, "video"},
        {R::audio, "audio"},
        {R::alternatePhoto, "alternatePhoto"},
        {R::fullSizePhoto, "fullSizePhoto"},
        {R::fullSizeVideo, "fullSizeVideo"},
        {R::adjustmentData, "adjustmentData"},
        {R::adjustmentBasePhoto, "adjustmentBasePhoto"},
        {R::pairedVideo, "pairedVideo"},
    };
};
