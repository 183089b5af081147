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

// A PNG of the image with the EXIF block in an "eXIf" chunk after the picture data, where
// ImageMagick writes it.
QByteArray pngWithExif(const QImage &image, const QByteArray &exif);

// A lossy WebP of the image in the extended form, its EXIF block in an "EXIF" chunk after the
// picture, as photo tools write it.
QByteArray webpWithExif(const QImage &image, const QByteArray &exif);

// A TIFF of the image whose first directory points at an EXIF directory with DateTimeOriginal,
// both placed after the picture's data at the end of the file.
QByteArray tiffWithDateTimeOriginal(const QImage &image, const QByteArray &dateTime);

// Writes the image as HEIC (HEVC through libheif), with the orientation stored as the file's
// rotation and mirror boxes and an optional EXIF block. Gives false when it cannot.
bool writeHeic(const QString &path, const QImage &image, int orientation = 1,
               const std::optional<QByteArray> &exif = std::nullopt);

// A landscape image whose left half is red and right half blue.
QImage twoColourImage(int width, int height);

} // namespace quorvel::testing
