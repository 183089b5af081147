#pragma once

// Turns the discovered media of a workspace into its media manifest and has ASSET_MANIFEST.md
// rendered from it. Everything an agent names a media item by is decided here: its id (the
// SHA-256 of its canonical URI), short id and bracketed reference. Callers run it on the
// workspace's manifest queue: two writes of one workspace must not overlap.

#include "final-cut-agent/media/QuorvelFCPDiscoveredMedia.h"
#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

// The file name of a media file to the clip name Final Cut shows for it, read from the library.
using ClipNameMapping = QHash<QString, QString>;

// The clip names come from the library bundle when a library path is given.
// Throws the file system's and the policy's errors; the previous manifest then stays intact.
QuorvelFCPMediaManifestWriteResult writeManifest(const QString &workspacePath, const QString &scope,
                                                 const QList<QuorvelFCPDiscoveredMedia> &media,
                                                 const std::optional<QString> &libraryPath, bool exportDegraded);

// The media minus items all of whose events are excluded (names compared trimmed, without case).
QList<QuorvelFCPDiscoveredMedia> applyExcludedEvents(const QList<QuorvelFCPDiscoveredMedia> &media,
                                                     const QStringList &excludedEventNames);

QuorvelFCPMediaManifestRecord makeManifestRecord(const QuorvelFCPDiscoveredMedia &item, const QString &canonicalURI,
                                                 const QString &scope, const std::optional<QString> &libraryPath,
                                                 const QStringList &skippedEventKeys, const ClipNameMapping &clipNames);
QString manifestDisplayName(const QuorvelFCPDiscoveredMedia &item, const ClipNameMapping &clipNames);
// Trimmed; "/", "#", "[", "]", CR, LF and tab made "_"; runs of "_" folded; " -_" trimmed;
// "Untitled" when nothing is left.
QString referenceSegment(const QString &text);
// "<size>:<seconds>:<first 12 hex digits of the id>", with "unknown-size" / "unknown-mtime".
QString manifestFingerprint(const QString &canonicalURI, std::optional<quint64> sizeBytes,
                            std::optional<double> modifiedSeconds);

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
