#pragma once

#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "shared/runtimes/UserFacingError.h"
#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>

namespace quorvel {

class ProjectViewModel;

// Turns one image asset of the open project into a new one-second video asset: the image is
// rendered at 30 fps into a private temporary folder, admitted into the project as a generated
// video and carried through the asset lifecycle. One conversion per asset key runs in the whole
// process at a time. The entry runs on the main thread.
namespace ImageAssetVideoConversionCoordinator {

inline constexpr double clipDuration = 1.0;
inline constexpr int frameRate = 30;

class ConversionError : public UserFacingError {
public:
    enum class Case {
        admissionSkippedGeneratedFile,
        projectNotLoaded,
        assetIsNotImage,
        projectChangedDuringConversion,
        conversionAlreadyInFlight,
    };
    static ConversionError admissionSkippedGeneratedFile(const QString &fileName);
    explicit ConversionError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return false; }

private:
    ConversionError(Case errorCase, const QString &description) : UserFacingError(description), m_case(errorCase) {}
    Case m_case;
};

struct ConversionResult {
    QString fileName; // the rendered video's name, as admitted
    QList<AssetModel> assets;
};
// Throws ConversionError, the rendering's ImageToVideoError, and the errors of admission and of
// the lifecycle.
QCoro::Task<ConversionResult> convertImageAssetToVideo(AssetModel asset, std::shared_ptr<ProjectViewModel> projectViewModel,
                                                       AssetUploadPipeline::UploadFlow flow);

struct PreparedImageVideoFile {
    QString outputPath;
    QString tempDirectory;
};
// Renders the image into a new temporary folder named after the first free "<base>_video" of
// the project's video folder; on failure the folder is removed before the error is thrown.
QCoro::Task<PreparedImageVideoFile> prepareImageVideoFile(QUuid projectID, QString sourcePath);

// The names of the folder's entries, hidden ones left out. Throws FileSystemError.
QSet<QString> existingFileNames(const QString &folder);
// Whether "<name>.mp4" or "<name>.mov" is taken, ignoring case on a volume that does.
bool isGeneratedNameTaken(const QString &name, bool caseSensitive, const QSet<QString> &existingNames);
// "<base>_video", else "<base>_video_1", "<base>_video_2" ..., the first not taken.
QString uniqueGeneratedBaseName(const QString &base, const QSet<QString> &existingNames, bool caseSensitive);
// Starts the folder's removal and returns; a failure is logged.
void removeTemporaryDirectoryInBackground(const QString &folder);

} // namespace ImageAssetVideoConversionCoordinator
} // namespace quorvel
