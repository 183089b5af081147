#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// File work shared by the conversions, the media materialisation and the bundle writer: output
// names, which files may be placed, the names they are placed under, and placing them without
// replacing anything.
namespace quorvel::FCPXMLMediaFiles {

// A regular file, not followed through a link: what can be copied whole without blocking (a
// device or a pipe would hold the copy, a folder is no file).
bool isRegularFile(const QString &path);
// A regular file that is a picture, a sound or a movie: by its extension, else by its first bytes
// (an AIFF, an MXF or an AVCHD clip Final Cut reads but the editor does not). A document that names
// a key file or any other file that is no media cannot have it copied into a bundle or a workspace.
bool isBundleableMedia(const QString &path);

// The file-system path a media reference names when it is a file URL, percent escapes decoded:
// the path alone, so that "file://localhost/Volumes/a.mov", as several editors write it, names
// "/Volumes/a.mov". None for another URL or for text that is no URL.
std::optional<QString> fileURLPath(const QString &reference);

// The file name without its extension; a leading dot starts no extension (".env" stays whole).
QString fileStem(const QString &path);
// The URL as given when its extension, in any case, is one of `kept`; else the same file name
// with its extension replaced by `extension` (added when it has none).
QUrl withExtension(const QUrl &url, const QString &extension, const QStringList &kept);

// Creates the folder that holds path, with its parents; throws FileSystemError.
void createParentFolder(const QString &path);

// A file name that stays inside its folder: "", "." and ".." become "media"; the name is
// otherwise kept.
QString safeFileName(const QString &fileName);

// name, else stem + "_2", "_3", ... (+ "." + extension) : the first not in `used`; it is added to
// `used`.
QString uniqueName(const QString &fileName, QSet<QString> &used);

// A media reference with no scheme and no leading "/" ("./Media/x.mov", percent-encoded or not)
// as a path inside `folder`, the document's own folder; none when it leads out of that folder,
// by ".." or through a link. Anything else is given back as it stands.
std::optional<QString> resolveRelativeReference(const QString &reference, const QString &folder);

// Whether nothing exists at path (a dangling link counts as something).
bool isFree(const QString &path);
// Whether path is the very file at source (same device and inode).
bool isSameFile(const QString &path, const QString &source);

// Places the regular file source at destination, which must not exist: a hard link when
// `link` and linking works, else a copy made through descriptors (no link followed, nothing
// overwritten). Returns whether it fell back to a copy. Throws FileSystemError.
bool place(const QString &source, const QString &destination, bool link);

} // namespace quorvel::FCPXMLMediaFiles
