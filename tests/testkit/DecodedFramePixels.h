#pragma once

// How near a picture is to a frame as ffmpeg decodes it (decodeFramesWithFFmpeg's RGBA arrays).

#include <QByteArray>
#include <QImage>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quorvel::testing {

// The mean difference per colour channel between `picture` and the decoded frame, alpha left
// out; 255 when the frame is not of the picture's size.
inline double meanChannelDifference(const QImage &picture, const QByteArray &decoded)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull() || decoded.size() != qsizetype(rgba.width()) * rgba.height() * 4)
        return 255;
    qint64 sum = 0;
    for (int row = 0; row < rgba.height(); ++row) {
        const uchar *ours = rgba.constScanLine(row);
        const auto *theirs = reinterpret_cast<const uchar *>(decoded.constData()) + qsizetype(row) * rgba.width() * 4;
        for (int x = 0; x < rgba.width() * 4; ++x)
            if (x % 4 != 3)
                sum += std::abs(int(ours[x]) - int(theirs[x]));
    }
    return double(sum) / (double(rgba.width()) * rgba.height() * 3);
}

// Which of the decoded frames within `reach` of frame `expected` the picture is nearest, and how
// near (its mean channel difference); -1 when none lies there.
inline std::pair<int, double> nearestDecodedFrame(const QImage &picture, const QList<QByteArray> &frames, int expected, int reach = 2)
{
    std::pair<int, double> nearest{-1, 1e9};
    for (int index = std::max(0, expected - reach); index <= std::min(int(frames.size()) - 1, expected + reach); ++index)
        if (const double difference = meanChannelDifference(picture, frames[index]); difference < nearest.second)
            nearest = {index, difference};
    return nearest;
}

} // namespace quorvel::testing
