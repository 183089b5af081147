#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace quorvel::AnimatedImageFrames {

// Whether the bytes are a PNG that announces animation: an animation control chunk before its
// first image data. Qt reads such a file as its first picture alone.
bool isAnimatedPng(const QByteArray &bytes);

// The animated formats decoded here with FFmpeg, one packet for each frame of the file.
enum class Container { apng, gif };

// What decoding one animated image may cost. The bytes come from workspaces, so the picture size
// its header declares, the number of frames and the pixels of all frames together are capped.
struct Limits {
    int maxFrames = 0;
    int allocationLimitMegabytes = 0; // one frame's pixels
    qint64 maxTotalBytes = 0;         // all frames' pixels
};

struct Frames {
    // The whole picture at each frame that decoded, in file order; a frame that fails to decode
    // is left out and the frames after it go on.
    QList<QImage> images;
    // The place in the file of each picture's frame, from 0: a frame left out leaves a gap.
    QList<int> fileIndices;
    // Decoding stopped before the frame that would have passed maxTotalBytes.
    bool stoppedAtTotalBytes = false;
    // Decoding stopped after maxFrames frames of the file, with more of them left.
    bool stoppedAtMaxFrames = false;
};

// The frames of an animated image held in memory, decoded with FFmpeg; none when the bytes are
// not one FFmpeg can open as `container` or their picture is larger than the allocation limit.
std::optional<Frames> decodeFrames(const QByteArray &bytes, Container container, const Limits &limits);

} // namespace quorvel::AnimatedImageFrames
