/*
 * Checks how picked photos are turned into temporary files and how those files then reach a
 * project. The first tests call the export directly with items whose loaders return bytes, return
 * nothing, throw or wait, and look at the paths, progress values and cancellation. The fixture
 * tests send the same kind of items through the fallback handler into a ProjectViewModel and wait
 * on its upload flag before reading errors, notifications and assets. Both groups look at one
 * private temporary root for imported_* names, so a file left there by one test could disturb
 * another.
 */
#include "Quorvel/editor/ui/assets-panel/PhotosPickerExport.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "platform/foundation/Paths.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/testkit/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

using PhotosPickerExport::Item;

Item itemOf(QByteArray data, QStringList types = {QStringLiteral("image/png")})
{
    // The coroutine reads data through the closure rather than from its own frame, so the Item's
    // loader must stay alive until the task has finished.
    return {QStringLiteral("item"), [data](CancellationToken) -> QCoro::Task<QByteArray> { co_return data; }, std::move(types)};
}

TEST(PhotosPickerExportTest, EmptyItemsAreSkippedAndFilesAreOwnerOnlyInThePrivateRoot)
{
    Item failing{std::nullopt, [](CancellationToken) -> QCoro::Task<QByteArray> {
                     throw std::runtime_error("no data");
                     // Unreachable, but the co_return makes this lambda a coroutine: the exception
                     // is then stored in the task and surfaces when awaited, instead of being
                     // thrown by the call itself.
                     co_return QByteArray();
                 },
                 {}};
    QList<double> reported;
    const QStringList files = testing::runTask(PhotosPickerExport::exportPickerItemsToTemporaryFiles(
        {itemOf("first"), itemOf({}), itemOf("third", {}), failing}, [&](double f) { reported.append(f); }, {}));
    // Progress is position over total: 1/4, nothing for the empty second item, 3/4, then a closing
    // 1.0 even though the fourth item throws.
    EXPECT_EQ(reported, (QList<double>{0.25, 0.75, 1.0}));
    ASSERT_EQ(files.size(), 2);
    const QRegularExpression pattern(QStringLiteral("^imported_\\d+_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(png|dat)$"));
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QFileInfo info(file);
        EXPECT_EQ(info.absolutePath(), QFileInfo(Paths::privateTemporaryRoot()).absoluteFilePath());
        EXPECT_TRUE(pattern.match(info.fileName()).hasMatch());
        // Masks out the owner bits, so any group or other read or write permission makes the
        // result non-zero.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
    // The extension follows the item's type: image/png gives .png, and an empty type list falls
    // back to .dat.
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral(".dat")));
    EXPECT_EQ(QFileInfo(QFileInfo(files[0]).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // files[0] is passed twice, so removal has to cope with a path that is already gone.
    PhotosPickerExport::removeTemporaryFiles(files + QStringList{files[0]});
    for (const QString &file : files)
        EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(PhotosPickerExportTest, ThreeItemsWithAnEmptyMiddleReportAThirdThenAll)
{
    QList<double> reported;
    const QStringList files = testing::runTask(PhotosPickerExport::exportPickerItemsToTemporaryFiles(
        {itemOf("a"), itemOf({}), itemOf("c")}, [&](double f) { reported.append(f); }, {}));
    // The last item succeeds here, so its 3/3 and the closing 1.0 must appear as one report, not
    // two.
    EXPECT_EQ(reported, (QList<double>{1.0 / 3.0, 1.0}));
    EXPECT_EQ(files.size(), 2);
    PhotosPickerExport::removeTemporaryFiles(files);
}

TEST(PhotosPickerExportTest, ACancelledExportLeavesNoFileBehind)
{
    CancellationToken cancellation;
    OneShot<QByteArray> held;
    // The lambda holds a copy of held, while the test resumes its own; this works only because
    // copies share one state.
    Item waiting{QStringLiteral("slow"), [held](CancellationToken) mutable -> QCoro::Task<QByteArray> { return held.wait(); }, {}};
    QStringList before;
    QCoro::Task<QStringList> exporting =
        PhotosPickerExport::exportPickerItemsToTemporaryFiles({itemOf("kept until cancelled"), waiting}, {}, cancellation);
    // Waits until the first item is on disk while the second is still pending. Without this,
    // cancelling could come before any file existed and the final check would prove nothing.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return !QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("imported_*")}).isEmpty();
    }));
    // Cancel comes before resume so that the bytes arrive in an already cancelled export, which
    // must end in CancelledError rather than write them.
    cancellation.cancel();
    held.resume(QByteArray("late"));
    EXPECT_TRUE(testing::taskError<CancelledError>(std::move(exporting)));
    EXPECT_TRUE(QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("imported_*")}).isEmpty());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

class PhotosFallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        // No backend: nothing leaves this machine (a name lookup of the hosted backend could
        // take longer than the test's wait on a machine whose resolver answers slowly).
        services.assetCacheService = std::make_shared<AssetCacheService>(std::nullopt);
        // Created once and never deleted, so it outlives each service and model built on it.
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(Project::newEmpty(QStringLiteral("Photos")));
    }
    static QStringList exportedFiles()
    {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("imported_*")}, QDir::Files);
    }
    // Declared before model so that it is destroyed after it, as the model's services hold a
    // function obtained from it.
    testing::ScriptedSaver saver;
    std::shared_ptr<ProjectViewModel> model;
};

TEST_F(PhotosFallbackTest, NothingExportedFailsTheSessionAndSaysSo)
{
    PhotosPickerExport::handlePhotosPickerFallback(model, {itemOf({}), itemOf({})});
    // The flag must already be raised when the handler returns; otherwise this wait could end
    // before the import has begun.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("We couldn't load the selected photos."));
    // Stops the test here if there is no notification, since the next line dereferences it.
    ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Import failed. Please retry."));
    EXPECT_TRUE(exportedFiles().isEmpty());
}

TEST_F(PhotosFallbackTest, ExportedFilesAreAdmittedAndThenRemoved)
{
    // Encodes a real PNG because these bytes go on to become project assets, unlike the plain text
    // used in the export tests.
    QImage red(32, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    PhotosPickerExport::handlePhotosPickerFallback(model, {itemOf(png), itemOf({}), itemOf(png)});
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(exportedFiles().isEmpty()) << "the temporary files go once they are admitted";
    // Three items with one empty leave two assets; the two identical images are not merged into
    // one.
    EXPECT_EQ(model->currentProject()->draft.timeline.assets.size(), 2);
}

TEST_F(PhotosFallbackTest, AProjectClosedWhileThePhotosExportEndsTheSessionAsFailed)
{
    QImage blue(16, 16, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    OneShot<QByteArray> held;
    Item waiting{QStringLiteral("slow"), [held](CancellationToken) mutable -> QCoro::Task<QByteArray> { return held.wait(); }, {QStringLiteral("image/png")}};
    PhotosPickerExport::handlePhotosPickerFallback(model, {itemOf(png), waiting});
    // A file on disk shows that the first photo is exported while the second is held, so the
    // project closes in the middle of the export.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !exportedFiles().isEmpty(); }));
    // Establishes that progress was running, without which the later inactive check would pass
    // trivially.
    ASSERT_TRUE(model->assets().globalUploadProgress().isActive());

    model->setCurrentProject(std::nullopt);
    // Resumes with valid image bytes, so the failure comes from the closed project and not from an
    // empty item.
    held.resume(png);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_FALSE(model->assets().globalUploadProgress().isActive()) << "the session ended with its batch";
    EXPECT_EQ(model->assets().globalUploadProgress().phase(), UploadProgressTracker::Phase::failed);
    EXPECT_FALSE(model->assets().globalUploadProgress().hasAsymptoticProgressTask());
    ASSERT_TRUE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Import failed. Please retry."));
    EXPECT_TRUE(model->errors().toolbarErrorDescription().has_value());
    // The first photo was already written before the project closed, so its file must be removed
    // even though the import failed.
    EXPECT_TRUE(exportedFiles().isEmpty());
}

} // namespace
} // namespace quorvel

