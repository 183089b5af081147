#pragma once

#include "shared/process/AssetModelType.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel {

// Classifies files by their name extension alone (case-insensitive; contents are never read)
// and turns arbitrary names into safe, unique names for the folders that hold asset copies.
// Every table is built once on first use; every operation is pure and thread-safe.
//
// "Extension text" arguments are normalised: lower-cased, then every "." trimmed from both ends.
// "Location" arguments are file paths; only their last component's extension is looked at.
namespace FileExtensionClassifier {

const QSet<QString> &videoExtensions();
const QSet<QString> &audioExtensions();
const QSet<QString> &imageExtensions();
const QSet<QString> &animatedStickerExtensions();
const QSet<QString> &videoStickerExtensions();
const QSet<QString> &stickerImageExtensions();

namespace MimeTypes {
// Keyed by the extension with its leading point (".png").
const QHash<QString, QString> &byExtension();
const QSet<QString> &allExtensions();
const QSet<QString> &allTypes();
} // namespace MimeTypes

std::optional<AssetModelType> assetKind(const QString &location);
std::optional<QString> mimeType(const QString &location);
std::optional<QString> mimeTypeForExtension(const QString &extension);

bool isSupported(const QString &extension, AssetModelType kind);
QSet<QString> extensions(AssetModelType kind);
// Video, audio, image and animated-sticker extensions together.
const QSet<QString> &allSupportedExtensions();

bool isVideoExtension(const QString &extension);
bool isAudioExtension(const QString &extension);
bool isImageExtension(const QString &extension);
bool isAnimatedStickerExtension(const QString &extension);
bool isVideoStickerExtension(const QString &extension);
bool isStickerImageExtension(const QString &extension);

// The last path component made safe to create; never empty ("unnamed" at worst).
QString sanitizedFileName(const QString &name);
// `name` when its UTF-8 form fits `maxBytes`; else its stem cut at a character boundary, then "~"
// and six hexadecimal digits of the whole name's hash (so two long names of one beginning stay
// apart), then its extension when that is short: a name a file system's NAME_MAX admits.
QString fittedFileName(const QString &name, qsizetype maxBytes);
// NAME_MAX of the file systems this system writes to, in bytes.
inline constexpr qsizetype maxFileNameBytes = 255;
// `name`, or the first "<base>_<n><.ext>" not in `existingNames`.
QString uniqueFileName(const QString &name, const QSet<QString> &existingNames, bool caseSensitive);
// The sanitised, completed (source extension added when missing) and unique name for a copy.
QString destinationFileName(const std::optional<QString> &preferredName, const QString &sourceLocation,
                            const QSet<QString> &existingNames, bool caseSensitive);

// The text after the last point of a file name; empty when there is none, when the point ends
// the name, or when the only point leads it (".profile").
QString pathExtension(const QString &fileName);
QString deletingPathExtension(const QString &fileName);

} // namespace FileExtensionClassifier

} // namespace quorvel
