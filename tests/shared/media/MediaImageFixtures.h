#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace quorvel::testing {

// A little-endian TIFF-structured EXIF block holding only DateTimeOriginal.
QByteArray exifWithDateTimeOriginal(const QByteArray &dateTime);

// A JPEG of the image with the EXIF block in an APP1 segment right after its start marker.
QByteArray jpegWithExif(const QImage &image, const QByteArray &exif);

// Writes the image as HEIC (HEVC through libheif), with the orientation stored as the file's
// rotation and mirror boxes and an optional EXIF block. Gives false when it cannot.
bool writeHeic(const QString &path, const QImage &image, int orientation = 1,
               const std::optional<QByteArray> &exif = std::nullopt);

// A landscape image whose left half is red and right half blue.
QImage twoColourImage(int width, int height);

} // namespace quorvel::testing
