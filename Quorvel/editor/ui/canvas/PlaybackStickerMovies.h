#pragma once

#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace quorvel {
class PreviewFrameLoader;
}

namespace quorvel::canvas {

// The pictures of the movie stickers the playback canvas shows, decoded off the UI thread through
// the preview frame loader at each sticker's looping time. A sticker keeps the last picture
// decoded for it, drawn until the one of the playhead's time is there; one decode at a time per
// sticker, so a playing canvas asks for the newest time once the one before is done. `ready` runs
// on a later turn of the UI loop than the drawing, once a picture is there.
class PlaybackStickerMovies {
public:
    PlaybackStickerMovies(std::function<std::shared_ptr<PreviewFrameLoader>()> loader, std::function<void()> ready);

    // The pictures held for the movie stickers of `tracks` at `playhead`, by segment id; asks for
    // the ones whose time has moved.
    QHash<QUuid, QImage> frames(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets, double playhead);

private:
    struct Held {
        double time = -1;
        QImage image;
        bool decoding = false;
    };
    QCoro::Task<> decode(QUuid segment, QString path, double time);

    std::function<std::shared_ptr<PreviewFrameLoader>()> m_loader;
    std::function<void()> m_ready;
    QHash<QUuid, Held> m_held;
    TaskScope m_tasks{QStringLiteral("PlaybackStickerMovies")}; // last: the tasks read the fields above
};

} // namespace quorvel::canvas
