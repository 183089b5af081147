#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "platform/foundation/CodecDeclaration.h"
#include "shared/protocol/ChatModels.h"
#include "shared/workspace/Draft.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QImage;

namespace quorvel {

class AssetSnapshotManager;

// One project of the standalone editor: its draft, its chat threads, the bookkeeping of internal
// and removed assets, its owner and starred assets. A plain value, copied, never shared.
struct Project {
    QUuid id;
    QString slug; // always the output of slugify()
    Draft draft;
    QDateTime createdAt;
    QDateTime modifiedAt;
    ChatThreadModel chatThread;
    QList<AssetModel> internalAssets;
    QHash<QUuid, AssetModel> deletedAssets;
    QHash<QUuid, ChatThreadModel> inactiveChatThreads;
    QList<QUuid> chatThreadOrder;
    std::optional<QString> ownerID;
    QSet<QUuid> starredAssetKeys;

    // What the editor's store compares to notice that the project it shows has changed.
    struct EditorSyncSignature {
        QUuid projectID;
        double draftModifiedAt = 0; // seconds since 1970-01-01 UTC
        bool operator==(const EditorSyncSignature &) const = default;
    };

    // A project whose slug is slugify(slug, or the draft's name when no slug is given).
    static Project make(const QUuid &id, const std::optional<QString> &slug, Draft draft, QDateTime createdAt,
                        QDateTime modifiedAt, ChatThreadModel chatThread);

    // A new project with an empty 1080×1920, 30 fps draft named `name` and one "New chat" thread.
    static Project newEmpty(const QString &name, const std::optional<QString> &ownerID = std::nullopt);

    // Lower-cased letters, marks and digits with single hyphens for spaces, at most 100
    // characters, trimmed of hyphens; "untitled-project" when nothing is left. Idempotent, and
    // always one safe path component.
    static QString slugify(const QString &text);
    // The letters, marks, digits and hyphens of a text, spaces made hyphens, runs of hyphens
    // folded, no hyphen at either end, at most 100 characters; possibly empty. Letter case is
    // kept (slugify lower-cases first; a cloud project name lower-cases after).
    static QString hyphenatedName(const QString &text);

    EditorSyncSignature editorSyncSignature() const;

    // ---- Thumbnail --------------------------------------------------------------------------
    // PNG of the first video frame of the first video segment's asset, else of the first video or
    // image asset by file name, else of the placeholder. Absent only when even that fails.
    std::optional<QByteArray> generateThumbnailData(const AssetSnapshotManager *snapshotManager = nullptr) const;
    // Stores PNG data as the project's cached thumbnail; a failure is logged, never thrown.
    void saveThumbnailToCache(const QByteArray &pngData) const;
    // The cached thumbnail's bytes when the file can be read, whatever they hold; otherwise a new
    // one, generated and cached. When `decoded` is given it receives the decoded picture, null
    // when the bytes do not decode (a damaged file is left as it is).
    std::optional<QByteArray> cachedOrGeneratedThumbnail(QImage *decoded = nullptr) const;
    // Decodes thumbnail PNG data within the allocation limit; a null image when it does not.
    static QImage decodedThumbnail(const QByteArray &data);
    // "<internal assets>/project_thumbnail.png" of this project (the folder is not created).
    QString thumbnailCachePath() const;

    // The first frame of a video file (pixel size kept) as PNG, or absent.
    static std::optional<QByteArray> videoThumbnailData(const QString &videoPath);
    // An image file as PNG, or absent.
    static std::optional<QByteArray> pngData(const QString &imagePath);
    // The placeholder symbol, drawn by us at 512 points, as PNG.
    static std::optional<QByteArray> placeholderThumbnailData();

    bool operator==(const Project &) const = default;
};

size_t qHash(const Project &project, size_t seed = 0);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::Project)
