#include "Quorvel/editor/ui/canvas/PlaybackStickerPictures.h"

#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"
#include "platform/foundation/EventLoopTurn.h"

namespace quorvel::canvas {

namespace {

QString requestKey(const PlaybackStickerRequest &request)
{
    if (!request.animationPath.isEmpty())
        return QStringLiteral("animation|") + request.animationPath;
    const PlaybackImagePrewarmRequest &still = request.still;
    return QStringLiteral("still|") + still.filePath + QLatin1Char('|')
           + PlaybackImageCache::cacheKey(still.contentHash, still.cropRect, still.flipHorizontal, still.flipVertical);
}

} // namespace

PlaybackStickerPictures::PlaybackStickerPictures(StickerFrameDecoder &decoder, PlaybackImageCache &cache,
                                                 std::function<void()> ready)
    : m_decoder(decoder), m_cache(cache), m_ready(std::move(ready))
{
}

bool PlaybackStickerPictures::request(const PlaybackStickerRequest &request)
{
    const QString key = requestKey(request);
    if (m_failed.contains(key))
        return false;
    if (!m_making.contains(key)) {
        m_making.insert(key);
        m_tasks.start([this, key, request] { return make(key, request); });
    }
    return true;
}

QCoro::Task<> PlaybackStickerPictures::make(QString key, PlaybackStickerRequest request)
{
    bool made = false;
    if (!request.animationPath.isEmpty()) {
        QCoro::Task<std::shared_ptr<const DecodedSticker>> decoding =
            m_decoder.decodedStickerInBackground(request.animationPath, m_tasks.token());
        const std::shared_ptr<const DecodedSticker> sticker = co_await std::move(decoding);
        made = bool(sticker);
    } else {
        QCoro::Task<std::optional<QImage>> decoding = m_cache.imageInBackground(request.still, m_tasks.token());
        const std::optional<QImage> image = co_await std::move(decoding);
        made = image.has_value();
    }
    m_making.remove(key);
    if (!made)
        m_failed.insert(key);
    // The work can end before its wait begins (a worker quicker than this thread, a sticker
    // decoded meanwhile), and this frame then ends inside the drawing that asked for it: called
    // now, `ready` would draw the canvas anew only for that drawing to finish after it with the
    // picture still "being made", and nothing would draw it again. A later turn comes after it.
    QCoro::Task<> turn = nextEventLoopTurn(m_tasks.token());
    co_await std::move(turn);
    if (m_ready)
        m_ready();
}

} // namespace quorvel::canvas
