#pragma once

// The summary folder of each analysed media asset, "asset_summaries/fcp_media/<id>_summary_dir":
// the AI summary ("summary.txt"), the stamp tying it to the source content
// ("source_content_md5.txt"), the source's fingerprint and, for a video, the keyframes. A
// summary is current only when stamped with the source's MD5 and complete; a summary without
// a stamp is an error summary, shown to the agent and retried on the next turn.

#include "shared/local-api/AssetFingerprints.h"
#include "final-cut-agent/media/SemanticPreflightRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPSemanticKeyframeMetadataEntry {
    qint64 index = 0;
    QString filename;
    std::optional<double> timestampSeconds;
    std::optional<QString> description;
    std::optional<QString> imagePath;
    std::optional<qint64> width;
    std::optional<qint64> height;

    template <class C>
    void code(C &c)
    {
        c.required("index", index);
        c.required("filename", filename);
        c.optional("timestamp_seconds", timestampSeconds);
        c.optional("description", description);
        c.optional("image_path", imagePath);
        c.optional("width", width);
        c.optional("height", height);
    }
    bool operator==(const FCPSemanticKeyframeMetadataEntry &) const = default;
};

struct FCPSemanticKeyframeMetadataFile {
    QList<FCPSemanticKeyframeMetadataEntry> keyframes;

    template <class C>
    void code(C &c) { c.required("keyframes", keyframes); }
};

namespace SemanticPreflight {

inline constexpr const char *summaryFileName = "summary.txt";
inline constexpr const char *stampFileName = "source_content_md5.txt";
inline constexpr const char *fingerprintFileName = "source_fingerprint.json";
inline constexpr const char *keyframeMetadataPath = "keyframes/keyframe_metadata.json";

// "<folder>/<name>", for the files of a summary folder.
QString inFolder(const QString &folder, const char *name);

// "fcp_media/<trimmed id>" for a hexadecimal id; nothing otherwise.
std::optional<QString> semanticAssetKey(const FCPAssetManifestRecord &record);
// root + "/" + the key's parent (when any) + "/" + the key's name + suffix.
QString assetFolderRelativePath(const QString &key, const QString &root, const QString &suffix);
// The record's summary folder, absolute; nothing without an asset key.
std::optional<QString> summaryFolder(const FCPAssetManifestRecord &record, const QString &workspacePath);
// Whether a record's kind asks for keyframes ("video", exactly).
bool requiresKeyframes(const FCPAssetManifestRecord &record);

std::optional<qint64> fileSizeBytes(const QString &path);
// The full-content MD5; throws FCPMediaError (code 8) when there is none.
QString requireContentMD5(const QString &path);

QByteArray encodeKeyframeMetadata(const FCPSemanticKeyframeMetadataFile &metadata);
// Through the bounded reader; nothing when missing, unreadable or undecodable.
std::optional<FCPSemanticKeyframeMetadataFile> readKeyframeMetadata(const QString &folder);
// The trimmed stamp; nothing when it cannot be read as UTF-8.
std::optional<QString> readStamp(const QString &folder);

// Writes "source_fingerprint.json", then the stamp when the fingerprint has a content MD5.
void writeSourceFingerprint(const AssetStoredFingerprint &fingerprint, const QString &folder);
bool isSummaryFolderComplete(const QString &folder, bool requireKeyframes);
bool isSummaryFolderStamped(const QString &folder, const QString &expectedMD5, bool requireKeyframes);
// The error summary text for a message (capped).
QString errorSummaryText(const QString &message);
// Writes the error summary and removes the stamp and fingerprint; never fails.
void writeErrorSummary(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &message);
void copyReusableArtifact(const QString &source, const QString &destination);
void installStagedSummaryFolder(const QString &destination, const QString &staging, const QString &expectedMD5,
                                bool requireKeyframes);
// Assembles a copy of the source folder in a hidden sibling of the destination, checks it,
// and moves it into place in one step. The destination is untouched on failure.
void stageReusableSummaryFolder(const QString &sourceFolder, const QString &destinationFolder,
                                const QString &expectedMD5, bool requireKeyframes);

} // namespace SemanticPreflight

} // namespace quorvel
