#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "shared/chat-widgets/input/MentionThumbnailContentView.h"

#include <memory>

namespace quorvel {

// The editor's thumbnails of asset mentions: made by the asset thumbnail generator, on its own
// workers, with its cache and decoding limits. Each load keeps the generator alive to its end.
MentionThumbnailLoader assetMentionThumbnailLoader(std::shared_ptr<AssetThumbnailGenerator> generator = AssetThumbnailGenerator::shared());

} // namespace quorvel
