/*
 * Turns still images into generated videos through the conversion coordinator and checks where the
 * result ends up. A conversion is a task that renders in a temporary folder and then has the view
 * model admit the video into the project. Some tests hold that task unfinished while they send a
 * second request, switch projects or reopen the same one, and await it afterwards to see how it
 * ended. The last test checks only how a free file name is chosen.
 */
#include "AssetLifecycleTestKit.h"

#include "Quorvel/editor/project-view-model/ImageAssetVideoConversionCoordinator.h"
#include "platform/foundation/Paths.h"

using namespace quorvel;
using quorvel::testing::runTask;
namespace Coordinator = ImageAssetVideoConversionCoordinator;
using ConversionError = Coordinator::ConversionError;

namespace {

class ImageConversionTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    // The image is a real file on disk, but the asset is not added to the project. A project that
    // starts empty therefore holds only the video afterwards.
    AssetModel imageAsset(const QString &name)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(image(name, QSize(64, 48)));
        fields.type = AssetModelType::image;
        return AssetModel::make(fields);
    }
    // Tests poll this instead of checking once, because a folder may still be there for a moment
    // after the conversion's result has arrived.
    static QStringList leftoverTemporaryFolders()
    {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("QuorvelImageToVideo-*")}, QDir::Dirs);
    }
    // Takes the task over and runs it to its end. Without a ConversionError it gives nullopt,
    // which equals no case, so an unexpected success fails the comparison.
    static std::optional<ConversionError::Case> errorCase(QCoro::Task<Coordinator::ConversionResult> &&task)
    {
        if (const auto error = quorvel::testing::taskError<ConversionError>(std::move(task)))
            return error->errorCase();
        return std::nullopt;
    }
};

TEST_F(ImageConversionTest, APNGBecomesAGeneratedVideoAssetOfTheProject)
{
    const AssetModel photo = imageAsset(QStringLiteral("photo.png"));
    const Coordinator::ConversionResult result =
        runTask(Coordinator::convertImageAssetToVideo(photo, model, AssetUploadPipeline::UploadFlow::user));
    EXPECT_EQ(result.fileName, QStringLiteral("photo_video.mp4"));
    ASSERT_EQ(result.assets.size(), 1);
    EXPECT_EQ(result.assets[0].type, AssetModelType::video);
    EXPECT_EQ(result.assets[0].importMethod, AssetModel::ImportMethod::generated);
    const QList<AssetModel> assets = projectAssets();
    ASSERT_EQ(assets.size(), 1);
    // The key links the returned asset to the project's own, showing that the result describes the
    // admitted asset and not a separate copy.
    EXPECT_EQ(assets[0].assetKey, result.assets[0].assetKey);
    EXPECT_TRUE(assets[0].publishedRelativePath().has_value()) << "the lifecycle finalised it into the workspace";
    EXPECT_TRUE(quorvel::testing::processEventsUntil([] { return leftoverTemporaryFolders().isEmpty(); }));
}

TEST_F(ImageConversionTest, ASecondRequestWhileTheFirstRendersIsRefusedAndAProjectSwitchDiscardsTheVideo)
{
    const AssetModel photo = imageAsset(QStringLiteral("photo.png"));
    // The task begins when it is called and is kept here without being awaited, so the image
    // counts as in conversion when the second request comes.
    QCoro::Task<Coordinator::ConversionResult> first =
        Coordinator::convertImageAssetToVideo(photo, model, AssetUploadPipeline::UploadFlow::user);
    EXPECT_EQ(errorCase(Coordinator::convertImageAssetToVideo(photo, model, AssetUploadPipeline::UploadFlow::user)),
              ConversionError::Case::conversionAlreadyInFlight);

    // The switch comes before the first task is awaited. Its video belongs to the earlier project,
    // so the conversion ends with an error and the new project stays empty.
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Other")));
    EXPECT_EQ(errorCase(std::move(first)), ConversionError::Case::projectChangedDuringConversion);
    EXPECT_TRUE(projectAssets().isEmpty());
    EXPECT_TRUE(quorvel::testing::processEventsUntil([] { return leftoverTemporaryFolders().isEmpty(); }));

    // Once the first ended, the same image may be converted again.
    model->setCurrentProject(openProject);
    EXPECT_NO_THROW(runTask(Coordinator::convertImageAssetToVideo(photo, model, AssetUploadPipeline::UploadFlow::user)));
}

TEST_F(ImageConversionTest, TheSameProjectLoadedAgainDuringTheRenderTakesTheVideo)
{
    const AssetModel photo = imageAsset(QStringLiteral("photo.png"));
    QCoro::Task<Coordinator::ConversionResult> converting =
        Coordinator::convertImageAssetToVideo(photo, model, AssetUploadPipeline::UploadFlow::user);
    // Opened anew as a load from disk opens it, while the image renders.
    ASSERT_TRUE(runTask(model->opening().openLoadedProject(openProject, model->loading().supersedeLoads())));
    const Coordinator::ConversionResult result = runTask(std::move(converting));
    ASSERT_EQ(result.assets.size(), 1);
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_EQ(projectAssets()[0].assetKey, result.assets[0].assetKey);
}

TEST_F(ImageConversionTest, RequestsThatCannotStartAreRefusedFirst)
{
    // The file is a PNG, but the asset's type says video, and the type decides. With no project
    // open both conditions fail, so the answer shows that the image check comes before the project
    // check.
    AssetModel video = imageAsset(QStringLiteral("clip.png"));
    video.type = AssetModelType::video;
    model->setCurrentProject(std::nullopt);
    EXPECT_EQ(errorCase(Coordinator::convertImageAssetToVideo(video, model, AssetUploadPipeline::UploadFlow::user)),
              ConversionError::Case::assetIsNotImage);
    EXPECT_EQ(errorCase(Coordinator::convertImageAssetToVideo(imageAsset(QStringLiteral("p.png")), model,
                                                              AssetUploadPipeline::UploadFlow::user)),
              ConversionError::Case::projectNotLoaded);
    EXPECT_EQ(ConversionError::admissionSkippedGeneratedFile(QStringLiteral("photo_video.mp4")).description(),
              QStringLiteral("Generated video 'photo_video.mp4' was not imported (admission skipped it)"));
}

TEST(GeneratedVideoNames, MP4AndMOVBothCountWithCaseAsTheVolumeCompares)
{
    struct Case {
        // Full file names with extensions, while the expected value is a base name without one.
        QSet<QString> existing;
        bool caseSensitive;
        QString expected;
    };
    // An .mp4 or .mov with the same base name blocks it, but a .png does not. With photo_video.mp4
    // and photo_video_1.mov present, the plain name and number 1 are taken, so 2 is chosen.
    // PHOTO_VIDEO.MP4 blocks photo_video only where case is ignored.
    const QList<Case> cases{
        {{}, true, QStringLiteral("photo_video")},
        {{QStringLiteral("photo_video.mov")}, true, QStringLiteral("photo_video_1")},
        {{QStringLiteral("photo_video.mp4"), QStringLiteral("photo_video_1.mov")}, true, QStringLiteral("photo_video_2")},
        {{QStringLiteral("PHOTO_VIDEO.MP4")}, false, QStringLiteral("photo_video_1")},
        {{QStringLiteral("PHOTO_VIDEO.MP4")}, true, QStringLiteral("photo_video")},
        {{QStringLiteral("photo_video.png")}, false, QStringLiteral("photo_video")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Coordinator::uniqueGeneratedBaseName(QStringLiteral("photo"), c.existing, c.caseSensitive), c.expected);
}

} // namespace
