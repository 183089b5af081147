#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"

#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/Quorvel/editor/ui/assets-panel/SystemColourValues.h"

#include "shared/ui-kit/TextStyles.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {


using testing::pixelsNear;

class AssetGridItemViewTest : public ::testing::Test {
protected:
    AssetModel clipAsset()
    {
        if (clip.isEmpty())
            clip = testing::makeColourClip(scratch.path(), QStringLiteral("tile.mp4"), 320, 240, 2, 10);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(clip);
        fields.type = AssetModelType::video;
        return AssetModel::make(fields);
    }
    static AssetsViewListing::AssetGridItemSnapshot snapshotOf(const AssetModel &asset)
    {
        AssetsViewListing::AssetGridItemSnapshot snapshot;
        snapshot.asset = asset;
        return snapshot;
    }
    static QImage grabbed(QWidget &widget) { return widget.grab().toImage(); }

    testing::ScratchDir scratch;
    QString clip;
};

TEST_F(AssetGridItemViewTest, DrawsTheThumbnailRingStarAndBadges)
{
    const AssetModel asset = clipAsset();
    ASSERT_FALSE(clip.isEmpty());
    auto snapshot = snapshotOf(asset);
    snapshot.isReady = true;
    snapshot.isStarred = true;
    snapshot.isOnTimeline = true;
    int toggles = 0;
    AssetGridItemView tile(snapshot, true, [&] { ++toggles; });
    tile.show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return tile.thumbnail().has_value(); }));

    const QImage image = grabbed(tile);
    const QColor frameColour = QColor::fromRgb(testing::colourClipRgb(1));
    const QRect middle = tile.cardRect().adjusted(28, 28, -28, -28);
    EXPECT_GT(pixelsNear(image, middle, frameColour), middle.width() * middle.height() * 9 / 10);
    const QColor accent = testing::kSystemAccent;
    // The ring: the card's edges, away from the rounded corners.
    const QRect topEdge(tile.cardRect().left() + 30, tile.cardRect().top() - 1, 40, 3);
    EXPECT_GT(pixelsNear(image, topEdge, accent), 60);
    EXPECT_GT(pixelsNear(image, tile.starBadgeRect(), testing::kSystemYellow, 12), 5);
    EXPECT_LT(testing::colourDistance(testing::glyphTint(image, tile.statusBadgeRect()), testing::tintOf(testing::kSystemGreen)), 30);
    EXPECT_GT(pixelsNear(image, tile.timelineBadgeRect(), accent), 60);

    // The star's circle takes a click; the rest of the card leaves it to the grid.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, tile.starBadgeRect().center());
    QTest::mouseClick(&tile, Qt::LeftButton, {}, tile.cardRect().center());
    EXPECT_EQ(toggles, 1);
}

TEST_F(AssetGridItemViewTest, AnUnselectedFailedTileShowsNoRingNorStarAndItsSymbolWithoutAPicture)
{
    AssetModel audio = clipAsset();
    audio.type = AssetModelType::audio;
    auto snapshot = snapshotOf(audio);
    snapshot.uploadStatus = UploadUIStatusModel::failure;
    snapshot.isReady = true;
    AssetGridItemView tile(snapshot, false, {});
    // Away from the pointer, which would hover it.
    tile.move(600, 600);
    tile.show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !tile.isLoadingThumbnail(); }));
    EXPECT_FALSE(tile.thumbnail());

    const QImage image = grabbed(tile);
    const QRect topEdge(tile.cardRect().left() + 30, tile.cardRect().top() - 1, 40, 3);
    EXPECT_EQ(pixelsNear(image, topEdge, testing::kSystemAccent), 0);
    EXPECT_EQ(pixelsNear(image, tile.starBadgeRect(), testing::kSystemYellow, 120), 0);
    EXPECT_LT(testing::colourDistance(testing::glyphTint(image, tile.statusBadgeRect()), testing::tintOf(testing::kSystemOrange)), 30);
    EXPECT_EQ(pixelsNear(image, tile.statusBadgeRect(), testing::kSystemGreen, 120), 0);
    // The placeholder symbol stands out from the card's face.
    EXPECT_GT(testing::inkIn(image, tile.cardRect().adjusted(30, 30, -30, -30), QColor::fromRgbF(0.10f, 0.11f, 0.13f)), 20);

    // Hovering shows the empty star and the ring.
    tile.setHovering(true);
    const QImage hovered = grabbed(tile);
    EXPECT_GT(pixelsNear(hovered, topEdge, testing::kSystemAccent), 40);
    const QColor face = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
    EXPECT_EQ(testing::inkIn(image, tile.starBadgeRect(), face), 0);
    EXPECT_GT(testing::inkIn(hovered, tile.starBadgeRect(), face), 10);
}

TEST_F(AssetGridItemViewTest, ProcessingAndConvertingSpinnersTurnAndTheCardCastsItsShadow)
{
    AssetModel audio = clipAsset();
    audio.type = AssetModelType::audio;
    struct Case {
        const char *name;
        bool showsSpinner;
        bool converting;
    };
    for (const Case c : {Case{"processing", true, false}, Case{"converting", false, true}}) {
        SCOPED_TRACE(c.name);
        auto snapshot = snapshotOf(audio);
        snapshot.showsSpinner = c.showsSpinner;
        snapshot.isConvertingToVideo = c.converting;
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette light = panel.palette();
        light.setColor(QPalette::Window, QColor(200, 200, 200));
        panel.setPalette(light);
        auto *tile = new AssetGridItemView(snapshot, false, {}, &panel);
        tile->move(10, 10);
        panel.resize(tile->width() + 20, tile->height() + 20);
        panel.move(600, 600);
        panel.show();
        const QRect spinner = c.converting ? QRect(tile->cardRect().left() + 10, tile->cardRect().bottom() - 30, 40, 30)
                                           : tile->statusBadgeRect();
        // The spinner's spokes step round on the wall clock, an eighth of a turn in 125 ms.
        const QImage before = tile->grab().toImage().copy(spinner);
        EXPECT_TRUE(testing::processEventsUntil([&] { return tile->grab().toImage().copy(spinner) != before; }))
            << "the spinner turns";

        // Just outside the card's edge, the panel behind is darkened by the shadow.
        const QImage drawn = panel.grab().toImage();
        const QPoint card = tile->pos() + tile->cardRect().topLeft();
        const QColor shaded = drawn.pixelColor(card + QPoint(tile->cardRect().width() / 2, -1));
        EXPECT_LT(shaded.red(), 190);
        EXPECT_GT(shaded.red(), 60) << "a soft shadow, not the card's face";
    }
}

// The file name stands four points under the card, as the stack's spacing sets it.
TEST_F(AssetGridItemViewTest, TheNameStandsFourPointsUnderTheCard)
{
    AssetGridItemView tile(snapshotOf(clipAsset()), false, {});
    tile.move(600, 600);
    tile.show();
    const QImage image = grabbed(tile);
    const QColor ground = image.pixelColor(tile.width() - 1, tile.height() - 1);
    int inkTop = -1;
    for (int y = tile.cardRect().bottom() + 1; y < image.height() && inkTop < 0; ++y)
        for (int x = 0; x < image.width() && inkTop < 0; ++x)
            if (testing::colourDistance(image.pixelColor(x, y), ground) > 60)
                inkTop = y;
    const QFontMetrics metrics(textStyleFont(QApplication::font(), TextStyle::caption));
    const QString name = QFileInfo(clip).fileName();
    const int expected = tile.cardRect().bottom() + 1 + 4 + metrics.ascent() + metrics.tightBoundingRect(name).top();
    EXPECT_NEAR(inkTop, expected, 1);
}

// The card's face and the timeline badge cast soft shadows: their shape blurred over the radius
// and moved by the offset, a fringe that fades pixel by pixel, never a hard darker copy.
TEST_F(AssetGridItemViewTest, TheCardAndTheTimelineBadgeCastSoftFringesNotHardCopies)
{
    // A white picture behind the badge and a white panel round the card show the shadows' fall.
    QImage white(400, 400, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString picture = scratch.filePath(QStringLiteral("white.png"));
    ASSERT_TRUE(white.save(picture));
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(picture);
    fields.type = AssetModelType::image;
    auto snapshot = snapshotOf(AssetModel::make(fields));
    snapshot.isOnTimeline = true;
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette ground = panel.palette();
    ground.setColor(QPalette::Window, Qt::white);
    panel.setPalette(ground);
    auto *tile = new AssetGridItemView(snapshot, false, {}, &panel);
    tile->move(10, 10);
    panel.resize(tile->width() + 20, tile->height() + 20);
    panel.move(600, 600);
    panel.show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return tile->thumbnail().has_value(); }));
    const QImage image = panel.grab().toImage();
    const auto darkening = [&](QPoint at) { return 1.0 - image.pixelColor(tile->pos() + at).lightnessF(); };

    struct Case {
        const char *name;
        QPoint firstPast; // the first pixel past the moved edge, at the middle of the side
        QPoint outward;   // one pixel further out
        double opacity;
    };
    const QRect card = tile->cardRect();
    const QRect badge = tile->timelineBadgeRect();
    const Case cases[] = {
        {"card face, above its top", QPoint(card.center().x(), card.top() - 1), QPoint(0, -1), 0.33},
        {"timeline badge, a point below its bottom", QPoint(badge.center().x(), badge.bottom() + 2), QPoint(0, 1), 0.35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double first = darkening(c.firstPast);
        EXPECT_GT(first, 0.15 * c.opacity) << "the shadow reaches past the edge";
        EXPECT_LT(first, 0.55 * c.opacity) << "a hard copy of the shape would be near its full opacity";
        EXPECT_LT(darkening(c.firstPast + c.outward), first) << "it fades outwards";
        EXPECT_LT(darkening(c.firstPast + 2 * c.outward), 0.05 * c.opacity) << "gone a radius past the edge";
    }
    // The badge's shadow is moved down: less of it shows above the badge than below.
    EXPECT_LT(darkening(QPoint(badge.center().x(), badge.top() - 1)), darkening(QPoint(badge.center().x(), badge.bottom() + 2)));
}

TEST_F(AssetGridItemViewTest, ATileDestroyedWhileItsThumbnailLoadsHearsNothingAfter)
{
    const AssetModel asset = clipAsset();
    int changes = 0;
    QPointer<AssetGridItemView> gone;
    {
        auto *tile = new AssetGridItemView(snapshotOf(asset), false, {});
        gone = tile;
        QObject::connect(tile, &AssetGridItemView::thumbnailChanged, [&] { ++changes; });
        tile->show();
        EXPECT_TRUE(tile->isLoadingThumbnail());
        delete tile;
    }
    // The generator finishes the abandoned work; nothing of the tile runs when it does.
    EXPECT_TRUE(testing::runTask(AssetThumbnailGenerator::shared()->thumbnail(
        asset, {AssetGridItemView::thumbnailSide, AssetGridItemView::thumbnailSide}, nullptr)));
    // Nothing of the gone tile may run: the answers already on their way arrive first.
    ASSERT_TRUE(testing::backgroundWorkSettled());
    EXPECT_FALSE(gone);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace quorvel
