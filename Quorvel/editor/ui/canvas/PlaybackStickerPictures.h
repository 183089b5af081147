#pragma once

#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>

namespace quorvel {
class StickerFrameDecoder;
}

namespace quorvel::canvas {

// The sticker pictures the playback canvas found missing while drawing, made on workers: the
// animation through the sticker decoder, the still through the image cache. Each picture is asked
// for once while it is being made; `ready` runs on the UI thread when one is done, on a later turn
// of its loop than the drawing that asked, so the canvas draws again. A picture that could not be
// made is remembered, and not tried again on every frame.
class PlaybackStickerPictures {
public:
    PlaybackStickerPictures(StickerFrameDecoder &decoder, PlaybackImageCache &cache, std::function<void()> ready);

    // True while the picture is being made, false once it could not be.
    bool request(const PlaybackStickerRequest &request);
    // Workspace files changed in place: a picture that could not be made is tried again.
    void forgetFailures() { m_failed.clear(); }

private:
    QCoro::Task<> make(QString key, PlaybackStickerRequest request);

    StickerFrameDecoder &m_decoder;
    PlaybackImageCache &m_cache;
    std::function<void()> m_ready;
    QSet<QString> m_making;
    QSet<QString> m_failed;
    TaskScope m_tasks{QStringLiteral("PlaybackStickerPictures")}; // last: the tasks read the fields above
};

} // namespace quorvel::canvas
