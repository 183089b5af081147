#pragma once

#include "platform/media/BoundedImage.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace quorvel {

// What one still picture of a workspace may cost to read: its file is read whole through the
// bounded reader and decoded within an allocation limit (the process's ceiling unless a reader
// asks for less), since an agent may plant a huge file or a small one declaring a huge picture.
struct StillPictureLimits {
    qint64 maxFileBytes = 256LL * 1024 * 1024;
    // Pictures of more pixels are decoded at this many where their format decodes smaller; 0: any.
    qint64 maxPixels = 0;
    // Larger pictures are decoded scaled to fit within it, their aspect kept; invalid: full size.
    QSize box;
    int allocationLimitMegabytes = BoundedImage::processAllocationCeilingMegabytes;
};

// The picture of a regular file, upright by its orientation tag; none when it cannot be read or
// decoded. A picture left out for its size is said so once a file, in a warning of `category`.
std::optional<QImage> decodeStillPictureFile(const QString &path, const StillPictureLimits &limits, const QString &category);

} // namespace quorvel
