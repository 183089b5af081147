/*
 * Keeps rendered caption videos so that a clip whose token is already known need not be rendered
 * again. Lookups try the entries in memory first and then the project's asset records, and a hit
 * in the records is copied into memory. write renders a file, records it in the project through
 * the host and then remembers it; remove takes back all three. These two queue per token, so their
 * work on one token's file does not overlap, while lookups do not wait. Nothing here locks the
 * shared maps, so the methods must not run on two threads at once.
 */
#include "Quorvel/editor/services/captions/CaptionOverlayCacheService.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"
#include "Quorvel/editor/services/captions/CaptionEffectPresets.h"
#include "Quorvel/editor/services/captions/CaptionOverlayKey.h"
#include "Quorvel/editor/services/captions/CaptionOverlayRenderInput.h"
#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"

#include <QDateTime>
#include <QFileInfo>

#include <limits>

namespace quorvel {

namespace {

using Level = LoggingService::LogLevel;

// Written into each record by overlayInfo and required by lookupPersistedAsset, so with another
// text here the records already saved in projects would no longer be found.
const QString overlayKind = QStringLiteral("caption_overlay");

bool tracing()
{
    using FeatureFlags::Developer::Logging::Category;
    return FeatureFlags::Developer::isDebugLoggingEnabled(Category::playback);
}

// A "[CaptionOverlayCache] …" line, built and written only while DEBUG logging of "playback" is on.
template <class Build>
void trace(Build build)
{
    if (tracing())
        LoggingService::log(QStringList{QStringLiteral("[CaptionOverlayCache] ") + build()}, QStringLiteral(" "),
                            QStringLiteral("CaptionOverlayCache"));
}

// Unlike trace, this writes whatever the playback debug setting is, so its messages are built each
// time.
void overlayLog(Level level, const QString &message)
{
    LoggingService::write(level, QStringLiteral("CaptionOverlay"), message);
}

// For log lines only; lookups and file names use the full token.
QString short8(const QString &text)
{
    return text.left(8);
}

QString short8(const QUuid &id)
{
    return uuidText(id).left(8);
}

QString keyText(const std::optional<QUuid> &key)
{
    return key ? short8(*key) : QStringLiteral("nil");
}

QString sizeText(QSizeF size)
{
    return QStringLiteral("%1x%2").arg(qint64(size.width())).arg(qint64(size.height()));
}

QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatDouble(rect.x()), formatDouble(rect.y()), formatDouble(rect.width()), formatDouble(rect.height()));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Clamps before narrowing, because a plain cast of a value beyond int would change it. A draft
// width of 0 or -5 becomes 1, and one above the int range becomes the largest int.
int pixels(qint64 value)
{
    return int(std::clamp<qint64>(value, 1, std::numeric_limits<int>::max()));
}

bool fileExists(const QUrl &url)
{
    return FileOps::itemExists(url.toLocalFile());
}

// The size is stored in whole pixels, cut and not rounded: 1919.6 is recorded as 1919.
// lookupPersistedAsset later builds the overlay's size from these two numbers without opening the
// file.
AssetModel::CaptionOverlayInfo overlayInfo(const QString &token, const QUuid &segmentID, double duration, QSizeF size)
{
    return {overlayKind, token, segmentID, duration, qint64(size.width()), qint64(size.height())};
}

// Whether the file lies where this cache writes overlays: a project's "InternalAssets/<ID>/
// CaptionOverlays" folder of the data root, or "CaptionOverlays" of the private temporary folder.
// A project record names its file itself, and whoever edits the project can point it anywhere:
// the cache deletes only its own files. The folder is resolved, links included; the file itself is
// removed, never what it points to.
bool isOverlayFile(const QString &path)
{
    const QFileInfo parent(Paths::resolved(QFileInfo(path).absolutePath()));
    // If the temporary folder cannot be determined, only this first place is ruled out; the
    // project folders are still tried below.
    try {
        const QString temporaryOverlays = Paths::resolved(Paths::joined(Paths::privateTemporaryRoot(), QStringLiteral("CaptionOverlays")));
        if (Paths::isInside(parent.filePath(), temporaryOverlays))
            return true;
    } catch (const std::exception &) {
    }
    // Only the first candidate root counts as the data root, and the file must lie directly in a
    // folder named CaptionOverlays.
    const QStringList roots = AppDataPaths::applicationSupportCandidates();
    if (roots.isEmpty() || parent.fileName() != QStringLiteral("CaptionOverlays"))
        return false;
    // The null id merely fills the project's place in the path; path() drops that last part again
    // and leaves the folder that holds all the projects' folders.
    const QString internalAssets = Paths::resolved(QFileInfo(AppDataPaths::internalAssetsDirectory(QUuid(), roots.first())).path());
    // Going up one level from CaptionOverlays gives the project's folder, and one more must give
    // InternalAssets exactly. So InternalAssets/ID/CaptionOverlays passes, while
    // InternalAssets/ID/more/CaptionOverlays does not.
    return QFileInfo(parent.path()).path() == internalAssets;
}

// Deletes an overlay file of the cache's own; a record naming a file elsewhere deletes nothing.
void deleteOverlayFile(const QString &path, bool ignoreFailure)
{
    if (!isOverlayFile(path))
        return;
    try {
        FileOps::removeItem(path, true);
    } catch (const std::exception &) {
        // remove passes false, so its caller learns of a failed deletion. removePersistedAsset
        // passes true, so that a file that cannot be deleted does not keep its record in the
        // project.
        if (!ignoreFailure)
            throw;
    }
}

// Matches on the token alone and returns the first such record, so updating and removing a token's
// record agree on which one they touch.
std::optional<qsizetype> indexOfToken(const QList<AssetModel> &assets, const QString &token)
{
    for (qsizetype index = 0; index < assets.size(); ++index) {
        if (assets[index].captionOverlay && assets[index].captionOverlay->cacheToken == token)
            return index;
    }
    return std::nullopt;
}

} // namespace

// ---- Turns of one token ------------------------------------------------------------------------

class CaptionOverlayCacheService::TokenTurn {
public:
    TokenTurn(QHash<QString, TokenTail> &tails, QString token, TokenTail mine, std::optional<OneShot<>> previous)
        : m_tails(tails), m_token(std::move(token)), m_mine(std::move(mine)), m_previous(std::move(previous))
    {
    }
    // A turn ends in its destructor, so a copy would end it a second time, and early, while the
    // original still works on the file.
    TokenTurn(const TokenTurn &) = delete;
    TokenTurn &operator=(const TokenTurn &) = delete;
    // Ends the turn on every way out of write and remove, exceptions included, so a failed render
    // cannot leave the next caller waiting.
    ~TokenTurn()
    {
        m_mine.done.resume();
        const auto tail = m_tails.find(m_token);
        // Only the newest turn may clear the entry. With turns 1 and 2 queued, the entry belongs
        // to 2 when 1 ends and must stay; if 1 erased it, a third caller would find no predecessor
        // and start beside 2.
        if (tail != m_tails.end() && tail->turn == m_mine.turn)
            m_tails.erase(tail);
    }

    // Returns once the token's earlier write or removal has ended, however it ended.
    QCoro::Task<> waitForPrevious()
    {
        // No earlier turn was registered for the token when this one was entered, so there is
        // nothing to wait for.
        if (!m_previous)
            co_return;
        try {
            QCoro::Task<> previous = m_previous->wait();
            // An error from the wait is dropped: this turn only needs to know that the earlier one
            // is over, and that one's own caller gets its failure.
            co_await std::move(previous);
        } catch (...) {
        }
    }

private:
    // Refers to the service's own map, so the service must outlive each turn, suspended ones
    // included.
    QHash<QString, TokenTail> &m_tails;
    QString m_token;
    TokenTail m_mine;
    // Just the direct predecessor. That is enough for strict order, since the predecessor does its
    // own work only after waiting for the one before it.
    std::optional<OneShot<>> m_previous;
};

// Puts the caller at the end of the token's queue. The caller must await waitForPrevious before it
// touches the file and keep the returned object alive until its work is done, because destroying
// it lets the next one start.
CaptionOverlayCacheService::TokenTurn CaptionOverlayCacheService::enterTurn(const QString &token)
{
    std::optional<OneShot<>> previous;
    // Reading the old tail and storing the new one happen without a suspension in between;
    // otherwise two callers could take the same predecessor and then run side by side.
    if (const auto tail = m_tokenTails.constFind(token); tail != m_tokenTails.cend())
        previous = tail->done;
    // The running number tells this turn from later ones of the same token, which is what the
    // destructor compares.
    const TokenTail mine{++m_turns, OneShot<>()};
    m_tokenTails.insert(token, mine);
    // Constructed directly in the caller's variable; the type can be neither copied nor moved, so
    // it cannot pass through a named local here.
    return TokenTurn(m_tokenTails, token, mine, std::move(previous));
}

// ---- Memory --------------------------------------------------------------------------------------

CaptionOverlayCacheService::CaptionOverlayCacheService() = default;

void CaptionOverlayCacheService::storeInMemory(const QString &token, const CaptionOverlayAsset &asset)
{
    // Taking the token out first keeps it in the order list just once and makes it the newest. A
    // duplicate would let eviction drop an entry that was stored again only a moment ago.
    m_inMemoryOrder.removeOne(token);
    m_inMemoryAssets.insert(token, asset);
    m_inMemoryOrder.append(token);
    // Eviction only forgets: the file and the project record stay.
    while (m_inMemoryOrder.size() > maxInMemoryAssets)
        m_inMemoryAssets.remove(m_inMemoryOrder.takeFirst());
}

// An entry whose file has gone counts as a miss but stays in the map until it is stored anew,
// evicted or removed. A hit moves the token to the newest end, so eviction takes the entry that
// has gone unused the longest.
std::optional<CaptionOverlayAsset> CaptionOverlayCacheService::memoryHit(const QString &token)
{
    const auto entry = m_inMemoryAssets.constFind(token);
    if (entry == m_inMemoryAssets.cend() || !fileExists(entry->url))
        return std::nullopt;
    if (m_inMemoryOrder.removeOne(token))
        m_inMemoryOrder.append(token);
    return *entry;
}

// ---- Lookups ------------------------------------------------------------------------------------

QCoro::Task<QString> CaptionOverlayCacheService::makeToken(SegmentModel segment, CaptionOverlayDraftSpec draft)
{
    co_return CaptionOverlayKey::makeToken(segment, draft);
}

// The parameters are taken by value and so live in the coroutine's frame; they stay valid when the
// caller's objects change or vanish while the video size is being read.
QCoro::Task<std::optional<CaptionOverlayAsset>> CaptionOverlayCacheService::lookupPersistedAsset(QString token,
                                                                                                 std::optional<Project> project,
                                                                                                 QUuid segmentID)
{
    if (!project) {
        trace([] { return QStringLiteral("lookupPersistedAsset: No project or internalAssets"); });
        co_return std::nullopt;
    }
    trace([&] {
        return QStringLiteral("lookupPersistedAsset: Searching %1 assets for token %2...")
            .arg(project->internalAssets.size())
            .arg(short8(token));
    });
    for (const AssetModel &asset : std::as_const(project->internalAssets)) {
        const std::optional<AssetModel::CaptionOverlayInfo> &info = asset.captionOverlay;
        if (!info || info->internalKind != overlayKind || info->cacheToken != token)
            continue;
        const QString path = asset.fileURL.toLocalFile();
        // A record without its file does not end the search, since a later record with the same
        // token may still have one.
        if (!FileOps::itemExists(path)) {
            overlayLog(Level::warn, QStringLiteral("Persisted caption overlay metadata exists but file is missing for token %1 at %2.")
                                        .arg(short8(token), path));
            trace([&] { return QStringLiteral("lookupPersistedAsset: Found matching token but file missing: ") + path; });
            continue;
        }
        QSizeF size;
        // The recorded size is used only when both numbers are there. Otherwise the file is opened
        // to measure it, on the blocking executor so that the calling thread is not held up.
        if (info->videoWidth && info->videoHeight) {
            size = QSizeF(double(*info->videoWidth), double(*info->videoHeight));
        } else {
            QCoro::Task<QSizeF> reading = BlockingExecutor::shared().runBlocking([path] { return CaptionOverlayKey::videoSize(path); });
            size = co_await std::move(reading);
        }
        trace([&] {
            return QStringLiteral("lookupPersistedAsset: Found matching asset (assetKey: %1..., url: %2, size: %3)")
                .arg(short8(asset.assetKey), asset.fileURL.fileName(), sizeText(size));
        });
        // Carries the segment id the caller asked with, not the one in the record, while the key,
        // file and duration come from the record.
        co_return CaptionOverlayAsset{segmentID, asset.assetKey, token, asset.fileURL, asset.duration, size};
    }
    trace([] { return QStringLiteral("lookupPersistedAsset: No matching asset found"); });
    co_return std::nullopt;
}

// Reports a miss by throwing cacheMiss, where check answers false for the same search.
QCoro::Task<CaptionOverlayAsset> CaptionOverlayCacheService::get(QString token, QUuid segmentID, std::optional<Project> project)
{
    trace([&] { return QStringLiteral("get(token: %1..., segmentID: %2...))").arg(short8(token), short8(segmentID)); });
    if (const std::optional<CaptionOverlayAsset> hit = memoryHit(token)) {
        trace([&] {
            return QStringLiteral("✓ In-memory cache HIT for token %1... (url: %2)").arg(short8(token), hit->url.fileName());
        });
        co_return *hit;
    }
    trace([&] { return QStringLiteral("In-memory cache MISS for token %1..., checking disk cache...").arg(short8(token)); });
    QCoro::Task<std::optional<CaptionOverlayAsset>> lookup = lookupPersistedAsset(token, project, segmentID);
    const std::optional<CaptionOverlayAsset> persisted = co_await std::move(lookup);
    if (!persisted) {
        trace([&] {
            return QStringLiteral("✗ CACHE MISS for token %1... - asset not found in memory or disk").arg(short8(token));
        });
        throw CaptionOverlayCacheError::cacheMiss(token);
    }
    trace([&] {
        return QStringLiteral("✓ Disk cache HIT for token %1... (url: %2, assetKey: %3)")
            .arg(short8(token), persisted->url.fileName(), keyText(persisted->assetKey));
    });
    // Remembered so that the next lookup of this token is answered from memory and skips the scan
    // of the project's records.
    storeInMemory(token, *persisted);
    co_return *persisted;
}

// Does more than answer: an overlay found in the records is stored in memory, so a get that
// follows finds it there as long as the file exists and the entry has not been evicted.
QCoro::Task<bool> CaptionOverlayCacheService::check(QString token, QUuid segmentID, std::optional<Project> project)
{
    trace([&] { return QStringLiteral("check(token: %1..., segmentID: %2...))").arg(short8(token), short8(segmentID)); });
    if (memoryHit(token)) {
        trace([&] { return QStringLiteral("✓ check() found token %1... in in-memory cache").arg(short8(token)); });
        co_return true;
    }
    trace([&] {
        return QStringLiteral("check() token %1... not in in-memory cache, checking disk cache...").arg(short8(token));
    });
    QCoro::Task<std::optional<CaptionOverlayAsset>> lookup = lookupPersistedAsset(token, project, segmentID);
    const std::optional<CaptionOverlayAsset> persisted = co_await std::move(lookup);
    if (!persisted) {
        trace([&] { return QStringLiteral("✗ check() token %1... not found in memory or disk").arg(short8(token)); });
        co_return false;
    }
    trace([&] {
        return QStringLiteral("✓ check() found token %1... in disk cache (url: %2)").arg(short8(token), persisted->url.fileName());
    });
    storeInMemory(token, *persisted);
    co_return true;
}

// ---- Writing ------------------------------------------------------------------------------------

QString CaptionOverlayCacheService::outputURL(const QString &token, const std::optional<QUuid> &projectID)
{
    // For the token ab12 a project gets caption_ab12.mov in its overlay folder, and without a
    // project the file is caption.mov in the temporary folder CaptionOverlays/ab12. The path
    // depends on nothing else, so writing a token again targets the same file. Both places must
    // stay within what isOverlayFile accepts, or the files could no longer be deleted.
    if (projectID)
        return Paths::joined(AppDataPaths::captionOverlaysDirectory(*projectID),
                             QStringLiteral("caption_") + token + QStringLiteral(".mov"));
    const QString folder =
        FileOps::makeFolderInside(Paths::privateTemporaryRoot(), QStringLiteral("CaptionOverlays/") + token);
    return Paths::joined(folder, QStringLiteral("caption.mov"));
}

QCoro::Task<QSizeF> CaptionOverlayCacheService::renderOverlay(SegmentModel segment, CaptionTranscriptModel caption,
                                                              CaptionOverlayDraftSpec draft, QString outputPath,
                                                              CancellationToken cancellation)
{
    trace([&] {
        return QStringLiteral("renderOverlay: Starting render (segment: %1..., output: %2)")
            .arg(short8(segment.id), QFileInfo(outputPath).fileName());
    });
    const QString folder = QFileInfo(outputPath).absolutePath();
    // The folder may not exist yet, for instance at a project's first overlay, and the renderer is
    // given it as well as the output path.
    MediaFiles::makeFolder(folder);
    QRectF bounds = SegmentGeometry::make(segment, nullptr, std::nullopt, std::nullopt, std::nullopt,
                                          QSizeF(double(draft.width), double(draft.height)))
                        .canonicalRect();
    // The negated comparison also catches NaN, for which width <= 0 would be false.
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) {
        overlayLog(Level::warn, QStringLiteral("Geometry returned non-positive render bounds for segment %1; falling back to "
                                               "draft size %2x%3.")
                                    .arg(short8(segment.id))
                                    .arg(draft.width)
                                    .arg(draft.height));
        bounds = QRectF(0, 0, double(draft.width), double(draft.height));
    }
    trace([&] {
        return QStringLiteral("renderOverlay: Render bounds: %1, draft: %2x%3@%4fps")
            .arg(rectText(bounds))
            .arg(draft.width)
            .arg(draft.height)
            .arg(draft.fps);
    });
    // A frame rate of 0 or less is raised to 1. The renderer is a local of this coroutine and so
    // lives until the awaited render below has ended.
    const CaptionVideoRenderer renderer(
        {double(std::max<qint64>(draft.fps, 1)), pixels(draft.width), pixels(draft.height), folder},
        &CaptionEffectPresets::shared());
    // An empty word list is passed on as no list at all.
    const std::optional<QList<CaptionWordModel>> words =
        caption.words.isEmpty() ? std::nullopt : std::optional<QList<CaptionWordModel>>(caption.words);
    const std::optional<QList<CaptionRenderGroupModelDecodable>> groups =
        CaptionOverlayRenderInput::renderGroupsForRendering(caption.renderGroups, caption.words);
    trace([&] {
        return QStringLiteral("renderOverlay: Words: %1, renderGroups: %2, effects: %3")
            .arg(words ? words->size() : 0)
            .arg(groups ? groups->size() : 0)
            .arg(caption.effects.size());
    });
    const CaptionSegment input = CaptionOverlayRenderInput::makeRenderSegment(segment, caption, words, groups, caption.effects);
    trace([] { return QStringLiteral("renderOverlay: Calling CaptionVideoRenderer.renderCaptionToVideo()..."); });
    // The last chance to stop before the costly part; from here on the renderer has the token to
    // watch for itself.
    cancellation.throwIfCancelled();
    QCoro::Task<> rendering = renderer.render(input, caption.effects, words, QUrl::fromLocalFile(outputPath), segment.duration,
                                              cancellation);
    co_await std::move(rendering);
    trace([] { return QStringLiteral("renderOverlay: Video render complete, resolving size..."); });
    // The size is read from the finished file instead of being taken from the draft, so what gets
    // recorded is what was really written.
    QCoro::Task<QSizeF> reading =
        BlockingExecutor::shared().runBlocking([outputPath] { return CaptionOverlayKey::videoSize(outputPath); });
    const QSizeF size = co_await std::move(reading);
    trace([&] { return QStringLiteral("renderOverlay: Resolved video size: ") + sizeText(size); });
    co_return size;
}

QCoro::Task<CaptionOverlayCache::Written> CaptionOverlayCacheService::write(SegmentModel segment, CaptionOverlayDraftSpec spec,
                                                                            std::optional<Project> project,
                                                                            std::shared_ptr<EditorProjectHost> host,
                                                                            CancellationToken cancellation)
{
    // Refused before a turn is entered, so nothing queues behind a clip that cannot be rendered.
    // The check of caption is also what allows it to be dereferenced for the render below.
    if (!hasRenderableCaption(segment) || !segment.caption) {
        overlayLog(Level::warn, QStringLiteral("write() called for non-renderable segment %1 (type=%2); refusing to render.")
                                    .arg(short8(segment.id), toRaw(segment.type)));
        throw CaptionOverlayCacheError::segmentNotRenderable();
    }
    cancellation.throwIfCancelled();
    const QString token = CaptionOverlayKey::makeToken(segment, spec);
    const QString s8 = short8(segment.id);
    const QString t8 = short8(token);
    overlayLog(Level::info, QStringLiteral("Rendering caption overlay (segment=%1, token=%2, draft=%3x%4@%5fps, duration=%6s).")
                                .arg(s8, t8)
                                .arg(spec.width)
                                .arg(spec.height)
                                .arg(spec.fps)
                                .arg(formatFixed(segment.duration, 3)));
    trace([&] { return QStringLiteral("write(segment: %1..., token: %2...))").arg(s8, t8); });
    trace([&] {
        return QStringLiteral("Cache disabled: false, project: %1, projectViewModel: %2")
            .arg(project ? short8(project->id) : QStringLiteral("nil"), host ? QStringLiteral("present") : QStringLiteral("nil"));
    });
    // Another write or removal of this token finishes first: it would delete this one's file.
    TokenTurn turn = enterTurn(token);
    // The turn lives in this coroutine's frame across all the suspensions below and ends when
    // write returns or throws.
    QCoro::Task<> waiting = turn.waitForPrevious();
    co_await std::move(waiting);

    const QString output = outputURL(token, project ? std::optional<QUuid>(project->id) : std::nullopt);
    trace([&] { return QStringLiteral("Output URL: ") + output; });
    // Since the path follows from the token, an earlier render can have left a file here; it goes
    // before the new render starts.
    if (FileOps::itemExists(output)) {
        overlayLog(Level::warn, QStringLiteral("Overwriting existing caption overlay output at %1 for token %2.").arg(output, t8));
        trace([&] { return QStringLiteral("Removing existing file at ") + output; });
        FileOps::removeItem(output);
    }
    trace([&] {
        return QStringLiteral("Starting video render for segment %1... (duration: %2s)").arg(s8, formatDouble(segment.duration));
    });
    QSizeF size;
    // Holds whatever stopped the render so that it can be cleaned up after and logged in one
    // place, then thrown on unchanged. Cancellation takes the same way as an error.
    std::exception_ptr renderFailure;
    try {
        // Asked again because the wait for the earlier turn may have been long.
        cancellation.throwIfCancelled();
        QCoro::Task<QSizeF> rendering = renderOverlay(segment, *segment.caption, spec, output, cancellation);
        size = co_await std::move(rendering);
        // Inside the try on purpose: a cancellation that came while the size was being read still
        // gets the new file discarded.
        cancellation.throwIfCancelled();
    } catch (...) {
        renderFailure = std::current_exception();
    }
    if (renderFailure) {
        // Whatever the render has written so far is dropped, or a half-written file would stay
        // under the name of a finished overlay.
        FileOps::discardItem(output);
        overlayLog(Level::warn, QStringLiteral("Caption overlay render failed (segment=%1, token=%2, output=%3): %4")
                                    .arg(s8, t8, QFileInfo(output).fileName(), errorText(renderFailure)));
        std::rethrow_exception(renderFailure);
    }
    trace([&] { return QStringLiteral("Video render complete: ") + sizeText(size); });
    CaptionOverlayAsset asset{segment.id, std::nullopt, token, QUrl::fromLocalFile(output), segment.duration, size};
    cancellation.throwIfCancelled();

    // Both are needed, the project for its id and the host to change the live list. Without either
    // the overlay is usable from memory only, and its assetKey stays empty.
    if (project && host) {
        trace([&] { return QStringLiteral("Indexing cache asset in live project lookup (token: %1...))").arg(t8); });
        std::optional<QUuid> key;
        // The callback captures locals by reference and key is read right after, so this relies on
        // the host running it before the call returns. If it is not run, key stays empty and the
        // closing log line says persisted=false.
        host->mutateInternalAssets(project->id, [&](QList<AssetModel> &assets) {
            key = indexOverlayAssetForCache(assets, token, segment.id, asset.url, segment.duration, size);
        });
        asset.assetKey = key;
        trace([&] { return QStringLiteral("Cache asset indexed with key: ") + keyText(key); });
    } else {
        overlayLog(Level::warn, QStringLiteral("Skipping caption overlay persistence due to missing project context (segment=%1, "
                                               "token=%2, hasProject=%3, hasProjectViewModel=%4).")
                                    .arg(s8, t8, flag(project.has_value()), flag(host != nullptr)));
        trace([] { return QStringLiteral("Skipping persistence (cache disabled or missing project/projectViewModel)"); });
    }
    cancellation.throwIfCancelled();
    // Comes last, so memory holds only overlays whose render succeeded and whose key, if there is
    // one, is already known.
    storeInMemory(token, asset);
    trace([&] { return QStringLiteral("Added to in-memory cache (total entries: %1)").arg(m_inMemoryAssets.size()); });
    trace([&] { return QStringLiteral("write() complete for token %1...").arg(t8); });
    overlayLog(Level::info, QStringLiteral("Caption overlay ready (segment=%1, token=%2, size=%3, persisted=%4).")
                                .arg(s8, t8, sizeText(size), flag(asset.assetKey.has_value())));
    co_return Written{token, asset};
}

// ---- Removal ------------------------------------------------------------------------------------

QCoro::Task<> CaptionOverlayCacheService::remove(QString token, std::optional<Project> project,
                                                 std::shared_ptr<EditorProjectHost> host)
{
    trace([&] { return QStringLiteral("remove(token: %1...))").arg(short8(token)); });
    // Waits like write does, so a removal asked for during a render takes effect after it and
    // deletes the finished file instead of one still being written.
    TokenTurn turn = enterTurn(token);
    QCoro::Task<> waiting = turn.waitForPrevious();
    co_await std::move(waiting);

    m_inMemoryOrder.removeOne(token);
    // The entry is taken out before its file is deleted, so memory has forgotten the token even if
    // the deletion throws.
    const std::optional<CaptionOverlayAsset> entry =
        m_inMemoryAssets.contains(token) ? std::optional(m_inMemoryAssets.take(token)) : std::nullopt;
    if (!entry) {
        trace([] { return QStringLiteral("Token not found in in-memory cache"); });
    } else {
        trace([&] { return QStringLiteral("Removed from in-memory cache (remaining entries: %1)").arg(m_inMemoryAssets.size()); });
        const QString path = entry->url.toLocalFile();
        // A token that is not in memory deletes nothing here; its file then goes through the
        // project record below.
        if (FileOps::itemExists(path)) {
            trace([&] { return QStringLiteral("Deleting file: ") + path; });
            deleteOverlayFile(path, false);
        }
    }
    // Where the record names the same file, that file is already gone by now and only the record
    // is left to drop. A failed deletion above throws before this point and leaves the record as
    // it was.
    if (project && host)
        host->mutateInternalAssets(project->id, [&](QList<AssetModel> &assets) { removePersistedAsset(assets, token); });
    else
        trace([] { return QStringLiteral("Skipping persisted asset removal (no projectViewModel or project)"); });
    trace([&] { return QStringLiteral("remove() complete for token %1...").arg(short8(token)); });
}

// ---- Project records ----------------------------------------------------------------------------

QUuid CaptionOverlayCacheService::indexOverlayAssetForCache(QList<AssetModel> &assets, const QString &token,
                                                            const QUuid &segmentID, const QUrl &fileURL, double duration,
                                                            QSizeF videoSize)
{
    const AssetModel::CaptionOverlayInfo info = overlayInfo(token, segmentID, duration, videoSize);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A token that already has a record gets it updated in place, so writing the same overlay
    // again does not pile up records.
    if (const std::optional<qsizetype> index = indexOfToken(assets, token)) {
        trace([&] { return QStringLiteral("indexOverlayAssetForCache: Updating existing asset at index %1").arg(*index); });
        const AssetModel &old = assets[*index];
        AssetModel fields;
        // The key stays the same, so anything that refers to the asset by it still finds it after
        // a new render.
        fields.assetKey = old.assetKey;
        fields.fileURL = fileURL;
        // This and the other value_or lines keep what the record already says and fill only gaps.
        // File, duration and overlay details are replaced outright, since they describe the new
        // render.
        fields.sourceURL = old.sourceURL.value_or(fileURL);
        fields.originalFileName = old.originalFileName;
        fields.type = old.type;
        fields.mimeType = old.mimeType.value_or(QStringLiteral("video/quicktime"));
        fields.gcsUri = old.gcsUri;
        fields.assetVarName = old.assetVarName;
        fields.importedAt = old.importedAt.value_or(now);
        fields.importMethod = old.importMethod.value_or(AssetModel::ImportMethod::generated);
        fields.fileSize = old.fileSize;
        fields.duration = duration;
        fields.humanReadableFileName = old.humanReadableFileName;
        fields.captionOverlay = info;
        // old refers to the very element being replaced; that works because the new model is built
        // completely before it is assigned.
        assets[*index] = AssetModel::make(fields).merged(old);
        return assets[*index].assetKey;
    }
    trace([] { return QStringLiteral("indexOverlayAssetForCache: Creating new asset entry"); });
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = fileURL;
    fields.sourceURL = fileURL;
    fields.type = AssetModelType::caption;
    fields.mimeType = QStringLiteral("video/quicktime");
    fields.importedAt = now;
    fields.importMethod = AssetModel::ImportMethod::generated;
    fields.duration = duration;
    fields.captionOverlay = info;
    assets.append(AssetModel::make(fields));
    trace([&] { return QStringLiteral("indexOverlayAssetForCache: Added new asset (total internalAssets: %1)").arg(assets.size()); });
    // Read back from the stored record, so the caller gets the key the project really holds.
    return assets.last().assetKey;
}

// Changes the list it is given, and so is meant to run inside the host's mutation, as remove does
// it. A token without a record is no error.
void CaptionOverlayCacheService::removePersistedAsset(QList<AssetModel> &assets, const QString &token)
{
    const std::optional<qsizetype> index = indexOfToken(assets, token);
    if (!index) {
        trace([] { return QStringLiteral("Token not found in persisted assets"); });
        return;
    }
    trace([&] { return QStringLiteral("Found persisted asset at index %1, removing from project").arg(*index); });
    const QString path = assets[*index].fileURL.toLocalFile();
    if (FileOps::itemExists(path)) {
        trace([&] { return QStringLiteral("Deleting persisted file: ") + path; });
        deleteOverlayFile(path, true);
    }
    // Reached whether the file was deleted, was already missing, could not be deleted or lies
    // outside the cache's folders: the record goes in each case.
    assets.removeAt(*index);
}

} // namespace quorvel
