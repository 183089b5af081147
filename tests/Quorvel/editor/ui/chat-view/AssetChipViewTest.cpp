/*
 * Checks asset chips in chat text from their reported state down to the pixels and windows they
 * produce. A chip is built from a path reference, an optional resolved asset and an optional
 * window host, and those inputs decide whether it is missing, previewable or reference only.
 * Opening a preview goes through the host, which holds the one window that chips sharing it reuse,
 * so the order of opening and closing matters in the window tests. Assets live in a scratch
 * workspace made per test, and real media files are written only where the preview has to load
 * them.
 */
#include "ChatViewTestSupport.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/chat-view/markdown/AssetChipView.h"
#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace quorvel {
namespace {

// No asset gives missing even when a host is present; an asset with a host gives previewable; an
// asset with a null host gives reference only. Only the missing chip is dimmed, to 0.6 with
// fainter fill and stroke.
TEST(AssetChips, TheStateDecidesIconTintOpacityAndTooltip)
{
    testing::ScratchDir workspace;
    const AssetModel video = testing::assetInWorkspace(workspace.path(), "video/song.mp4", AssetModelType::video);
    const AssetModel caption = testing::assetInWorkspace(workspace.path(), "image/card.png", AssetModelType::caption);
    SwiftUIWindowHost host;
    struct Case {
        const char *name;
        QString path;
        std::optional<AssetModel> asset;
        SwiftUIWindowHost *host;
        AssetChipView::State state;
        QString symbol;
        QColor tint;
        double fill, stroke, opacity;
        QString tooltip;
    };
    const QColor secondary = SystemColors::secondaryText();
    // The second case sets path against asset on purpose: the path lies under an audio folder, but
    // the resolved asset is a video, so the film symbol and accent tint must win.
    const QList<Case> cases{
        {"missing without a type", "assets/notes/file.mp4x.png", std::nullopt, &host, AssetChipView::State::missing,
         "photo", secondary, 0.08, 0.15, 0.6, "Asset not found: assets/notes/file.mp4x.png"},
        {"an audio path resolved to a video", "assets/audio/song.mp4", video, &host, AssetChipView::State::previewable,
         "film", SystemColors::accent(), 0.15, 0.3, 1.0, "Click to preview song.mp4"},
        {"a caption keeps the secondary tint at full opacity", "assets/image/card.png", caption, nullptr,
         AssetChipView::State::referenceOnly, "text.bubble", secondary, 0.15, 0.3, 1.0, "Asset reference: assets/image/card.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetChipView chip(MarkdownHelper::assetPathReference(c.path), c.asset, c.host);
        EXPECT_EQ(chip.state(), c.state);
        EXPECT_EQ(chip.symbolName(), c.symbol);
        EXPECT_EQ(chip.tintColor(), c.tint);
        EXPECT_DOUBLE_EQ(chip.fillOpacity(), c.fill);
        EXPECT_DOUBLE_EQ(chip.strokeOpacity(), c.stroke);
        EXPECT_DOUBLE_EQ(chip.chipOpacity(), c.opacity);
        EXPECT_EQ(chip.tooltipText(), c.tooltip);
        EXPECT_EQ(chip.cursor().shape(), c.state == AssetChipView::State::previewable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // With neither a type on the reference nor a resolved asset, nothing is left to choose a
    // symbol from, so the generic one is expected.
    AssetPathReference untyped{QStringLiteral("assets/x.bin"), std::nullopt, QStringLiteral("x.bin")};
    EXPECT_EQ(AssetChipView(untyped, std::nullopt, nullptr).symbolName(), QStringLiteral("doc.questionmark"));
}

// A resolved chip draws its symbol and name in the system colour of its kind, over a dark page.
TEST(AssetChips, ResolvedChipsAreDrawnInTheSystemColourOfTheirKind)
{
    testing::ScratchDir workspace;
    struct Case {
        const char *path;
        AssetModelType type;
        QColor tint;
    } cases[] = {
        {"video/take.mp4", AssetModelType::video, QColor(10, 132, 255)},
        {"audio/take.wav", AssetModelType::audio, QColor(48, 209, 88)},
        {"image/take.png", AssetModelType::image, QColor(255, 159, 10)},
        {"image/sticker.png", AssetModelType::sticker, QColor(191, 90, 242)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const AssetModel asset = testing::assetInWorkspace(workspace.path(), c.path, c.type);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette ground = page.palette();
        ground.setColor(QPalette::Window, QColor(20, 20, 22));
        page.setPalette(ground);
        // The chip has no host, so it is reference only, yet it must still carry its kind's tint.
        // The page owns it and deletes it on leaving the loop body.
        auto *chip = new AssetChipView(MarkdownHelper::assetPathReference(QStringLiteral("assets/") + c.path), asset, nullptr, &page);
        chip->resize(chip->sizeHint());
        page.resize(chip->sizeHint());
        const QImage grab = page.grab().toImage();
        // Only near solid tint counts. A 0.15 fill of the video colour over the page gives green
        // of about 0.15 * 132 + 0.85 * 20 = 37, far from 132, so the chip's background cannot
        // satisfy this; fully covered pixels of the symbol or name must.
        EXPECT_GT(testing::countPixels(grab, grab.rect(), [&](QColor p) {
                      return std::abs(p.red() - c.tint.red()) <= 3 && std::abs(p.green() - c.tint.green()) <= 3
                          && std::abs(p.blue() - c.tint.blue()) <= 3;
                  }),
                  0);
    }
}

TEST(AssetChips, ChipsSharingAHostShareOnePreviewWindow)
{
    testing::ScratchDir workspace;
    const AssetModel first = testing::assetInWorkspace(workspace.path(), "video/first.mp4", AssetModelType::video);
    const AssetModel second = testing::assetInWorkspace(workspace.path(), "audio/second.wav", AssetModelType::audio);
    // Declared before the chips that hold its address, so it is destroyed after them.
    SwiftUIWindowHost host;
    AssetChipView a(MarkdownHelper::assetPathReference("assets/video/first.mp4"), first, &host);
    AssetChipView b(MarkdownHelper::assetPathReference("assets/audio/second.wav"), second, &host);
    AssetChipView referenceOnly(MarkdownHelper::assetPathReference("assets/video/first.mp4"), first, nullptr);

    // Without a host the call opens nothing, and the shared host stays without a window.
    referenceOnly.openPreview();
    EXPECT_EQ(host.window(), nullptr);

    a.openPreview();
    QWidget *window = host.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("first.mp4"));
    // Moves the window away from its initial geometry, so the next preview shows which parts are
    // reset: the size returns to the preview size, the position stays.
    window->resize(300, 200);
    window->move(40, 50);
    // Read back rather than assumed to be (40, 50), since the platform may adjust a requested
    // position.
    const QPoint position = window->pos();

    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(host.window(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("second.wav"));
    EXPECT_EQ(window->size(), AssetChipView::previewWindowSize);
    EXPECT_EQ(window->pos(), position);
    // Content is found by an object name built from the asset's playback URL; exactly one match
    // means the second asset was put in once.
    EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("assetPreview:") + second.playbackFileURL().toString()).size(), 1);

    // A guarded pointer turns null if the window is deleted, so the last check cannot be fooled by
    // a new window allocated at the old address.
    QPointer<QWidget> closed(window);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.window(), nullptr);
    a.openPreview();
    ASSERT_NE(host.window(), nullptr);
    EXPECT_NE(host.window(), closed.data());
}

// The preview window shows the asset itself: a picture drawn fitted, a clip in a player.
TEST(AssetChips, ThePreviewShowsTheAssetInItsPlayer)
{
    testing::ScratchDir workspace;
    // Saving an image does not create missing folders, so they must exist first.
    QDir().mkpath(workspace.filePath(QStringLiteral("assets/image")));
    QDir().mkpath(workspace.filePath(QStringLiteral("assets/video")));
    const QString picturePath = workspace.filePath(QStringLiteral("assets/image/beach.png"));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 220));
    ASSERT_TRUE(picture.save(picturePath));
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(picturePath);
    fields.type = AssetModelType::image;
    const AssetModel image = AssetModel::make(fields);
    const QString clipPath = testing::makeColourClip(workspace.filePath(QStringLiteral("assets/video")), QStringLiteral("take.mp4"), 320, 240, 2, 30);
    ASSERT_FALSE(clipPath.isEmpty());
    // The same fields are refilled for the clip; key, URL and type are all that was set for the
    // picture, and all three are replaced.
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(clipPath);
    fields.type = AssetModelType::video;
    const AssetModel clip = AssetModel::make(fields);

    SwiftUIWindowHost host;
    AssetChipView pictureChip(MarkdownHelper::assetPathReference("assets/image/beach.png"), image, &host);
    pictureChip.openPreview();
    ASSERT_NE(host.window(), nullptr);
    auto *preview = host.window()->findChild<AssetPlayerView *>();
    ASSERT_NE(preview, nullptr);
    // Loading finishes through the event loop, so the content kind is only meaningful once it has
    // left loading.
    ASSERT_TRUE(testing::processEventsUntil([&] { return preview->content() != AssetPlayerView::Content::loading; }));
    EXPECT_EQ(preview->content(), AssetPlayerView::Content::image);
    QCoreApplication::processEvents();
    const QImage grab = preview->grab().toImage();
    // A third of the area is enough, because a fitted picture may leave bars beside it; the
    // tolerance of 12 per channel allows for scaling.
    EXPECT_GT(testing::countPixels(grab, grab.rect(), [](QColor c) {
                  return std::abs(c.red() - 30) < 12 && std::abs(c.green() - 160) < 12 && std::abs(c.blue() - 220) < 12;
              }),
              grab.width() * grab.height() / 3)
        << "the picture fills the preview";

    AssetChipView clipChip(MarkdownHelper::assetPathReference("assets/video/take.mp4"), clip, &host);
    clipChip.openPreview();
    // Looked up by name, because the same host has already shown a player view for the picture and
    // a search by type alone could find that one.
    auto *player = host.window()->findChild<AssetPlayerView *>(QStringLiteral("assetPreview:") + clip.playbackFileURL().toString());
    ASSERT_NE(player, nullptr);
    // The player starts once the window shows it.
    EXPECT_TRUE(testing::processEventsUntil([&] { return player->content() == AssetPlayerView::Content::player; }));
    EXPECT_EQ(host.window()->windowTitle(), QStringLiteral("take.mp4"));
}

} // namespace
} // namespace quorvel
