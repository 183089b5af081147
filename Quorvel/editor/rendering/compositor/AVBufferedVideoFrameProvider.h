#pragma once

#include "platform/media/MediaAsset.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// Still frames read sequentially from a file's samples around a time: the recovery path for the
// frames the image generator's decoder rejects. A short window around the time is decoded with
// a reader that skips damaged packets, and the frame nearest the time is taken. Requests to one
// provider run one at a time; the frame-rendered export makes one provider per run.
class AVBufferedVideoFrameProvider {
public:
    // (0, 0) sets no limit; a side not above 0 leaves that axis unlimited.
    explicit AVBufferedVideoFrameProvider(QSize maxFrameSize = {});
    ~AVBufferedVideoFrameProvider();
    AVBufferedVideoFrameProvider(const AVBufferedVideoFrameProvider &) = delete;
    AVBufferedVideoFrameProvider &operator=(const AVBufferedVideoFrameProvider &) = delete;

    // The frame nearest `seconds` (clamped into the file), upright and no larger than the
    // maximum size; none, with one log line, when there is none. Blocking.
    std::optional<QImage> frame(const QString &path, double seconds);
    // The same on a thread of the blocking executor.
    QCoro::Task<std::optional<QImage>> frameAsync(QString path, double seconds);

    // How close a sample must lie to the time at a nominal frame rate: max(0.5 ÷ rate, 1/120 s),
    // or 1/30 s without a usable rate.
    static double tolerance(double nominalFrameRate);
    // The time a request reads at: inside [0, duration − 1 ms] for a known duration, else ≥ 0.
    static double clampedTime(double seconds, double durationSeconds);

private:
    struct AssetSession {
        std::shared_ptr<const MediaAsset> asset;
    };
    struct State;

    std::shared_ptr<State> m_state;
};

} // namespace quorvel
