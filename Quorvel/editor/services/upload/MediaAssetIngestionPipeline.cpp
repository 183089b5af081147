/*
 * Copies files chosen for import into the project's assets folder and builds an AssetModel for
 * each. ingestFiles walks a batch one file at a time; ingestFile checks the source, turns HEIC
 * images into PNG and stores the bytes through storeFile, while GIF and WebP stickers take the
 * ingestSticker path. The records come from recordOf, which merges file facts, media probes and
 * the caller's extra metadata, in that order. One set of used names travels by pointer through the
 * batch, so its files must be handled strictly in turn. Blocking storage work runs on executor
 * threads while the coroutines wait.
 */
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"

#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "shared/config/AppDataPaths.h"
#include "shared/media/HeicPngConversionService.h"
#include "shared/media/MediaCreationDate.h"
#include "shared/media/MediaError.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

namespace quorvel {
namespace {

using LogLevel = LoggingService::LogLevel;
using Metadata = MediaAssetIngestionPipeline::Metadata;

void info(const QString &message)
{
    LoggingService::write(LogLevel::info, QStringLiteral("AssetIngestionPipeline"),
                          QStringLiteral("[AssetIngestionPipeline] ") + message);
}

// Logs under a category of its own, separate from the one info() uses, with a level chosen by the
// caller and no prefix.
void ingestionProblem(LogLevel level, const QString &message)
{
    LoggingService::write(level, QStringLiteral("AssetIngestion"), message);
}

QString ingestionLastPathComponent(const QUrl &url) { return QFileInfo(url.toLocalFile()).fileName(); }

// Looks at the last path component alone, so a dot in a folder name, as in "/a.b/clip", plays no
// part.
QString lowercasedExtension(const QString &path)
{
    return FileExtensionClassifier::pathExtension(QFileInfo(path).fileName()).toLower();
}

// The shortest text that reads back as the same double, always with a fractional part.
QString durationText(double seconds)
{
    // 2 seconds prints as "2" and becomes "2.0", while 2.5 stays "2.5". Text with an exponent,
    // "nan" and "inf" are recognised by their letters and left alone, because ".0" would spoil
    // them.
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

// Whether two files hold the same bytes: same size first, then the same content MD5.
bool sameContent(const QString &first, const QString &second)
{
    // An unreadable size or digest counts as different content. storeFile then picks another name
    // and stores a second copy instead of taking the existing file for the same one.
    const std::optional<quint64> firstSize = AssetMediaProbes::fileSize(first);
    if (!firstSize || firstSize != AssetFingerprint::fileSize(second))
        return false;
    const std::optional<QString> digest = AssetFingerprint::contentMD5(first);
    return digest && digest == AssetFingerprint::contentMD5(second);
}

// Swallows the failure because callers are cleaning up: a leftover temporary file must not replace
// the result or the error they are about to hand back.
void ingestionRemoveQuietly(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const std::exception &) {
    }
}

// Where a file ended up. `alreadyStored` means that nothing was written, because a file of the
// same bytes was found at `path`.
struct StoredFile {
    QString name;
    QString path;
    bool alreadyStored = false;
};

// Chooses the stored name for `content` in `folder`: a name taken by a file of the same bytes is
// that earlier import; a name taken by another file moves on to the next unique name, so nothing
// is ever replaced. `isTemporary` content (a conversion under a hidden name) is moved into place,
// other content copied whole or not at all; the move and the copy both refuse an existing
// destination.
StoredFile storeFile(const QString &content, bool isTemporary, const QString &candidate, const QString &folder,
                     QSet<QString> *usedFileNames)
{
    StoredFile stored;
    for (;;) {
        // Each pass adds its name to the used set, which is what moves the loop on. If "clip.mp4"
        // exists with other bytes, the first pass yields "clip.mp4", the second "clip_1.mp4", and
        // so on until a name is free or holds the same content.
        stored.name = MediaAssetIngestionPipeline::uniqueFileName(candidate, usedFileNames);
        stored.path = QDir(folder).filePath(stored.name);
        if (!FileOps::itemExists(stored.path))
            break;
        if (sameContent(content, stored.path)) {
            // The existing file serves for this import, so a converted temporary is no longer
            // needed. Content that is not temporary is the user's own source and must never be
            // removed here.
            stored.alreadyStored = true;
            if (isTemporary)
                ingestionRemoveQuietly(content);
            return stored;
        }
    }
    if (!isTemporary) {
        FileOps::copyFileWhole(content, stored.path);
        return stored;
    }
    try {
        FileOps::moveItemNoReplace(content, stored.path);
    } catch (...) {
        // A failed move would leave the hidden conversion in the assets folder. The bare `throw`
        // then passes on the move's own error with its type intact.
        ingestionRemoveQuietly(content);
        throw;
    }
    return stored;
}

// The caller's progress runs on the main thread, in the order the files were handled.
void reportProgress(const MediaAssetIngestionPipeline::Progress &progress, double fraction)
{
    QCoreApplication *const application = QCoreApplication::instance();
    // Without an application object there is no thread to post to, so the call is made directly.
    // Otherwise the lambda copies the callback and the fraction, as it may run after this function
    // and its caller have returned.
    if (!application || QThread::currentThread() == application->thread())
        progress(fraction);
    else
        QMetaObject::invokeMethod(application, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
}

// What a record reads of the stored file itself: its size, type and digests read the whole file,
// so they are read on an executor thread.
struct FileFacts {
    std::optional<quint64> size;
    QString mime;
    Metadata metadata;
    std::optional<std::pair<qint64, qint64>> imageDimensions;
};

FileFacts readFileFacts(const QString &path, bool still)
{
    FileFacts facts;
    facts.size = AssetMediaProbes::fileSize(path);
    facts.mime = AssetMediaProbes::mimeType(path);
    Metadata metadata{{QStringLiteral("mimeType"), facts.mime}};
    // An unknown size leaves the key out rather than writing zero, so a reader can tell an
    // unreadable size from an empty file.
    if (facts.size)
        metadata.insert(QStringLiteral("fileSizeBytes"), QString::number(*facts.size));
    facts.metadata = MediaAssetIngestionPipeline::workspaceFingerprintMetadata(path, metadata);
    if (still)
        facts.imageDimensions = AssetMediaProbes::extractImageDimensions(path);
    return facts;
}

// Empty when the key is absent or its text is not a whole number: "1920" gives 1920, "12.5" gives
// nothing.
std::optional<qint64> wholeNumber(const Metadata &metadata, const QString &key)
{
    bool ok = false;
    const qint64 value = metadata.value(key).toLongLong(&ok);
    return metadata.contains(key) && ok ? std::optional<qint64>(value) : std::nullopt;
}

// Keeps an absent key apart from one with an empty value, which QHash::value() alone would return
// as the same string.
std::optional<QString> entry(const Metadata &metadata, const QString &key)
{
    return metadata.contains(key) ? std::optional<QString>(metadata.value(key)) : std::nullopt;
}

enum class StickerClass { none, video, image };

StickerClass stickerClass(const QString &path)
{
    QString extension = lowercasedExtension(path);
    // Leading and trailing dots are dropped so that ".gif" or "gif." compares equal to "gif" in
    // the lists below.
    while (extension.startsWith(u'.'))
        extension.remove(0, 1);
    while (extension.endsWith(u'.'))
        extension.chop(1);
    // Video is tested first, so an extension found in both lists counts as video and gets a
    // duration and an audio check.
    if (FileExtensionClassifier::videoStickerExtensions().contains(extension))
        return StickerClass::video;
    if (FileExtensionClassifier::stickerImageExtensions().contains(extension))
        return StickerClass::image;
    return StickerClass::none;
}

// The record of a stored file; `measureMedia` false leaves out duration, pixel size and audio.
QCoro::Task<AssetModel> recordOf(QUrl fileURL, QUrl sourceURL, AssetModelType type, AssetModel::ImportMethod importMethod,
                                 std::optional<QString> fileName, std::optional<Metadata> extraMetadata,
                                 std::optional<double> knownDuration, bool measureMedia)
{
    const QString path = fileURL.toLocalFile();
    const StickerClass sticker = type == AssetModelType::sticker ? stickerClass(path) : StickerClass::none;
    // These flags decide which probes run. Audio is timed but not visual, a video sticker is both,
    // an image is only still, and a sticker of neither class gets no media probe at all.
    const bool timed = type == AssetModelType::video || type == AssetModelType::audio || sticker == StickerClass::video;
    const bool visual = type == AssetModelType::video || sticker == StickerClass::video;
    const bool still = type == AssetModelType::image || sticker == StickerClass::image;
    // The lambda captures copies, so the executor thread shares nothing with this frame. Image
    // dimensions are read only for a still whose media is to be measured.
    QCoro::Task<FileFacts> reading =
        BlockingExecutor::shared().runBlocking([path, still, measureMedia] { return readFileFacts(path, still && measureMedia); });
    FileFacts facts = co_await std::move(reading);
    const std::optional<quint64> size = facts.size;
    const QString mime = facts.mime;

    double duration = 0;
    // A duration supplied by the caller wins even when measuring is off. Otherwise the value stays
    // 0 for untimed files, for unmeasured ones and where the probe finds none.
    if (knownDuration) {
        duration = *knownDuration;
    } else if (timed && measureMedia) {
        QCoro::Task<std::optional<double>> measuring = AssetMediaProbes::extractDuration(path);
        duration = (co_await std::move(measuring)).value_or(0);
    }

    // Only the metadata is moved out of `facts`; its image dimensions are still read further down.
    Metadata metadata = std::move(facts.metadata);

    if (visual && measureMedia) {
        std::optional<QString> failure;
        // A failed probe is logged and costs the record just its width and height. An error while
        // reading the facts or the duration is not caught here and ends the record.
        try {
            QCoro::Task<std::optional<std::pair<qint64, qint64>>> measuring = AssetMediaProbes::extractVideoDimensions(path);
            if (const auto dimensions = co_await std::move(measuring)) {
                metadata.insert(QStringLiteral("width"), QString::number(dimensions->first));
                metadata.insert(QStringLiteral("height"), QString::number(dimensions->second));
            }
        } catch (const std::exception &error) {
            failure = describeError(error);
        }
        if (failure)
            ingestionProblem(LogLevel::error, QStringLiteral("extractVideoDimensions failed: ") + *failure);
        // Cleared so that a dimension failure is not logged a second time as an audio failure.
        failure.reset();
        try {
            QCoro::Task<int> counting = AssetMediaProbes::audioTrackCount(path);
            const int audioTracks = co_await std::move(counting);
            metadata.insert(QStringLiteral("has_audio_track"), audioTracks > 0 ? QStringLiteral("true") : QStringLiteral("false"));
            // The player and both exports take a source's first audio track: the asset says so
            // where a camera or recorder wrote more.
            if (audioTracks > 1) {
                // With two tracks the record gets has_audio_track "true", a count of "2" and the
                // note; with one track just the flag. If the probe throws before the flag is
                // written, the key stays absent and hasAudioTrack is not set below.
                metadata.insert(QStringLiteral("audio_track_count"), QString::number(audioTracks));
                metadata.insert(QStringLiteral("audio_tracks_note"),
                                QStringLiteral("Only the first of %1 audio tracks plays and is exported.").arg(audioTracks));
            }
        } catch (const std::exception &error) {
            failure = describeError(error);
        }
        if (failure)
            ingestionProblem(LogLevel::error, QStringLiteral("assetHasAudioTrack failed: ") + *failure);
    } else if (const auto &dimensions = facts.imageDimensions) {
        metadata.insert(QStringLiteral("width"), QString::number(dimensions->first));
        metadata.insert(QStringLiteral("height"), QString::number(dimensions->second));
    }
    // Merged last, so the caller's values replace probed ones under the same key. It must stay
    // ahead of the field reads below, which is how a sticker's analysed width and height reach
    // intrinsicWidth and intrinsicHeight.
    if (extraMetadata)
        for (auto it = extraMetadata->cbegin(); it != extraMetadata->cend(); ++it)
            metadata.insert(it.key(), it.value());

    AssetModel fields;
    // A new key for each record: importing one file twice gives two assets, even if both point at
    // the same stored file.
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = fileURL;
    fields.sourceURL = sourceURL;
    fields.originalFileName = ingestionLastPathComponent(sourceURL);
    fields.type = type;
    fields.mimeType = mime;
    fields.importedAt = QDateTime::currentDateTimeUtc();
    fields.importMethod = importMethod;
    fields.fileSize = size;
    fields.duration = duration;
    // Falls back to the source's name, not to the stored one. A caller that wants a suffixed name
    // such as "clip_1.mp4" shown has to pass it in.
    fields.humanReadableFileName = fileName.value_or(ingestionLastPathComponent(sourceURL));
    fields.intrinsicWidth = wholeNumber(metadata, QStringLiteral("width"));
    fields.intrinsicHeight = wholeNumber(metadata, QStringLiteral("height"));
    if (const auto audio = entry(metadata, QStringLiteral("has_audio_track")))
        fields.hasAudioTrack = *audio == u"true";
    fields.workspaceContentMD5 = entry(metadata, QStringLiteral("workspace_content_md5"));
    fields.workspaceQuickHash = entry(metadata, QStringLiteral("workspace_quick_hash"));
    if (!metadata.isEmpty())
        fields.metadata = metadata;
    co_return AssetModel::make(fields);
}

} // namespace

// Returns `name`, or the first numbered variant not yet used, and records the choice in
// `usedNames`, which must not be null. Comparison ignores case while the spelling is kept: with
// "Clip.mp4" used, "clip.mp4" becomes "clip_1.mp4", then "clip_2.mp4". A name without an extension
// just gets the number. The disk is not looked at; storeFile does that.
QString MediaAssetIngestionPipeline::uniqueFileName(const QString &name, QSet<QString> *usedNames)
{
    QSet<QString> lowered;
    for (const QString &used : std::as_const(*usedNames))
        lowered.insert(used.toLower());
    QString chosen = name;
    if (lowered.contains(name.toLower())) {
        const QString extension = FileExtensionClassifier::pathExtension(name);
        const QString base = FileExtensionClassifier::deletingPathExtension(name);
        for (qint64 index = 1;; ++index) {
            chosen = base + u'_' + QString::number(index) + (extension.isEmpty() ? QString() : u'.' + extension);
            if (!lowered.contains(chosen.toLower()))
                break;
        }
    }
    usedNames->insert(chosen);
    return chosen;
}

// The measured form of recordOf, used by both storing paths once the file is in place. `fileURL`
// is the file that is read, while `sourceURL` supplies the original name.
QCoro::Task<AssetModel> MediaAssetIngestionPipeline::makeAssetModel(QUrl fileURL, QUrl sourceURL, AssetModelType type,
                                                                    AssetModel::ImportMethod importMethod,
                                                                    std::optional<QString> fileName,
                                                                    std::optional<Metadata> extraMetadata,
                                                                    std::optional<double> knownDuration)
{
    QCoro::Task<AssetModel> record = recordOf(fileURL, sourceURL, type, importMethod, fileName, extraMetadata, knownDuration, true);
    co_return co_await std::move(record);
}

// Builds the same measured record as makeAssetModel and then marks it internal or not, since
// recordOf takes no such argument.
QCoro::Task<AssetModel> MediaAssetIngestionPipeline::extractMetadata(QUrl fileURL, QUrl sourceURL, AssetModelType type,
                                                                     AssetModel::ImportMethod importMethod,
                                                                     std::optional<QString> humanReadableName,
                                                                     std::optional<Metadata> additionalMetadata,
                                                                     std::optional<double> animationDuration,
                                                                     bool isInternal)
{
    QCoro::Task<AssetModel> building = recordOf(fileURL, sourceURL, type, importMethod, humanReadableName,
                                                additionalMetadata, animationDuration, true);
    AssetModel record = co_await std::move(building);
    record.isInternal = isInternal;
    co_return record;
}

// Returns records for the files that could be stored, in input order. Unsupported and failing
// files are logged and left out, so the list can be shorter than `urls` and its indexes need not
// match. An empty `urls` gives an empty list and no progress call.
QCoro::Task<QList<AssetModel>> MediaAssetIngestionPipeline::ingestFiles(QList<QUrl> urls, QString projectId,
                                                                        AssetModel::ImportMethod importMethod,
                                                                        Progress progress,
                                                                        std::optional<QHash<QUrl, AssetModelType>> typeOverrides,
                                                                        CancellationToken cancellation)
{
    if (projectId.isEmpty())
        throw IngestionError::invalidProjectId();
    QList<AssetModel> results;
    // One set serves the whole batch across all kind folders. An image "a.png" followed by a
    // sticker "a.png" gives "a.png" and "a_1.png", although they go to different folders.
    QSet<QString> usedFileNames;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        // Cancellation is looked at between files only. The token is not passed on, so a file
        // already begun is finished first, and files stored before the cancellation stay on disk.
        cancellation.throwIfCancelled();
        const QUrl &url = urls[index];
        std::optional<AssetModelType> type;
        // An override beats the extension, so a caller can import a file as a sticker, or one
        // whose extension is not recognised.
        if (typeOverrides && typeOverrides->contains(url))
            type = typeOverrides->value(url);
        else
            type = FileExtensionClassifier::assetKind(url.toLocalFile());
        if (!type) {
            info(QStringLiteral("Skipping unsupported file type: ") + ingestionLastPathComponent(url));
        } else {
            std::optional<QString> failure;
            try {
                QCoro::Task<AssetModel> storing = ingestFile(url, *type, projectId, importMethod, &usedFileNames);
                results.append(co_await std::move(storing));
            } catch (const CancelledError &) {
                throw;
            } catch (const std::exception &error) {
                failure = describeError(error);
            }
            if (failure) {
                const QString message = QStringLiteral("Error ingesting ") + ingestionLastPathComponent(url) + QStringLiteral(": ") + *failure;
                ingestionProblem(LogLevel::error, message);
                info(message);
            }
        }
        // Skipped and failed files count too, so four files report 0.25, 0.5, 0.75 and 1 whatever
        // their outcome.
        if (progress)
            reportProgress(progress, double(index + 1) / double(urls.size()));
    }
    co_return results;
}

// Checks the source and the project before anything is written, then stores the file and describes
// the stored copy. Problems are thrown; inside a batch, ingestFiles turns them into log lines and
// goes on with the next file.
QCoro::Task<AssetModel> MediaAssetIngestionPipeline::ingestFile(QUrl url, AssetModelType type, QString projectId,
                                                                AssetModel::ImportMethod importMethod,
                                                                QSet<QString> *usedFileNames)
{
    const QString sourcePath = url.toLocalFile();
    if (!QFileInfo::exists(sourcePath))
        throw IngestionError::fileNotFound(sourcePath);
    // fromString gives a null id for malformed text, so a projectId that is not empty but not a
    // UUID is refused here, file by file.
    const QUuid project = QUuid::fromString(projectId);
    if (project.isNull())
        throw IngestionError::invalidProjectId();
    const QString folder = QDir(AppDataPaths::assetsDirectory(project)).filePath(AssetModelTypes::workspaceFolderName(type));
    if (!QDir().mkpath(folder))
        throw IngestionError::copyFailed(sourcePath, folder, QStringLiteral("The folder could not be created."));
    // A FIFO or a device would block or never end the copy.
    if (!AssetMediaProbes::fileSize(sourcePath))
        throw IngestionError::copyFailed(sourcePath, folder, QStringLiteral("Not a regular file."));

    const QString extension = lowercasedExtension(sourcePath);
    // Only these two sticker formats need the animation analysis. Stickers with other extensions
    // go on below and are stored like any other file.
    if (type == AssetModelType::sticker && (extension == u"gif" || extension == u"webp")) {
        QCoro::Task<AssetModel> sticker = ingestSticker(url, folder, importMethod, usedFileNames);
        co_return co_await std::move(sticker);
    }

    const bool heic = type == AssetModelType::image && HeicPngConversionService::supportedExtensions().contains(extension);
    std::optional<Metadata> extra;
    if (heic)
        extra = Metadata{{QStringLiteral("converted_from_heic"), QStringLiteral("true")},
                         {QStringLiteral("original_extension"), u'.' + extension}};
    QCoro::Task<std::optional<QString>> dating = readMediaCreationDate(sourcePath, type);
    if (const std::optional<QString> date = co_await std::move(dating)) {
        // Metadata is created only when there is something to say: a file that is not HEIC and has
        // no creation date passes none on.
        if (!extra)
            extra = Metadata();
        extra->insert(QStringLiteral("creation_date"), *date);
    }
    const QString sourceName = ingestionLastPathComponent(url);
    // The candidate carries the extension of the bytes that will be stored, so "photo.heic" is
    // looked up and saved as "photo.png".
    const QString candidate =
        heic ? FileExtensionClassifier::deletingPathExtension(sourceName) + QStringLiteral(".png") : sourceName;

    // The bytes to store: the source itself, or its PNG made under a hidden name in the folder.
    // Converting and copying block for as long as the file takes, so they run on an executor
    // thread while the batch waits; the batch's names are touched by nothing else meanwhile.
    const auto converting = [sourcePath, folder, heic, candidate, usedFileNames] {
        // Resolves symbolic links, so what gets copied is the file behind a link. For HEIC the
        // path is then replaced by that of the converted file, which storeFile moves instead of
        // copying.
        QString content = QFileInfo(sourcePath).canonicalFilePath();
        if (heic)
            content = HeicPngConversionService::convertToPNG(
                sourcePath, folder, u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("-import"));
        return storeFile(content, heic, candidate, folder, usedFileNames);
    };
    StoredFile stored;
    std::optional<QString> failure;
    try {
        QCoro::Task<StoredFile> storing = BlockingExecutor::shared().runBlocking(converting);
        stored = co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    // Conversion, copy and move errors all leave as copyFailed. The destination named is the
    // candidate, because `stored` was never assigned and the suffixed name is unknown here.
    if (failure)
        throw IngestionError::copyFailed(sourcePath, QDir(folder).filePath(candidate), *failure);
    if (stored.alreadyStored)
        info(QStringLiteral("File already imported: ") + candidate);
    else
        info((heic ? QStringLiteral("Converted HEIC/HEIF import: ") + sourceName : QStringLiteral("Imported: ") + candidate)
             + QStringLiteral(" → ") + stored.name);
    // A new file is shown under the name it was stored with, such as "clip_1.mp4". For one found
    // already stored, no name is passed and the record falls back to the source's.
    const std::optional<QString> storedName = stored.alreadyStored ? std::nullopt : std::optional<QString>(stored.name);
    QCoro::Task<AssetModel> record =
        makeAssetModel(QUrl::fromLocalFile(stored.path), url, type, importMethod, storedName, extra);
    co_return co_await std::move(record);
}

// Analyses first and copies second, so a sticker that cannot be read leaves no file behind. Both
// failures are thrown as metadataExtractionFailed, with the text telling them apart.
QCoro::Task<AssetModel> MediaAssetIngestionPipeline::ingestSticker(QUrl url, QString stickerFolder,
                                                                   AssetModel::ImportMethod importMethod,
                                                                   QSet<QString> *usedFileNames)
{
    const QString sourcePath = url.toLocalFile();
    const QString sourceName = ingestionLastPathComponent(url);
    const QString extension = lowercasedExtension(sourcePath);
    GifConversionAnalysis analysis;
    std::optional<QString> failure;
    try {
        QCoro::Task<GifConversionAnalysis> analyzing = AssetMediaProbes::analyzeAnimatedImage(sourcePath);
        analysis = co_await std::move(analyzing);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (failure)
        throw IngestionError::metadataExtractionFailed(
            sourceName, QStringLiteral("Unable to read ") + extension.toUpper() + QStringLiteral(": ") + *failure);

    StoredFile stored;
    try {
        // A sticker is copied under its batch-unique name without looking for an earlier import:
        // a name an earlier batch took makes the copy fail, which never replaces that file.
        QCoro::Task<StoredFile> storing = BlockingExecutor::shared().runBlocking([sourcePath, sourceName, stickerFolder, usedFileNames] {
            StoredFile copied;
            copied.name = MediaAssetIngestionPipeline::uniqueFileName(sourceName, usedFileNames);
            copied.path = QDir(stickerFolder).filePath(copied.name);
            FileOps::copyFileWhole(QFileInfo(sourcePath).canonicalFilePath(), copied.path);
            return copied;
        });
        stored = co_await std::move(storing);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (failure)
        throw IngestionError::metadataExtractionFailed(sourceName, QStringLiteral("Failed to copy sticker: ") + *failure);
    Metadata metadata;
    // The bytes were copied unchanged, so these keys record the source format and the result of
    // the analysis. An animated GIF of 12 frames lasting 2 seconds gets kind "video", frame count
    // "12" and duration "2.0".
    metadata.insert(extension == u"webp" ? QStringLiteral("converted_from_webp") : QStringLiteral("converted_from_gif"),
                    QStringLiteral("true"));
    metadata.insert(QStringLiteral("original_extension"), u'.' + extension);
    metadata.insert(QStringLiteral("sticker_media_kind"), analysis.isAnimated ? QStringLiteral("video") : QStringLiteral("image"));
    metadata.insert(QStringLiteral("gif_frame_count"), QString::number(analysis.frameCount));
    metadata.insert(QStringLiteral("gif_conversion_target"), QStringLiteral("native"));
    if (analysis.duration)
        metadata.insert(QStringLiteral("gif_original_duration_seconds"), durationText(*analysis.duration));
    // Both sides are needed; with only one known, neither is written. When written, they override
    // whatever recordOf probes for itself.
    if (analysis.width && analysis.height) {
        metadata.insert(QStringLiteral("width"), QString::number(*analysis.width));
        metadata.insert(QStringLiteral("height"), QString::number(*analysis.height));
    }
    // A still image passes no duration even if the analysis reported one. recordOf then measures
    // the file itself if its extension counts as a video sticker, and otherwise leaves 0.
    const std::optional<double> knownDuration = analysis.isAnimated ? analysis.duration : std::nullopt;
    QCoro::Task<AssetModel> record = makeAssetModel(QUrl::fromLocalFile(stored.path), url, AssetModelType::sticker,
                                                    importMethod, std::nullopt, metadata, knownDuration);
    co_return co_await std::move(record);
}

// Describes a file already at `destination` without copying anything. With `measureMedia` false,
// the size, MIME type and fingerprints are still read, but duration, dimensions and audio tracks
// are left out.
QCoro::Task<AssetModel> MediaAssetIngestionPipeline::buildAssetModel(QUrl source, QUrl destination, AssetModelType type,
                                                                     AssetModel::ImportMethod importMethod, bool measureMedia)
{
    QCoro::Task<AssetModel> record =
        recordOf(destination, source, type, importMethod, std::nullopt, std::nullopt, std::nullopt, measureMedia);
    co_return co_await std::move(record);
}

// Runs the same analysis as ingestSticker but stores nothing. An unknown width or height leaves
// the probe's initial value in place, and an analysis error goes straight to the caller.
QCoro::Task<AssetIngestionPipeline::StickerProbe> MediaAssetIngestionPipeline::probeAnimatedSticker(QUrl fileURL)
{
    QCoro::Task<GifConversionAnalysis> analyzing = AssetMediaProbes::analyzeAnimatedImage(fileURL.toLocalFile());
    const GifConversionAnalysis analysis = co_await std::move(analyzing);
    StickerProbe probe;
    probe.isAnimated = analysis.isAnimated;
    if (analysis.width)
        probe.pixelWidth = *analysis.width;
    if (analysis.height)
        probe.pixelHeight = *analysis.height;
    probe.duration = analysis.duration;
    co_return probe;
}

} // namespace quorvel
