/*
 * Gives the media tests their input: bytes on disk, and manifest records whose fields are derived
 * from one id and one path so that they agree with each other. A record starts in mediaRecord;
 * writeManifest stores a list of them under a workspace, and preflightRecord turns one into the
 * preflight's own type by a JSON round trip. The builders never look at the disk, so a test that
 * needs the media to exist writes it first.
 */
#pragma once

// Small builders shared by the media tests: files with given bytes, and manifest records.

#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"
#include "final-cut-agent/media/SemanticPreflightRecords.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel::testing {

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create missing parent folders. A failed ASSERT_TRUE
    // returns from this function only, and the calling test goes on.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A ready record of a media file, its id the hexadecimal text given.
inline QuorvelFCPMediaManifestRecord mediaRecord(const QString &id, const QString &mediaPath,
                                                 const QString &kind = QStringLiteral("image"))
{
    QuorvelFCPMediaManifestRecord record;
    record.id = id;
    record.shortID = id.left(8);
    record.eventAssetPath = QStringLiteral("Day 1/") + QFileInfo(mediaPath).fileName();
    // An id of 63 zeros and a 1 with still1.png gives "[FCP::Event::Asset::Day
    // 1/still1.png#00000000]"; ids that differ only in their last digits share the short form.
    record.reference = QStringLiteral("[FCP::Event::Asset::") + record.eventAssetPath + QLatin1Char('#') + record.shortID
                       + QLatin1Char(']');
    record.displayName = QFileInfo(mediaPath).fileName();
    record.sourcePath = mediaPath;
    record.sourceURI = QStringLiteral("file://") + mediaPath;
    record.resolvedPath = mediaPath;
    record.canonicalURI = record.sourceURI;
    record.kind = kind;
    record.inScope = true;
    record.status = QStringLiteral("ready");
    record.summaryPath = QStringLiteral("asset_summaries/fcp_media/") + id + QStringLiteral("_summary_dir");
    return record;
}

inline void writeManifest(const QString &workspace, const QList<QuorvelFCPMediaManifestRecord> &records)
{
    QuorvelFCPMediaManifestState state;
    state.workspacePath = workspace;
    state.scope = QStringLiteral("library");
    state.updatedAt = QStringLiteral("2025-03-07T14:05:09Z");
    state.exportDegraded = false;
    state.records = records;
    MediaManifestFile::write(workspace, state);
}

// The same record as the semantic preflight reads it.
inline FCPAssetManifestRecord preflightRecord(const QString &id, const QString &mediaPath, const QString &kind)
{
    return coding::decodeJson<FCPAssetManifestRecord>(
        coding::encodeJson(mediaRecord(id, mediaPath, kind), coding::JsonStyle::wire));
}

inline QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace quorvel::testing
