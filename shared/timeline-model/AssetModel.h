#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/StringEnum.h"
#include "shared/process/AssetModelType.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quorvel {

// Presentation attributes of the asset, segment and track kinds.
namespace AssetModelTypes {
QList<AssetModelType> allCases();
// "main", "audio_main", "img_main", "text_main", "subtitle", "sticker_main", "caption".
QString defaultTrackID(AssetModelType type);
QString displayName(AssetModelType type);
// The platform icon name ("film", "waveform", ...).
QString symbolName(AssetModelType type);
// The folder of the workspace's "assets" that holds the type: video, audio, image, sticker, other.
QString workspaceFolderName(AssetModelType type);
// sRGB components 0…1 at opacity 1.
QColor tint(AssetModelType type);
} // namespace AssetModelTypes

// The per-segment mode of an edge drag: trim the clip, or retime it.
enum class DragMode { clip, speed };

// One asset of an editor project: a media file in the project's workspace (or one the project
// refers to where it lies), or a generated file such as a rendered caption overlay. A plain value,
// equal and hashed by `assetKey` alone. Besides its stored fields it carries runtime state of the
// asset pipeline (checkpoints, representation files) that is never written and is rebuilt after
// every read. File checks made by the getters below are read-only and never fail: a failure reads
// as absence.
struct AssetModel {
    enum class ImportMethod { filePicker, dragDrop, yamlImport, capCutDraft, microphone, generated, photoLibrary, workspace };
    enum class RuntimePresentationStage { upload, preprocess, finalize, failed };
    enum class DerivedPipelineStage { convert, upload, preprocess, finalize, done };

    // What rendered a caption overlay video the project keeps as an asset; every field optional.
    struct CaptionOverlayInfo {
        std::optional<QString> internalKind;
        std::optional<QString> cacheToken;
        std::optional<QUuid> segmentID;
        std::optional<double> duration;
        std::optional<qint64> videoWidth;
        std::optional<qint64> videoHeight;
        bool operator==(const CaptionOverlayInfo &) const = default;

        template <class C> void code(C &c)
        {
            c.optional("internalKind", internalKind);
            c.optional("cacheToken", cacheToken);
            c.optional("segmentID", segmentID);
            c.optional("duration", duration);
            c.optional("videoWidth", videoWidth);
            c.optional("videoHeight", videoHeight);
        }
    };

    // The checkpoints the asset is remembered to have passed, and the stage to present.
    struct RuntimeCheckpointState {
        bool converted = false;
        bool uploaded = false;
        bool preprocessed = false;
        bool finalized = false;
        std::optional<RuntimePresentationStage> presentationStage;
        bool operator==(const RuntimeCheckpointState &) const = default;

        static RuntimeCheckpointState initial(const QUrl &fileURL, AssetModelType type,
                                              const std::optional<QString> &gcsUri,
                                              std::optional<bool> preprocessingCompleted);
    };

    // The checkpoints computed afresh from the asset and the disk.
    struct DerivedCheckpoints {
        bool converted = false;
        bool uploaded = false;
        bool preprocessed = false;
        bool finalized = false;
        bool operator==(const DerivedCheckpoints &) const = default;

        // The first checkpoint not passed, or done.
        DerivedPipelineStage stage() const;
    };
    // The earliest stage of a list; done for none.
    static DerivedPipelineStage earliestStage(const QList<DerivedCheckpoints> &checkpoints);

    // Keys of `metadata` that converted stickers use.
    struct MetadataKey {
        static QString stickerConvertedAssetKey() { return QStringLiteral("sticker_converted_asset_key"); }
        static QString stickerConvertedPath() { return QStringLiteral("sticker_converted_path"); }
        static QString stickerConvertedGCSURI() { return QStringLiteral("sticker_converted_gcs_uri"); }
    };

    // Every stored field, in declaration order. Built through make() so the derived rules hold.
    QUuid assetKey;
    QUrl fileURL;
    bool isInternal = false;
    std::optional<QUrl> sourceURL;
    std::optional<QString> originalFileName;
    AssetModelType type = AssetModelType::video;
    std::optional<QString> mimeType;
    std::optional<QString> gcsUri;
    std::optional<QString> assetVarName;
    std::optional<QDateTime> importedAt;
    std::optional<ImportMethod> importMethod;
    std::optional<quint64> fileSize;
    double duration = 0;
    std::optional<bool> containsFace;
    std::optional<QMap<QString, QString>> metadata;
    QString humanReadableFileName;
    std::optional<qint64> intrinsicWidth;
    std::optional<qint64> intrinsicHeight;
    std::optional<bool> hasAudioTrack;
    std::optional<QString> workspaceContentMD5;
    std::optional<QString> workspaceQuickHash;
    // Runtime state: never coded.
    std::optional<bool> preprocessingCompleted;
    std::optional<QUrl> runtimeVideoRepresentationWebFileURL;
    bool runtimeVideoRepresentationWebLookupCompleted = false;
    std::optional<QUrl> runtimeVideoRepresentationFullResolutionFileURL;
    bool runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    RuntimeCheckpointState runtimeCheckpointState;
    std::optional<CaptionOverlayInfo> captionOverlay;
    bool isExternalPathReference = false;

    // The initializer's three rules, applied to a record whose fields are filled in: an absent or
    // empty display name becomes the file name; a lookup flag is set when its URL is given; and,
    // unless `keepCheckpointState`, the initial checkpoint state is computed.
    static AssetModel make(AssetModel fields, bool keepCheckpointState = false);

    // ---- Paths and names ------------------------------------------------------------------
    // The local path of `fileURL` (its path when it is no file URL).
    QString filePath() const;
    QString displayFileName() const;
    // The file's path below its workspace's "assets" folder ("video/clip.mp4"), if any.
    std::optional<QString> publishedRelativePath() const;
    // The asset's path inside the workspace: "assets/<published path>", else
    // "assets/<type folder>/<display name>"; the file's own path for an external reference.
    QString workspaceRelativePath() const;
    // The workspace folder above the last "assets" or ".asset-staging" component, if any.
    std::optional<QString> workspaceFolderPath() const;

    // ---- Runtime state -------------------------------------------------------------------
    bool hasGCSURI() const;
    bool hasPlayableRepresentations() const;
    // Whether the asset's summary folder in its workspace is complete and current; outside a
    // workspace the answer is `preprocessingCompleted`.
    bool hasCompleteWorkspaceSummary() const;
    std::optional<QString> representationFolderPath() const;
    std::optional<QUrl> lookUpRepresentation(const QString &name, const QStringList &extensions) const;
    std::optional<QUrl> webRepresentationURL() const;
    std::optional<QUrl> fullResolutionRepresentationURL() const;
    AssetModel resolvingRuntimeRepresentations() const;
    DerivedCheckpoints derivedCheckpoints() const;
    bool isRuntimeUsable() const { return runtimeCheckpointState.converted && runtimeCheckpointState.finalized; }

    std::optional<QUrl> webPlaybackURL() const { return webRepresentationURL().value_or(fileURL); }
    std::optional<QUrl> fullResolutionPlaybackURL() const { return fullResolutionRepresentationURL().value_or(fileURL); }
    // The file, then the web and full-resolution representations that exist.
    QList<QUrl> runtimeFileURLs() const;
    // The converted file of a sticker when it exists; the asset's own file otherwise.
    QUrl playbackFileURL() const;
    // The animated GIF or WebP of a sticker: its file, else its source, when that exists.
    std::optional<QUrl> stickerAnimationFileURL() const;
    // The file name when the file lies below a workspace's "assets" folder.
    std::optional<QString> workspaceAssetFileName() const;

    // ---- Dates ---------------------------------------------------------------------------
    // The first capture-date entry of `metadata` that parses (eight keys in a fixed order).
    static std::optional<QDateTime> captureDate(const std::optional<QMap<QString, QString>> &metadata);
    // ISO 8601 with or without fractions, then five GMT patterns ("yyyy:MM:dd HH:mm:ss", ...).
    static std::optional<QDateTime> parseMetadataDate(const QString &text);
    // The file's creation date, else its modification date; a refused read logs a warning.
    static std::optional<QDateTime> fileSystemDate(const QString &filePath);
    std::optional<QDateTime> metadataCaptureDate() const { return captureDate(metadata); }
    std::optional<QString> metadataCaptureDateText() const;
    // Capture date, else the file's date, else the import date, else the most distant past.
    QDateTime chronologicalDate() const;

    // ---- Derived copies ------------------------------------------------------------------
    // The receiver's identity and descriptive fields, with what only `other` knows filled in.
    AssetModel merged(const AssetModel &other) const;
    // Pixel size, audio flag and fingerprints taken from `metadata`; checkpoints refreshed.
    AssetModel updatingRuntimeState(bool resolvingRepresentations) const;
    // The same asset with its file at `newFileURL`; representations dropped for another file.
    AssetModel reconciled(const QUrl &newFileURL) const;
    // This record keeping what `other` (the same asset) knew at run time.
    AssetModel carryingRuntimeState(const AssetModel &other) const;
    AssetModel applyingCheckpoints(const DerivedCheckpoints &checkpoints,
                                   std::optional<RuntimePresentationStage> presentationStage) const;
    AssetModel clearingCloudAndRuntimeState() const;

    // Whether the fields the asset pipeline changes agree (identity, file, cloud and metadata
    // fields, preprocessing and checkpoint state); type, sizes and representations take no part.
    bool hasSameContent(const AssetModel &other) const;

    bool operator==(const AssetModel &other) const { return assetKey == other.assetKey; }

private:
    std::optional<QUrl> representationURL(const std::optional<QUrl> &stored, bool lookupCompleted,
                                          const QString &name) const;
    void refreshCheckpoints();
};

size_t qHash(const AssetModel &asset, size_t seed = 0);

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::AssetModel::ImportMethod> {
    using M = quorvel::AssetModel::ImportMethod;
    static constexpr const char *typeName = "ImportMethod";
    static constexpr std::pair<M, const char *> cases[] = {
        {M::filePicker, "file_picker"}, {M::dragDrop, "drag_drop"},     {M::yamlImport, "yaml_import"},
        {M::capCutDraft, "capcut_draft"}, {M::microphone, "microphone"}, {M::generated, "generated"},
        {M::photoLibrary, "photo_library"}, {M::workspace, "workspace"},
    };
};

template <> struct quorvel::coding::StringEnum<quorvel::DragMode> {
    static constexpr const char *typeName = "DragMode";
    static constexpr std::pair<quorvel::DragMode, const char *> cases[] = {{quorvel::DragMode::clip, "clip"},
                                                                           {quorvel::DragMode::speed, "speed"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::AssetModel::RuntimePresentationStage> {
    using S = quorvel::AssetModel::RuntimePresentationStage;
    static constexpr const char *typeName = "RuntimePresentationStage";
    static constexpr std::pair<S, const char *> cases[] = {
        {S::upload, "upload"}, {S::preprocess, "preprocess"}, {S::finalize, "finalize"}, {S::failed, "failed"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::AssetModel::DerivedPipelineStage> {
    using S = quorvel::AssetModel::DerivedPipelineStage;
    static constexpr const char *typeName = "DerivedPipelineStage";
    static constexpr std::pair<S, const char *> cases[] = {{S::convert, "convert"},
                                                           {S::upload, "upload"},
                                                           {S::preprocess, "preprocess"},
                                                           {S::finalize, "finalize"},
                                                           {S::done, "done"}};
};

QUORVEL_DECLARE_CODEC(quorvel::AssetModel)
