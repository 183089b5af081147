/*
 * Hosts the assets panel over a project holding a real video clip and a real picture, then judges
 * it by the pixels of the image it writes. The fixture makes both files in a scratch folder and
 * puts them in a model with its own save function. Thumbnails are made in the background, so the
 * first test waits for them before looking, while the second destroys the harness during loading
 * and checks that nothing is left behind.
 */
#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"

#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace AssetsViewDiagnosticsSupport;
using quorvel::testing::runTask;

// Counts pixels whose red, green and blue differences add up to less than the tolerance. For the
// blue 32, 80, 255, a pixel of 40, 90, 245 is 8 + 10 + 10 = 28 away and counts. The rectangle is
// cut to the image first, so one lying outside gives 0 instead of reading invalid pixels.
int hostedPixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 60)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                                 + std::abs(pixel.blue() - colour.blue());
            count += distance < tolerance ? 1 : 0;
        }
    }
    return count;
}

// Each asset gets a fresh key, and the tests use that key to find its tile in the panel.
AssetModel hostedReadyAsset(const QString &path, AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    AssetModel asset = AssetModel::make(fields);
    asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
    return asset;
}

// The assets panel hosted by the harness over a project of a real video clip and a real
// picture, both made in a scratch folder.
class HostedAssetsViewHarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = hostedReadyAsset(testing::makeColourClip(scratch.path(), QStringLiteral("summer.mp4"), 320, 240, 2, 10),
                                AssetModelType::video);
        const QString still = scratch.filePath(QStringLiteral("beach.png"));
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x50, 0xff));
        ASSERT_TRUE(picture.save(still));
        image = hostedReadyAsset(still, AssetModelType::image);
        Project project = Project::newEmpty(QStringLiteral("HostedAssets"));
        // The clip comes first, and the first test expects the visible keys in this same order.
        project.draft.timeline.assets = {clip, image};
        ProjectViewModel::Services services;
        // Workspace saves go to the fixture's capture object, which is declared before the model
        // and so outlives it.
        services.saveWorkspaceTruth = saves.saver();
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
    }

    // Declared first and so destroyed last, after the model and the store.
    testing::ScratchDir scratch;
    SavedProjectCapture saves;
    std::shared_ptr<ProjectViewModel> model;
    EditorStore store;
    AssetModel clip, image;
};

TEST_F(HostedAssetsViewHarnessTest, TheGrabbedPNGShowsThumbnailsInTheirCellsAndTheSelectionRing)
{
    HostedAssetsViewHarness harness(store, model);
    AssetsView &panel = harness.view();
    // A tile is checked for existence before its thumbnail is asked for, since tiles may not have
    // been created yet. At least one recorded paint is needed as well, because the lists read
    // below would otherwise be empty.
    ASSERT_TRUE(runTask(HostedAssetsViewHarness::waitUntil([&] {
        return panel.tile(clip.assetKey) && panel.tile(image.assetKey) && panel.tile(clip.assetKey)->thumbnail()
               && panel.tile(image.assetKey)->thumbnail() && harness.recorder().renderCount > 0;
    })));
    const AssetsViewRenderRecorder &recorder = harness.recorder();
    EXPECT_EQ(recorder.visibleCounts.last(), 2);
    EXPECT_EQ(recorder.visibleAssetKeyBatches.last(), (QList<QUuid>{clip.assetKey, image.assetKey}));
    // Each list must hold one entry per paint, so that the same index means the same paint in all
    // of them.
    EXPECT_EQ(recorder.visibleAssetNameBatches.size(), recorder.renderCount);
    EXPECT_EQ(recorder.canImportAssetsBatches.size(), recorder.renderCount);
    EXPECT_EQ(recorder.failureStatuses.size(), recorder.renderCount);
    EXPECT_EQ(recorder.failureStatuses.last(), (QList<std::optional<UploadUIStatusModel>>{std::nullopt, std::nullopt}));

    panel.handleAssetTap(image, Qt::NoModifier);
    // The count is taken after the tap, so the paint waited for must come later, from the event
    // loop, and not from the call itself.
    const qint64 rendersBefore = recorder.renderCount;
    ASSERT_TRUE(runTask(HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > rendersBefore; })))
        << "the selection change was not drawn";

    const QString png = scratch.filePath(QStringLiteral("assets-panel.png"));
    ASSERT_TRUE(recorder.writePNG(png));
    // The picture is read back from disk, so the written file is what gets checked and not an
    // image in memory.
    const QImage drawn(png);
    ASSERT_FALSE(drawn.isNull());
    const auto tileRect = [&](const QUuid &key) {
        const AssetGridItemView *tile = panel.tile(key);
        // Tile positions are translated into the panel's coordinates, the ones used to look things
        // up in the written image.
        return QRect(tile->mapTo(&panel, QPoint(0, 0)), tile->size());
    };
    const auto middleOf = [&](const QUuid &key) {
        const QRect tile = tileRect(key);
        const QPoint corner = tile.topLeft() + QPoint(AssetGridItemView::outlineMargin, AssetGridItemView::outlineMargin);
        // Trims 30 pixels from each side of the card, so the count covers the inside of the
        // thumbnail and not its edges or the selection ring.
        return QRect(corner, QSize(AssetGridItemView::cardSide, AssetGridItemView::cardSide)).adjusted(30, 30, -30, -30);
    };
    const auto ringOf = [&](const QUuid &key) {
        const QRect tile = tileRect(key);
        // A strip 40 wide and 3 high that starts one pixel above the card's top edge, where the
        // ring runs. It holds 120 pixels, so the limit of 60 used below asks for more than half of
        // them in the accent colour.
        return QRect(tile.left() + 30, tile.top() + AssetGridItemView::outlineMargin - 1, 40, 3);
    };
    // Each thumbnail fills its own cell: the clip's first colour, the picture's blue.
    EXPECT_GT(hostedPixelsNear(drawn, middleOf(clip.assetKey), QColor::fromRgb(testing::colourClipRgb(1))), 1000);
    EXPECT_GT(hostedPixelsNear(drawn, middleOf(image.assetKey), QColor(0x20, 0x50, 0xff)), 1000);
    // No blue in the clip's cell shows that the two thumbnails were not swapped or drawn over each
    // other.
    EXPECT_EQ(hostedPixelsNear(drawn, middleOf(clip.assetKey), QColor(0x20, 0x50, 0xff)), 0);
    // The ring is drawn around the selected picture only.
    const QColor accent(10, 132, 255); // the system accent of the dark appearance
    EXPECT_GT(hostedPixelsNear(drawn, ringOf(image.assetKey), accent), 60);
    EXPECT_EQ(hostedPixelsNear(drawn, ringOf(clip.assetKey), accent), 0);
}

TEST_F(HostedAssetsViewHarnessTest, AHarnessDestroyedWhileThePanelLoadsLeavesNothingRunning)
{
    auto harness = std::make_unique<HostedAssetsViewHarness>(store, model);
    // A QPointer turns null when its object is destroyed, so these show whether the harness really
    // took the panel and window with it.
    const QPointer<AssetsView> panel = &harness->view();
    const QPointer<QWidget> window = &harness->window();
    // No events are processed between creation and this line, so the harness goes away before any
    // thumbnail can have been delivered to it.
    harness.reset();
    EXPECT_FALSE(panel);
    EXPECT_FALSE(window);
    // Thumbnails that were loading land nowhere: they are made, and their answers arrive at
    // tiles that have gone.
    ASSERT_TRUE(AssetThumbnailGenerator::shared()->waitUntilIdle(testing::startupWait()));
    ASSERT_TRUE(testing::runEventsPostedSoFar());
    // The model outlives the panel, so changing its project now would reach any connection the
    // panel had left behind.
    model->setCurrentProject(std::nullopt);
    ASSERT_TRUE(testing::backgroundWorkSettled());
}

} // namespace
} // namespace quorvel
