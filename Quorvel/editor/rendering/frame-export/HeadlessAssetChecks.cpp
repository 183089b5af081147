/*
 * Gathers the asset keys a timeline's segments use, then checks the assets of a headless run and
 * converts its stickers by those keys. Validation starts from the keys and looks each one up in
 * the asset list; normalization walks the asset list and asks whether each key belongs to a
 * sticker. The video export passes both the same prepared tracks and validates first, so
 * conversion starts from files already found to exist. No state is kept between calls: results are
 * returned by value, and a failed check throws.
 */
#include "Quorvel/editor/rendering/frame-export/HeadlessAssetChecks.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "platform/foundation/FileOps.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::ImageRendererExport {

namespace {

QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// The folder named by the last "assets" component of a standardized path, and what follows it.
std::optional<std::pair<QString, QString>> splitAtLastAssetsFolder(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    // Matches a whole component, so "assets-old" does not count. "/w/assets/a/assets/b.png" splits
    // at index 4 into "/w/assets/a/assets" and "b.png"; a path that ends in "assets" gives an
    // empty second part, which the validation refuses.
    const qsizetype last = parts.lastIndexOf(QStringLiteral("assets"));
    if (last < 0)
        return std::nullopt;
    return std::pair{parts.mid(0, last + 1).join(QLatin1Char('/')), parts.mid(last + 1).join(QLatin1Char('/'))};
}

} // namespace

QSet<QUuid> referencedAssetKeys(const QList<TrackRowModel> &tracks)
{
    QSet<QUuid> keys;
    // Segments without a key, such as those that show no asset, add nothing, and an asset used by
    // several segments is kept once.
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey)
                keys.insert(*segment.assetKey);
    return keys;
}

QSet<QUuid> stickerAssetKeys(const QList<TrackRowModel> &tracks)
{
    QSet<QUuid> keys;
    // The segment's type decides, not the asset's: an asset that one segment uses as a sticker
    // counts as one even if other segments use it differently.
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey && segment.type == AssetModelType::sticker)
                keys.insert(*segment.assetKey);
    return keys;
}

std::optional<quint64> fileSize(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link whose target is gone counts as missing too. An
    // empty file is not missing: it gives 0, not none.
    if (!info.exists()) {
        LoggingService::warn(QStringLiteral("Export"), QStringLiteral("attributesOfItem failed: The file \u201C%1\u201D couldn\u2019t be opened because there is no such file.")
                                                            .arg(info.fileName()));
        return std::nullopt;
    }
    return quint64(info.size());
}

void validateHeadlessWorkspaceAssets(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets)
{
    if (!FeatureFlags::isHeadless())
        return;
    QList<QUuid> keys = referencedAssetKeys(tracks).values();
    if (keys.isEmpty())
        return;
    // A QSet has no fixed order; sorting makes the same timeline report the same asset first on
    // each run.
    std::sort(keys.begin(), keys.end(), [](const QUuid &a, const QUuid &b) { return keyText(a) < keyText(b); });
    // If two assets share a key, the later one in the list replaces the earlier and is the one
    // checked.
    QHash<QUuid, AssetModel> byKey;
    for (const AssetModel &asset : assets)
        byKey.insert(asset.assetKey, asset);
    for (const QUuid &key : keys) {
        const auto found = byKey.constFind(key);
        if (found == byKey.constEnd())
            throw ExportError::missingAsset(
                QStringLiteral("Headless export is missing asset model for referenced assetKey %1.").arg(keyText(key)));
        const QString path = QDir::cleanPath(found->fileURL.toLocalFile());
        if (!WorkspaceAssetIdentity::assetRelativePath(path))
            throw ExportError::missingAsset(QStringLiteral("Headless export requires a published workspace asset for %1 (%2).")
                                                .arg(found->displayFileName(), keyText(key)));
        const auto split = splitAtLastAssetsFolder(path);
        const QFileInfo file(path);
        // The path after "assets" is only a name: a symbolic link there may point anywhere, so the
        // resolved file must still lie inside the resolved assets folder.
        const QString resolvedRoot = split ? QFileInfo(split->first).canonicalFilePath() : QString();
        const QString resolvedFile = file.canonicalFilePath();
        // An empty resolvedFile means the file does not exist; it passes here so that the isFile()
        // check below can report it with its own message. The slash added to the root keeps
        // "/w/assets-old/x" from passing as inside "/w/assets".
        const bool inside = split && !split->second.isEmpty()
                            && (resolvedFile.isEmpty() || (!resolvedRoot.isEmpty() && resolvedFile.startsWith(resolvedRoot + QLatin1Char('/'))));
        if (!inside)
            throw ExportError::missingAsset(
                QStringLiteral("Headless export requires workspace-backed assets under workspace/assets/: %1").arg(path));
        if (!file.isFile())
            throw ExportError::missingAsset(
                QStringLiteral("Headless export expected workspace asset file at %1, but it does not exist.").arg(path));
    }
}

QList<AssetModel> normalizeStickersForHeadlessExport(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                                     const QString &workingDirectory,
                                                     const GifConversionServiceProtocol &converter)
{
    const QSet<QUuid> stickers = stickerAssetKeys(tracks);
    // Headless mode is not tested here; the caller decides when to convert. The result keeps the
    // order and length of `assets`.
    if (stickers.isEmpty())
        return assets;
    const QString folder = workingDirectory + QStringLiteral("/normalized_stickers");
    QList<AssetModel> result;
    for (const AssetModel &asset : assets) {
        if (!stickers.contains(asset.assetKey)) {
            result.append(asset);
            continue;
        }
        const QString path = asset.fileURL.toLocalFile();
        if (!WorkspaceAssetIdentity::assetRelativePath(QDir::cleanPath(path)))
            throw ExportError::missingAsset(QStringLiteral("Headless sticker export requires a published workspace asset for %1 (%2).")
                                                .arg(asset.displayFileName(), keyText(asset.assetKey)));
        // The format is judged by the name's last suffix in either case, so "A.GIF" is converted
        // and a "png" sticker passes through unchanged.
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension != QLatin1String("gif") && extension != QLatin1String("webp")) {
            result.append(asset);
            continue;
        }
        // Made inside the loop, so a run with nothing to convert creates no folder.
        FileOps::makeFolders(folder); // its failure carries the system's reason
        GifConversionAnalysis analysis;
        try {
            analysis = converter.analyze(path);
        } catch (const std::exception &error) {
            throw ExportError::missingAsset(QStringLiteral("Failed to analyze sticker source %1 for headless export: %2")
                                                .arg(path, QString::fromUtf8(error.what())));
        }
        // Named by key rather than by source name, so two stickers both called "wave.gif" do not
        // overwrite each other.
        const QString destination = folder + QLatin1Char('/') + keyText(asset.assetKey)
                                    + (analysis.isAnimated ? QStringLiteral(".mov") : QStringLiteral(".png"));
        try {
            converter.convert(path, destination, analysis);
        } catch (const std::exception &error) {
            throw ExportError::missingAsset(QStringLiteral("Failed to normalize sticker %1 for headless export: %2")
                                                .arg(asset.displayFileName(), QString::fromUtf8(error.what())));
        }
        AssetModel converted;
        // The key must stay the same: segments find their asset by it, and so reach the converted
        // file without being changed.
        converted.assetKey = asset.assetKey;
        converted.fileURL = QUrl::fromLocalFile(destination);
        converted.isInternal = asset.isInternal;
        converted.sourceURL = asset.sourceURL;
        converted.gcsUri = asset.gcsUri;
        converted.assetVarName = asset.assetVarName;
        converted.importedAt = asset.importedAt;
        converted.importMethod = asset.importMethod;
        converted.hasAudioTrack = asset.hasAudioTrack;
        converted.workspaceContentMD5 = asset.workspaceContentMD5;
        converted.type = AssetModelType::sticker;
        converted.mimeType = analysis.isAnimated ? QStringLiteral("video/quicktime") : QStringLiteral("image/png");
        const auto convertedSize = fileSize(destination);
        // Tests whether a size was read, not its value: a size of 0 is kept, and the source's size
        // stands in only when the converted file cannot be found.
        converted.fileSize = convertedSize ? convertedSize : asset.fileSize;
        // An animated sticker whose analysis gives no duration keeps the asset's own; a still one
        // has 0.
        converted.duration = analysis.isAnimated ? analysis.duration.value_or(asset.duration) : 0.0;
        if (analysis.width)
            converted.intrinsicWidth = *analysis.width;
        if (analysis.height)
            converted.intrinsicHeight = *analysis.height;
        converted.humanReadableFileName = QFileInfo(destination).fileName();
        result.append(converted);
    }
    return result;
}

} // namespace quorvel::ImageRendererExport
