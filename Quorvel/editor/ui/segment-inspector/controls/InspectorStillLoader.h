#pragma once

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace quorvel {

// The still pictures the crop and zoom editors draw under their rectangles. A still is decoded
// on a blocking thread, never on the event loop, for as long as the decode takes.
namespace InspectorStillLoader {

// How a still is made from an asset at a source time; runs on a blocking thread.
using Source = std::function<std::optional<QImage>(const AssetModel &asset, double seconds)>;

// The largest still decoded: the editors are at most a few hundred points wide.
inline constexpr QSize maximumStillSize{1280, 1280};

// `work` on a blocking thread, never on the event loop: its result however long it takes, or
// `onFailure` when it throws. Ends with CancelledError once `token` is cancelled (the work itself
// runs on to its end on its thread).
template <class T>
QCoro::Task<T> offLoop(std::function<T()> work, T onFailure, CancellationToken token)
{
    OneShot<T> done;
    BlockingExecutor::shared().post([done, work = std::move(work), onFailure] {
        T result = onFailure;
        try {
            result = work();
        } catch (...) {
        }
        done.resume(std::move(result));
    });
    auto waiting = done.wait(std::move(token));
    T result = co_await std::move(waiting);
    co_return result;
}

// Video and video stickers (".mov", ".mp4") by the frame shown at `seconds`; images and picture
// stickers read whole through the bounded reader; other types give none. Only regular files are
// read.
std::optional<QImage> decodeStill(const AssetModel &asset, double seconds);
// As decodeStill, at half the duration the media file itself gives (its first frame when the
// file tells none), whatever duration the asset's record holds.
std::optional<QImage> decodeMiddleStill(const AssetModel &asset);

// The still of `source` (decodeStill when empty) off the event loop, however long it takes. Ends
// with CancelledError once `token` is cancelled.
QCoro::Task<std::optional<QImage>> load(AssetModel asset, double seconds, CancellationToken token,
                                        const Source &source = {});

} // namespace InspectorStillLoader

} // namespace quorvel
