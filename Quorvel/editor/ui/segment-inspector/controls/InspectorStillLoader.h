#pragma once

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/OneShot.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>
#include <QImage>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The still pictures the crop and zoom editors draw under their rectangles. A still is decoded
// on a blocking thread, never on the event loop, and a request that has not finished by its
// deadline ends with no picture (the decode itself runs on to its end on its thread).
namespace InspectorStillLoader {

// How a still is made from an asset at a source time; runs on a blocking thread.
using Source = std::function<std::optional<QImage>(const AssetModel &asset, double seconds)>;

inline constexpr std::chrono::milliseconds defaultDeadline{8000};
// The largest still decoded: the editors are at most a few hundred points wide.
inline constexpr QSize maximumStillSize{1280, 1280};

// `work` on a blocking thread, never on the event loop: its result, or `atDeadline` when a
// deadline is given and the work has not finished by then (the work itself runs on to its end on
// its thread). Without a deadline it waits for the work however long it takes. Ends with
// CancelledError once `token` is cancelled. The deadline runs on the shared clock.
template <class T>
QCoro::Task<T> offLoop(std::function<T()> work, T atDeadline, CancellationToken token,
                       std::optional<std::chrono::milliseconds> deadline)
{
    OneShot<T> done;
    BlockingExecutor::shared().post([done, work = std::move(work), atDeadline] {
        T result = atDeadline;
        try {
            result = work();
        } catch (...) {
        }
        done.resume(std::move(result));
    });
    // The timer lives on the awaiting thread; a result that settled first makes it do nothing.
    // Its owner goes later: the timeout may be what resumes this frame, inside the owner's event.
    const std::unique_ptr<QObject, void (*)(QObject *)> owner(deadline ? new QObject : nullptr,
                                                             [](QObject *object) { object->deleteLater(); });
    std::unique_ptr<ClockSingleShot> timer;
    if (deadline) {
        timer = std::make_unique<ClockSingleShot>(owner.get(), [done, atDeadline] { done.resume(atDeadline); });
        timer->start(*deadline);
    }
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

// The still of `source` (decodeStill when empty) off the event loop. Ends with none at the
// deadline (none given: it waits for the decode) and with CancelledError once `token` is
// cancelled.
QCoro::Task<std::optional<QImage>> load(AssetModel asset, double seconds, CancellationToken token,
                                        const Source &source = {},
                                        std::optional<std::chrono::milliseconds> deadline = defaultDeadline);

} // namespace InspectorStillLoader

} // namespace quorvel
