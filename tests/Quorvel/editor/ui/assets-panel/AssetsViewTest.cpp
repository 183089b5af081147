/*
 * Runs the real asset panel and checks it from outside: the tests send it Qt events or call it,
 * then read its state, the testing hook or the pixels it draws. The fixture keeps the project in a
 * ProjectViewModel and the timeline in an EditorStore, and a panel is built on both. A test that
 * needs other assets sets a new project on the model, and reloads the store if the timeline
 * changes with it. Thumbnails, imports, saves and deletions finish on later turns of the event
 * loop, so their results are awaited with processEventsUntil.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"

#include "platform/foundation/BlockingExecutor.h"
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/assets-panel/AssetSortPopover.h"
#include "Quorvel/editor/ui/assets-panel/AssetsSortHeaderButton.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "shared/ui-kit/TextStyles.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/Quorvel/editor/ui/assets-panel/SystemColourValues.h"
#include "tests/testkit/SeparatorHairlines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace quorvel {
namespace {


using testing::pixelsNear;

// An open project of a video clip (on the timeline), a still image (starred), an audio tone
// and a clip still being converted, all made by ffmpeg in a scratch folder.
class AssetsViewTest : public ::testing::Test {
protected:
    // A fatal failure here, such as ffmpeg not producing the still, makes GoogleTest skip the test
    // body, so the tests can take the files for granted.
    void SetUp() override
    {
        // The files are made one after another: clip, still, tone. The panel starts in
        // chronological order, which goes by file date when nothing better is known, so the lists
        // "summer_trip.mp4, beach.png, tone.wav" expected further down rest on this sequence.
        clip = readyAsset(testing::makeColourClip(scratch.path(), QStringLiteral("summer_trip.mp4"), 320, 240, 2, 10),
                          AssetModelType::video);
        const QString still = scratch.filePath(QStringLiteral("beach.png"));
        ASSERT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"),
                                        {"-v", "error", "-f", "lavfi", "-i", "color=c=0x2050ff:s=160x120", "-frames:v", "1",
                                         still}),
                  QString());
        image = readyAsset(still, AssetModelType::image);
        tone = readyAsset(testing::makeTone(scratch.path(), 1), AssetModelType::audio);
        // No file is written at this path. The asset has the same checkpoint state as the others
        // until finalized is turned off, and that alone keeps it out of the list: panels show
        // three of the four assets.
        converting = readyAsset(scratch.filePath(QStringLiteral("later.mov")), AssetModelType::video);
        converting.runtimeCheckpointState.finalized = false;

        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("Main");
        segment.duration = 2;
        segment.assetKey = clip.assetKey;
        clipSegment = SegmentModel::make(segment);

        // The same clipSegment goes into the project's track here and into the store below, so the
        // two timelines agree from the start.
        project.draft.timeline.assets = {clip, image, tone, converting};
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"),
                                                             0, std::nullopt, {clipSegment})};
        project.starredAssetKeys = {image.assetKey};
        // Saves go to the scripted saver, which lets a test hold a write back and release it when
        // it chooses.
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
        store.loading().load({clipSegment}, std::nullopt, {}, {}, true);
    }
    static AssetModel readyAsset(const QString &path, AssetModelType type)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        AssetModel asset = AssetModel::make(fields);
        // The values fill the checkpoint state by position, so a change in the order of its fields
        // would change what is set here.
        asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
        return asset;
    }
    // The panel is handed the fixture's store, model and hook, so it has to be destroyed before
    // the fixture. Keeping the returned pointer in a local of the test body ensures that. The hook
    // reports on one panel, so a test should have one alive at a time.
    std::unique_ptr<AssetsView> makePanel()
    {
        auto panel = std::make_unique<AssetsView>(store, model, &hook);
        panel->resize(420, 520);
        panel->move(800, 800);
        panel->show();
        return panel;
    }
    // Gives the tile's rectangle in panel coordinates, the ones a grab of the panel uses. The key
    // must belong to a tile that is laid out, since tile() returns null for the rest.
    static QRect tileRect(const AssetsView &panel, const QUuid &key)
    {
        return testing::rectIn(&panel, panel.tile(key));
    }
    // Reads the model and not the fixture's own project copy, which does not follow changes made
    // through the panel. A project must be open, because the optional is dereferenced unchecked.
    QList<QUuid> projectAssetKeys() const
    {
        QList<QUuid> keys;
        // The project is a copy: it is held here so the loop reads a live list.
        const std::optional<Project> project = model->currentProject();
        for (const AssetModel &asset : project->draft.timeline.assets)
            keys.append(asset.assetKey);
        return keys;
    }
    // An alert that was answered may still be a child of the panel until it is deleted, so only a
    // visible one counts as open.
    QMessageBox *openAlert(const QWidget &panel) const
    {
        for (QMessageBox *box : panel.findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // The label must match exactly. If no button has it nothing is clicked, and the checks after
    // the call show that.
    static void press(QMessageBox &alert, const QString &label)
    {
        for (QAbstractButton *button : alert.buttons())
            if (button->text() == label)
                button->click();
    }

    // Members are destroyed in reverse order, so the folder and the saver declared up here outlast
    // the model and the store below them.
    testing::ScratchDir scratch;
    testing::ScriptedSaver saver;
    Project project = Project::newEmpty(QStringLiteral("Assets"));
    std::shared_ptr<ProjectViewModel> model;
    EditorStore store;
    AssetsView::TestingHook hook;
    AssetModel clip, image, tone, converting;
    SegmentModel clipSegment;
};

TEST_F(AssetsViewTest, FiveThousandPicturesDecodeOnlyTheThumbnailsOfTheTilesInView)
{
    // 5,000 pictures, each its own file on disk.
    const QString source = scratch.filePath(QStringLiteral("beach.png"));
    QList<AssetModel> pictures;
    for (int i = 0; i < 5000; ++i) {
        // The number is padded to four digits, as in picture_0007.png, so sorting by name gives
        // the same sequence as the numbers.
        const QString path = scratch.filePath(QStringLiteral("picture_%1.png").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(source, path));
        pictures.append(readyAsset(path, AssetModelType::image));
    }
    project.draft.timeline.assets = pictures;
    project.draft.timeline.tracks.clear();
    project.starredAssetKeys.clear();
    model->setCurrentProject(project);
    // The store still holds a segment of the clip, which the new project does not contain. Loading
    // it empty keeps the two timelines in step.
    store.loading().load({}, std::nullopt, {}, {}, true);
    // The counter is static and goes on from whatever earlier tests decoded, so only differences
    // from this value mean anything. It has to be read before the panel exists, or the first
    // decodes would be missed.
    const qint64 decodedBefore = AssetThumbnailGenerator::generatedCount();
    auto panel = std::make_unique<AssetsView>(store, model, &hook);
    panel->resize(420, 620);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_EQ(hook.currentVisibleAssetCount(), 5000);

    // Tiles, and pictures, for the rows in view and a view's height below them; none further.
    const auto tilesLoaded = [&] {
        // Goes through the assets and skips those without a tile. With no tiles at all it would
        // return true, which is why the checks around it also ask for a particular tile.
        for (const AssetModel &asset : panel->displayedAssets())
            if (AssetGridItemView *tile = panel->tile(asset.assetKey); tile && !tile->thumbnail())
                return false;
        return true;
    };
    ASSERT_TRUE(testing::processEventsUntil(tilesLoaded));
    const AssetModel &first = panel->displayedAssets().first();
    const AssetModel &last = panel->displayedAssets().last();
    ASSERT_TRUE(panel->tile(first.assetKey));
    EXPECT_FALSE(panel->tile(last.assetKey));
    // At 420 wide, columns of at least 100 with gaps of 12 give three to a row, so 9 tiles are
    // three rows and 60 are twenty. The upper bound does not grow with the 5,000 assets, and that
    // is the rule checked here.
    EXPECT_GE(panel->tileCount(), 9);
    EXPECT_LE(panel->tileCount(), 60);
    EXPECT_LE(AssetThumbnailGenerator::generatedCount() - decodedBefore, panel->tileCount())
        << "only the tiles made decoded their pictures";
    const QImage grab = panel->grab().toImage();
    const QRect firstTile = testing::rectIn(panel.get(), panel->tile(first.assetKey));
    // The inset cuts off the outline and, with 40 at the bottom, the name line, so only the card
    // is searched for the blue that ffmpeg painted.
    EXPECT_GT(pixelsNear(grab, firstTile.adjusted(10, 10, -10, -40), QColor(0x20, 0x50, 0xff), 40), 500)
        << "the first tile shows its picture";

    // At the end of the grid the last tiles are made and loaded; the first are gone with their pictures.
    QScrollArea *scroll = panel->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_TRUE(testing::processEventsUntil([&] { return panel->tile(last.assetKey) && tilesLoaded(); }));
    EXPECT_FALSE(panel->tile(first.assetKey));
    EXPECT_LE(panel->tileCount(), 60);
    // Two sets of at most 60 tiles were made, one at the top and one at the end. Decoding pictures
    // for the rows jumped over would break this bound.
    EXPECT_LE(AssetThumbnailGenerator::generatedCount() - decodedBefore, 2 * 60);
}

TEST_F(AssetsViewTest, AScrollBarDraggedToTheEndShowsTheEndsPicturesBeforeThoseOfTheTilesPassed)
{
    // 2,000 camera-sized photos, each its own file (hard links to one grainy JPEG, so the disk
    // holds one): each decode costs what a user's photo does.
    const QString photo = scratch.filePath(QStringLiteral("photo.jpg"));
    ASSERT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"),
                                    {"-v", "error", "-f", "lavfi", "-i", "color=c=0xff8020:s=2400x1600", "-vf",
                                     "noise=alls=12:allf=t", "-frames:v", "1", "-q:v", "2", photo}),
              QString());
    QList<AssetModel> pictures;
    for (int i = 0; i < 2000; ++i) {
        const QString path = scratch.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        // The link needs both names on one file system, which the shared scratch folder provides.
        // encodeName turns the path into the bytes the POSIX call takes.
        ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(path).constData()), 0) << path.toStdString();
        pictures.append(readyAsset(path, AssetModelType::image));
    }
    project.draft.timeline.assets = pictures;
    project.draft.timeline.tracks.clear();
    project.starredAssetKeys.clear();
    model->setCurrentProject(project);
    store.loading().load({}, std::nullopt, {}, {}, true);
    auto panel = std::make_unique<AssetsView>(store, model, &hook);
    panel->resize(420, 620);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_EQ(hook.currentVisibleAssetCount(), 2000);
    QScrollBar *bar = panel->findChild<QScrollArea *>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // The thumb dragged from top to bottom in 40 steps, 16 ms apart.
    bar->setSliderDown(true);
    for (int step = 1; step <= 40; ++step) {
        // Multiplying before dividing keeps the integer steps even and makes step 40 land exactly
        // on the maximum; with a maximum of 1000 the first step goes to 25. The maximum is read
        // again on each pass, so a change in the layout is followed.
        bar->setSliderPosition(bar->maximum() * step / 40);
        // The wait runs the event loop, so tiles are laid out and ask for pictures on the way
        // down. Without it the drag would be one jump, with no passed tiles to let go.
        QTest::qWait(16);
    }
    bar->setSliderDown(false);
    // Read straight after the thumb is released, before more events run, so the bound below counts
    // just the pictures made after the drag.
    const qint64 decodedByDragEnd = AssetThumbnailGenerator::generatedCount();
    ASSERT_EQ(bar->value(), bar->maximum());

    QList<AssetGridItemView *> shown;
    // Collects the tiles that touch the view. The plain pointers stay good only while the panel is
    // not scrolled or changed, because tiles that leave the rows kept are destroyed.
    for (const AssetModel &asset : panel->displayedAssets())
        if (AssetGridItemView *tile = panel->tile(asset.assetKey); tile && tile->isInView())
            shown.append(tile);
    ASSERT_GE(shown.size(), 9);
    const AssetModel &last = panel->displayedAssets().last();
    ASSERT_TRUE(panel->tile(last.assetKey) && panel->tile(last.assetKey)->isInView());
    // Waits for the tiles in view only; the rows kept ready above them may still be loading when
    // this returns.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return std::all_of(shown.begin(), shown.end(), [](AssetGridItemView *tile) { return tile->thumbnail().has_value(); });
    })) << "every tile in view gets its picture";
    // Once the drag ended, the tiles it passed were let go with their requests, so a picture made
    // after it is one of the tiles the view holds (those in view and the rows kept ready above
    // them, which the workers go on to while the view's last pictures reach it), or one a worker
    // had taken from the queue before the drag ended and not yet begun: at most one a worker. The
    // tiles the drag passed number in the hundreds.
    EXPECT_LE(AssetThumbnailGenerator::generatedCount() - decodedByDragEnd,
              panel->tileCount() + AssetThumbnailGenerator::workerThreads)
        << "after the drag only the pictures of the tiles the view holds were made, none of the tiles passed";

    // The rows cut by the view's edges show only part of their card: the whole tiles are read.
    const QRect view = testing::rectIn(panel.get(), panel->findChild<QScrollArea *>()->viewport());
    QList<AssetGridItemView *> whole;
    for (AssetGridItemView *tile : shown)
        if (view.contains(testing::rectIn(panel.get(), tile)))
            whole.append(tile);
    ASSERT_GE(whole.size(), 3);
    const QImage grab = panel->grab().toImage();
    for (AssetGridItemView *tile : {whole.first(), whole.last(), panel->tile(last.assetKey)}) {
        const QRect card = testing::rectIn(panel.get(), tile).adjusted(10, 10, -10, -40);
        // Noise and JPEG shift the orange a little, hence the tolerance of 50. More than half of
        // the card must be near it, which a blank card cannot reach.
        EXPECT_GT(pixelsNear(grab, card, QColor(0xff, 0x80, 0x20), 50), card.width() * card.height() / 2)
            << "the tile shows its photo, not a blank card";
    }
}

// The cards stand on the grid's 10-point inset, centred in their columns, and a row's card starts
// 12 points under the name line of the row above.
TEST_F(AssetsViewTest, TheCardsStandOnTheInsetAndRowsTwelvePointsApart)
{
    auto panel = makePanel();
    panel->resize(260, 520); // two columns: the third tile opens the second row
    QApplication::processEvents();
    const auto cardIn = [&](const QUuid &key) {
        const AssetGridItemView *tile = panel->tile(key);
        // cardRect() is relative to the tile, so the tile's position is added. The results are
        // then in the grid's coordinates, where the inset is measured from zero.
        return tile->cardRect().translated(tile->pos());
    };
    const QList<QUuid> shown = hook.currentVisibleAssetKeys();
    ASSERT_EQ(shown.size(), 3);
    const QRect first = cardIn(shown[0]);
    const QRect second = cardIn(shown[1]);
    const QRect third = cardIn(shown[2]);
    EXPECT_EQ(first.top(), 10);
    EXPECT_EQ(second.top(), 10);
    // The distance between neighbouring cards is a column plus the gap of 12. With 240 points
    // between the insets a column is 114, the distance 126, and a card 100 wide starts at 10 + 7 =
    // 17.
    const int columnWidth = second.left() - first.left() - 12;
    EXPECT_EQ(first.left(), 10 + (columnWidth - 100) / 2);
    // The height is measured from the caption font in use, so the expected row distance follows
    // the fonts of the machine: 10 inset, 100 card, 4 gap, the name line, then 12 to the next
    // card.
    const int nameHeight = QFontMetrics(textStyleFont(QApplication::font(), TextStyle::caption)).height();
    EXPECT_EQ(third.top(), 10 + 100 + 4 + nameHeight + 12);
    EXPECT_EQ(third.left(), first.left());
}

TEST_F(AssetsViewTest, TheGridDrawsThumbnailsSelectionStarsAndBadges)
{
    auto panel = makePanel();
    EXPECT_EQ(hook.currentVisibleAssetCount(), 3) << "the clip still converting is not listed";
    EXPECT_EQ(panel->countText(), QStringLiteral("3 items"));
    // The clip and the image must have their pictures before the grab below. The tone is only
    // asked to have finished loading, not to have a picture.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return panel->tile(clip.assetKey)->thumbnail() && panel->tile(image.assetKey)->thumbnail()
               && !panel->tile(tone.assetKey)->isLoadingThumbnail();
    }));

    // Columns of at least 100 points, 12 apart, never wider than 140.
    const QRect first = tileRect(*panel, clip.assetKey);
    const QRect second = tileRect(*panel, image.assetKey);
    EXPECT_EQ(first.top(), second.top());
    // The two bounds are the narrowest and the widest column plus the gap: 100 + 12 and 140 + 12.
    EXPECT_GE(second.left() - first.left(), 112);
    EXPECT_LE(second.left() - first.left(), 152);

    // A plain click previews in the one window, which a Ctrl-click leaves alone and the next
    // plain click reuses for its asset.
    panel->handleAssetTap(image, Qt::NoModifier);
    // A QPointer becomes null when its window is destroyed. This serves twice: to show that the
    // window is reused for the next asset, and at the end to see it go.
    const QPointer<QWidget> preview = panel->previewWindow();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("beach.png"));
    panel->handleAssetTap(clip, Qt::NoModifier);
    EXPECT_EQ(panel->previewWindow(), preview);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("summer_trip.mp4"));
    // Widgets released with deleteLater() stay children until their deferred delete event is
    // handled. Sending those events now removes the image's player, so the count of one that
    // follows means the clip's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(preview->findChildren<AssetPlayerView *>().size(), 1) << "the image's preview went";
    auto *player = preview->findChild<AssetPlayerView *>();
    ASSERT_TRUE(player);
    EXPECT_TRUE(testing::processEventsUntil([&] { return player->content() == AssetPlayerView::Content::player; }));
    panel->handleAssetTap(image, Qt::ControlModifier);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("summer_trip.mp4"));
    // The clip was selected by the plain click and the Ctrl-click added the image, so both are
    // selected while the preview stays on the clip.
    EXPECT_EQ(panel->selection().selectedAssetKeys, (QSet<QUuid>{clip.assetKey, image.assetKey}));
    const QImage grab = panel->grab().toImage();
    EXPECT_EQ(testing::separatorHairlines(*panel, grab), 1) << "the divider under the header";
    // A tile is larger than its card by the margin kept for the outline, so shifting by that
    // margin reaches the card's corner. Only the top left of this rectangle is used further on;
    // the size comes from cardSide.
    const auto cardOf = [&](const QUuid &key) {
        return tileRect(*panel, key).translated(AssetGridItemView::outlineMargin, AssetGridItemView::outlineMargin)
            .adjusted(0, 0, 0, 0);
    };
    // Cuts 30 points from each side to stay clear of badges and outline. On a card of 100 that
    // leaves 40 by 40, or 1600 pixels, so the threshold of 1500 asks for nearly the whole area.
    const auto middleOf = [&](const QUuid &key) {
        const QRect card(cardOf(key).topLeft(), QSize(AssetGridItemView::cardSide, AssetGridItemView::cardSide));
        return card.adjusted(30, 30, -30, -30);
    };
    // A strip 40 wide and 3 high across the card's top edge, 120 pixels in all. A selected tile
    // must colour more than 60 of them in the accent, and the unselected tone none.
    const auto ringOf = [&](const QUuid &key) {
        const QRect tile = tileRect(*panel, key);
        return QRect(tile.left() + 30, tile.top() + AssetGridItemView::outlineMargin - 1, 40, 3);
    };
    EXPECT_GT(pixelsNear(grab, middleOf(clip.assetKey), QColor::fromRgb(testing::colourClipRgb(1))), 1500);
    EXPECT_GT(pixelsNear(grab, middleOf(image.assetKey), QColor(0x20, 0x50, 0xff)), 1500);
    const QColor accent = testing::kSystemAccent;
    EXPECT_GT(pixelsNear(grab, ringOf(clip.assetKey), accent), 60);
    EXPECT_GT(pixelsNear(grab, ringOf(image.assetKey), accent), 60);
    EXPECT_EQ(pixelsNear(grab, ringOf(tone.assetKey), accent), 0);

    const AssetGridItemView &still = *panel->tile(image.assetKey);
    // Badge rectangles are relative to their tile, so they are moved by the tile's corner in the
    // panel: second for the image, first for the clip. The star and the status mark are small
    // shapes, so a few pixels of their colour are enough.
    EXPECT_GT(pixelsNear(grab, still.starBadgeRect().translated(second.topLeft()), QColor(Qt::yellow), 120), 5);
    const AssetGridItemView &video = *panel->tile(clip.assetKey);
    EXPECT_TRUE(video.snapshot().isOnTimeline);
    EXPECT_GT(pixelsNear(grab, video.timelineBadgeRect().translated(first.topLeft()), accent), 60);
    EXPECT_GT(pixelsNear(grab, video.statusBadgeRect().translated(first.topLeft()), QColor(52, 199, 89), 120), 5);

    panel->hide();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !preview; })) << "hiding the panel closes its preview";
}

// Presses, moves and releases reach the widget under the pointer, as the window system routes
// them; a tile leaves what it does not take to the grid behind it.
void sendMouse(QWidget *grid, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {})
{
    // childAt() returns null over empty space, and the grid itself is then the target. Over a tile
    // the event goes to the tile, and Qt passes it up to the grid if the tile ignores it.
    QWidget *target = grid->childAt(at) ? grid->childAt(at) : grid;
    const QPointF local = target->mapFrom(grid, QPointF(at));
    // Follows Qt's rules for mouse events: a move names no button but lists the left one as held,
    // and a release names the left button but no longer lists it as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, modifiers);
    QApplication::sendEvent(target, &event);
}

void clickGrid(QWidget *grid, QPoint at, Qt::KeyboardModifiers modifiers = {})
{
    sendMouse(grid, QEvent::MouseButtonPress, at, modifiers);
    sendMouse(grid, QEvent::MouseButtonRelease, at, modifiers);
}

TEST_F(AssetsViewTest, ClicksKeysAndTheAltDragOnTheGridSelectAndTheBandLiesOverTheTiles)
{
    auto panel = makePanel();
    QWidget *grid = panel->grid();
    // geometry() is relative to the tile's parent, and sendMouse() takes grid coordinates, so this
    // relies on tiles being direct children of the grid.
    const auto centreOf = [&](const AssetModel &asset) { return panel->tile(asset.assetKey)->geometry().center(); };
    const auto selected = [&] { return panel->selection().selectedAssetKeys; };
    // Half the inset lies in the margin around the first tile, so a click here hits no tile.
    const QPoint emptySpace(AssetsView::gridInset / 2, AssetsView::gridInset / 2);

    struct Click {
        const char *name;
        const AssetModel *asset; // none: the empty space beside the first tile
        Qt::KeyboardModifiers modifiers;
        QSet<QUuid> expected;
        QString previewTitle; // empty: no preview window
    };
    // The rows run in sequence and each starts from the selection the one before it left, so they
    // cannot be reordered. The preview stays on beach.png through the Ctrl and Shift clicks and
    // the clearing. The last row changes it, because with no anchor left a Shift-click acts as a
    // plain click.
    const QList<Click> clicks{
        {"plain click", &image, Qt::NoModifier, {image.assetKey}, QStringLiteral("beach.png")},
        {"ctrl-click adds", &tone, Qt::ControlModifier, {image.assetKey, tone.assetKey}, QStringLiteral("beach.png")},
        {"ctrl-click takes away", &image, Qt::ControlModifier, {tone.assetKey}, QStringLiteral("beach.png")},
        {"shift-click extends back to the first tile", &clip, Qt::ShiftModifier, {clip.assetKey, image.assetKey, tone.assetKey},
         QStringLiteral("beach.png")},
        {"empty space clears", nullptr, Qt::NoModifier, {}, QStringLiteral("beach.png")},
        {"shift-click without an anchor is a plain click", &tone, Qt::ShiftModifier, {tone.assetKey},
         QFileInfo(tone.fileURL.toLocalFile()).fileName()},
    };
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.name);
        clickGrid(grid, c.asset ? centreOf(*c.asset) : emptySpace, c.modifiers);
        EXPECT_EQ(selected(), c.expected);
        ASSERT_TRUE(panel->previewWindow());
        EXPECT_EQ(panel->previewWindow()->windowTitle(), c.previewTitle);
    }
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QSet<QUuid>{clip.assetKey, image.assetKey, tone.assetKey}));
    EXPECT_EQ(panel->selection().lastSelectionAnchorKey, tone.assetKey);
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_EQ(selected().size(), 3) << "a bare \"a\" selects nothing";

    // A drag on empty space without Alt draws nothing and keeps the selection.
    const QImage before = grid->grab().toImage();
    const QPoint into = centreOf(image);
    sendMouse(grid, QEvent::MouseButtonPress, emptySpace);
    sendMouse(grid, QEvent::MouseMove, into);
    EXPECT_FALSE(panel->selection().marqueeRect());
    EXPECT_EQ(grid->grab().toImage(), before);
    sendMouse(grid, QEvent::MouseButtonRelease, into);
    EXPECT_EQ(selected().size(), 3);

    // Alt pressed during the drag starts the band from where the drag began; it replaces the
    // selection with every tile it touches and is drawn over them.
    sendMouse(grid, QEvent::MouseButtonPress, emptySpace);
    sendMouse(grid, QEvent::MouseMove, into, Qt::AltModifier);
    const std::optional<QRectF> band = panel->selection().marqueeRect();
    ASSERT_TRUE(band);
    // The band's corner is the point of the press, although Alt was not yet held there, so the
    // grid must remember where a drag began even when it draws nothing.
    EXPECT_EQ(*band, QRectF(QPointF(emptySpace), QPointF(into)));
    EXPECT_EQ(selected(), (QSet<QUuid>{clip.assetKey, image.assetKey}));
    const QImage drawn = grid->grab().toImage();
    // The band ends at the height of the tile centres in this row, so the probe is placed above
    // the clip's centre, where the band covers it completely.
    const QRect overClip(centreOf(clip) - QPoint(20, 30), QSize(40, 20));
    int tinted = 0;
    // The clip is selected in both images, so what differs in the middle of its card is the tint
    // and not the outline. The probe is 40 by 20, 800 pixels, of which more than 720 must have
    // changed.
    for (int y = overClip.top(); y <= overClip.bottom(); ++y)
        for (int x = overClip.left(); x <= overClip.right(); ++x)
            tinted += drawn.pixelColor(x, y) != before.pixelColor(x, y);
    EXPECT_GT(tinted, overClip.width() * overClip.height() * 9 / 10) << "the band's tint covers the tile it crosses";
    sendMouse(grid, QEvent::MouseButtonRelease, into, Qt::AltModifier);
    EXPECT_FALSE(panel->selection().marqueeRect());
    EXPECT_EQ(selected(), (QSet<QUuid>{clip.assetKey, image.assetKey})) << "the release is no click on empty space";

    // Alt-Ctrl adds to what was selected when the band began.
    clickGrid(grid, centreOf(tone));
    sendMouse(grid, QEvent::MouseButtonPress, emptySpace);
    sendMouse(grid, QEvent::MouseMove, centreOf(clip), Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(selected(), (QSet<QUuid>{tone.assetKey, clip.assetKey}));
    sendMouse(grid, QEvent::MouseButtonRelease, centreOf(clip));

    // Dragging one of two selected tiles carries both, in the order shown, under all three types,
    // with the name a file manager gives the file it makes of the drop after them.
    const std::unique_ptr<QMimeData> drag = panel->makeDragData(tone);
    EXPECT_EQ(drag->formats(), (QStringList{QStringLiteral("com.quorvel.asset"), QStringLiteral("application/json"),
                                            QStringLiteral("application/octet-stream"),
                                            QStringLiteral("application/x-kde-suggestedfilename")}))
        << "no text flavour a text field would take";
    for (const QString &type : {QStringLiteral("com.quorvel.asset"), QStringLiteral("application/json"),
                                QStringLiteral("application/octet-stream")}) {
        SCOPED_TRACE(type.toStdString());
        const QJsonArray items = QJsonDocument::fromJson(drag->data(type)).object().value("items").toArray();
        // Fatal on purpose: the checks below index the first two items.
        ASSERT_EQ(items.size(), 2);
        // QUuid writes lower case with braces by default, so the payload's form, upper case
        // without braces, is spelled out here.
        EXPECT_EQ(items[0]["assetKey"].toString(), clip.assetKey.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(items[0]["assetType"].toString(), QStringLiteral("video"));
        EXPECT_EQ(items[1]["assetType"].toString(), QStringLiteral("audio"));
    }
}

// A file manager that takes a drop from the grid names the file it writes after the tile the drag
// started on, whichever tiles the payload holds.
TEST_F(AssetsViewTest, ADragNamesTheDroppedFileAfterTheDraggedAsset)
{
    // The name has a letter outside ASCII, so the suggested file name only survives if it is
    // written as UTF-8, the way it is read back below.
    const QString gull = scratch.filePath(QStringLiteral("Möwe am Strand.png"));
    ASSERT_TRUE(QFile::copy(image.fileURL.toLocalFile(), gull));
    const AssetModel gullImage = readyAsset(gull, AssetModelType::image);
    project.draft.timeline.assets.append(gullImage);
    model->setCurrentProject(project);
    auto panel = makePanel();
    QWidget *grid = panel->grid();
    const auto centreOf = [&](const AssetModel &asset) { return panel->tile(asset.assetKey)->geometry().center(); };

    struct Drag {
        const char *name;
        QList<const AssetModel *> selected;
        const AssetModel *dragged;
        qsizetype items;
        QString suggestedName;
    };
    // Dragging a selected tile carries the whole selection, while dragging one beside the
    // selection carries that tile alone: with clip and gull selected, dragging the image gives one
    // item. The suggested name follows the dragged tile in the three cases.
    const QList<Drag> drags{
        {"nothing selected", {}, &tone, 1, QFileInfo(tone.fileURL.toLocalFile()).fileName()},
        {"dragged with the selection", {&clip, &gullImage}, &gullImage, 2, QStringLiteral("Möwe am Strand.png")},
        {"dragged beside the selection", {&clip, &gullImage}, &image, 1, QStringLiteral("beach.png")},
    };
    for (const Drag &d : drags) {
        SCOPED_TRACE(d.name);
        // Clears what the previous row left selected; the Ctrl-clicks then build this row's
        // selection from nothing. The count is checked before the payload, so a wrong selection is
        // not mistaken for a wrong payload.
        clickGrid(grid, QPoint(AssetsView::gridInset / 2, AssetsView::gridInset / 2));
        for (const AssetModel *asset : d.selected)
            clickGrid(grid, centreOf(*asset), Qt::ControlModifier);
        ASSERT_EQ(panel->selection().selectedAssetKeys.size(), d.selected.size());

        const std::unique_ptr<QMimeData> drag = panel->makeDragData(*d.dragged);
        EXPECT_EQ(QJsonDocument::fromJson(drag->data(QStringLiteral("com.quorvel.asset"))).object().value("items").toArray().size(),
                  d.items);
        // value(3) gives an empty string if there are fewer formats, so a missing one shows up as
        // a failed comparison.
        EXPECT_EQ(drag->formats().value(3), QStringLiteral("application/x-kde-suggestedfilename"));
        EXPECT_EQ(QString::fromUtf8(drag->data(QStringLiteral("application/x-kde-suggestedfilename"))), d.suggestedName);
    }
}

// The grid lays out only the rows around the view: an Alt-drag over the whole grid touches the
// tiles laid out and none of those the grid has not made.
TEST_F(AssetsViewTest, TheMarqueeTouchesOnlyTheTilesLaidOut)
{
    const QString source = scratch.filePath(QStringLiteral("beach.png"));
    QList<AssetModel> pictures;
    for (int i = 0; i < 300; ++i) {
        const QString path = scratch.filePath(QStringLiteral("picture_%1.png").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()), 0);
        pictures.append(readyAsset(path, AssetModelType::image));
    }
    project.draft.timeline.assets = pictures;
    project.draft.timeline.tracks.clear();
    model->setCurrentProject(project);
    store.loading().load({}, std::nullopt, {}, {}, true);
    auto panel = makePanel();
    ASSERT_EQ(hook.currentVisibleAssetCount(), 300);
    QWidget *grid = panel->grid();
    QSet<QUuid> laidOut;
    // Noted before the drag, so the comparison is with the tiles that existed when the band was
    // drawn.
    for (const AssetModel &asset : panel->displayedAssets())
        if (panel->tile(asset.assetKey))
            laidOut.insert(asset.assetKey);
    ASSERT_FALSE(laidOut.isEmpty());
    ASSERT_LT(laidOut.size(), 300);

    const QPoint start(AssetsView::gridInset / 2, AssetsView::gridInset / 2);
    // The last pixel of the whole grid, far below the visible part. The band therefore covers the
    // places of all 300 pictures, and only the lack of a tile can keep one out of the selection.
    const QPoint end(grid->width() - 1, grid->height() - 1);
    sendMouse(grid, QEvent::MouseButtonPress, start);
    sendMouse(grid, QEvent::MouseMove, end, Qt::AltModifier);
    EXPECT_EQ(panel->selection().selectedAssetKeys, laidOut);
    sendMouse(grid, QEvent::MouseButtonRelease, end, Qt::AltModifier);
}

TEST_F(AssetsViewTest, SearchSortAndTheSortMenu)
{
    auto panel = makePanel();
    struct Case {
        const char *name;
        QString query;
        QStringList names;
        QString emptyText;
    };
    // The empty-state text is set only where the query finds nothing. Spaces alone count as no
    // query and list the three ready assets in the order SetUp made their files.
    const Case cases[] = {
        {"capitals", QStringLiteral("SUMMER"), {"summer_trip.mp4"}, {}},
        {"hyphen for underscore", QStringLiteral("summer-trip"), {"summer_trip.mp4"}, {}},
        {"punctuation only", QStringLiteral("?!"), {}, QStringLiteral("No matching assets")},
        {"spaces only", QStringLiteral("   "), {"summer_trip.mp4", "beach.png", "tone.wav"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel->setSearchText(c.query);
        EXPECT_EQ(hook.currentVisibleAssetNames(), c.names);
        EXPECT_EQ(panel->emptyStateText(), c.emptyText);
    }
    panel->setSearchVisible(false);
    EXPECT_FALSE(panel->isSearchVisible());
    EXPECT_EQ(hook.currentVisibleAssetCount(), 3) << "hiding the search empties it";

    // The menu reports a click on a row; the panel stores the order and closes the menu.
    QTest::mouseClick(panel->findChild<QToolButton *>(), Qt::LeftButton);
    AssetSortPopover *popover = nullptr;
    ASSERT_TRUE(testing::processEventsUntil([&] {
        // The menu opens in a window of its own, so it is looked for under the visible top-level
        // widgets and not among the panel's children.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = top->findChild<AssetSortPopover *>(); found && top->isVisible())
                popover = found;
        return popover != nullptr;
    }));
    // Choosing a row destroys the popover. The QPointer notices that, while the plain pointer must
    // not be used after the click.
    QPointer<AssetSortPopover> watched = popover;
    QTest::mouseClick(popover, Qt::LeftButton, {}, popover->rowRect(AssetSortOrder::alphabetical).center());
    EXPECT_EQ(store.project().assetSortOrder(), AssetSortOrder::alphabetical);
    EXPECT_EQ(hook.currentSortOrder(), AssetSortOrder::alphabetical);
    EXPECT_TRUE(testing::processEventsUntil([&] { return !watched; }));
    EXPECT_EQ(hook.currentVisibleAssetNames(), (QStringList{"beach.png", "summer_trip.mp4", "tone.wav"}));

    // The hook sets the order without the menu. By type the video comes before the image and the
    // audio; by stars the image, the only starred asset, leads.
    hook.triggerSortOrderSelection(AssetSortOrder::type);
    EXPECT_EQ(hook.currentVisibleAssetNames(), (QStringList{"summer_trip.mp4", "beach.png", "tone.wav"}));
    hook.triggerSortOrderSelection(AssetSortOrder::starred);
    EXPECT_EQ(hook.currentVisibleAssetNames().first(), QStringLiteral("beach.png"));
}

TEST(AssetSortPopoverTest, TheCurrentOrderIsCheckedTheHoveredRowTintedAndEveryRowReportsItsClick)
{
    QList<AssetSortOrder> picked;
    AssetSortPopover popover(AssetSortOrder::timeline, [&](AssetSortOrder order) { picked.append(order); });
    QPalette dark = popover.palette();
    // A fixed dark ground makes the pixel comparisons independent of the desktop's theme. The
    // background is painted in this colour only because auto-fill is turned on as well.
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    popover.setPalette(dark);
    popover.setAutoFillBackground(true);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_EQ(popover.width(), 220);
    const QColor ground(30, 30, 32);
    // The checkmark sits at the trailing end of the current row only, inside its 12-point padding.
    const auto checkArea = [&](AssetSortOrder order) {
        // The area is the checkmark's 14 points inside the 12 points of padding. For a row
        // covering x from 0 to 219 that is x from 193 to 206.
        const QRect row = popover.rowRect(order);
        return QRect(row.right() - 12 - 14, row.top() + 6, 14, row.height() - 12);
    };
    // Grabbed before any pointer event is sent, so it serves as the state without hover for the
    // checks below.
    const QImage still = popover.grab().toImage();
    for (AssetSortOrder order : allAssetSortOrders()) {
        SCOPED_TRACE(title(order).toStdString());
        if (order == AssetSortOrder::timeline)
            EXPECT_GT(testing::inkIn(still, checkArea(order), ground), 0) << "checked";
        else
            EXPECT_EQ(testing::inkIn(still, checkArea(order), ground), 0) << "not checked";
    }

    // Under the header a one-point hairline in the separator colour, 8 points in from each side.
    const int divider = popover.rowRect(AssetSortOrder::starred).top() - 1;
    // White at a tenth over the ground: 30 + 225 / 10 gives 52 and 32 + 223 / 10 gives 54 in whole
    // numbers, so the line should be near (52, 52, 54).
    const QColor lifted(ground.red() + (255 - ground.red()) / 10, ground.green() + (255 - ground.green()) / 10,
                        ground.blue() + (255 - ground.blue()) / 10);
    // With a width of 220 and 8 points free at each side the line runs from x = 8 to 211. The
    // probe at 110 is on it, and those at 6 and 213 lie just outside its ends.
    EXPECT_LT(testing::colourDistance(still.pixelColor(110, divider), lifted), 8);
    EXPECT_LT(testing::colourDistance(still.pixelColor(110, divider - 1), ground), 4) << "one pixel, not two half ones";
    EXPECT_LT(testing::colourDistance(still.pixelColor(6, divider), ground), 4);
    EXPECT_LT(testing::colourDistance(still.pixelColor(213, divider), ground), 4);

    // Only the row under the pointer is tinted; the current row is not tinted for being current.
    const QPoint tintProbe(6, popover.rowRect(AssetSortOrder::type).top() + 2);
    // Both probes sit at x = 6, inside a tint that starts 4 points from the edge, and near the top
    // of the row, away from its text.
    const QPoint currentProbe(6, popover.rowRect(AssetSortOrder::timeline).top() + 2);
    EXPECT_LT(testing::colourDistance(still.pixelColor(tintProbe), ground), 4);
    EXPECT_LT(testing::colourDistance(still.pixelColor(currentProbe), ground), 4);
    // A move with no button held, sent to the widget directly so that the real pointer does not
    // matter. The global position is worked out from the same point to keep the two consistent.
    QMouseEvent move(QEvent::MouseMove, QPointF(popover.rowRect(AssetSortOrder::type).center()),
                     QPointF(popover.mapToGlobal(popover.rowRect(AssetSortOrder::type).center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&popover, &move);
    const QImage hovered = popover.grab().toImage();
    EXPECT_GT(testing::colourDistance(hovered.pixelColor(tintProbe), ground), 4) << "the hovered row is tinted";
    EXPECT_LT(testing::colourDistance(hovered.pixelColor(QPoint(2, tintProbe.y())), ground), 4) << "inset 4 from the edge";
    EXPECT_LT(testing::colourDistance(hovered.pixelColor(currentProbe), ground), 4);

    // The current order reports its click too; the popover itself changes nothing.
    QTest::mouseClick(&popover, Qt::LeftButton, {}, popover.rowRect(AssetSortOrder::timeline).center());
    QTest::mouseClick(&popover, Qt::LeftButton, {}, popover.rowRect(AssetSortOrder::ingestion).center());
    EXPECT_EQ(picked, (QList<AssetSortOrder>{AssetSortOrder::timeline, AssetSortOrder::ingestion}));
    // Two picks were reported, yet the checkmark is still on the order the popover was built with.
    // Storing the choice and closing the menu are left to whoever supplied the callback.
    EXPECT_GT(testing::inkIn(popover.grab().toImage(), checkArea(AssetSortOrder::timeline), ground), 0);
}

TEST_F(AssetsViewTest, TheTitlesItemCountIsWrittenInPlainDigitsInEveryLocale)
{
    for (const char *locale : {"en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        // The locale is switched before the button is created, so its text is made under it.
        // Grouping would turn 1234 into "1,234" in English or "1.234" in German, and the count
        // must show neither.
        const testing::ScopedLocale scoped(locale);
        AssetsSortHeaderButton title;
        title.setCount(1234);
        EXPECT_EQ(title.countText(), QStringLiteral("1234 items"));
    }
}

TEST_F(AssetsViewTest, ShowingTheSearchLeavesTheKeyboardFocusWhereItWas)
{
    auto panel = makePanel();
    panel->activateWindow();
    // A widget has keyboard focus only in the active window. Without this wait the field would
    // report no focus whatever the toggle did.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    auto *field = panel->findChild<QLineEdit *>();
    QToolButton *toggle = nullptr;
    // The toggle is recognised by its tooltip, so a change to that text has to be made here too.
    for (QToolButton *button : panel->findChildren<QToolButton *>())
        if (button->toolTip() == QStringLiteral("Show search"))
            toggle = button;
    ASSERT_NE(toggle, nullptr);
    QWidget *before = QApplication::focusWidget();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(AssetsViewTest, TheTitleShowsItsChevronAndPlateOnlyUnderThePointerAndTheSearchSlidesIn)
{
    // With effects on, the field needs several turns of the event loop to slide, and the checks
    // made at the start and during the movement depend on that.
    const testing::ScopedEffects motion(true);
    auto panel = makePanel();
    auto *title = panel->findChild<AssetsSortHeaderButton *>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->countText(), QStringLiteral("3 items"));
    const QRect titleRect = testing::rectIn(panel.get(), title);
    const QRect chevron = title->chevronRect().translated(titleRect.topLeft());
    // A point just inside the title's corner, clear of its text, which gives the colour behind the
    // title. The chevron is then looked for as pixels that differ from it.
    const QPoint corner = titleRect.bottomRight() - QPoint(2, 2);
    const QImage plain = panel->grab().toImage();
    EXPECT_EQ(testing::inkIn(plain, chevron, plain.pixelColor(corner)), 0) << "no chevron until the pointer is over the title";

    testing::pointerEnters(title);
    const QImage hovered = panel->grab().toImage();
    // The colour behind is taken from the hovered image this time. The plate has changed it, and
    // against the old colour the plate itself would count as ink.
    EXPECT_GT(testing::inkIn(hovered, chevron, hovered.pixelColor(corner)), 0) << "the chevron shows under the pointer";
    EXPECT_GT(testing::colourDistance(hovered.pixelColor(corner), plain.pixelColor(corner)), 6) << "a plate lies behind the title";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(title, &leave);
    EXPECT_EQ(testing::inkIn(panel->grab().toImage(), chevron, plain.pixelColor(corner)), 0);

    // The search field moves in whole from the trailing edge and moves back out before it hides.
    auto *field = panel->findChild<QLineEdit *>();
    const auto fieldLeft = [&] { return testing::rectIn(panel.get(), field).left(); };
    panel->setSearchVisible(true);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->width(), AssetsView::searchFieldWidth) << "it moves, it does not grow";
    const int startLeft = fieldLeft();
    // Zero is the field's resting place inside its parent. The two left edges being compared are
    // in panel coordinates, so they stay comparable while the field moves.
    EXPECT_TRUE(testing::processEventsUntil([&] { return field->pos().x() == 0; }));
    const int shownLeft = fieldLeft();
    EXPECT_GT(startLeft, shownLeft) << "it comes from the trailing side";
    panel->setSearchVisible(false);
    EXPECT_TRUE(field->isVisible()) << "still moving out";
    // Either outcome is accepted, because the slide may finish between two looks at it; the next
    // wait then requires the field to be hidden.
    EXPECT_TRUE(testing::processEventsUntil([&] { return !field->isVisible() || fieldLeft() > shownLeft; }));
    EXPECT_TRUE(testing::processEventsUntil([&] { return !field->isVisible(); }));
    EXPECT_EQ(field->width(), AssetsView::searchFieldWidth);
    EXPECT_EQ(hook.currentVisibleAssetCount(), 3);
}

TEST_F(AssetsViewTest, EachProjectKeepsItsOrderAndANewOneStartsChronological)
{
    // Attached so that a project set on the model reaches the store, which is where the panel's
    // sort order is kept.
    model->attachEditorStore(&store);
    auto panel = makePanel();
    EXPECT_EQ(hook.currentSortOrder(), AssetSortOrder::ingestion);
    hook.triggerSortOrderSelection(AssetSortOrder::alphabetical);
    EXPECT_EQ(hook.currentVisibleAssetNames(), (QStringList{"beach.png", "summer_trip.mp4", "tone.wav"}));

    Project other = Project::newEmpty(QStringLiteral("Other"));
    other.draft.timeline.assets = {tone, image};
    // The store takes the project over on the next turn of the event loop.
    const auto switchTo = [&](const Project &next, AssetSortOrder expected) {
        // Waiting for the order only proves a switch if it differs from the one before. The
        // sequence here does: alphabetical, ingestion, type, alphabetical, type.
        model->setCurrentProject(next);
        return testing::processEventsUntil([&] { return hook.currentSortOrder() == expected; });
    };
    EXPECT_TRUE(switchTo(other, AssetSortOrder::ingestion)) << "a project never sorted starts chronological";
    hook.triggerSortOrderSelection(AssetSortOrder::type);
    EXPECT_EQ(hook.currentVisibleAssetNames(), (QStringList{"beach.png", "tone.wav"}));

    // This is the fixture's own copy, which was not updated when the order was chosen.
    // Alphabetical still comes back, so the choice is remembered for the project and not read from
    // the copy passed in.
    EXPECT_TRUE(switchTo(project, AssetSortOrder::alphabetical));
    EXPECT_EQ(hook.currentVisibleAssetNames(), (QStringList{"beach.png", "summer_trip.mp4", "tone.wav"}));
    EXPECT_TRUE(switchTo(other, AssetSortOrder::type));
    // The store is declared after the model in the fixture and so is destroyed first. Detaching it
    // keeps the model from holding a pointer to a dead store.
    model->attachEditorStore(nullptr);
}

TEST_F(AssetsViewTest, TheFirstTileCarriesTheDragTipWhereverTheOrderPutsIt)
{
    // The setting and the two tip conditions are shared by the whole process. They are set before
    // the panel is made, and turned off at the end so that later tests start without the tip.
    HelpTipsSetting::shared().set(true);
    DragFirstClipTip::hasAssets.set(true);
    DragFirstClipTip::timelineEmpty.set(true);
    auto panel = makePanel();
    // Returns the carriers as a list and not just the first, so a tip left behind on the former
    // first tile is noticed. The displayed assets must have tiles, since the pointer is not
    // checked.
    const auto carriers = [&] {
        QList<QUuid> keys;
        for (const AssetModel &shown : panel->displayedAssets())
            if (panel->tile(shown.assetKey)->findChild<HelpTipPopoverModifier *>())
                keys.append(shown.assetKey);
        return keys;
    };
    EXPECT_EQ(carriers(), QList<QUuid>({clip.assetKey}));
    ASSERT_TRUE(panel->firstAssetTip());
    EXPECT_EQ(panel->firstAssetTip()->tip().id, DragFirstClipTip::tip().id);
    // The popover opens on a later turn of the event loop, not when the tile receives the tip.
    ASSERT_TRUE(testing::processEventsUntil([&] { return panel->firstAssetTip()->constrainedPopoverPresented(); }));
    EXPECT_TRUE(panel->firstAssetTip()->popover()->isVisible());

    hook.triggerSortOrderSelection(AssetSortOrder::alphabetical);
    EXPECT_EQ(carriers(), QList<QUuid>({image.assetKey})) << "beach.png comes first now";
    panel->setSearchText(QStringLiteral("tone"));
    EXPECT_EQ(carriers(), QList<QUuid>({tone.assetKey}));
    panel->setSearchText(QStringLiteral("nothing like it"));
    // With no tile listed there is nothing to carry the tip, so the panel reports none.
    EXPECT_FALSE(panel->firstAssetTip());

    HelpTipsSetting::shared().set(false);
    DragFirstClipTip::hasAssets.set(false);
    DragFirstClipTip::timelineEmpty.set(false);
}

TEST_F(AssetsViewTest, DeletionAsksWithTheUsageCountAndRemovesTheAssetChosenInTheMenu)
{
    auto panel = makePanel();
    hook.triggerDeleteAsset(clip.assetKey);
    QMessageBox *alert = openAlert(*panel);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete Asset?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("This asset is used in 1 segment. Deleting it may break that segment."));
    EXPECT_EQ(hook.currentPendingDeletionAssetKey(), clip.assetKey);
    EXPECT_TRUE(hook.currentDeletionConfirmationPresented());
    // Cancelling must also forget the pending key, or a later confirmation could act on this
    // asset.
    press(*alert, QStringLiteral("Cancel"));
    EXPECT_FALSE(hook.currentPendingDeletionAssetKey());
    EXPECT_TRUE(projectAssetKeys().contains(clip.assetKey));

    // Two more clips of it: the plural text.
    SegmentModel again = clipSegment;
    // A segment needs an id of its own, but the asset key is kept, so the same asset is now used
    // twice.
    again.id = QUuid::createUuid();
    again.targetStart = 5;
    // Starts from the model's current project, not the fixture's copy. The store is not reloaded
    // and still has one segment, so the 2 in the text comes from the project's tracks.
    Project used = *model->currentProject();
    used.draft.timeline.tracks[0].segments = {clipSegment, again};
    model->setCurrentProject(used);
    hook.triggerDeleteAsset(clip.assetKey);
    alert = openAlert(*panel);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("This asset is used in 2 segments. Deleting it may break those segments."));
    press(*alert, QStringLiteral("Cancel"));

    // The menu of the image, then the selection moves to the clip: the image is the one removed.
    const std::unique_ptr<QMenu> menu = panel->assetContextMenu(image);
    panel->handleAssetTap(clip, Qt::NoModifier);
    QAction *remove = nullptr;
    for (QAction *action : menu->actions())
        if (action->text().endsWith(QStringLiteral("Delete Asset")))
            remove = action;
    ASSERT_TRUE(remove);
    remove->trigger();
    alert = openAlert(*panel);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Are you sure you want to delete this asset?"));
    press(*alert, QStringLiteral("Delete"));
    // The removal is finished on a later turn: first the project loses the asset, and the grid is
    // awaited separately after it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !projectAssetKeys().contains(image.assetKey); }));
    EXPECT_TRUE(projectAssetKeys().contains(clip.assetKey));
    EXPECT_TRUE(testing::processEventsUntil([&] { return !hook.currentVisibleAssetKeys().contains(image.assetKey); }));
}

TEST_F(AssetsViewTest, FileDropsImportAndShowTheDashedOutlineOtherPayloadsDoNot)
{
    auto panel = makePanel();
    // The outline at 0.75 over the panel's dark window stays far nearer the accent than the window.
    const QColor accent = testing::kSystemAccent;
    // A strip covering x from 3 to 6, where the outline's left side runs. The strip from 0 to 2 is
    // checked further down and must stay free of it.
    const QRect leftEdge(3, 60, 4, 200);
    const auto dragOver = [&](QMimeData &mime) {
        // The event is built by hand and sent to the panel. Whether the panel accepted it is what
        // a drag source would be told.
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &enter);
        return enter.isAccepted();
    };

    QMimeData tileDrag;
    // The payload names the panel's own clip by key and holds no file URL, so the panel must not
    // offer to import it.
    AssetDragPayload{{{clip.assetKey, AssetModelType::video}}}.writeTo(tileDrag);
    EXPECT_FALSE(dragOver(tileDrag)) << "the panel's own tiles carry no file";
    EXPECT_FALSE(panel->isAssetDropTargeted());
    EXPECT_EQ(pixelsNear(panel->grab().toImage(), leftEdge, accent, 150), 0);

    const testing::ScratchDir outside;
    const QString dropped = testing::makeTone(outside.path(), 1);
    QMimeData files;
    // One local file among the URLs is enough for the drag to be accepted, even next to a web
    // address.
    files.setUrls({QUrl::fromLocalFile(dropped), QUrl(QStringLiteral("https://example.com/x.mp4"))});
    EXPECT_TRUE(dragOver(files));
    EXPECT_TRUE(panel->isAssetDropTargeted());
    QImage drawn = panel->grab().toImage();
    EXPECT_GT(pixelsNear(drawn, leftEdge, accent, 150), 60);
    EXPECT_EQ(pixelsNear(drawn, QRect(0, 60, 3, 200), accent, 150), 0) << "4 points inside the edge";
    QDragLeaveEvent leave;
    QApplication::sendEvent(panel.get(), &leave);
    EXPECT_FALSE(panel->isAssetDropTargeted());
    EXPECT_EQ(pixelsNear(panel->grab().toImage(), leftEdge, accent, 150), 0) << "gone when the drag leaves";
    // The leave event ended the first drag, so the panel is entered again, as it would be before a
    // real drop.
    EXPECT_TRUE(dragOver(files));

    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &drop);
    EXPECT_FALSE(panel->isAssetDropTargeted());
    EXPECT_EQ(pixelsNear(panel->grab().toImage(), leftEdge, accent, 150), 0);
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "the drop is collected off the event loop";
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_EQ(model->imports().userInitiatedAssetUploadLabel(), QStringLiteral("urls:drag_drop"));
    // Cancels the import so that it does not run on into the next checks or past the end of the
    // test; the flag is then awaited because it may clear later.
    testing::runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));

    // Without a project the drag is refused and no outline shows.
    model->setCurrentProject(std::nullopt);
    EXPECT_FALSE(dragOver(files));
    EXPECT_EQ(pixelsNear(panel->grab().toImage(), leftEdge, accent, 150), 0);
    EXPECT_EQ(panel->emptyStateText(), QStringLiteral("No assets in project"));
    EXPECT_FALSE(hook.currentImportEnabled());
}

// A dropped folder is walked while the panel goes on handling events, and what it holds goes
// to the project it was dropped on: never to one opened meanwhile.
TEST_F(AssetsViewTest, ADroppedFolderIsWalkedOffTheEventLoopForTheProjectItWasDroppedOn)
{
    auto panel = makePanel();
    const testing::ScratchDir outside;
    // The only file is put two levels down, so it is found only if the walk goes into subfolders.
    QDir(outside.path()).mkpath(QStringLiteral("shoot/deeper"));
    testing::makeTone(outside.path() + QStringLiteral("/shoot/deeper"), 1);
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(outside.path() + QStringLiteral("/shoot"))});
    // Sends the enter and the drop without running the event loop in between, so the caller can
    // act before the walk's result is delivered.
    const auto dropFolder = [&] {
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &enter);
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &drop);
    };

    dropFolder();
    const std::optional<Project> dropTarget = model->currentProject();
    // The project is replaced before any event is handled, so the result of the walk is bound to
    // arrive after the switch.
    model->setCurrentProject(Project::newEmpty(QStringLiteral("Opened during the walk")));
    // To show that nothing was imported, the walk must first be over and its result delivered. The
    // executor is therefore waited for, and then a few turns of the event loop let queued calls
    // through.
    ASSERT_TRUE(BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(60)));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "nothing reaches the other project";
    // The batch held back is not dropped without a word.
    EXPECT_TRUE(testing::processEventsUntil([] {
        return testing::loggedText().contains(QStringLiteral(
            "[AssetsView] Not importing 1 dropped file(s): another project was opened while they were gathered"));
    }));

    // The same folder dropped with its project open does start an import, which shows that the
    // first batch was held back because of the project and not because the folder had nothing to
    // offer.
    model->setCurrentProject(dropTarget);
    dropFolder();
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress());
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_EQ(model->imports().userInitiatedAssetUploadLabel(), QStringLiteral("urls:drag_drop"));
    testing::runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
}

TEST_F(AssetsViewTest, APanelClosedWhileAStarIsSavedHearsNothingAfterAndTheStarLands)
{
    // From here a save stays pending in saver.held until it is released, which gives the test time
    // to destroy the panel in the middle of it.
    saver.holdWrites = true;
    int refreshes = 0;
    QPointer<AssetsView> gone;
    {
        auto panel = makePanel();
        gone = panel.get();
        QObject::connect(panel.get(), &AssetsView::refreshed, [&] { ++refreshes; });
        AssetGridItemView *tile = panel->tile(tone.assetKey);
        // The tone is not starred, so the tile is put into its hovered state before its star is
        // clicked.
        tile->setHovering(true);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->starBadgeRect().center());
        // The block may end only once the write is held. Leaving it destroys the panel while the
        // save is still open.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !saver.held.empty(); }));
    }
    EXPECT_FALSE(gone);
    // Written without a call: this tests the function object itself, which must be empty so that
    // nobody reaches a destroyed panel through the hook.
    EXPECT_FALSE(hook.currentVisibleAssetKeys) << "the hook is cleared with the panel";
    // Read after the panel is gone, so refreshes during its closing are not counted against it.
    const int before = refreshes;
    saver.releaseOne();
    // The star must land although the panel that asked for it no longer exists, so the save cannot
    // depend on the panel. A stale copy would not show it, hence the project is fetched anew on
    // each look.
    EXPECT_TRUE(testing::processEventsUntil([&] { return model->currentProject()->starredAssetKeys.contains(tone.assetKey); }));
    // No refresh may follow: the events the landed star queued run first.
    ASSERT_TRUE(testing::backgroundWorkSettled());
    EXPECT_EQ(refreshes, before);
}

} // namespace
} // namespace quorvel
