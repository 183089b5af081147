#pragma once

#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "platform/foundation/OneShot.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quorvel {

struct AssetModel;

// The editor's caption overlays. write() renders an overlay video through CaptionVideoRenderer
// (with the caption effect presets) and keeps it under its content token: in memory (the 200 most
// recently stored or found), and, for the project the host has open, as an internal asset of that
// project ("caption_<token>.mov" in its "CaptionOverlays" folder), so it is found again after a
// restart. Without a project an overlay lives in "CaptionOverlays/<token>/caption.mov" of the
// private temporary folder and is found only while its memory entry lasts. get() and check()
// never render.
//
// Thread rules: a main-thread object, as the store and the project host it serves; every call
// runs on the thread that made it and its tasks resume there. Rendering and file reads run on
// worker threads. Writes and removals of one token take turns, so none deletes a file another is
// writing; other calls go on meanwhile and see the overlay from before a running write.
class CaptionOverlayCacheService : public CaptionOverlayCache {
public:
    static constexpr qsizetype maxInMemoryAssets = 200;

    CaptionOverlayCacheService();

    QCoro::Task<Written> write(SegmentModel segment, CaptionOverlayDraftSpec spec, std::optional<Project> project,
                               std::shared_ptr<EditorProjectHost> host, CancellationToken cancellation = {}) override;
    QCoro::Task<> remove(QString token, std::optional<Project> project, std::shared_ptr<EditorProjectHost> host) override;
    QCoro::Task<QString> makeToken(SegmentModel segment, CaptionOverlayDraftSpec draft) override;
    QCoro::Task<CaptionOverlayAsset> get(QString token, QUuid segmentID, std::optional<Project> project) override;
    QCoro::Task<bool> check(QString token, QUuid segmentID, std::optional<Project> project) override;

    // The tokens held in memory, least recently stored or found first.
    const QList<QString> &inMemoryOrder() const { return m_inMemoryOrder; }

    // ---- The project record, pure ---------------------------------------------------------------
    // Records the overlay in the internal assets: the first record of the token (whatever its
    // kind) is refreshed in place, keeping its key and merging its other data, else a new record
    // is appended. Gives the record's asset key.
    static QUuid indexOverlayAssetForCache(QList<AssetModel> &assets, const QString &token, const QUuid &segmentID,
                                           const QUrl &fileURL, double duration, QSizeF videoSize);
    // Removes the first record of the token and deletes its file (a failed deletion is ignored).
    static void removePersistedAsset(QList<AssetModel> &assets, const QString &token);

private:
    struct TokenTail {
        quint64 turn = 0;
        OneShot<> done;
    };
    // Holds a token's turn while it lives; the next write or removal of the token waits for it.
    class TokenTurn;
    TokenTurn enterTurn(const QString &token);

    void storeInMemory(const QString &token, const CaptionOverlayAsset &asset);
    // The memory entry when its file still exists; a hit becomes the most recent.
    std::optional<CaptionOverlayAsset> memoryHit(const QString &token);
    QCoro::Task<std::optional<CaptionOverlayAsset>> lookupPersistedAsset(QString token, std::optional<Project> project,
                                                                         QUuid segmentID);
    static QString outputURL(const QString &token, const std::optional<QUuid> &projectID);
    static QCoro::Task<QSizeF> renderOverlay(SegmentModel segment, CaptionTranscriptModel caption,
                                             CaptionOverlayDraftSpec draft, QString outputPath,
                                             CancellationToken cancellation);

    QHash<QString, CaptionOverlayAsset> m_inMemoryAssets;
    QList<QString> m_inMemoryOrder; // each key of m_inMemoryAssets exactly once
    // The last write or removal of each token with one under way; settled when it ends.
    QHash<QString, TokenTail> m_tokenTails;
    quint64 m_turns = 0;
};

} // namespace quorvel
