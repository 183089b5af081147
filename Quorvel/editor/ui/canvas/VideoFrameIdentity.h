#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace quorvel {

// Which kind of frame view a remembered frame came from; one kind never serves the other.
enum class VideoFrameFallbackScope { videoSegment, animatedSticker };

// The text identities of a canvas frame request. The task identity names one request (clip,
// file, content, times, seek mode, effects, crop, flips): a change of any part starts a new load.
// The render identity is the same without the times and the seek mode: a loaded frame still
// belongs to a view while its render identity is unchanged.
namespace VideoFrameIdentity {

// "nocrop", or the crop's minX, minY, maxX, maxY with four decimals joined by "-".
QString cropKey(const std::optional<SegmentCropRect> &cropRect);
// "h0v0", "h1v0", "h0v1" or "h1v1".
QString flipKey(bool horizontal, bool vertical);
// While skimming "b" and the tenth-second bucket (truncated toward zero), else "%.4f".
QString timeKey(double seconds, bool skimming);

QString renderIdentity(const SegmentModel &segment, const QString &assetURL, const QString &contentHash);
QString taskIdentifier(const SegmentModel &segment, const QString &assetURL, const QString &contentHash,
                       double timeSeconds, double playhead, bool scrubbing);

} // namespace VideoFrameIdentity

// The last good frames of every frame view, newest first, so that a view whose frame is not
// ready yet shows the newest frame of the same picture at the same place. UI thread only.
class VideoFrameFallbackStore {
public:
    static constexpr int capacity = 24;
    // Edges within this many points of the asked rectangle match.
    static constexpr double rectTolerance = 2;

    // The one store all frame views share.
    static VideoFrameFallbackStore &shared();

    std::optional<QImage> image(VideoFrameFallbackScope scope, const QString &renderIdentity, QRectF rect) const;
    void store(const QImage &image, VideoFrameFallbackScope scope, const QString &renderIdentity, QRectF rect);
    int count() const { return int(m_entries.size()); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        VideoFrameFallbackScope scope;
        QString renderIdentity;
        QRectF rect;
        QImage image;
        QDateTime timestamp;
    };
    QList<Entry> m_entries;
};

} // namespace quorvel
