// Admission: source files enter a project through its staging folder.
#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/services/upload/PipelineDebugLog.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/media/HeicPngConversionService.h"
#include "shared/media/MediaError.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using LogLevel = LoggingService::LogLevel;

const QString debugTag = QStringLiteral("[UserAssetUpload][AssetUploadPipeline.copyToLocalStorage] ");

// Takes a callable rather than finished text and passes it on inside another lambda, so a message
// is put together only if that lambda is called. Message callables may therefore capture by
// reference, but must not change any state the admission depends on.
template <class Message>
void debugLine(Message &&message)
{
    PipelineDebugLog::write(QStringLiteral("AssetUploadPipeline+Admission"), [&] { return debugTag + message(); });
}

void systemError(const QString &message)
{
    LoggingService::write(LogLevel::error, QString::fromLatin1(Pipeline::loggerCategory), message);
}

// "<key>-<name>", the name shortened so that the whole stays within NAME_MAX.
QString stagingName(const QString &key, const QString &name)
{
    // The byte limit covers the whole name, so the prefix is taken off it first, counted in UTF-8
    // because the limit is in bytes. With a 36-character ASCII key the prefix takes 37 bytes, and
    // the source's name is fitted into maxFileNameBytes - 37.
    const QString prefix = key + u'-';
    return prefix + FileExtensionClassifier::fittedFileName(name, FileExtensionClassifier::maxFileNameBytes - prefix.toUtf8().size());
}

// Either `failure` is empty and `destination` is the new file, or `failure` holds the error's text
// and `destination` is an empty string. Test `failure` before using the path.
struct StagedCopy {
    QString destination;
    std::optional<QString> failure;
};

// The source put into the staging folder under "<key>-<name>": converted to PNG for a HEIC or
// HEIF image, else copied whole.
StagedCopy stageCopy(const QString &sourcePath, const QString &sourceName, const QString &staging, const QString &key, bool heic)
{
    // Runs on a worker thread. Standard exceptions are turned into text here, so the admission
    // loop can refuse this one source and go on with the next.
    try {
        // The name is fitted with ".png" already on it and loses that extension only afterwards,
        // so the length is reckoned with the extension included. For "photo.heic" the fitted name
        // is "<key>-photo.png" and the converter is handed "<key>-photo".
        if (heic)
            return {HeicPngConversionService::convertToPNG(
                        sourcePath, staging,
                        FileExtensionClassifier::deletingPathExtension(
                            stagingName(key, FileExtensionClassifier::deletingPathExtension(sourceName) + QStringLiteral(".png")))),
                    std::nullopt};
        // A copy cut short (a full disk) leaves nothing in staging; a whole one keeps the
        // source's permission bits.
        const QString resolved = QFileInfo(sourcePath).canonicalFilePath();
        // Staged before its first byte: should this process die before a save refers to the
        // copy, the project's next open removes it.
        TrackedPath::stage(QDir(staging).filePath(stagingName(key, sourceName)));
        // Must be given the same name as the path staged just above, or the tracked path would not
        // cover this copy. The bytes come from the resolved path, so a symbolic link is admitted
        // as the file it leads to.
        const QString destination = FileOps::copyIntoNewFile(resolved, staging, stagingName(key, sourceName), false);
        QFile::setPermissions(destination, QFile::permissions(resolved));
        return {destination, std::nullopt};
    } catch (const std::exception &error) {
        return {QString(), describeError(error)};
    }
}

QString lastPathComponent(const QUrl &url) { return QFileInfo(url.toLocalFile()).fileName(); }

// Whether the source already lies inside the workspace's assets folder, compared by whole path
// components after resolving links: "assets-old/x.mov" is not inside "assets", and a link in
// "assets" that leads out of it is not either.
bool isSourceInWorkspace(const QUrl &source, Pipeline::UploadFlow flow, const std::optional<QString> &assetsFolder)
{
    // A rehydrated source is copied even when it lies in the assets folder. When that folder could
    // not be resolved, nothing counts as inside it and each source is copied.
    if (flow == Pipeline::UploadFlow::rehydrate || !assetsFolder)
        return false;
    const QString folder = QFileInfo(*assetsFolder).canonicalFilePath();
    const QString file = QFileInfo(source.toLocalFile()).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist. Without this test an
    // empty folder would make the prefix below "/", which every absolute path on a Unix system
    // begins with.
    if (folder.isEmpty() || file.isEmpty())
        return false;
    return file.startsWith(folder + u'/');
}

// The key a staging copy's name begins with: its whole UUID (36 characters) when it has one, else
// the text before its first "-".
QString stagingKey(const QString &name)
{
    // The name must be longer than the UUID and have "-" at index 36, so a bare UUID without a
    // following name does not pass this test.
    const qsizetype uuidLength = 36;
    if (name.size() > uuidLength && name.at(uuidLength) == u'-' && parseUuid(QStringView(name).left(uuidLength)))
        return name.left(uuidLength);
    // "abc-clip.mov" gives "abc", a name without "-" is returned whole, and a name that begins
    // with "-" gives an empty key, which removeInternalDestination handles apart.
    return name.section(u'-', 0, 0);
}

struct PreferredNameRule {
    QString sourceName;
    AssetModelType type;
    AssetModel::ImportMethod importMethod;
    bool heic;
};

// Only the Photos branch advances the counter, which must not be null there. The caller keeps one
// counter for the whole call, so numbering starts again at 1 with each batch of sources.
QString preferredName(const PreferredNameRule &rule, int *photoLibraryAssetCounter)
{
    // A HEIC source is named as a PNG whatever its own extension, to match the converted file.
    const QString extension = rule.heic ? QStringLiteral("png") : FileExtensionClassifier::pathExtension(rule.sourceName);
    const QString dotted = extension.isEmpty() ? QString() : u'.' + extension;
    // Has to come before the next test, which also matches "imported_". If the second such Photos
    // source is "imported_x.jpg", it becomes "apple_photos_asset_2.jpg"; by another import method
    // it becomes "asset_", the raw type and ".jpg".
    if (rule.sourceName.startsWith(QStringLiteral("imported_")) && rule.importMethod == AssetModel::ImportMethod::photoLibrary)
        return QStringLiteral("apple_photos_asset_") + QString::number(++*photoLibraryAssetCounter) + dotted;
    if (rule.sourceName.startsWith(QStringLiteral("imported_")) || rule.sourceName.startsWith(QStringLiteral("Quorvel-")))
        return QStringLiteral("asset_") + coding::toRaw(rule.type) + dotted;
    return rule.heic ? FileExtensionClassifier::deletingPathExtension(rule.sourceName) + QStringLiteral(".png")
                     : rule.sourceName;
}

} // namespace

// Removes every entry of the path's folder that shares its key, not just the path itself, and
// ignores failures so that cleanup cannot hide the reason for it. Pass only staging copies: for
// "clip-a.mov" the key is "clip", and "clip-b.mov" beside it would go too. The callers here keep
// to this by testing `inPlace` or by calling only after a copy.
void AssetUploadPipeline::removeInternalDestination(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    const QString name = QFileInfo(path).fileName();
    const QString key = stagingKey(name);
    const auto removeQuietly = [](const QString &item) {
        try {
            FileOps::removeItem(item, true);
        } catch (const std::exception &) {
        }
    };
    // With an empty key the prefix would be a lone "-", matching unrelated entries, so only the
    // given path is removed.
    if (key.isEmpty()) {
        removeQuietly(path);
        return;
    }
    QStringList entries;
    try {
        entries = FileOps::folderEntryNames(folder, false);
    } catch (const std::exception &) {
        // The folder cannot be listed, so files sharing the key cannot be found; the one known
        // path is still tried.
        removeQuietly(path);
        return;
    }
    bool matched = false;
    for (const QString &entry : std::as_const(entries)) {
        if (entry.startsWith(key + u'-')) {
            matched = true;
            removeQuietly(QDir(folder).filePath(entry));
        }
    }
    // Reached for a name without "-": "clip.mov" is its own key, and no entry begins with
    // "clip.mov-" unless one happens to be named so.
    if (!matched)
        removeQuietly(path);
}

// Handles the sources one after another, in order. A refused source is logged and skipped, so the
// result may be shorter than `sources`, or empty, without an exception. Cancellation seen by the
// loop removes the staged copies and throws CancelledError. `preferredNames` must point to a live
// hash until the task ends; `refusals` may be null.
QCoro::Task<QList<AssetModel>> AssetUploadPipeline::copyToLocalStorage(QList<QUrl> sources, QUuid projectId, UploadFlow flow,
                                                                        std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                                        AssetModel::ImportMethod importMethod,
                                                                        QHash<QUuid, QString> *preferredNames,
                                                                        CancellationToken cancellation, QStringList *refusals) const
{
    if (sources.isEmpty())
        co_return QList<AssetModel>();
    const QString staging = AppDataPaths::assetStagingDirectory(projectId);
    // Stays empty when the folder cannot be resolved. That is only a warning: admission goes on,
    // and isSourceInWorkspace then answers false for each source.
    std::optional<QString> assetsFolder;
    try {
        assetsFolder = AppDataPaths::assetsDirectory(projectId);
    } catch (const std::exception &error) {
        LoggingService::write(LogLevel::warn, QStringLiteral("AssetUpload"),
                              QStringLiteral("Failed to resolve workspace assets dir: ") + describeError(error));
    }

    QList<AssetModel> created;
    created.reserve(sources.size());
    // Holds only copies made in staging, never a source used in place, so the cleanup after a
    // cancellation cannot delete the user's own files from the workspace.
    QList<QString> createdInternalFiles;
    createdInternalFiles.reserve(sources.size());
    qsizetype processed = 0;
    int photoLibraryAssetCounter = 0;
    debugLine([&] {
        QStringList names;
        for (qsizetype index = 0; index < std::min<qsizetype>(sources.size(), 20); ++index)
            names.append(lastPathComponent(sources[index]));
        return QStringLiteral("START project=%1 flow=%2 importMethod=%3 sources=%4 [%5%6]")
            .arg(uuidText(projectId).left(8), flowName(flow), coding::toRaw(importMethod), QString::number(sources.size()),
                 names.join(QStringLiteral(", ")), sources.size() > 20 ? QStringLiteral(", ...") : QString());
    });

    // A source that is not admitted is named to the caller with its reason, as well as logged.
    // A tool's own words go to the log only: the caller is told the file and the editor's reason.
    const auto refuse = [refusals](const QString &message, const std::optional<QString> &shown = std::nullopt) {
        systemError(message);
        if (refusals)
            refusals->append(shown.value_or(message));
    };
    bool cancelled = false;
    for (qsizetype index = 0; index < sources.size() && !cancelled; ++index) {
        // Leaves through the common cleanup after the loop instead of throwing here, so copies of
        // earlier sources are removed as well.
        if (cancellation.isCancelled()) {
            cancelled = true;
            break;
        }
        const QUrl &source = sources[index];
        const QString sourcePath = source.toLocalFile();
        const QString sourceName = lastPathComponent(source);
        debugLine([&] { return QStringLiteral("[%1/%2] source=%3").arg(index + 1).arg(sources.size()).arg(sourcePath); });
        ++processed; // every way out of this source's handling counts it

        if (!QFileInfo::exists(sourcePath)) {
            refuse(QStringLiteral("Source file missing: ") + sourcePath);
            continue;
        }
        // A type given by the caller for exactly this URL wins over the one told from the file
        // name, so a GIF can be admitted as a sticker when the map says so.
        std::optional<AssetModelType> type;
        if (assetTypeMap && assetTypeMap->contains(source))
            type = assetTypeMap->value(source);
        else
            type = FileExtensionClassifier::assetKind(sourcePath);
        if (!type) {
            refuse(QStringLiteral("Unsupported file type: ") + sourceName);
            continue;
        }
        debugLine([&] { return QStringLiteral("Classified type=%1 for source=%2").arg(coding::toRaw(*type), sourceName); });
        // A FIFO or a device would block or never end the copy.
        if (!AssetMediaProbes::fileSize(sourcePath)) {
            refuse(QStringLiteral("Copy failed for %1: Not a regular file.").arg(sourcePath));
            continue;
        }
        // Lower-cased so that "IMG.HEIC" and "img.heic" are treated alike. The type must be image
        // too: a HEIC file mapped to another type is copied whole, not converted.
        const QString extension = FileExtensionClassifier::pathExtension(sourceName).toLower();
        const bool heic = *type == AssetModelType::image && HeicPngConversionService::supportedExtensions().contains(extension);
        const bool inPlace = isSourceInWorkspace(source, flow, assetsFolder);

        // For a source used in place this remains the source itself, which is why each later
        // cleanup tests `inPlace` before removing it.
        QString destination = sourcePath;
        std::optional<QMap<QString, QString>> admissionMetadata;
        if (inPlace) {
            debugLine([&] { return QStringLiteral("Source already in workspace, skipping internal copy: ") + sourceName; });
        } else {
            // A fresh key for each source keeps "a/clip.mov" and "b/clip.mov" apart in the one
            // staging folder, and lets removeInternalDestination find what belongs to this source
            // alone.
            const QString key = uuidText(QUuid::createUuid());
            // Records the format that the staged PNG no longer shows: "IMG.HEIC" gives ".heic". A
            // HEIC file used in place is not converted here and gets none of this metadata.
            if (heic)
                admissionMetadata = QMap<QString, QString>{{QStringLiteral("converted_from_heic"), QStringLiteral("true")},
                                                           {QStringLiteral("original_extension"), u'.' + extension}};
            // The copy or conversion reads a file of any size: never on the calling (main) thread.
            QCoro::Task<StagedCopy> copying = BlockingExecutor::shared().runBlocking(
                [sourcePath, sourceName, staging, key, heic] { return stageCopy(sourcePath, sourceName, staging, key, heic); });
            const StagedCopy staged = co_await std::move(copying);
            const std::optional<QString> &failure = staged.failure;
            if (!failure) {
                destination = staged.destination;
                if (heic)
                    debugLine([&] { return QStringLiteral("Converted HEIC/HEIF to PNG destination=") + destination; });
                else
                    debugLine([&] { return QStringLiteral("Copied to internal destination=") + destination; });
            }
            if (failure) {
                refuse(QStringLiteral("Copy failed for %1: %2").arg(sourcePath, *failure));
                continue;
            }
            // Cancellation may have come while the copy ran. The copy is not yet in
            // `createdInternalFiles`, so the cleanup after the loop would miss it and it has to go
            // here.
            if (cancellation.isCancelled()) {
                debugLine([&] { return QStringLiteral("CANCELLED after copy; removing internal destination=") + destination; });
                removeInternalDestination(destination);
                cancelled = true;
                break;
            }
        }

        // The name is chosen before the asset is built: a Photos source refused below has still
        // used up its number.
        const QString preferred = preferredName({sourceName, *type, importMethod, heic}, &photoLibraryAssetCounter);

        // A file ffprobe cannot read (empty, no moov atom) is refused here, before anything of it
        // is uploaded, and its staging copy goes.
        if (*type == AssetModelType::video || *type == AssetModelType::audio) {
            std::optional<AssetMediaProbes::UnreadableMedia> unreadable;
            try {
                QCoro::Task<std::optional<AssetMediaProbes::UnreadableMedia>> checking =
                    AssetMediaProbes::unreadableMediaReason(destination);
                unreadable = co_await std::move(checking);
            } catch (const CancelledError &) {
                cancelled = true;
            } catch (const std::exception &error) {
                // A probe that throws counts as a refusal of this source with the error's text,
                // not as a failure of the whole admission.
                unreadable = AssetMediaProbes::UnreadableMedia{describeError(error)};
            }
            if (cancelled || unreadable) {
                if (!inPlace)
                    removeInternalDestination(destination);
                if (cancelled)
                    break;
                const QString refused = QStringLiteral("Unreadable media refused: ") + sourceName;
                // When the reason holds a tool's words, the caller is given only "Unreadable media
                // refused: clip.mov", while the log gets that text followed by the reason.
                refuse(refused + QStringLiteral(": ") + unreadable->reason,
                       unreadable->toolWords ? std::optional(refused) : std::nullopt);
                continue;
            }
        }

        std::optional<AssetModel> asset;
        std::optional<QString> failure;
        try {
            std::optional<double> animationDuration;
            if (*type == AssetModelType::sticker && (extension == u"gif" || extension == u"webp")) {
                QCoro::Task<GifConversionAnalysis> analyzing = AssetMediaProbes::analyzeAnimatedImage(destination);
                const GifConversionAnalysis analysis = co_await std::move(analyzing);
                // A still sticker is passed on with a duration of 0, whereas assets that are not
                // analysed pass no duration at all.
                animationDuration = analysis.isAnimated ? analysis.duration : std::optional<double>(0);
            }
            QCoro::Task<AssetModel> building = MediaAssetIngestionPipeline::extractMetadata(
                QUrl::fromLocalFile(destination), source, *type, importMethod, std::nullopt, admissionMetadata,
                animationDuration, false);
            asset = co_await std::move(building);
        } catch (const CancelledError &) {
            failure = QString();
            cancelled = true;
        } catch (const std::exception &error) {
            failure = describeError(error);
        }
        // Work broken off by a cancellation may end in some other error, so a failure after the
        // token was cancelled counts as cancellation and is not reported as a refusal.
        if (cancellation.isCancelled() && failure)
            cancelled = true;
        if (cancelled) {
            debugLine([&] { return QStringLiteral("CANCELLED during metadata extraction; removing internal destination=") + destination; });
            if (!inPlace)
                removeInternalDestination(destination);
            break;
        }
        if (failure) {
            if (!inPlace)
                removeInternalDestination(destination);
            refuse(QStringLiteral("Metadata extraction failed for %1: %2").arg(QFileInfo(destination).fileName(), *failure));
            continue;
        }

        // Under the automatic flow a file already in the workspace keeps the name it has there. In
        // the other cases the preferred name is recorded: "imported_1.jpg" in the assets folder
        // stays so under that flow, but is recorded under a new name otherwise.
        const QString recorded = flow == UploadFlow::automatic && inPlace && !asset->fileURL.fileName().isEmpty()
                                     ? asset->fileURL.fileName()
                                     : preferred;
        preferredNames->insert(asset->assetKey, recorded);
        created.append(*asset);
        if (!inPlace)
            createdInternalFiles.append(destination);
        debugLine([&] {
            return QStringLiteral("Created AssetModel key=%1 preferredName=%2 file=%3")
                .arg(uuidText(asset->assetKey).left(8), recorded, asset->fileURL.fileName());
        });
    }

    // Cancellation is all or nothing: assets already built are dropped along with their copies.
    // The source in hand at the break has removed its own copy, so only earlier ones are left.
    // Each removal has its own try, so one that fails does not keep the rest from going.
    if (cancelled) {
        debugLine([&] { return QStringLiteral("CANCELLED mid-ingest; cleaning up internal files for createdAssets=%1").arg(created.size()); });
        for (const QString &file : std::as_const(createdInternalFiles)) {
            try {
                FileOps::removeItem(file, true);
            } catch (const std::exception &) {
            }
        }
        throw CancelledError();
    }
    debugLine([&] {
        return QStringLiteral("COMPLETE processed=%1/%2 assetsCreated=%3").arg(processed).arg(sources.size()).arg(created.size());
    });
    co_return created;
}

} // namespace quorvel
