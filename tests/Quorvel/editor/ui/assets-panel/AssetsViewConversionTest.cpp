/*
 * Runs the panel's image-to-video conversion from the context menu to the finished tile or the
 * alert. Set-up imports a real picture and keeps a copy of its listed model, which each test then
 * converts. A conversion is asynchronous: the key of the asset being converted is set when it
 * starts and cleared when it ends, so the tests wait for that key to go before they look at the
 * result. Failures are read both from the panel's stored message and from the message box on
 * screen.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "tests/Quorvel/editor/project-view-model/AssetLifecycleTestKit.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The panel over a view model running the real asset pipeline (ffmpeg, the loopback backend),
// after a picture was imported into its project.
class AssetsViewConversionTest : public testing::AssetLifecycleFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the panel is built on its model.
        AssetLifecycleFixture::SetUp();
        panel = std::make_unique<AssetsView>(store, model, &hook);
        panel->resize(420, 520);
        panel->move(800, 800);
        panel->show();
        // The picture comes in as a user's would, through the whole pipeline.
        const QString picture = image(QStringLiteral("photo.png"), QSize(64, 48), QColor(0x20, 0xa0, 0x40));
        model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(picture)}, AssetModel::ImportMethod::filePicker);
        // Both conditions are needed: the import must be over and the panel must already list the
        // picture. If the wait fails, the ASSERT ends SetUp and googletest skips the test body, so
        // the dereference below cannot meet an empty optional.
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return !model->imports().isUserInitiatedAssetUploadInProgress() && shown(AssetModelType::image).has_value(); },
            std::chrono::seconds(60)));
        photo = *shown(AssetModelType::image);
    }
    void TearDown() override
    {
        // The panel goes before the base fixture is torn down, since it works on that fixture's
        // model.
        panel.reset();
        AssetLifecycleFixture::TearDown();
    }
    // Matches the end of the text, so anything put before the label does not matter. "Convert to
    // Video" does not match "Converting to Video", which lets the tests tell the idle entry from
    // the busy one. Submenus are not searched, and no match gives null.
    QAction *menuAction(QMenu &menu, const QString &label) const
    {
        for (QAction *action : menu.actions())
            if (action->text().endsWith(label))
                return action;
        return nullptr;
    }
    QMessageBox *openAlert() const
    {
        // A dismissed box can remain a child of the panel for a while, so only a visible one
        // counts as open.
        for (QMessageBox *box : panel->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // Returns a copy of the first listed asset of the type, which stays valid when the panel's
    // list changes.
    std::optional<AssetModel> shown(AssetModelType type) const
    {
        for (const AssetModel &listed : panel->displayedAssets())
            if (listed.type == type)
                return listed;
        return std::nullopt;
    }

    // The store and the hook are declared before the panel, so they outlive it even if TearDown
    // has not reset it.
    EditorStore store;
    AssetsView::TestingHook hook;
    AssetModel photo;
    std::unique_ptr<AssetsView> panel;
};

TEST_F(AssetsViewConversionTest, ConvertToVideoAddsAOneSecondVideoTileAndLocksTheMenuMeanwhile)
{
    const std::unique_ptr<QMenu> menu = panel->assetContextMenu(photo);
    QAction *convert = menuAction(*menu, QStringLiteral("Convert to Video"));
    ASSERT_TRUE(convert);
    convert->trigger();
    // Checked before any events run: the trigger itself must mark the asset as busy, or a second
    // conversion could be started in between.
    EXPECT_EQ(panel->assetKeyBeingConvertedToVideo(), photo.assetKey);
    ASSERT_TRUE(panel->tile(photo.assetKey));
    EXPECT_TRUE(panel->tile(photo.assetKey)->snapshot().isConvertingToVideo);
    // A fresh menu is built because the entry's label and enabled state are looked at here as they
    // are during a conversion.
    const std::unique_ptr<QMenu> busy = panel->assetContextMenu(photo);
    QAction *converting = menuAction(*busy, QStringLiteral("Converting to Video"));
    ASSERT_TRUE(converting);
    EXPECT_FALSE(converting->isEnabled()) << "one conversion at a time";

    ASSERT_TRUE(testing::processEventsUntil([&] { return !panel->assetKeyBeingConvertedToVideo(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(panel->imageVideoConversionErrorMessage());
    EXPECT_FALSE(openAlert());
    // The end of the conversion and the listing of the new video are waited for separately, so the
    // test does not depend on both happening at once.
    ASSERT_TRUE(testing::processEventsUntil([&] { return shown(AssetModelType::video).has_value(); }, std::chrono::seconds(60)));
    const AssetModel video = *shown(AssetModelType::video);
    EXPECT_EQ(video.displayFileName(), QStringLiteral("photo_video.mp4"));
    EXPECT_EQ(video.importMethod, AssetModel::ImportMethod::generated);
    ASSERT_TRUE(panel->tile(video.assetKey));
    ASSERT_TRUE(panel->tile(photo.assetKey)) << "the picture stays";
    EXPECT_FALSE(panel->tile(photo.assetKey)->snapshot().isConvertingToVideo);

    // The file the tile stands for is a real one-second video of the picture.
    const QString path = video.playbackFileURL().toLocalFile();
    EXPECT_NEAR(testing::probeMedia(path, QStringLiteral("format=duration")).toDouble(), 1.0, 0.1);
    const QString framePath = sources.filePath(QStringLiteral("middle.png"));
    // Takes a single frame from 0.5 s, the middle of the one-second video.
    ASSERT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "0.5", "-i", path, "-frames:v", "1", framePath}),
              QString());
    const QImage frame(framePath);
    ASSERT_FALSE(frame.isNull());
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Lossy encoding shifts colours a little, so the red and green differences are added and kept
    // under 40. A pixel with green 0x9a and red 0x28 gives 6 + 8 = 14 and passes.
    EXPECT_LT(std::abs(middle.green() - 0xa0) + std::abs(middle.red() - 0x20), 40);
}

TEST_F(AssetsViewConversionTest, AFailedConversionShowsItsMessageInTheAlertUntilOK)
{
    // The picture went missing after it was listed: rendering it fails.
    ASSERT_TRUE(QFile::remove(photo.playbackFileURL().toLocalFile()));
    // The copied model still carries the key and the path of the deleted file, so the menu can be
    // built and the failure comes from the conversion.
    const std::unique_ptr<QMenu> menu = panel->assetContextMenu(photo);
    menuAction(*menu, QStringLiteral("Convert to Video"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panel->assetKeyBeingConvertedToVideo(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(panel->imageVideoConversionErrorMessage());
    // Only the start is compared, because the path that follows changes with the scratch location.
    EXPECT_TRUE(panel->imageVideoConversionErrorMessage()->startsWith(QStringLiteral("Image file not found at ")));
    QMessageBox *alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't Convert Image"));
    EXPECT_EQ(alert->informativeText(), *panel->imageVideoConversionErrorMessage());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
    alert->buttons()[0]->click();
    EXPECT_FALSE(panel->imageVideoConversionErrorMessage());
    // The click clears the message at once, but the box may need events to disappear, hence the
    // wait.
    EXPECT_TRUE(testing::processEventsUntil([&] { return !openAlert(); }));
    // Looks at the project's own assets rather than at the tiles, so a video that was added but
    // not displayed would be found too.
    for (const AssetModel &asset : projectAssets())
        EXPECT_NE(asset.type, AssetModelType::video) << "nothing was added";

    // A request for what is no image says so in the same alert.
    AssetModel notAnImage = photo;
    notAnImage.type = AssetModelType::audio;
    // Called directly with an altered copy, without going through a menu. The refusal comes back
    // synchronously, and no asset is left marked as converting.
    panel->convertImageToVideo(notAnImage);
    EXPECT_EQ(panel->imageVideoConversionErrorMessage(), std::optional(QStringLiteral("Selected asset is not an image")));
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->informativeText(), QStringLiteral("Selected asset is not an image"));
    EXPECT_FALSE(panel->assetKeyBeingConvertedToVideo());
}

// An ffmpeg that fails says so in the alert in the editor's words: what the tool printed is for
// the log, not for the user.
TEST_F(AssetsViewConversionTest, AFailingFFmpegsOutputStaysOutOfTheAlert)
{
    const testing::ScratchDir tools;
    const QString ffmpeg = tools.filePath(QStringLiteral("ffmpeg"));
    {
        // The inner block closes the file before it is run: the script must be flushed, and Linux
        // refuses to execute a file still open for writing.
        QFile script(ffmpeg);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "case \"$1\" in -version|-hwaccels|-encoders) echo 'ffmpeg version 6.1'; exit 0;; esac\n"
                     "echo '[png @ 0x55f3] Invalid PNG signature 0x808FF818181.' >&2\n"
                     "exit 1\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Set only now, after SetUp has imported the picture with the usual tool, and held in a named
    // object so that it lasts through the conversion.
    const testing::ScopedEnvironment failing("FFMPEG_PATH", ffmpeg.toUtf8());
    const std::unique_ptr<QMenu> menu = panel->assetContextMenu(photo);
    menuAction(*menu, QStringLiteral("Convert to Video"))->trigger();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panel->assetKeyBeingConvertedToVideo(); }, std::chrono::seconds(60)));
    EXPECT_EQ(panel->imageVideoConversionErrorMessage(), std::optional(QStringLiteral("FFmpeg image-to-video conversion failed")));
    QMessageBox *alert = openAlert();
    ASSERT_TRUE(alert);
    // Searches for a piece of the script's stderr line, which would appear here if the tool's
    // output were passed on.
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("PNG signature")));
    alert->buttons()[0]->click();
}

} // namespace
} // namespace quorvel
