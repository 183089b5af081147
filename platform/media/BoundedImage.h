#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

#include <optional>

namespace quorvel::BoundedImage {

// What one picture decode may cost. Pictures come from workspaces and the network, so a file
// is read whole through the bounded reader (a regular file, at most maxFileBytes) and its decode
// stops at the allocation limit: a planted pipe, a huge file or a small file declaring a huge
// picture is refused instead of stalling or exhausting the machine.
struct Limits {
    qint64 maxFileBytes = 0;
    int allocationLimitMegabytes = 0;
    // Larger pictures are decoded scaled to fit within it, their aspect kept; invalid: full size.
    QSize box;
    // Pictures of more pixels are decoded scaled to at most this many, their aspect kept; 0: any.
    qint64 maxPixels = 0;
};

// The size, aspect kept, shrunk to at most `maxPixels` pixels (never enlarged, never empty).
QSize withinPixelCount(QSize size, qint64 maxPixels);

// Applies this decode's own allocation limit to a reader before it reads. Qt's allocation limit
// is one setting of the whole process, so a reader that set it would lower or raise it for every
// other decode under way: instead the process keeps one ceiling (the largest any decode of ours
// allows), and each decode is judged here by the size its header declares, scaled where the
// reader was asked to scale. Returns false, reading nothing, when the picture would not fit.
bool admitsDecode(QImageReader &reader, int allocationLimitMegabytes);

// The process-wide ceiling admitsDecode keeps Qt's allocation limit at.
inline constexpr int processAllocationCeilingMegabytes = 512;

// The picture in the bytes, turned upright by its orientation tag; none when they hold no
// picture that decodes within the limits.
std::optional<QImage> decode(const QByteArray &bytes, const Limits &limits);

// The picture of a regular file read within the limits; none when it cannot be read or decoded.
std::optional<QImage> decodeFile(const QString &path, const Limits &limits);

} // namespace quorvel::BoundedImage
