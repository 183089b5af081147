/*
 * Renders one image into a short video in a temporary folder and brings that video into the open
 * project as a generated asset. The conversion claims the asset's key, picks a free name and
 * renders, checks that the same project is still open, then admits the file and runs its
 * lifecycle. The keys being converted sit in one mutex-guarded set for the whole process. A scope
 * object gives the key back and starts the folder's removal however the conversion ends, so
 * anything that needs the rendered file has to be awaited before the coroutine returns.
 */
#include "Quorvel/editor/project-view-model/ImageAssetVideoConversionCoordinator.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/media/ImageToVideoService.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace quorvel::ImageAssetVideoConversionCoordinator {

namespace {

void warning(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("ImageAssetVideoConversionCoordinator"), message);
}

// The switch has no default, so a compiler that checks enum switches can point out an added case;
// the empty string after it is reached only by a value outside the enumerators.
QString describeCase(ConversionError::Case errorCase)
{
    using Case = ConversionError::Case;
    switch (errorCase) {
    case Case::admissionSkippedGeneratedFile:
        return QStringLiteral("Generated video was not imported (admission skipped it)");
    case Case::projectNotLoaded:
        return QStringLiteral("Project not loaded");
    case Case::assetIsNotImage:
        return QStringLiteral("Selected asset is not an image");
    case Case::projectChangedDuringConversion:
        return QStringLiteral("Project changed during conversion - generated video was discarded");
    case Case::conversionAlreadyInFlight:
        return QStringLiteral("This image is already being converted to video");
    }
    return {};
}

// The image assets whose conversion runs, across every project of the process.
class InFlightTracker {
public:
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static InFlightTracker &shared()
    {
        static InFlightTracker tracker;
        return tracker;
    }
    // Test and insert in one step: two requests for one asset cannot both start.
    bool tryInsert(const QUuid &assetKey)
    {
        const std::lock_guard lock(m_mutex);
        if (m_inFlightAssetKeys.contains(assetKey))
            return false;
        m_inFlightAssetKeys.insert(assetKey);
        return true;
    }
    // Removing a key that is not in the set changes nothing.
    void remove(const QUuid &assetKey)
    {
        const std::lock_guard lock(m_mutex);
        m_inFlightAssetKeys.remove(assetKey);
    }

private:
    // Held for a single set operation at a time and not across an await, so a long rendering does
    // not block requests for other assets.
    std::mutex m_mutex;
    QSet<QUuid> m_inFlightAssetKeys;
};

// Releases the asset key, and the rendered file's folder once known, on every way out.
struct ConversionScope {
    QUuid assetKey;
    // Empty until the rendering has returned; up to then prepareImageVideoFile removes its own
    // folder on failure, so the two do not both clean up.
    std::optional<QString> tempDirectory;
    // The removal is only posted, so the key may be free again while the old folder still exists.
    // A new conversion of the same image does not meet it, because its folder name carries a fresh
    // UUID.
    ~ConversionScope()
    {
        if (tempDirectory)
            removeTemporaryDirectoryInBackground(*tempDirectory);
        InFlightTracker::shared().remove(assetKey);
    }
};

// The project is the one the conversion started on while its id is: the same project loaded
// again from disk meanwhile still takes its video.
bool sameProject(const ProjectViewModel &model, const std::optional<ProjectViewModel::ProjectScope> &scope)
{
    // No project at the start or none now answers no, so closing the project counts as a change.
    const std::optional<ProjectViewModel::ProjectScope> now = model.currentProjectScope();
    return scope && now && now->id == scope->id;
}

} // namespace

ConversionError::ConversionError(Case errorCase) : UserFacingError(describeCase(errorCase)), m_case(errorCase) {}

ConversionError ConversionError::admissionSkippedGeneratedFile(const QString &fileName)
{
    return ConversionError(Case::admissionSkippedGeneratedFile,
                           QStringLiteral("Generated video '%1' was not imported (admission skipped it)").arg(fileName));
}

// The arguments are taken by value so that the coroutine's frame owns them across its suspensions;
// the shared pointer keeps the view model alive until the conversion ends.
QCoro::Task<ConversionResult> convertImageAssetToVideo(AssetModel asset, std::shared_ptr<ProjectViewModel> projectViewModel,
                                                       AssetUploadPipeline::UploadFlow flow)
{
    if (asset.type != AssetModelType::image)
        throw ConversionError(ConversionError::Case::assetIsNotImage);
    const std::optional<ProjectViewModel::ProjectScope> start = projectViewModel->currentProjectScope();
    if (!start)
        throw ConversionError(ConversionError::Case::projectNotLoaded);
    // Claimed after the other checks and before the scope object exists. A refused request
    // therefore throws without running the destructor, which would otherwise release the key held
    // by the conversion already running.
    if (!InFlightTracker::shared().tryInsert(asset.assetKey))
        throw ConversionError(ConversionError::Case::conversionAlreadyInFlight);
    ConversionScope scope{asset.assetKey, std::nullopt};

    QCoro::Task<PreparedImageVideoFile> preparing = prepareImageVideoFile(start->id, asset.filePath());
    const PreparedImageVideoFile prepared = co_await std::move(preparing);
    // From here the scope owns the folder; it is set before the project check so that a discarded
    // video is removed too.
    scope.tempDirectory = prepared.tempDirectory;
    if (!sameProject(*projectViewModel, start))
        throw ConversionError(ConversionError::Case::projectChangedDuringConversion);

    const QUrl output = QUrl::fromLocalFile(prepared.outputPath);
    const QString fileName = QFileInfo(prepared.outputPath).fileName();
    // The type table is keyed by the same URL that is passed for admission, which marks this file
    // as a video.
    QCoro::Task<QList<AssetModel>> admitting = projectViewModel->assets().admitAssetsFromURLs(
        {output}, AssetModel::ImportMethod::generated, {}, std::nullopt, {0.0, 1.0},
        QHash<QUrl, AssetModelType>{{output, AssetModelType::video}}, flow);
    const QList<AssetModel> admitted = co_await std::move(admitting);
    // An empty list without an exception is how a skipped file shows itself; it is turned into an
    // error that carries the file's name.
    if (admitted.isEmpty())
        throw ConversionError::admissionSkippedGeneratedFile(fileName);
    QCoro::Task<QList<AssetModel>> running =
        projectViewModel->assets().runAssetLifecycleStateMachine(admitted, {}, std::nullopt, flow, true);
    // Awaited while the temporary folder is still there, since returning destroys the scope and
    // starts the folder's removal.
    co_await std::move(running);
    co_return ConversionResult{fileName, admitted};
}

QCoro::Task<PreparedImageVideoFile> prepareImageVideoFile(QUuid projectID, QString sourcePath)
{
    struct Target {
        QString baseName;
        QString tempDirectory;
    };
    // Folder work on the blocking executor: the video folder read for naming, the temporary
    // folder made in the private temporary root, where nobody else can read or swap it.
    QCoro::Task<Target> preparing = BlockingExecutor::shared().runBlocking([projectID, sourcePath] {
        // The project id and the path are captured by value because this body runs on another
        // thread. The video folder must exist before it can be listed, and mkpath also succeeds
        // when it already does.
        const QString videoFolder = QDir(AppDataPaths::assetsDirectory(projectID)).filePath(QStringLiteral("video"));
        if (!QDir().mkpath(videoFolder))
            throw FileSystemError::fromErrno(videoFolder, QStringLiteral("Creating the video folder"));
        const QSet<QString> existing = existingFileNames(videoFolder);
        const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(videoFolder);
        const QString base = FileExtensionClassifier::deletingPathExtension(QFileInfo(sourcePath).fileName());
        const QString root = Paths::privateTemporaryRoot();
        const QString temp = QDir(root).filePath(QStringLiteral("QuorvelImageToVideo-") + uuidText(QUuid::createUuid()));
        // Unlike mkpath, mkdir fails when the folder exists, so success means that this conversion
        // created it.
        if (!QDir().mkdir(temp))
            throw FileSystemError::fromErrno(temp, QStringLiteral("Creating the temporary folder"));
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return Target{uniqueGeneratedBaseName(base, existing, caseSensitive), temp};
    });
    const Target target = co_await std::move(preparing);
    // The rendering's error is kept aside so that the cleanup can fail and be logged without
    // replacing it; the caller still gets the original error.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> rendering = ImageToVideoService::convertImage(sourcePath, target.tempDirectory,
                                                                           target.baseName, frameRate, clipDuration);
        const QString output = co_await std::move(rendering);
        // On success the folder is left in place and passes to the caller, which must remove it.
        co_return PreparedImageVideoFile{output, target.tempDirectory};
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        FileOps::removeItem(target.tempDirectory, true);
    } catch (const FileSystemError &error) {
        warning(QStringLiteral("Failed to remove temp directory after conversion failure: ") + error.description());
    }
    std::rethrow_exception(failure);
}

QSet<QString> existingFileNames(const QString &folder)
{
    const QStringList names = FileOps::folderEntryNames(folder, false);
    return QSet<QString>(names.cbegin(), names.cend());
}

// Both extensions are tested, so a base name counts as free only when neither file exists.
// Ignoring case, "Cat_video" is taken by an existing "cat_VIDEO.MOV"; with case respected it is
// free.
bool isGeneratedNameTaken(const QString &name, bool caseSensitive, const QSet<QString> &existingNames)
{
    const QString mp4 = name + QStringLiteral(".mp4");
    const QString mov = name + QStringLiteral(".mov");
    if (caseSensitive)
        return existingNames.contains(mp4) || existingNames.contains(mov);
    const QString lowerMP4 = mp4.toLower();
    const QString lowerMOV = mov.toLower();
    return std::any_of(existingNames.cbegin(), existingNames.cend(), [&](const QString &existing) {
        const QString lower = existing.toLower();
        return lower == lowerMP4 || lower == lowerMOV;
    });
}

QString uniqueGeneratedBaseName(const QString &base, const QSet<QString> &existingNames, bool caseSensitive)
{
    const QString stem = base + QStringLiteral("_video");
    QString candidate = stem;
    // For "photo" with "photo_video.mp4" and "photo_video_1.mov" present, the stem and then "_1"
    // are refused and "photo_video_2" is returned. The loop ends because the set is finite and n
    // keeps growing.
    for (int n = 1; isGeneratedNameTaken(candidate, caseSensitive, existingNames); ++n)
        candidate = stem + QLatin1Char('_') + QString::number(n);
    return candidate;
}

void removeTemporaryDirectoryInBackground(const QString &folder)
{
    // The path is copied into the job, since the caller's string may be destroyed before the job
    // runs. The error is caught inside the job because nobody waits for its result.
    BlockingExecutor::shared().post([folder] {
        try {
            FileOps::removeItem(folder, true);
        } catch (const FileSystemError &error) {
            warning(QStringLiteral("Failed to remove temp directory: ") + error.description());
        }
    });
}

} // namespace quorvel::ImageAssetVideoConversionCoordinator
