/*
 * Supplies the current picture of each movie sticker under the playhead without making the caller
 * wait. frames returns what m_held already has and starts decodes for times it lacks; decode
 * stores the result there and calls m_ready, the cue to ask frames again. Until then a sticker
 * shows its previous picture, or is missing from the result if it has none.
 */
#include "Quorvel/editor/ui/canvas/PlaybackStickerMovies.h"

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/foundation/EventLoopTurn.h"
#include "shared/timeline-model/StickerMovieTime.h"

#include <QSet>

namespace quorvel::canvas {

PlaybackStickerMovies::PlaybackStickerMovies(std::function<std::shared_ptr<PreviewFrameLoader>()> loader,
                                             std::function<void()> ready)
    : m_loader(std::move(loader)), m_ready(std::move(ready))
{
}

QHash<QUuid, QImage> PlaybackStickerMovies::frames(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                                   double playhead)
{
    QHash<QUuid, AssetModel> byKey;
    // With duplicate keys the last asset wins, since insert replaces the earlier one.
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, asset);
    QHash<QUuid, QImage> shown;
    QSet<QUuid> present;
    for (const TrackRowModel &track : tracks) {
        for (const SegmentModel &segment : track.segments) {
            // The end is exclusive: a sticker at 2 s lasting 3 s shows from 2 up to, but not at, 5
            // s.
            if (segment.type != AssetModelType::sticker || !segment.assetKey || playhead < segment.targetStart
                || playhead >= segment.targetStart + segment.duration)
                continue;
            const auto asset = byKey.constFind(*segment.assetKey);
            const std::optional<QString> movie = asset != byKey.constEnd() ? stickerMovieFile(*asset) : std::nullopt;
            if (!movie)
                continue;
            const double time = stickerMovieReadTime(segment, asset->duration, playhead);
            present.insert(segment.id);
            Held &held = m_held[segment.id];
            // At most one decode runs per sticker. Times passed meanwhile are skipped; the next
            // call after it ends asks for the time current then.
            if (!held.decoding && held.time != time) {
                held.decoding = true;
                m_tasks.start([this, id = segment.id, path = *movie, time] { return decode(id, path, time); });
            }
            if (!held.image.isNull())
                shown.insert(segment.id, held.image);
        }
    }
    // A sticker that left the playhead gives its picture up once no decode of it is left.
    for (auto it = m_held.begin(); it != m_held.end();)
        it = !present.contains(it.key()) && !it->decoding ? m_held.erase(it) : std::next(it);
    return shown;
}

QCoro::Task<> PlaybackStickerMovies::decode(QUuid segment, QString path, double time)
{
    const std::shared_ptr<PreviewFrameLoader> loader = m_loader();
    QCoro::Task<ExtractionAttempt> request = loader->frame(QStringLiteral("file:") + path, path, time, FrameQuality::exact);
    QCoro::Task<ExtractionAttempt> waiting = unlessCancelled(std::move(request), m_tasks.token());
    const ExtractionAttempt attempt = co_await std::move(waiting);
    if (m_tasks.token().isCancelled())
        co_return;
    // Looked up afresh because inserts during the await may have moved the entry; frames does not
    // erase it while decoding is set.
    Held &held = m_held[segment];
    held.decoding = false;
    // A time that cannot be decoded is not asked for again while the playhead rests there.
    held.time = time;
    // A failed attempt keeps the earlier picture.
    if (const auto *result = std::get_if<ImageResult>(&attempt))
        held.image = result->image;
    // Puts m_ready in a later turn of the event loop, after the entry is complete.
    QCoro::Task<> turn = nextEventLoopTurn(m_tasks.token());
    co_await std::move(turn);
    if (m_ready)
        m_ready();
}

} // namespace quorvel::canvas
