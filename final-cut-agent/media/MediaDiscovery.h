#pragma once

// Finding the media a library scope may use: from the exported library FCPXML, from a bounded
// walk of the scope's folder on disk, and the union of both, keyed by the canonical file URL.
// Everything here is a pure function of its arguments and the file system; nothing is cached.

#include "final-cut-agent/media/QuorvelFCPDiscoveredMedia.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using xmlNodePtr = struct _xmlNode *;

namespace quorvel::VolumeFacts {
class VolumeTable;
}

namespace quorvel::QuorvelFCPMediaDiscoveryService {

inline constexpr const char *errorDomain = "QuorvelFCPMediaDiscoveryService";
// The largest library FCPXML that is loaded (256 MiB); one byte more is refused.
inline constexpr qint64 fcpxmlReadCap = 268435456;

// --- The record and its shared rules ---------------------------------------------------------

struct DiscoveredMediaInput {
    QString sourcePath;
    std::optional<QString> preprocessingSourcePath;
    std::optional<QString> preprocessingRepresentationKind;
    std::optional<QString> displayName;
    std::optional<QString> eventName;
    QStringList eventNames;
    std::optional<QString> fcpAssetId;
    std::optional<QString> fcpAssetUID;
    std::optional<QString> fcpAssetName;
    QStringList timelineClipNames;
    bool inTimeline = false;
    bool inScope = false;
    QStringList sourceAliases;
};

QuorvelFCPDiscoveredMedia makeDiscoveredMedia(const DiscoveredMediaInput &input);
// "canonical-uri:" + canonicalURI: the key under which records of one file are united.
QString discoveryKey(const QuorvelFCPDiscoveredMedia &media);
bool prefersIncomingPreprocessing(const QuorvelFCPDiscoveredMedia &existing, const QuorvelFCPDiscoveredMedia &incoming);
// The union of two records of one file; the first one's single values win, a proxy always wins.
QuorvelFCPDiscoveredMedia mergedEntry(const QuorvelFCPDiscoveredMedia &existing, const QuorvelFCPDiscoveredMedia &incoming);
// "video", "audio", "image", "subtitle" or "other", from the lower-cased extension.
QString mediaKind(const QString &path);
// The event folder directly inside a library bundle, else a "<name>.fcpevent" folder, else
// the trimmed fallback.
std::optional<QString> eventNameForMediaPath(const QString &path, const std::optional<QString> &fallback);
std::optional<QString> trimmedXMLAttribute(const char *name, xmlNodePtr element);
// A "src" value as FCPXML writes it to a local path: file URLs and absolute paths only.
std::optional<QString> localPathFromMediaSource(const QString &source);
// Ascending by source path, localised and case-insensitive.
void sortBySourcePath(QList<QuorvelFCPDiscoveredMedia> &media);

// --- Discovery from the library FCPXML -------------------------------------------------------

// Throws FCPMediaError (code 3) when the file is larger than the read cap, after logging it;
// a file whose size cannot be read passes.
void checkFCPXMLSize(const QString &fcpxmlPath);
// Every media file the FCPXML references, marked in-timeline, ordered by source path. Throws
// FCPMediaError (1: no file, 2: no root element, 3: too large), and the reader's and the XML
// parser's errors as they are.
QList<QuorvelFCPDiscoveredMedia> discoverMedia(const QString &fcpxmlPath, const std::optional<QString> &defaultEventName);

// --- The bounded walk of the scope's folder --------------------------------------------------

using WalkProgress = std::function<void(qint64 visited, qint64 found)>;

struct ScopedMediaResult {
    QList<QuorvelFCPDiscoveredMedia> media;
    bool truncated = false;
};

struct ScopedWalkRequest {
    QString scope;
    std::optional<QString> libraryPath;
    std::optional<QString> eventPath;
    std::optional<QString> eventName;
    QString workspacePath;
    WalkProgress progress;
};

// The media files inside the scope's folder (the bundle for "library", the event folder for an
// event scope; nothing for "timeline"), marked in-scope. Never throws.
ScopedMediaResult enumerateScopedMediaFiles(const ScopedWalkRequest &request);

// One entry of a walk, with the flags the listing gave: unknown flags are absent.
struct MediaWalkEntry {
    QString path;
    std::optional<bool> isRegularFile;
    std::optional<bool> isDirectory;
};

// Where a walk takes its entries from: a directory listing, or a test's generated entries.
class MediaWalkSource {
public:
    virtual ~MediaWalkSource() = default;
    virtual std::optional<MediaWalkEntry> next() = 0;
    // Do not descend into the entry that next() gave last.
    virtual void skipDescendants() = 0;
};

// A depth-first walk of root in listing order (each folder before what it holds) that skips
// hidden entries, takes the entry flags from the listing and never follows a link into a
// folder; folders that cannot be read are passed over. Absent when root cannot be opened.
std::unique_ptr<MediaWalkSource> openDirectoryWalk(const QString &root);

struct MediaWalkLimits {
    qint64 nodeBudget = 500000;
    std::chrono::seconds deadline{120};
};

// The walk itself over any source; the deadline runs on the shared clock.
ScopedMediaResult walkScopedMedia(MediaWalkSource &source, const ScopedWalkRequest &request, const QString &rootPath,
                                  const MediaWalkLimits &limits = {});

// --- Uniting the sources and naming external volumes -----------------------------------------

// One record per file, timeline records first; ordered by event name, then by label.
QList<QuorvelFCPDiscoveredMedia> mergeDiscoveredMedia(const QList<QuorvelFCPDiscoveredMedia> &timeline,
                                                      const QList<QuorvelFCPDiscoveredMedia> &scoped);
QStringList attachExternalVolumeNames(const QList<QuorvelFCPDiscoveredMedia> &media);
// Distinct names of the external volumes holding these files, ordered; internal volumes and
// paths that cannot be examined give nothing.
QStringList externalVolumeNames(const QStringList &paths);
QStringList externalVolumeNames(const QStringList &paths, const VolumeFacts::VolumeTable &volumes);

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
