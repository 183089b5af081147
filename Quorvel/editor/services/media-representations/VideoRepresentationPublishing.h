#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/VideoRepresentationService.h"
#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class WorkspaceAssetWatcher;

// The editor's half of the video representations: a video asset becomes a canonical file whose
// longest display edge is at most 2048 pixels, an optional small web proxy and, when the
// canonical file had to be made smaller, the full-resolution file kept beside it. Missing proxies
// are encoded into a staging folder first; publishing then moves every file to its place in the
// project workspace as one group that is undone on failure. Files only ever move inside the
// workspace (or, for a file outside every workspace, inside its own folder): a path that leaves
// it through ".." or a symbolic link is refused, and no move replaces a folder.
namespace VideoRepresentationService {

// Representation file names inside an asset's representation folder.
inline const QString webRepresentationName = QStringLiteral("web_764");
inline const QString fullResolutionRepresentationName = QStringLiteral("full_res");

// Labels of staged files: "<UUID>-<label>.<extension>".
inline const QString canonicalStagingLabel = QStringLiteral("app-2k");
inline const QString webStagingLabel = QStringLiteral("web-720");
inline const QString fullResolutionStagingLabel = QStringLiteral("full-res");

// A path that would lead out of the project workspace: an asset-relative path that is absolute
// or climbs with "..", or a file or folder reached through a symbolic link pointing elsewhere.
inline constexpr int outsideWorkspaceErrorCode = 2018;

// What the upload pipeline writes into the asset record.
struct MaterializationResult {
    QUrl canonicalFileURL;
    QMap<QString, QString> metadata;
    QString mimeType;
    std::optional<quint64> fileSize; // "fileSizeBytes" of the metadata, when it reads as a number
    double duration = 0;             // of the source, in seconds
    QString humanReadableFileName;
    std::optional<QUrl> webRepresentationFileURL;
    std::optional<QUrl> fullResolutionRepresentationFileURL;
};

// The final places inside the project workspace.
struct PublishTargets {
    QString workspacePath;
    QString representationFolder;
    QString canonicalTargetPath;                // assets/<relative path>
    std::optional<QString> webTargetPath;       // <representation folder>/web_764.<web extension>
    std::optional<QString> fullResTargetPath;   // <representation folder>/full_res.<source extension>
};

// Representations that already exist and passed verification.
struct ReusableRepresentations {
    std::optional<QString> canonicalProxyPath;
    std::optional<QString> webProxyPath;
};

// One completed move of a publish; the journal lives for one publish step only.
struct PublishMove {
    QString from;
    QString to;
};
using PublishJournal = QList<PublishMove>;

// ---- Staging and generation tracking -------------------------------------------------------

// The staging folder of the asset: ".asset-staging" of its workspace, else the folder holding its
// file; created with its parents. Throws FileSystemError.
QString stagingDirectory(const AssetModel &asset);
// The folder inside which the asset's files may move: its workspace, else its file's folder.
QString confinementRoot(const AssetModel &asset);
// One info line of the application log, its line breaks written as "\n".
void logRepresentationLine(const QString &category, const QString &message);
// The extension without the dots at either end.
QString trimmedExtension(const QString &extension);
// "<folder>/<new upper-case UUID>-<label>[.<extension>]", the extension trimmed of dots at both
// ends; creates nothing.
QString stagingOutputPath(const QString &folder, const QString &label, const QString &fileExtension);

// Encodes into the staging folder exactly the proxies that the policy requires and `reusable`
// lacks, logging SKIP, or START and END, under "ProxyGen" with the process-wide counters. Errors
// of the encoder pass on unchanged, after their END line.
QCoro::Task<GeneratedRepresentations> generateRepresentationsIfNeeded(QString sourcePath, VideoMediaInfo sourceInfo,
                                                                      VideoRepresentationPolicy policy,
                                                                      ReusableRepresentations reusable,
                                                                      QString stagingDirectory,
                                                                      CancellationToken cancellation = {});

// Diagnostics only: they neither limit nor de-duplicate work.
struct ProxyGenerationCount {
    qsizetype inFlight = 0;
    qint64 total = 0; // started (begin) or completed (end) since launch
};
ProxyGenerationCount beginProxyGeneration(const QString &path);
ProxyGenerationCount endProxyGeneration(const QString &path);
// The file names of the generations running now, sorted.
QStringList inFlightFileNames();

// ---- Moves ---------------------------------------------------------------------------------

// Moves (renames, never copies) the regular file or symbolic link `from` to `to`, both in
// folders inside `root` after resolving symbolic links (a link itself is moved, whatever it
// points at); equal standardized paths do nothing and give false. The destination's
// folders are made as real folders inside root (a link in the way is removed, never followed).
// Nothing at the destination is ever replaced: a file, a link or a folder there, even one that
// appears after the checks, refuses the move with FileSystemError(itemExists). Throws
// FileSystemError or VideoRepresentationError(outsideWorkspaceErrorCode).
bool moveWithoutReplacing(const QString &from, const QString &to, const QString &root);
// Moves a file that stands where a representation is to be published, and that is not this
// publish's own, out of the way to "superseded-<UUID>-<name>" in `folder`; recorded in the
// journal, so a failed publish puts it back.
void setAsideRecordingJournal(const QString &path, const QString &folder, const QString &root,
                              PublishJournal &journal);
// The same move, appended to the journal when it happened; nothing is appended on failure.
void moveRecordingJournal(const QString &from, const QString &to, const QString &root, PublishJournal &journal);
// Undoes the journal from its last entry: a destination that still exists goes back to its
// origin when the origin is free again; every failure is ignored. A file whose origin is taken
// again stays where it is: undoing never deletes a file.
void rollBackMoves(const PublishJournal &journal, const QString &root);

// ---- Which file the representations were made from --------------------------------------

// Size, modification time and content fingerprint of a regular file.
struct RepresentationFileFingerprint {
    quint64 size = 0;
    double modificationTime = 0; // seconds since 1970
    QString quickHash;
    QString contentMD5;
};
// Kept beside the proxies as "representation_source.json": the file they were made from and the
// canonical proxy published for it. A proxy whose record does not match the files in place was
// made from another file (one of the same name replaced since, or left over from a cancelled
// publish) and is never reused.
struct RepresentationSourceRecord {
    RepresentationFileFingerprint source;
    std::optional<RepresentationFileFingerprint> canonical;
};
std::optional<RepresentationFileFingerprint> representationFileFingerprint(const QString &path,
                                                                          bool withContentMD5 = true);
// What the conversion made for the asset, taken as it stands: its staged full-resolution file as
// the source and its file as the canonical proxy made from it.
RepresentationSourceRecord conversionRecord(const AssetModel &asset, const QString &sourcePath);
// Whether the regular file at path still has the recorded size, time and quick hash.
bool fingerprintMatches(const std::optional<RepresentationFileFingerprint> &recorded, const QString &path);
QString sourceRecordPath(const QString &representationFolder);
// Absent when missing, unreadable or malformed.
std::optional<RepresentationSourceRecord> readSourceRecord(const QString &representationFolder);
// Records `sourcePath` (and the canonical proxy when there is one); without a readable source the
// old record is removed instead. Throws FileSystemError.
void writeSourceRecord(const QString &representationFolder, const QString &sourcePath,
                       const std::optional<QString> &canonicalProxyPath);

// ---- Publishing into the workspace ---------------------------------------------------------

// The asset-relative path ("video/clip.mov") cleaned of "." and empty components; throws
// VideoRepresentationError(outsideWorkspaceErrorCode) when it is empty, absolute or holds "..".
QString plainAssetRelativePath(const QString &assetRelativePath);

// Publishes a video asset that lies in the project's workspace (error 2003 for any other type,
// before any file is touched). The source is the asset's full-resolution representation, else
// its file; valid representations already in place are reused, the rest encoded in staging, and
// everything moved to `targets` as one group. When a watcher is given, its events for the
// canonical file are suppressed before anything moves.
QCoro::Task<MaterializationResult> publishToWorkspace(AssetModel asset, QUuid projectID, QString assetRelativePath,
                                                      std::shared_ptr<WorkspaceAssetWatcher> watcher = {},
                                                      CancellationToken cancellation = {});

// The final places; makes the representation folder. Throws the file-system errors and
// VideoRepresentationError(outsideWorkspaceErrorCode).
PublishTargets resolvePublishTargets(const QUuid &projectID, const QString &assetRelativePath,
                                     const QString &sourcePath, const VideoRepresentationPolicy &policy);
// Existing canonical and web files that were made from the source (its record matches) and still
// verify; never throws.
QCoro::Task<ReusableRepresentations> findReusableRepresentations(AssetModel asset, QString sourcePath,
                                                                 VideoMediaInfo sourceInfo,
                                                                 VideoRepresentationPolicy policy,
                                                                 QString workspacePath,
                                                                 std::optional<RepresentationSourceRecord> record,
                                                                 CancellationToken cancellation = {});
// The moves of one publish; on failure the moves made so far are undone and the error thrown.
// A stale file at the full-resolution or web target is set aside first, never replaced.
void publishRepresentations(const QString &sourcePath, const VideoRepresentationPolicy &policy,
                            const ReusableRepresentations &reusable, const GeneratedRepresentations &generated,
                            const PublishTargets &targets, WorkspaceAssetWatcher *watcher);
// Errors 2004 and 2005.
void publishCanonicalRepresentations(const QString &sourcePath, const VideoRepresentationPolicy &policy,
                                     const ReusableRepresentations &reusable,
                                     const GeneratedRepresentations &generated, const PublishTargets &targets,
                                     PublishJournal &journal);
// Error 2006; nothing without a web target.
void publishWebRepresentation(const ReusableRepresentations &reusable, const GeneratedRepresentations &generated,
                              const PublishTargets &targets, PublishJournal &journal);
// Probes the published canonical file and builds the result; the probe's error is thrown.
QCoro::Task<MaterializationResult> materializePublishedResult(AssetModel asset, VideoMediaInfo sourceInfo,
                                                              VideoRepresentationPolicy policy,
                                                              PublishTargets targets,
                                                              CancellationToken cancellation = {});

// ---- Representations during conversion -----------------------------------------------------

// Prepares the representations of a video that is being converted and is not yet in place in a
// workspace (error 2001 for any other type): the small one is kept as it is, a large one gets its
// canonical proxy in staging and its file moved beside it as the full-resolution file. Logs its
// steps under "PrepConvert". When the final probe fails, the file is moved back to where it was.
QCoro::Task<MaterializationResult> prepareDuringConvert(AssetModel asset, CancellationToken cancellation = {});

struct ConvertOutputs {
    QString canonicalPath;
    std::optional<QString> fullResolutionPath;
};
// Error 2002 before anything moves; moves the source aside when a canonical proxy replaces it.
ConvertOutputs resolveConvertOutputs(const QString &sourcePath, const QString &stagingDirectory,
                                     const GeneratedRepresentations &generated,
                                     const VideoRepresentationPolicy &policy, const QString &root);
QCoro::Task<MaterializationResult> materializeConvertResult(AssetModel asset, VideoMediaInfo sourceInfo,
                                                            VideoRepresentationPolicy policy,
                                                            QMap<QString, QString> baseMetadata,
                                                            QString canonicalPath, std::optional<QString> webPath,
                                                            std::optional<QString> fullResolutionPath,
                                                            CancellationToken cancellation = {});
// The name's stem (blank: "video") with the extension, trimmed of dots: "Holiday Clip.mp4".
QString humanReadableFileName(const QString &name, const QString &fileExtension);

// ---- Results shared by both entries --------------------------------------------------------

// `base` with "mimeType", "width", "height" and "has_audio_track" set from the policy and a probe.
QMap<QString, QString> representationMetadata(QMap<QString, QString> base, const VideoRepresentationPolicy &policy,
                                              const VideoMediaInfo &probe);
// `metadata` with the workspace fingerprint of the file at `path`, which hashes the whole file:
// worked out on the blocking executor, never on the calling (main) thread.
QCoro::Task<QMap<QString, QString>> fingerprintedMetadata(QString path, QMap<QString, QString> metadata);
// An unsigned decimal (a leading "+" allowed) that fits 64 bits; absent otherwise.
std::optional<quint64> parseFileSize(const std::optional<QString> &text);
MaterializationResult materializationResult(const QString &canonicalPath, QMap<QString, QString> metadata,
                                            const VideoRepresentationPolicy &policy, double duration,
                                            QString humanReadableFileName, const std::optional<QString> &webPath,
                                            const std::optional<QString> &fullResolutionPath);

} // namespace VideoRepresentationService
} // namespace quorvel
