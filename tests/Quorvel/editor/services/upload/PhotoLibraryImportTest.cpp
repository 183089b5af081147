/*
 * Builds a small photo library on disk, an index file with copied originals beside it, and imports
 * its items into a project through the ingestion pipeline. The entries come from item(), and
 * publish() writes them out and reads them back as the list given to importAssets, together with
 * another PhotoLibrary on the same folder. Access hangs on one user default, which has to be set
 * before the import runs. One test checks the records and the copied bytes, the other that a
 * refusal comes before the ingestion callback is called.
 */
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"

#include "UploadTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/testkit/FileContents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {
namespace {

using testing::runTask;
namespace Photos = UserPhotoLibraryService;

// Items of a folder-backed photo library imported into a project through the ingestion pipeline.
class PhotoLibraryImportTest : public testing::UploadFixture {
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("authorized"));
    }
    // The setting is removed before the base fixture goes down, the reverse of SetUp, so that it
    // does not carry over into a later test.
    void TearDown() override
    {
        UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
        UploadFixture::TearDown();
    }
    // Copies the file into the library and describes it as an entry with one resource, whose path
    // is relative to the library root. File names must differ within a test, since QFile::copy
    // does not overwrite and the expectation would fail.
    QJsonObject item(const QString &id, const QString &mediaType, const QString &resourceType, const QString &file)
    {
        const QString relative = QStringLiteral("originals/") + QFileInfo(file).fileName();
        QDir().mkpath(library.filePath(QStringLiteral("originals")));
        EXPECT_TRUE(QFile::copy(file, library.filePath(relative)));
        return {{"localIdentifier", id},
                {"mediaType", mediaType},
                {"resources", QJsonArray{QJsonObject{{"type", resourceType}, {"originalFilename", QFileInfo(file).fileName()}, {"file", relative}}}}};
    }
    // Opening with WriteOnly truncates the index, so a second call replaces the earlier items. The
    // file is closed first so that buffered bytes are written before the library is read.
    QList<PhotoAsset> publish(const QJsonArray &items)
    {
        QFile index(library.filePath(PhotoLibrary::indexFileName));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QJsonDocument(QJsonObject{{"assets", items}}).toJson());
        index.close();
        return PhotoLibrary(library.path()).fetchAssets(PhotoFetchOptions{.includeHiddenAssets = true});
    }
    static Photos::FileIngestion pipeline()
    {
        return [](QList<QUrl> files, QString projectID, AssetModel::ImportMethod method) {
            return MediaAssetIngestionPipeline::ingestFiles(std::move(files), std::move(projectID), method);
        };
    }

    testing::ScratchDir library;
};

TEST_F(PhotoLibraryImportTest, ItemsArriveAsMeasuredPhotoLibraryAssetsOfTheProject)
{
    const QString photo = image(QStringLiteral("IMG_0001.png"), QSize(64, 32), Qt::green);
    const QString clip = testing::makeClip(sources.filePath(QStringLiteral("IMG_0002.mp4")), 96, 64, 1.0);
    const QList<PhotoAsset> items = publish({item("A/1", "image", "photo", photo), item("B/2", "video", "video", clip)});
    ASSERT_EQ(items.size(), 2);
    QList<double> progress;
    const QList<AssetModel> assets = runTask(Photos::importAssets(items, project.toString(QUuid::WithoutBraces),
                                                                  [&](double fraction) { progress.append(fraction); }, pipeline(),
                                                                  std::make_shared<PhotoLibrary>(library.path())));
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(progress.last(), 1.0);
    struct Row {
        const char *name;
        AssetModelType type;
        QString original;
        qint64 width;
        qint64 height;
    };
    // The rows stand in the order of publication and are matched by index, so this also requires
    // the import to keep the order of its items.
    const Row rows[] = {{"the photo", AssetModelType::image, photo, 64, 32}, {"the clip", AssetModelType::video, clip, 96, 64}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].name);
        const AssetModel &asset = assets[i];
        EXPECT_EQ(asset.importMethod, AssetModel::ImportMethod::photoLibrary);
        EXPECT_EQ(asset.type, rows[i].type);
        EXPECT_EQ(asset.intrinsicWidth, rows[i].width);
        EXPECT_EQ(asset.intrinsicHeight, rows[i].height);
        EXPECT_TRUE(asset.fileURL.toLocalFile().startsWith(assetsFolder())) << asset.fileURL.toLocalFile().toStdString();
        // The file in the project has to be a byte-for-byte copy of the original, not a re-encoded
        // one.
        EXPECT_EQ(quorvel::testing::fileBytes(asset.fileURL.toLocalFile()), quorvel::testing::fileBytes(rows[i].original));
        EXPECT_TRUE(asset.workspaceContentMD5.has_value());
    }
}

TEST_F(PhotoLibraryImportTest, WithoutAccessNothingIsIngested)
{
    const QList<PhotoAsset> items = publish({item("A/1", "image", "photo", image(QStringLiteral("a.png")))});
    // Access is withdrawn only after the items were fetched, so the refusal must come from
    // importAssets itself.
    UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("denied"));
    bool ingested = false;
    const auto error = testing::taskError<Photos::ServiceError>(Photos::importAssets(
        items, project.toString(QUuid::WithoutBraces), {},
        [&](QList<QUrl>, QString, AssetModel::ImportMethod) -> QCoro::Task<QList<AssetModel>> {
            ingested = true;
            co_return {};
        },
        std::make_shared<PhotoLibrary>(library.path())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Photos::ServiceError::Case::unauthorized);
    EXPECT_FALSE(ingested);
    // The assets folder may exist or not; what counts is that it holds no entries.
    EXPECT_FALSE(QFileInfo::exists(assetsFolder()) && !namesIn(assetsFolder()).isEmpty());
}

} // namespace
} // namespace quorvel
