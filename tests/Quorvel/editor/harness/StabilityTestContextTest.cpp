#include "Quorvel/editor/harness/diagnostics/StabilityTestContext.h"

#include "shared/config/AppDataPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::backgroundWorkSettled;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

// The context goes while an import waits at its upload gate: the view model and the gated
// service go with it, and nothing of the import lands in the workspace afterwards.
TEST(StabilityTestContextTest, AContextGoneMidImportLeavesNothingRunning)
{
    const testing::ScratchDir scratch;
    auto context = std::make_unique<StabilityTestContext>();
    const QUuid projectID = runTask(context->openProject(QStringLiteral("StabilityPush-Teardown")));
    QTemporaryDir sources;
    const QString picture = sources.filePath(QStringLiteral("reef.png"));
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    ASSERT_TRUE(image.save(picture));

    context->viewModel->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(picture)}, AssetModel::ImportMethod::filePicker);
    ASSERT_TRUE(processEventsUntil([&] { return !context->gatedUpload->gates.isEmpty(); }, std::chrono::seconds(30)));
    const std::weak_ptr<ProjectViewModel> model = context->viewModel;
    const std::weak_ptr<GatedUploadService> upload = context->gatedUpload;
    context.reset();

    EXPECT_TRUE(processEventsUntil([&] { return model.expired() && upload.expired(); }, std::chrono::seconds(10)))
        << "the view model or the held upload outlived the context";
    // No file may land: whatever of the import still ran has ended, its answers delivered.
    ASSERT_TRUE(backgroundWorkSettled());
    const QStringList landed = QDir(AppDataPaths::assetsDirectory(projectID) + QStringLiteral("/image")).entryList(QDir::Files);
    EXPECT_TRUE(landed.isEmpty()) << landed.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QFile::exists(picture)) << "the user's own file stays";
}

} // namespace
} // namespace quorvel
