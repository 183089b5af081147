/*
 * Splits a batch into videos and all other assets, sends the others to the backend in one request,
 * analyses the videos one after another, and joins both sets of results in input order by asset
 * key. Each video goes through its precondition checks, a scratch folder, the orchestrator's
 * analysis and an optional name suggestion before its result is put together. An error from the
 * backend request or from an analysis leaves the coroutine at once and discards the results
 * gathered so far, while a failed name suggestion is only logged.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>

#include <filesystem>

namespace quorvel {

// m_what is converted from m_description, so the members must stay declared in this order. The
// bytes are kept in the object because what() returns a pointer into them.
AssetPreprocessingError::AssetPreprocessingError(Case errorCase, const QUuid &assetKey, const QString &tail)
    : m_case(errorCase), m_assetKey(assetKey),
      m_description(QStringLiteral("Cannot preprocess video ") + uuidText(assetKey) + tail),
      m_what(m_description.toUtf8())
{
}

AssetPreprocessingError AssetPreprocessingError::videoOrchestratorUnavailable(const QUuid &assetKey)
{
    return {Case::videoOrchestratorUnavailable, assetKey, QStringLiteral(": no client video orchestrator was configured.")};
}

AssetPreprocessingError AssetPreprocessingError::missingWorkspaceContentMD5(const QUuid &assetKey)
{
    return {Case::missingWorkspaceContentMD5, assetKey,
            QStringLiteral(": the asset has no workspace content MD5 (never fingerprinted).")};
}

AssetPreprocessingService::AssetPreprocessingService(std::shared_ptr<AssetPreprocessingBackend> apiService,
                                                     std::shared_ptr<ClientVideoPreprocessing> videoOrchestrator)
    : m_apiService(std::move(apiService)), m_videoOrchestrator(std::move(videoOrchestrator))
{
}

QCoro::Task<QList<AssetPreprocessingResult>> AssetPreprocessingService::preprocess(QList<AssetModel> assets,
                                                                                  bool skipFilenameSuggestion)
{
    QList<AssetModel> videos;
    QList<AssetModel> others;
    for (const AssetModel &asset : std::as_const(assets))
        (asset.type == AssetModelType::video ? videos : others).append(asset);

    // Bridges the two groups. For input V1, I1, V2 the map is filled with I1, then V1, then V2,
    // and the last loop reads it back as V1, I1, V2. A second result for the same key replaces the
    // first.
    QHash<QUuid, AssetPreprocessingResult> resultsByKey;
    if (!others.isEmpty()) {
        QCoro::Task<QList<AssetPreprocessingResult>> asking = m_apiService->preprocessAssets(others, skipFilenameSuggestion);
        const QList<AssetPreprocessingResult> answered = co_await std::move(asking);
        for (const AssetPreprocessingResult &result : answered) {
            // Only the plain 36-character form names a key: QUuid would also take braces.
            const QUuid key = result.assetKey && result.assetKey->size() == 36 ? QUuid::fromString(*result.assetKey) : QUuid();
            // A result whose key is missing or unreadable cannot be matched to an asset, so it is
            // dropped without an error.
            if (!key.isNull())
                resultsByKey.insert(key, result);
        }
    }
    // One video at a time: each analysis already runs its chunks side by side.
    for (const AssetModel &video : std::as_const(videos)) {
        // An exception from one video ends the loop, so the videos after it are not started.
        QCoro::Task<AssetPreprocessingResult> analysing = preprocessVideo(video, skipFilenameSuggestion);
        resultsByKey.insert(video.assetKey, co_await std::move(analysing));
    }

    QList<AssetPreprocessingResult> results;
    // An asset without a result is skipped, so the list can be shorter than the input and callers
    // must match by key, not by position. An asset listed twice gets its result twice.
    for (const AssetModel &asset : std::as_const(assets))
        if (const auto found = resultsByKey.constFind(asset.assetKey); found != resultsByKey.cend())
            results.append(*found);
    co_return results;
}

// The asset is taken by value: the coroutine reads it after each suspension, when a caller's
// reference might no longer be valid.
QCoro::Task<AssetPreprocessingResult> AssetPreprocessingService::preprocessVideo(AssetModel asset,
                                                                                bool skipFilenameSuggestion)
{
    // Both preconditions are checked before a folder is made or the analysis starts, so a refused
    // video leaves nothing on disk.
    if (!m_videoOrchestrator)
        throw AssetPreprocessingError::videoOrchestratorUnavailable(asset.assetKey);
    // The analysis reads the web representation when there is one; the path, extension and size
    // reported below still describe the asset itself.
    const QString analysed = asset.webRepresentationURL().value_or(asset.fileURL).toLocalFile();
    // A hash of nothing but white space counts as missing. Only its presence matters here; the
    // value is not passed on.
    if (Text::trimmingWhitespaceAndNewlines(asset.workspaceContentMD5.value_or(QString())).isEmpty())
        throw AssetPreprocessingError::missingWorkspaceContentMD5(asset.assetKey);
    const QString scratch = stagingDirectory(asset);

    QCoro::Task<ClientVideoPreprocessingResult> analysing = m_videoOrchestrator->preprocessVideo(analysed, scratch);
    const ClientVideoPreprocessingResult analysis = co_await std::move(analysing);

    // Stays empty when the suggestion is skipped or fails. The result's name then falls back to
    // the current one and its humanReadableFileName stays unset, which tells the two cases apart.
    std::optional<QString> suggested;
    if (!skipFilenameSuggestion) {
        // Falls back to the type of the analysed file, whereas the result's own mimetype further
        // down falls back to the type of the asset's file.
        const QString mimeType = asset.mimeType.value_or(
            FileExtensionClassifier::mimeType(analysed).value_or(QStringLiteral("video/mp4")));
        // The error outlives the handler as a pointer, the form in which errorText receives it
        // below. Nothing is rethrown, so the finished analysis is still used.
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> suggesting =
                m_apiService->suggestFilename(analysis.summary, asset.humanReadableFileName, mimeType);
            suggested = co_await std::move(suggesting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("AssetPreprocessing"),
                                  QStringLiteral("Filename suggestion failed for video %1; keeping original name. Error: %2")
                                      .arg(uuidText(asset.assetKey), errorText(failure)));
    }

    AssetPreprocessingResult result;
    result.name = suggested.value_or(asset.humanReadableFileName);
    result.frontendFilePath = asset.workspaceRelativePath();
    result.type = coding::toRaw(asset.type);
    result.mimetype = asset.mimeType.value_or(
        FileExtensionClassifier::mimeType(asset.filePath()).value_or(QStringLiteral("video/mp4")));
    result.source = QString::fromLatin1(clientSource);
    if (const QString extension = QFileInfo(asset.filePath()).suffix(); !extension.isEmpty())
        result.ext = extension;
    if (asset.fileSize)
        result.sizeBytes = static_cast<qint64>(*asset.fileSize);
    result.width = asset.intrinsicWidth;
    result.height = asset.intrinsicHeight;
    result.duration = asset.duration;
    result.summary = analysis.summary;
    // This point is reached only when the analysis returned without throwing.
    result.summarySuccess = true;
    result.summarySource = QString::fromLatin1(clientSource);
    QList<AssetKeyframe> keyframes;
    // The middle field stays empty because each frame travels as image data.
    for (const ClientKeyframe &keyframe : analysis.keyframes)
        keyframes.append(AssetKeyframe{keyframe.timestampSeconds, QString(), keyframe.imageData});
    result.keyframes = keyframes;
    result.humanReadableFileName = suggested;
    result.assetKey = uuidText(asset.assetKey);
    co_return result;
}

QString AssetPreprocessingService::stagingDirectory(const AssetModel &asset)
{
    // Inside a workspace, whose folders agents may change, a link in the way is replaced by a
    // real folder rather than followed.
    if (const std::optional<QString> workspace = asset.workspaceFolderPath())
        return FileOps::makeFolderInside(*workspace, QStringLiteral(".asset-staging"));
    const QString folder = QFileInfo(Paths::standardized(asset.filePath())).path();
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is no error. For "/a/b/clip.mp4" the folder is "/a/b".
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, error.value(), QStringLiteral("Creating the folder"));
    return folder;
}

} // namespace quorvel
