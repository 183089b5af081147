#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QString>

#include <optional>

namespace quorvel {

// A sticker whose playable file is a movie (".mov", ".mp4", any case) is drawn frame by frame.
bool isStickerMovieFile(const QString &path);

// The time of a movie sticker's file shown at `playhead`: its local time (times its speed)
// looped over the asset's duration, else over its source range, from its source start; its
// source start before the sticker begins.
double stickerMovieTime(const SegmentModel &segment, double assetDuration, double playhead);

// `stickerMovieTime` held within the file (its last picture past its end, as a clip held on its
// last frame shows): where a decoder reads it.
double stickerMovieReadTime(const SegmentModel &segment, double assetDuration, double playhead);

// The movie a sticker without an animated picture of its own is drawn from: its playable file
// when that is a movie; none for a GIF or WebP sticker (its frames are decoded as pictures), a
// still and any other asset.
std::optional<QString> stickerMovieFile(const AssetModel &asset);

} // namespace quorvel
