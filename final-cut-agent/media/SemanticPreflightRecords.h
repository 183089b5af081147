#pragma once

// The semantic preflight's own reading of the media manifest and the small rules all its
// phases share. It decodes every record key but "fingerprint" and never writes the model back.

#include "platform/foundation/JsonCoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct FCPAssetManifestRecord {
    QString id;
    QString shortID;
    QString reference;
    QString eventAssetPath;
    std::optional<QString> displayName;
    std::optional<QString> libraryPath;
    std::optional<QString> eventName;
    std::optional<QStringList> eventNames;
    std::optional<QString> eventPath;
    std::optional<QString> eventKey;
    std::optional<QStringList> eventKeys;
    std::optional<QString> assetPreprocessingStatus;
    QString sourcePath;
    std::optional<QString> sourceURI;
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
    QString status;
    bool inTimeline = false;
    bool inScope = false;
    std::optional<quint64> sizeBytes;
    std::optional<QString> modifiedAt;
    std::optional<bool> containsFace;
    QString summaryPath;
    std::optional<QString> error;

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("short_id", shortID);
        c.required("reference", reference);
        c.required("event_asset_path", eventAssetPath);
        c.optional("display_name", displayName);
        c.optional("library_path", libraryPath);
        c.optional("event_name", eventName);
        c.optional("event_names", eventNames);
        c.optional("event_path", eventPath);
        c.optional("event_key", eventKey);
        c.optional("event_keys", eventKeys);
        c.optional("asset_preprocessing_status", assetPreprocessingStatus);
        c.required("source_path", sourcePath);
        c.optional("source_uri", sourceURI);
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
        c.required("status", status);
        c.required("in_timeline", inTimeline);
        c.required("in_scope", inScope);
        c.optional("size_bytes", sizeBytes);
        c.optional("modified_at", modifiedAt);
        c.optional("contains_face", containsFace);
        c.required("summary_path", summaryPath);
        c.optional("error", error);
    }
    bool operator==(const FCPAssetManifestRecord &) const = default;
};

struct FCPAssetManifestStateFile {
    QString scope;
    QList<FCPAssetManifestRecord> records;

    template <class C>
    void code(C &c)
    {
        c.required("scope", scope);
        c.required("records", records);
    }
};

namespace SemanticPreflight {

// The whole manifest as the preflight reads it. Throws the read or decode error.
FCPAssetManifestStateFile loadManifestStateFile(const QString &workspacePath);
// The records whose status is exactly "ready", in file order. Throws the read or decode error.
QList<FCPAssetManifestRecord> loadReadyManifestRecords(const QString &workspacePath);

// The record's preprocessing status trimmed and lower-cased; "required" when absent or blank.
QString normalizedPreprocessingStatus(const FCPAssetManifestRecord &record);

// "Beach (3/12)": the display name, else the source file's name, with the asset's place in the run.
QString analysisDisplayLabel(const FCPAssetManifestRecord &record, qint64 ordinal, qint64 total);

} // namespace SemanticPreflight

} // namespace quorvel
