// The asset previews of the broker service: a cached thumbnail of a manifest asset, and opening
// an asset's media in an application chosen by its identifier.

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/broker/FCPFilesBrokerError.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/protocol/FCPContextRequests.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

using Thumbnails = FinalCutBrokerAssetThumbnailService;
using Reply = QuorvelFinalCutAssetThumbnailReply;

// A cached preview is at most 640 pixels a side; anything far larger is not ours.
constexpr qint64 maximumCachedPreviewBytes = 16 * BoundedFile::mebibyte;

// A failed reply carries only its outcome and status text; image type, data, key and size stay
// empty.
Reply refusal(Reply::Outcome outcome, const QString &statusText)
{
    return {false, outcome, statusText, {}, {}, {}, {}, {}};
}

// Used for cached and fresh previews alike. The width and height are those of the encoded preview,
// not of the source media.
Reply ready(Thumbnails::EncodedImageKind kind, QByteArray data, const QString &key, qint64 width, qint64 height)
{
    return {true, Reply::Outcome::ready, QStringLiteral("Preview ready."), Thumbnails::mimeType(kind), std::move(data), key,
            width, height};
}

// The workspace's manifest, after checking that the folder is a Final Cut workspace.
QuorvelFCPMediaManifestState workspaceManifest(const QString &workspacePath)
{
    // Called only for its exception: a folder that is no workspace stops here, before its manifest
    // is read.
    QuorvelFinalCutWorkspaceService::loadMetadata(workspacePath);
    return MediaManifestFile::read(workspacePath);
}

// The first record with this id wins, and null means there is none. The pointer leads into the
// manifest's own list, so the caller must keep that manifest alive and unchanged while using it.
const QuorvelFCPMediaManifestRecord *recordWithID(const QuorvelFCPMediaManifestState &manifest, const QString &assetID)
{
    for (const auto &record : manifest.records)
        if (record.id == assetID)
            return &record;
    return nullptr;
}

// Gives "b.mov" for "/a/b.mov", so that messages name the file without its folders. A path ending
// in a slash gives an empty name.
QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

// Checks the request, the manifest record and the source file in that order, then answers from the
// cache or draws and stores a new preview. Each failed check returns its own outcome, so the panel
// can tell a bad request from an unknown asset, a missing file or a failed drawing.
QuorvelFinalCutAssetThumbnailReply QuorvelFinalCutAgentBrokerService::assetThumbnail(const FCPAssetThumbnailRequest &request)
{
    // Trimming comes before the empty checks, so a value made only of spaces counts as missing.
    const QString workspaceText = Text::trimmingWhitespaceAndNewlines(request.workspacePath);
    const QString assetID = Text::trimmingWhitespaceAndNewlines(request.assetID);
    if (workspaceText.isEmpty())
        return refusal(Reply::Outcome::invalidRequest, QStringLiteral("workspacePath is required."));
    if (assetID.isEmpty())
        return refusal(Reply::Outcome::invalidRequest, QStringLiteral("assetID is required."));
    const QString workspacePath = Paths::standardized(workspaceText);
    // The same adjusted size goes into the cache key and into the drawing; using the raw request
    // value in one of them would let a key stand for a preview of another size.
    const int size = Thumbnails::previewSize(request.maxPixelSize);

    QuorvelFCPMediaManifestState manifest;
    try {
        manifest = workspaceManifest(workspacePath);
    } catch (const std::exception &error) {
        return refusal(Reply::Outcome::invalidRequest, brokerErrorDescription(error));
    }
    const QuorvelFCPMediaManifestRecord *record = recordWithID(manifest, assetID);
    if (!record)
        return refusal(Reply::Outcome::notFound, QStringLiteral("Asset preview was not found in the Final Cut media manifest."));
    // Being ready is not enough: the asset must also be in the timeline or in scope, and either of
    // the two will do.
    if (!record->isReady() || !(record->inTimeline || record->inScope))
        return refusal(Reply::Outcome::notFound, QStringLiteral("Asset preview is not available for this asset scope."));

    // The resolution holds either a source or a complete refusal, which is passed on unchanged.
    // The source reference below points into it, so it must live until the end of the method.
    const Thumbnails::ThumbnailSourceResolution resolution = Thumbnails::thumbnailSource(*record);
    if (!resolution.source)
        return resolution.failure;
    const Thumbnails::ThumbnailSource &source = *resolution.source;
    const QString sourceName = lastComponent(source.url);
    if (!Thumbnails::isRegularFile(source.url))
        return refusal(Reply::Outcome::missingSource, QStringLiteral("Asset preview source is missing: ") + sourceName);
    // The file can vanish or become unreadable after the check above, so a missing stamp is
    // handled as a missing source.
    const auto stamp = Thumbnails::sourceStamp(source.url);
    if (!stamp)
        return refusal(Reply::Outcome::missingSource,
                       QStringLiteral("Asset preview source metadata could not be read: ") + sourceName);

    // The key is made from the record, the source, the size and the file's stamp, so that an
    // edited source need not be answered with its old preview. It also names the cache file, with
    // the extension of the image kind.
    const QString key = Thumbnails::cacheKey(*record, source, size, *stamp);
    const QString cacheFolder = Paths::joined(workspacePath, Thumbnails::cacheFolderRelativePath());
    const QString cacheFile =
        Paths::joined(cacheFolder, key + QLatin1Char('.') + Thumbnails::fileExtension(source.imageKind));
    std::optional<Thumbnails::EncodedThumbnail> thumbnail;
    // Covers both the measuring of a cached image and the drawing, so a module that fails to load
    // becomes a decodeFailed reply instead of an exception.
    try {
        // The cache lies in a folder an agent can rewrite: it is read like any workspace file and
        // only when it is still inside the workspace.
        if (Paths::isInside(cacheFile, workspacePath))
            if (auto cached = BoundedFile::readIfReadable(cacheFile, maximumCachedPreviewBytes))
                if (const auto pixels = Thumbnails::imagePixelSize(*cached))
                    return ready(source.imageKind, std::move(*cached), key, pixels->width(), pixels->height());
        // Reached when the cache file lies outside the workspace, cannot be read within the bound,
        // or has no readable pixel size. A damaged cache file is therefore drawn anew and not
        // returned.
        thumbnail = Thumbnails::generateThumbnail(source, size);
    } catch (const LoadableModuleError &error) {
        return refusal(Reply::Outcome::decodeFailed, error.description());
    }
    if (!thumbnail) {
        // The drawing, loaded as a module, has no log of its own: the bound it refused is told here.
        if (source.imageKind == Thumbnails::EncodedImageKind::png
            && QFileInfo(source.url).size() > Thumbnails::maximumStillImageBytes)
            LoggingService::warn(QStringLiteral("FinalCutBrokerAssetThumbnailService"),
                                 QStringLiteral("The still image ") + source.url
                                     + QStringLiteral(" has no preview: its file is larger than %1 MiB")
                                           .arg(Thumbnails::maximumStillImageBytes / BoundedFile::mebibyte));
        // Tells the asset's display name only; the full source path goes to the log.
        return refusal(Reply::Outcome::decodeFailed,
                       QStringLiteral("Could not decode a preview frame for ") + record->displayName + QLatin1Char('.'));
    }
    // The folder must exist before the file is written. A failure here refuses the whole request,
    // even though the preview has already been drawn.
    try {
        // Each folder on the way a real one of the workspace: a link an agent planted there is
        // replaced, never followed out of it.
        FileOps::makeFolderInside(workspacePath, Thumbnails::cacheFolderRelativePath());
        AtomicFile::write(cacheFile, thumbnail->data);
    } catch (const FileSystemError &error) {
        return refusal(Reply::Outcome::decodeFailed, QStringLiteral("Could not write thumbnail cache: ") + error.description());
    }
    return ready(source.imageKind, thumbnail->data, key, thumbnail->pixelWidth, thumbnail->pixelHeight);
}

// Finds the asset's media through the manifest and hands it to the chosen application. Every
// failure returns false with a message. The record need not be ready, in scope or in the timeline,
// as it must be for a thumbnail; it needs only a resolved path to something that exists.
WorkspaceFileActionResult
QuorvelFinalCutAgentBrokerService::openAssetInExternalApp(const QString &workspacePath, const QString &assetID,
                                                          const QString &appBundleIdentifier)
{
    const QString workspaceText = Text::trimmingWhitespaceAndNewlines(workspacePath);
    const QString asset = Text::trimmingWhitespaceAndNewlines(assetID);
    const QString application = Text::trimmingWhitespaceAndNewlines(appBundleIdentifier);
    if (workspaceText.isEmpty())
        return {false, QStringLiteral("workspacePath is required.")};
    if (asset.isEmpty())
        return {false, QStringLiteral("assetID is required.")};
    if (application.isEmpty())
        return {false, QStringLiteral("appBundleIdentifier is required.")};

    QuorvelFCPMediaManifestState manifest;
    try {
        manifest = workspaceManifest(Paths::standardized(workspaceText));
    } catch (const std::exception &error) {
        return {false, brokerErrorDescription(error)};
    }
    const QuorvelFCPMediaManifestRecord *record = recordWithID(manifest, asset);
    if (!record)
        return {false, QStringLiteral("This asset was not found in the Final Cut media manifest.")};
    // An asset can be listed without a resolved path; a blank one is refused here, before it is
    // standardised and taken for a file.
    const QString resolved = Text::trimmingWhitespaceAndNewlines(record->resolvedPath);
    if (resolved.isEmpty())
        return {false, QStringLiteral("This asset has no resolved source media path in the manifest.")};
    const QString file = Paths::standardized(resolved);
    // A folder passes this test too, while a link whose target is gone does not.
    if (!QFileInfo::exists(file))
        return {false, QStringLiteral("The source media file is missing: ") + lastComponent(file)};
    // The identifier is only looked up among the desktop's applications; without an entry nothing
    // is started.
    const auto desktopEntry = DesktopWorkspace::applicationForIdentifier(application);
    if (!desktopEntry)
        return {false, QStringLiteral("Could not find an app with bundle id ") + application + QStringLiteral(" on this Mac.")};
    // A value here is the reason for the failure, and an empty optional means that the open
    // request succeeded.
    if (const auto failure = DesktopWorkspace::openWithApplication(file, *desktopEntry))
        return {false, QStringLiteral("macOS could not open this asset: ") + *failure};
    return {true, std::nullopt};
}

} // namespace quorvel
