#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

QStringList assetsBarLogLines(const QString &needle)
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(needle))
                lines.append(line);
    return lines;
}

// The bar on the chat view's dark ground, with its assets and their upload states; the times of
// its delayed switch-on pass on a clock the test moves.
class AttachedAssetsBarTest : public ::testing::Test {
protected:
    void show(const QList<AssetModel> &assets)
    {
        fillWith(page, QColor(26, 27, 32));
        page.resize(600, 120);
        bar = new AttachedAssetsBar({[this](const AssetModel &asset) { return statuses.value(asset.assetKey); }, {}},
                                    nullptr, &page);
        bar->setGeometry(page.rect());
        bar->setAttachedAssets(assets);
        page.show();
        QCoreApplication::processEvents();
    }
    // The capsule's ground just inside its leading end, where no ink is drawn.
    int capsuleGround(AttachmentChip *chip)
    {
        const QImage image = page.grab().toImage();
        return image.pixelColor(chip->mapTo(&page, QPoint(5, chip->height() / 2))).lightness();
    }

    ScratchDir scratch;
    SteppedClock clock;
    QHash<QUuid, UploadUIStatusModel> statuses;
    QWidget page;
    AttachedAssetsBar *bar = nullptr;
};

// Previews come on 220 ms after the latest expansion and only while the bar is still expanded.
TEST_F(AttachedAssetsBarTest, PreviewsComeOnOnlyAfterTheLatestExpansionSettles)
{
    show({assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video)});
    clock.advance(300ms);
    ASSERT_TRUE(bar->areHoverPreviewsEnabled()) << "the bar starts expanded";

    // Collapse, expand, and within 220 ms collapse and expand again: one switch-on, 220 ms after the last.
    bar->toggleAssetsBarExpansion();
    bar->toggleAssetsBarExpansion();
    clock.advance(100ms);
    bar->toggleAssetsBarExpansion();
    bar->toggleAssetsBarExpansion();
    EXPECT_FALSE(bar->areHoverPreviewsEnabled());
    clock.advance(200ms);
    EXPECT_FALSE(bar->areHoverPreviewsEnabled()) << "300 ms after the first expansion, 200 after the last";
    clock.advance(30ms);
    EXPECT_TRUE(bar->areHoverPreviewsEnabled());

    // Collapse, expand and collapse again within 220 ms: previews stay off.
    bar->toggleAssetsBarExpansion();
    bar->toggleAssetsBarExpansion();
    clock.advance(100ms);
    bar->toggleAssetsBarExpansion();
    clock.advance(400ms);
    EXPECT_TRUE(bar->isCollapsed());
    EXPECT_FALSE(bar->areHoverPreviewsEnabled());
}

// Under the pointer a chip brightens only while previews are on; a failed upload keeps its ground
// whatever the pointer does. The hover is logged either way.
TEST_F(AttachedAssetsBarTest, AChipBrightensUnderThePointerOnlyWithPreviewsAndNeverWhenItsUploadFailed)
{
    const AssetModel clip = assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video);
    const AssetModel failed = assetInWorkspace(scratch.path(), QStringLiteral("failed.mp4"), AssetModelType::video);
    statuses.insert(failed.assetKey, UploadUIStatusModel::failure);
    show({clip, failed});
    struct Case {
        const char *name;
        int chip;
        bool previews;
        bool brightens;
    };
    const Case cases[] = {
        {"previews on", 0, true, true},
        {"previews off", 0, false, false},
        {"a failed upload, previews on", 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar->toggleAssetsBarExpansion();
        bar->toggleAssetsBarExpansion();
        if (c.previews)
            clock.advance(300ms);
        ASSERT_EQ(bar->areHoverPreviewsEnabled(), c.previews);
        AttachmentChip *chip = bar->chips().at(c.chip);
        const int rest = capsuleGround(chip);
        pointerEnters(chip);
        const int hovered = capsuleGround(chip);
        if (c.brightens)
            EXPECT_GT(hovered, rest);
        else
            EXPECT_EQ(hovered, rest);
        pointerLeaves(chip);
        const QString flag = c.previews ? QStringLiteral("true") : QStringLiteral("false");
        EXPECT_FALSE(assetsBarLogLines(QStringLiteral("[AssetScroll] AttachmentChip.onHover: hovering=true, asset=") +
                                       chip->asset().displayFileName() + QStringLiteral(", hoverPreviewEnabled=") + flag)
                         .isEmpty());
    }
    EXPECT_EQ(bar->chips().at(0)->height(), 26) << "its 14-point symbols padded 6 above and below";
}

// The last asset removed while the pointer rests on the toggle: the pointing hand goes with the
// hover, the toggle is disabled and the chip row closes.
TEST_F(AttachedAssetsBarTest, RemovingTheLastAssetUnderThePointerReleasesTheToggle)
{
    show({assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video)});
    QAbstractButton *toggle = bar->toggle();
    pointerEnters(toggle);
    EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);
    bar->setAttachedAssets({});
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_NE(toggle->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("0"));
    clock.advance(300ms);
    EXPECT_FALSE(bar->chipRow()->isVisible());
}

} // namespace
} // namespace quorvel::testing
