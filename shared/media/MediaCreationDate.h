#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/process/AssetModelType.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// When a file's media was captured, as an ISO 8601 UTC text without fractional seconds: a
// video's container creation time (read with ffprobe), a photo's EXIF DateTimeOriginal, else
// the file's modification date. Never fails.
QCoro::Task<std::optional<QString>> readMediaCreationDate(QString path, AssetModelType type,
                                                          CancellationToken cancellation = {});

QCoro::Task<std::optional<QDateTime>> assetMetadataCreationDate(QString path, CancellationToken cancellation = {});
// Reads the EXIF block of a JPEG (its APP1 segment), a PNG ("eXIf"), a WebP ("EXIF"), a TIFF
// (the file itself) or a HEIC/HEIF file; the first bytes tell the first four apart.
std::optional<QDateTime> exifCaptureDate(const QString &path);
// DateTimeOriginal from a TIFF-structured EXIF block ("II*\0" or "MM\0*" first).
std::optional<QDateTime> exifDateTimeOriginal(const QByteArray &tiff);
// "yyyy:MM:dd HH:mm:ss", taken as UTC.
std::optional<QDateTime> parseExifDateTime(const QString &text);
std::optional<QDateTime> fileModificationDate(const QString &path);
// A container creation time as ffprobe prints it: whole seconds with a zone, or ffprobe's own
// rendering of a binary date (six fractional digits and "Z").
std::optional<QDateTime> parseContainerCreationTime(const QString &text);

} // namespace quorvel
