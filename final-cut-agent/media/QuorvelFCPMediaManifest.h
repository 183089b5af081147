#pragma once

// The per-workspace media manifest ".quorvel/fcp_media_manifest.json": every Final Cut media item
// a chat turn may use. Many readers in other processes decode it with partial decoders of their
// own, so the keys, the value shapes and the "ready"/"missing" and "required"/"skipped" words are
// fixed. Times are kept as the ISO 8601 texts the file holds (UTC, whole seconds, "Z").

#include "platform/foundation/Coding.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct QuorvelFCPMediaManifestRecord {
    static constexpr const char *codingTypeName = "QuorvelFCPMediaManifestRecord";

    QString id;
    QString shortID;
    QString reference;
    QString eventAssetPath;
    QString displayName;
    std::optional<QString> libraryPath;
    std::optional<QString> eventName;
    std::optional<QStringList> eventNames;
    std::optional<QString> eventPath;
    std::optional<QString> eventKey;
    std::optional<QStringList> eventKeys;
    std::optional<QString> assetPreprocessingStatus;
    QString sourcePath;
    QString sourceURI;
    QString resolvedPath;
    QString canonicalURI;
    std::optional<QString> preprocessingSourcePath;
    std::optional<QString> preprocessingSourceURI;
    std::optional<QString> preprocessingResolvedPath;
    std::optional<QString> preprocessingRepresentationKind;
    std::optional<QString> fcpAssetId;
    std::optional<QString> fcpAssetUID;
    std::optional<QString> fcpAssetName;
    QStringList timelineClipNames;
    QStringList sourceAliases;
    QString kind;
    bool inTimeline = false;
    bool inScope = false;
    QString status;
    std::optional<quint64> sizeBytes;
    std::optional<QString> modifiedAt;
    std::optional<QString> fingerprint;
    std::optional<bool> containsFace;
    QString summaryPath;
    std::optional<QString> error;

    // Only the exact lower-case word counts: readers elsewhere test for it byte for byte.
    bool isReady() const { return status == QLatin1String("ready"); }

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("short_id", shortID);
        c.required("reference", reference);
        c.required("event_asset_path", eventAssetPath);
        c.required("display_name", displayName);
        c.optional("library_path", libraryPath);
        c.optional("event_name", eventName);
        c.optional("event_names", eventNames);
        c.optional("event_path", eventPath);
        c.optional("event_key", eventKey);
        c.optional("event_keys", eventKeys);
        c.optional("asset_preprocessing_status", assetPreprocessingStatus);
        c.required("source_path", sourcePath);
        c.required("source_uri", sourceURI);
        c.required("resolved_path", resolvedPath);
        c.required("canonical_uri", canonicalURI);
        c.optional("preprocessing_source_path", preprocessingSourcePath);
        c.optional("preprocessing_source_uri", preprocessingSourceURI);
        c.optional("preprocessing_resolved_path", preprocessingResolvedPath);
        c.optional("preprocessing_representation_kind", preprocessingRepresentationKind);
        c.optional("fcp_asset_id", fcpAssetId);
        c.optional("fcp_asset_uid", fcpAssetUID);
        c.optional("fcp_asset_name", fcpAssetName);
        c.required("timeline_clip_names", timelineClipNames);
        c.required("source_aliases", sourceAliases);
        c.required("kind", kind);
        c.required("in_timeline", inTimeline);
        c.required("in_scope", inScope);
        c.required("status", status);
        c.optional("size_bytes", sizeBytes);
        c.optional("modified_at", modifiedAt);
        c.optional("fingerprint", fingerprint);
        c.optional("contains_face", containsFace);
        c.required("summary_path", summaryPath);
        c.optional("error", error);
    }
    bool operator==(const QuorvelFCPMediaManifestRecord &) const = default;
};

struct QuorvelFCPMediaManifestState {
    static constexpr const char *codingTypeName = "QuorvelFCPMediaManifestState";

    qint64 schemaVersion = 1;
    QString workspacePath;
    QString scope;
    QString updatedAt;
    std::optional<bool> exportDegraded;
    QList<QuorvelFCPMediaManifestRecord> records;

    // The records whose status is exactly "ready".
    qint64 readyCount() const;

    template <class C>
    void code(C &c)
    {
        c.required("schema_version", schemaVersion);
        c.required("workspace_path", workspacePath);
        c.required("scope", scope);
        c.required("updated_at", updatedAt);
        c.optional("export_degraded", exportDegraded);
        c.required("records", records);
    }
    bool operator==(const QuorvelFCPMediaManifestState &) const = default;
};

// What a manifest write produced: the state exactly as written and the file URLs of the manifest
// and of its markdown companion.
struct QuorvelFCPMediaManifestWriteResult {
    QuorvelFCPMediaManifestState state;
    QString stateURL;
    QString markdownURL;
};

} // namespace quorvel
