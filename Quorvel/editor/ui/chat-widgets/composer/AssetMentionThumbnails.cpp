/*
 * Adapts the asset thumbnail generator to the loader callback that mention views expect.
 */
#include "Quorvel/editor/ui/chat-widgets/composer/AssetMentionThumbnails.h"

namespace quorvel {

namespace {

// The generator is taken by value so that the coroutine's own frame holds a reference to it; a
// load in progress therefore survives the destruction of the loader that started it.
QCoro::Task<std::optional<QImage>> mentionThumbnailFrom(std::shared_ptr<AssetThumbnailGenerator> generator, AssetModel asset,
                                                        QSizeF size)
{
    QCoro::Task<std::optional<QImage>> made = generator->thumbnail(std::move(asset), size, nullptr);
    co_return co_await std::move(made);
}

} // namespace

MentionThumbnailLoader assetMentionThumbnailLoader(std::shared_ptr<AssetThumbnailGenerator> generator)
{
    return [generator = std::move(generator)](AssetModel asset, QSizeF size) {
        return mentionThumbnailFrom(generator, std::move(asset), size);
    };
}

} // namespace quorvel
