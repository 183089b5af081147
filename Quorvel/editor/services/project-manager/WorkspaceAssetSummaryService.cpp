/*
 * Writes a folder of summary files for an asset below the workspace's "asset_summaries": a text,
 * keyframe images with a JSON index, and the MD5 of the source content. writeSummary does the
 * work, first turning the asset into a relative path and then into a folder checked to lie inside
 * the workspace, before it touches the disk. writeSummaryLogged turns an exception into a log line
 * and an empty optional, and the detached and posted forms run it on the shared BlockingExecutor.
 * Nothing is rolled back, so a write that fails midway leaves the files it had already finished.
 */
#include "Quorvel/editor/services/project-manager/WorkspaceAssetSummaryService.h"

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using Service = WorkspaceAssetSummaryService;
using Error = Service::WorkspaceAssetSummaryError;

void makeSummaryFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileSystemError::fromErrno(path, QStringLiteral("create folder"));
}

// The extension as given, trimmed; "png" when there is none. One that holds a "/" would name a
// file outside the keyframe folder, and a NUL would end the name the system sees early, so such
// an extension gives "png" too.
QString imageExtension(const Service::KeyframePayload &payload)
{
    // A missing extension becomes an empty string here, so it takes the same "png" path as a blank
    // one.
    const QString trimmed = payload.imageFileExtension
        ? Text::trimmingWhitespaceAndNewlines(*payload.imageFileExtension) : QString();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QChar(0)))
        return QStringLiteral("png");
    return trimmed;
}

QString writeText(const QString &path, const QString &text)
{
    AtomicFile::write(path, text.toUtf8());
    return path;
}

// Step 4 of a write: the summary text, or the fallback text when that write fails.
QString writeSummaryText(const QString &folder, const QString &text, bool isSummaryText,
                         const std::optional<QString> &fallback)
{
    const QString file = Paths::joined(folder, QStringLiteral("summary.txt"));
    try {
        return writeText(file, text);
    } catch (const FileSystemError &) {
        // A second try makes sense only when the failed text was the summary and a different text
        // is at hand; otherwise the first error goes on to the caller. An error from the second
        // write is not caught.
        if (!isSummaryText || !fallback)
            throw;
        return writeText(file, *fallback);
    }
}

// The images in payload order, each entry of the index whether or not an image was written.
QList<QString> writeKeyframes(const QList<Service::KeyframePayload> &keyframes, const QString &folder,
                              nlohmann::json &entries)
{
    QList<QString> files;
    for (qsizetype index = 0; index < keyframes.size(); ++index) {
        const Service::KeyframePayload &payload = keyframes[index];
        // The payload's position gives both the file name and the index entry, so skipped images
        // leave gaps. For three "jpg" payloads with no image in the second, the files are
        // keyframes0.jpg and keyframes2.jpg, while the index has three entries and still names
        // keyframes1.jpg.
        const QString fileName = Service::keyframeFileName(index, payload);
        if (payload.imageData) {
            const QString file = Paths::joined(folder, fileName);
            AtomicFile::write(file, *payload.imageData);
            files.append(file);
        }
        nlohmann::json entry = {{"index", index}, {"filename", fileName.toStdString()}};
        // Unknown values are left out of the entry rather than written as null, so a reader of the
        // index must expect these keys to be absent.
        if (payload.timestampSeconds)
            entry["timestamp_seconds"] = *payload.timestampSeconds;
        if (payload.description)
            entry["description"] = payload.description->toStdString();
        if (payload.width)
            entry["width"] = *payload.width;
        if (payload.height)
            entry["height"] = *payload.height;
        entries.push_back(std::move(entry));
    }
    return files;
}

} // namespace

// The base class is initialized before the members, so it has read the description by the time
// m_description moves it away.
Error::WorkspaceAssetSummaryError(Kind kind, QString description)
    : QuorvelError(description.toStdString())
    , m_kind(kind)
    , m_description(std::move(description))
{
}

Error Error::invalidAssetPath(const QString &path)
{
    return {Kind::invalidAssetPath, QStringLiteral("Asset path is not workspace-relative: ") + path};
}

Error Error::pathTraversalAttempt(const QString &path)
{
    return {Kind::pathTraversalAttempt, QStringLiteral("Path traversal attempt detected in asset path: ") + path};
}

Error Error::missingAssetFileName()
{
    return {Kind::missingAssetFileName, QStringLiteral("Asset filename could not be resolved")};
}

// Creates the folders it needs and throws on an unusable asset path or a failed write. Repeated
// calls for an asset replace its files in the same folder.
Service::WriteResult Service::writeSummary(const QString &workspacePath, const AssetModel &asset,
                                           const std::optional<QString> &summaryText,
                                           const QList<KeyframePayload> &keyframes,
                                           const std::optional<QString> &fallbackSummaryText)
{
    // The choice goes by presence, not content: a summary that is present but empty is still
    // written, and the fallback is then used only if that write fails.
    const std::optional<QString> text = summaryText ? summaryText : fallbackSummaryText;
    WriteResult result;
    // With nothing to write the default result is returned before the asset path is examined, so
    // no folder appears, no MD5 is stored and a bad path raises no error.
    if (!text && keyframes.isEmpty())
        return result;

    // The folder is resolved and checked before anything is created, because the steps below write
    // into it and remove a subfolder of it.
    const QString folder = summaryDirectory(summaryRelativePath(asset), workspacePath);
    makeSummaryFolder(folder);
    if (text)
        result.summaryFile = writeSummaryText(folder, *text, summaryText.has_value(), fallbackSummaryText);

    // A call without keyframes skips this block, so images and index from an earlier call stay
    // where they are.
    if (!keyframes.isEmpty()) {
        // Replaced as a whole, so fewer frames than last time leave no stale images.
        const QString keyframeFolder = Paths::joined(folder, QStringLiteral("keyframes"));
        FileOps::removeItem(keyframeFolder, true);
        makeSummaryFolder(keyframeFolder);
        result.keyframeDirectory = keyframeFolder;
        nlohmann::json entries = nlohmann::json::array();
        result.keyframeFiles = writeKeyframes(keyframes, keyframeFolder, entries);
        // The index is written after the images, so if an image fails, the freshly emptied folder
        // holds no index.
        const QString metadataFile = Paths::joined(keyframeFolder, QStringLiteral("keyframe_metadata.json"));
        AtomicFile::write(metadataFile, coding::writeJson(nlohmann::json{{"keyframes", entries}}, coding::JsonStyle::file));
        result.keyframeMetadataFile = metadataFile;
    }

    // Written last: when a step above throws, the MD5 file from an earlier write stays unchanged.
    // An unset or empty MD5 also leaves an existing file alone.
    if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
        writeText(Paths::joined(folder, QStringLiteral("source_content_md5.txt")), *asset.workspaceContentMD5);
    result.summaryDirectory = folder;
    return result;
}

// An empty optional means the write failed and was logged; a default WriteResult means there was
// nothing to write. Path errors are caught here as well as file errors.
std::optional<Service::WriteResult> Service::writeSummaryLogged(const QString &workspacePath, const AssetModel &asset,
                                                               const std::optional<QString> &summaryText,
                                                               const QList<KeyframePayload> &keyframes,
                                                               const std::optional<QString> &fallbackSummaryText)
{
    try {
        return writeSummary(workspacePath, asset, summaryText, keyframes, fallbackSummaryText);
    } catch (...) {
        LoggingService::log(QStringList{QStringLiteral("[WorkspaceAssetSummaryService] ⚠️ Failed to write summary: ")
                                        + errorText(std::current_exception())},
                            QStringLiteral(" "), QStringLiteral("WorkspaceAssetSummaryService"));
    }
    return std::nullopt;
}

// The parameters are taken by value and copied into the lambda because the work runs on another
// thread and may outlast the caller's own objects.
QCoro::Task<std::optional<Service::WriteResult>> Service::writeSummaryDetached(QString workspacePath, AssetModel asset,
                                                                             std::optional<QString> summaryText,
                                                                             QList<KeyframePayload> keyframes,
                                                                             std::optional<QString> fallbackSummaryText)
{
    QCoro::Task<std::optional<WriteResult>> writing = BlockingExecutor::shared().runBlocking(
        [workspacePath, asset, summaryText, keyframes, fallbackSummaryText] {
            return writeSummaryLogged(workspacePath, asset, summaryText, keyframes, fallbackSummaryText);
        });
    co_return co_await std::move(writing);
}

QCoro::Task<std::optional<Service::WriteResult>> Service::writeSummaryDetached(QString workspacePath, AssetModel asset,
                                                                             AssetPreprocessingResult preprocessingResult,
                                                                             std::optional<QString> fallbackSummaryText)
{
    // Two arguments read preprocessingResult and C++ does not fix the order in which they are
    // evaluated, so it is passed on without being moved.
    QCoro::Task<std::optional<WriteResult>> writing =
        writeSummaryDetached(std::move(workspacePath), std::move(asset), preprocessingResult.summary,
                             keyframePayloads(preprocessingResult), std::move(fallbackSummaryText));
    std::optional<WriteResult> result = co_await std::move(writing);
    co_return result;
}

// Nobody waits for this write and its result is dropped, so a failure shows only in the log.
void Service::postSummaryWrite(QString workspacePath, AssetModel asset, std::optional<QString> summaryText,
                               QList<KeyframePayload> keyframes, std::optional<QString> fallbackSummaryText)
{
    BlockingExecutor::shared().post([workspacePath, asset, summaryText, keyframes, fallbackSummaryText] {
        writeSummaryLogged(workspacePath, asset, summaryText, keyframes, fallbackSummaryText);
    });
}

// Prefers the path WorkspaceAssetIdentity derives from the file and falls back to the stored
// workspace path, trimmed and without its leading assets folder. For example,
// "/assets/clips/a.mp4" gives "clips/a.mp4".
QString Service::summaryRelativePath(const AssetModel &asset)
{
    QString candidate;
    if (const auto published = WorkspaceAssetIdentity::assetRelativePath(asset.filePath())) {
        candidate = *published;
    } else {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(asset.workspaceRelativePath());
        if (trimmed.isEmpty())
            throw Error::missingAssetFileName();
        candidate = trimmed;
        // Only the first matching prefix is removed, so the order matters: with "/" tried first,
        // "/assets/a.mp4" would keep its "assets/" part.
        for (const QString &prefix : {QStringLiteral("/assets/"), QStringLiteral("assets/"), QStringLiteral("/")}) {
            if (candidate.startsWith(prefix)) {
                candidate = candidate.mid(prefix.size());
                break;
            }
        }
        // Reached when the stored path was nothing but a prefix, such as "assets/".
        if (candidate.isEmpty())
            throw Error::invalidAssetPath(trimmed);
    }
    // Applies to both sources of the path, because the result is joined below the workspace to
    // form the folder name.
    if (AssetManifestHelpers::containsParentTraversal(candidate))
        throw Error::pathTraversalAttempt(candidate);
    return candidate;
}

// For "clips/a.mp4" in workspace "/w" the folder is "/w/asset_summaries/clips/a.mp4_summary_dir".
// The extension stays in the name, so a.mp4 and a.png get separate folders.
QString Service::summaryDirectory(const QString &relativePath, const QString &workspacePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : relativePath.left(slash);
    // Without a slash lastIndexOf gives -1, so this starts at 0 and takes the whole path as the
    // name.
    const QString name = relativePath.mid(slash + 1);
    QString folder = Paths::joined(workspacePath, QStringLiteral("asset_summaries"));
    if (!parent.isEmpty() && parent != QLatin1String("."))
        folder = Paths::joined(folder, parent);
    folder = Paths::standardized(Paths::joined(folder, name + QStringLiteral("_summary_dir")));

    QString workspace = Paths::standardized(workspacePath);
    // The closing slash makes the prefix test stop at a folder boundary; without it workspace "/w"
    // would also match "/work/x".
    if (!workspace.endsWith(QLatin1Char('/')))
        workspace += QLatin1Char('/');
    // The textual test, then the physical one: a link planted among the summaries must not lead
    // the writes (and the removal of the old keyframes) out of the workspace.
    if (!folder.startsWith(workspace) || !Paths::isInside(folder, workspacePath))
        throw Error::pathTraversalAttempt(relativePath);
    return folder;
}

// A result without keyframes gives an empty list. Width and height are left unset, so
// writeKeyframes omits them from the index.
QList<Service::KeyframePayload> Service::keyframePayloads(const AssetPreprocessingResult &result)
{
    QList<KeyframePayload> payloads;
    for (const AssetKeyframe &keyframe : result.keyframes.value_or(QList<AssetKeyframe>{}))
        payloads.append({keyframe.timestampSeconds, keyframe.description, keyframe.imageData, QStringLiteral("jpg"),
                         std::nullopt, std::nullopt});
    return payloads;
}

QString Service::keyframeFileName(qsizetype index, const KeyframePayload &payload)
{
    // Numbering starts at 0, as in "keyframes0.jpg". The extension is filled in last, so a "%1"
    // inside it would not be replaced by the index.
    return QStringLiteral("keyframes%1.%2").arg(index).arg(imageExtension(payload));
}

} // namespace quorvel
