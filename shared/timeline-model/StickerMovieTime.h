#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QString>

#include <optional>

namespace quorvel {

// A sticker whose playable file is a movie (".mov", ".mp4", any case) is drawn frame by frame.
bool isStickerMovieFile(const QString &path);

// How a movie sticker runs through its file: from its source start, over again every `period`
// seconds of its local time (none: once), the picture read held at `heldAt` past it (none: read
// wherever the time goes). Every route that shows a movie sticker takes its times from here.
struct StickerMovieLoop {
    double from = 0;
    std::optional<double> period;
    std::optional<double> heldAt;
};

// The loop over the asset's duration, else over its source range, else none; the file's last
// picture held past its end where its duration is known.
StickerMovieLoop stickerMovieLoop(const SegmentModel &segment, double assetDuration);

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
