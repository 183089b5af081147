#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/WidgetPixels.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QScopeGuard>

#include <sys/stat.h>

#include <array>
#include <functional>

#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerViewTestKit.h"

namespace quorvel {
namespace {

// How far (pixels) the card is drawn past its resting frame's left, top, right and bottom.
std::array<int, 4> overhang(const QImage &rest, const QImage &now, const QRect &f)
{
    // Walks count pixels from (x, y) in steps of (dx, dy) and answers true at the first one that
    // differs between the two grabs. Both images must have the same size, and the frame needs 12
    // pixels of picture around it, because the search below reads that far out.
    const auto line = [&](int x, int y, int dx, int dy, int count) {
        for (int i = 0; i < count; ++i, x += dx, y += dy)
            if (rest.pixel(x, y) != now.pixel(x, y))
                return true;
        return false;
    };
    // Only the middle half of a side is compared, which keeps rounded corners out of the result.
    // For a frame 280 wide qx is 70, so the top line runs over 140 pixels starting 70 in from the
    // left.
    const int qx = f.width() / 4, qy = f.height() / 4;
    // The order is left, top, right, bottom, and callers rely on it: odd indexes are the vertical
    // overhangs. QRect's right() and bottom() are the last pixels inside the frame, so d = 1 is
    // the first line outside on all four sides.
    const std::function<bool(int)> sides[] = {[&](int d) { return line(f.left() - d, f.top() + qy, 0, 1, 2 * qy); },
                                              [&](int d) { return line(f.left() + qx, f.top() - d, 1, 0, 2 * qx); },
                                              [&](int d) { return line(f.right() + d, f.top() + qy, 0, 1, 2 * qy); },
                                              [&](int d) { return line(f.left() + qx, f.bottom() + d, 1, 0, 2 * qx); }};
    // Starts at zero and moves outwards while the next line has changed. A side therefore counts
    // connected lines from the frame, and a change beyond an unchanged line is not counted. The
    // count stops at 12, so a reading of 12 means 12 or more.
    std::array<int, 4> reach{};
    for (int side = 0; side < 4; ++side)
        while (reach[side] < 12 && sides[side](reach[side] + 1))
            ++reach[side];
    return reach;
}

// Growth is measured twice: by the widget's own size, to know when the animation has arrived, and
// by the pixels changed outside the resting frame, to show that it spreads evenly about the
// centre. Running it for both cards covers two places in the grid, with a neighbour beside the
// card that grows.
TEST_F(ProjectPickerViewTest, AHoveredCardStandsTwoPercentLargerAboutItsCentreAndBackAfterTheHover)
{
    storedPickerProject(QStringLiteral("Corner"), 30);
    storedPickerProject(QStringLiteral("Beside"), 30);
    auto picker = makePicker();
    ASSERT_EQ(picker->cards().projectCards().size(), 2);
    // Effects are switched on and the stepped clock made after the picker has loaded, so the hover
    // runs on time the test moves by hand and the picker's start is left out of it.
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    QCoreApplication::processEvents();
    // The one resting picture serves both cards. It stays valid for the second because the first
    // is brought back to its frame at the end of its round.
    const QImage rest = picker->grab().toImage();
    for (ProjectCard *card : picker->cards().projectCards()) {
        SCOPED_TRACE(card->titleText().toStdString());
        const QRect frame(card->mapTo(picker.get(), QPoint(0, 0)), card->size());
        card->setHovering(true);
        time.advance(std::chrono::milliseconds(250));
        // The clock step alone does not resize the card; the animation takes it up as events run.
        // Two percent passes 6 pixels only above a width of about 300, so this wait depends on the
        // 1200-wide kind of page the cards are laid out in.
        ASSERT_TRUE(processEventsUntil([&] { return card->width() > frame.width() + 6; }, std::chrono::seconds(1)));
        const std::array<int, 4> grown = overhang(rest, picker->grab().toImage(), frame);
        // Two percent about the centre is one percent on each side: a card of 420 by 300 reaches 4
        // pixels out at left and right and 3 at top and bottom.
        const int across = int(std::lround(frame.width() * 0.01)), down = int(std::lround(frame.height() * 0.01));
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(side);
            // Sides 1 and 3 are top and bottom and take the height's share; 0 and 2 take the
            // width's. One pixel of slack allows for rounding of the scaled frame.
            EXPECT_LE(std::abs(grown[side] - (side % 2 ? down : across)), 1);
        }

        card->setHovering(false);
        time.advance(std::chrono::milliseconds(250));
        // The size is waited for first, then the pixels: a card of the right size that had left
        // traces around its frame would still fail the next check.
        ASSERT_TRUE(processEventsUntil([&] { return card->size() == frame.size(); }, std::chrono::seconds(1)));
        EXPECT_EQ(overhang(rest, picker->grab().toImage(), frame), (std::array<int, 4>{})) << "back within its frame";
    }
}

// Two points are followed through one hover in and out: one in the card's padding, which shows the
// fill, and one in the picture, which shows the dimming ground behind the buttons. The buttons
// themselves come and go without a fade, so they are checked straight after the hover changes,
// before time moves.
TEST_F(ProjectPickerViewTest, ACardsHoverEasesItsFillAndFadesItsButtonsOverlayInAndOut)
{
    const Project project = storedPickerProject(QStringLiteral("Green Trip"), 65);
    giveFfmpegThumbnail(project, media.path(), 0);
    auto picker = makePicker();
    ASSERT_EQ(picker->cards().projectCards().size(), 1);
    ProjectCard *card = picker->cards().projectCards().first();
    ASSERT_TRUE(processEventsUntil([&] { return card->thumbnail()->thumbnailImage().has_value(); }));
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    // Six pixels under the card's top edge is padding, above the thumbnail. The second point is
    // near the thumbnail's top and a third of the way across, where the picture shows with the
    // overlay's ground on it.
    const QPoint inPadding = card->mapTo(picker.get(), QPoint(card->width() / 2, 6));
    const QPoint inThumbnail = card->thumbnail()->mapTo(picker.get(), QPoint(card->thumbnail()->width() / 3, 8));
    // Grabs the whole picker anew at each call, so two calls can give different values while a
    // fade runs. Values needed later are stored in constants for that reason.
    const auto at = [&](QPoint point) { return picker->grab().toImage().pixelColor(point).lightness(); };
    const int restFill = at(inPadding);
    const int restPicture = at(inThumbnail);

    card->setHovering(true);
    EXPECT_TRUE(card->openButton()) << "the buttons are there at once";
    // The stepped clock has not moved since the hover began, so the fade stands at its start and
    // the reading must equal the resting one exactly.
    EXPECT_EQ(at(inThumbnail), restPicture) << "their dimmed ground has not faded in yet";
    time.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil([&] { return at(inThumbnail) < restPicture - 3; }, std::chrono::seconds(1)));
    // Taken part way through, at 100 ms, so that the next wait can ask for further darkening and
    // not merely for a picture darker than at rest.
    const int halfPicture = at(inThumbnail);
    const int halfFill = at(inPadding);
    time.advance(std::chrono::milliseconds(150));
    // The fade's next step comes with the event loop's next turns, however slowly they come.
    EXPECT_TRUE(processEventsUntil([&] { return at(inThumbnail) < halfPicture - 3; }, std::chrono::seconds(1)))
        << "black at 0.4 over the picture once in";
    // The expected drop is far above the thresholds of 3. A green of 20, 230, 60 has lightness
    // (230 + 20) / 2 = 125; under black at 0.4 it becomes 12, 138, 36, lightness 75.
    const int dimmed = at(inThumbnail);
    EXPECT_GT(at(inPadding), restFill + 3) << "white at 0.08 over 0.04";
    EXPECT_GT(halfFill, restFill);

    card->setHovering(false);
    // The button is gone while the ground is still drawn: the two do not share a lifetime, and the
    // fade out must not depend on the buttons being there.
    EXPECT_FALSE(card->openButton()) << "the buttons go at once";
    time.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil([&] { return at(inThumbnail) > dimmed + 3; }, std::chrono::seconds(1)));
    // At 100 ms the picture is brighter than fully dimmed yet still short of its resting value,
    // which tells a fade from a ground that vanishes at once.
    EXPECT_LT(at(inThumbnail), restPicture - 2) << "the ground fades out";
    time.advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(at(inThumbnail) - restPicture) <= 1; }, std::chrono::seconds(1)));
    EXPECT_LE(std::abs(at(inPadding) - restFill), 1);
}

// A card's thumbnail is cut to a rounded rectangle of radius 14 and outlined by a faint light
// stroke; a busy card is dimmed to 0.78 as a whole, its picture and name with its ground.
TEST_F(ProjectPickerViewTest, ACardsThumbnailIsRoundedAndOutlinedAndABusyCardIsDimmedWhole)
{
    // The picture must be decoded before the first grab, or the comparisons below would read the
    // placeholder. The sample points come from the thumbnail's mapped rectangle, so they follow
    // the card's layout.
    const Project project = storedPickerProject(QStringLiteral("Green Trip"), 65);
    giveFfmpegThumbnail(project, media.path(), 0); // a green of 20, 230, 60
    auto picker = makePicker();
    ASSERT_EQ(picker->cards().projectCards().size(), 1);
    ProjectCard *card = picker->cards().projectCards().first();
    ASSERT_TRUE(processEventsUntil([&] { return card->thumbnail()->thumbnailImage().has_value(); }));
    const QRect thumb(card->thumbnail()->mapTo(picker.get(), QPoint(0, 0)), card->thumbnail()->size());
    const QPoint inPicture = thumb.topLeft() + QPoint(thumb.width() / 3, 10);
    const QImage rest = picker->grab().toImage();
    const QColor picture = rest.pixelColor(inPicture);
    // The card's own ground, read four pixels left of the picture and level with its top. It
    // serves as the reference for the cut corner and for the dimming further down.
    const QColor ground = rest.pixelColor(thumb.left() - 4, thumb.top() + 1);
    // With a radius of 14 the arc's centre lies at (14, 14). The middle of pixel (1, 1) is 12.5
    // away from it in both directions, about 17.7 in a straight line, so it falls outside the
    // rounding and shows the ground.
    const QColor corner = rest.pixelColor(thumb.topLeft() + QPoint(1, 1));
    EXPECT_LT(testing::colourDistance(corner, ground), testing::colourDistance(corner, picture)) << "the corner is cut round";
    // Same column as the picture sample but on the topmost row, where the outline runs. Red is
    // compared because the picture has little of it, so a faint white shows there most clearly.
    const QColor edge = rest.pixelColor(inPicture.x(), thumb.top());
    EXPECT_GT(edge.red(), picture.red() + 8) << "a faint white outline along the top";

    QLabel *title = card->findChild<QLabel *>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    // The highest lightness in the title's rectangle stands for its text colour. Taking the
    // maximum makes the result independent of where the letters' strokes fall.
    const auto brightest = [&](const QImage &image) {
        int most = 0;
        const QRect area(title->mapTo(picker.get(), QPoint(0, 0)), title->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, image.pixelColor(x, y).lightness());
        return most;
    };
    // The flags are copied, changed and set as a whole, so the card's other flags keep their
    // values. The same copy is reused below, which is why isBusy is cleared before isUploading is
    // set.
    ProjectCard::Flags busy = card->flags();
    busy.isBusy = true;
    card->setFlags(busy);
    const QImage dimmed = picker->grab().toImage();
    // At 0.78 the picture keeps 78 % of its green and takes 22 % from what lies beneath, for which
    // the ground beside it is used. With greens of 230 and 40 that gives 179.4 + 8.8, about 188;
    // the tolerance of 8 covers the approximation.
    EXPECT_NEAR(dimmed.pixelColor(inPicture).green(), 0.78 * picture.green() + 0.22 * ground.green(), 8) << "the picture dimmed";
    EXPECT_LT(brightest(dimmed), brightest(rest) - 30) << "the name dimmed";
    busy.isBusy = false;
    card->setFlags(busy);
    EXPECT_EQ(picker->grab().toImage().pixelColor(inPicture), picture) << "and back once idle";

    // An uploading card's badge carries a turning spinner.
    busy.isUploading = true;
    card->setFlags(busy);
    QWidget *badge = card->findChild<QWidget *>(QStringLiteral("statusBadge"));
    ASSERT_TRUE(badge && badge->isVisible());
    // This test steps no clock, so the spinner turns in real time. One differing grab of the badge
    // within three seconds is enough to show that it moves.
    const QImage first = badge->grab().toImage();
    EXPECT_TRUE(processEventsUntil([&] { return badge->grab().toImage() != first; }, std::chrono::seconds(3)));
}

// The toolbar's count badge, search field and refresh button each sit on their plate: white at
// 8 % for the badge's capsule, white at 6 % outlined at 10 % for the field and the button.
TEST_F(ProjectPickerViewTest, TheToolbarsCountSearchAndRefreshSitOnTheirPlates)
{
    // All three plates are read from a single grab, and each is compared with the page right
    // beside it. A page whose ground varies from place to place therefore does not disturb the
    // result.
    storedPickerProject(QStringLiteral("Plates"));
    auto picker = makePicker();
    const QImage page = picker->grab().toImage();
    const auto areaOf = [&](const QWidget *widget) { return QRect(widget->mapTo(picker.get(), QPoint(0, 0)), widget->size()); };
    const struct {
        const char *name;
        const QWidget *plate;
        double fill;
    } cases[] = {
        {"count badge", picker->findChild<QWidget *>(QStringLiteral("countBadgePlate")), 0.08},
        {"search field", picker->findChild<QWidget *>(QStringLiteral("searchPlate")), 0.06},
        {"refresh button", picker->refreshButton(), 0.06},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A plate that was not found ends the test here, before its pointer is used to work out
        // the area.
        ASSERT_NE(c.plate, nullptr);
        const QRect area = areaOf(c.plate);
        // Beside the plate, the page; just inside its left end, halfway down, the plate's fill.
        const QColor ground = page.pixelColor(area.left() - 3, area.center().y());
        // Half the height is where a capsule or rounded end reaches furthest left, so four pixels
        // in is already inside the shape and past its outline.
        const QColor inside = page.pixelColor(area.left() + 4, area.center().y());
        // White laid over a ground g at opacity f gives g + f * (255 - g). For a ground of 20 the
        // badge's 0.08 gives about 39 and the 0.06 of the other two about 34.
        EXPECT_NEAR(inside.red(), ground.red() + c.fill * (255 - ground.red()), 4);
        EXPECT_NEAR(inside.blue(), ground.blue() + c.fill * (255 - ground.blue()), 4);
    }
}

// The row is entered and left through pointer events, so the path from the event to the highlight
// is covered too. Both the row's fill and its button's colour must follow the pointer and return
// exactly to their resting values.
TEST_F(ProjectPickerViewTest, ACloudRowsHighlightEasesOutOverPointFifteenSeconds)
{
    cloud.setInventory({inventoryRecord("c-9", "Only in the cloud")});
    auto picker = makePicker();
    picker->inventories().selectSection(ProjectPickerView::PickerSection::cloud);
    ASSERT_TRUE(processEventsUntil([&] { return picker->cards().tableRows().size() == 1; }));
    CloudProjectTableRow *row = picker->cards().tableRows().first();
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    // The row's own drawing, clear of its columns: how much of its white fill covers the point.
    const QPoint inRow(row->width() / 2, 5);
    // Grabs the row alone, so the page behind it has no part in the reading.
    const auto fill = [&] { return row->grab().toImage().pixelColor(inRow).lightness(); };
    const int rest = fill();
    // The button's cyan over the row's ground: at 0.82 at rest, the ground shows through.
    const auto buttonGreen = [&] {
        const QImage pixels = row->actionButton()->grab().toImage();
        return qGreen(pixels.pixel(pixels.width() / 2, 3));
    };
    // Read before the pointer enters, as the value the button has to leave and come back to.
    const int restingButton = buttonGreen();
    testing::pointerEnters(row);
    EXPECT_TRUE(row->isHovering());
    EXPECT_EQ(fill(), rest) << "nothing has moved yet";
    // 40 of 150 ms is about 27 % of the time. The bounds of 0.1 and 0.9 leave room for the easing
    // curve and still rule out a jump to either end.
    time.advance(std::chrono::milliseconds(40));
    EXPECT_GT(row->hoverProgress(), 0.1);
    EXPECT_LT(row->hoverProgress(), 0.9) << "part way through the ease";
    // Brings the total to 160 ms, just past the end of the ease, so the fill is read at full
    // strength. The 200 ms after the pointer leaves likewise outlasts the way back.
    time.advance(std::chrono::milliseconds(120));
    EXPECT_GT(fill(), rest + 5) << "white at 0.08 over 0.045";
    EXPECT_GT(buttonGreen(), restingButton + 15) << "the pointer inside the row, away from the button: full cyan";
    testing::pointerLeaves(row);
    time.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(fill(), rest);
    EXPECT_EQ(buttonGreen(), restingButton);
}

TEST_F(ProjectPickerViewTest, TheCountBadgeIsWrittenInPlainDigitsInEveryLocale)
{
    // 1000 is the smallest count at which digit grouping can show; 999 would read the same with or
    // without it. The projects stay on disk for all four locales.
    for (int i = 0; i < 1000; ++i)
        storedPickerProject(QStringLiteral("Trip %1").arg(i));
    for (const char *locale : {"en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(locale);
        // The locale is in force before the picker is built and until the round ends, so both the
        // loading and the text are done under it.
        const testing::ScopedLocale scoped(locale);
        auto picker = makePicker(true, std::chrono::minutes(2));
        ASSERT_EQ(picker->inventories().localEntries().size(), 1000);
        // Grouping would give 1,000 or 1.000, and a locale's own digits would change the numerals
        // themselves. The plain string rules out both.
        EXPECT_EQ(picker->countBadgeText(), "1000 Projects");
    }
}

// One pass through the whole page: the local cards and their pictures, the headline word's full
// cycle, then the cloud table at rest and during a download. Cards and rows are found by project
// id or link, not by position.
TEST_F(ProjectPickerViewTest, BothSectionsAreDrawnOverProjectsOnDisk)
{
    const Project green = storedPickerProject(QStringLiteral("Green Trip"), 65);
    const Project other = storedPickerProject(QStringLiteral("Orange Day"), 5);
    giveFfmpegThumbnail(green, media.path(), 0);
    giveFfmpegThumbnail(other, media.path(), 9);
    // The blank before the id and the line break after it are deliberate input: the project must
    // still be matched to the record c-1, as the linked badge and the Found row show later.
    writeCloudTestFile(AppDataPaths::workspaceDirectory(green.id) + "/.cloud_project", " c-1\n");
    // The second record has an empty name, so its row has to fall back to one built from the id,
    // Cloud Project c-2.
    cloud.setInventory({inventoryRecord("c-1", "Green in the cloud"), inventoryRecord("c-2", "")});

    auto picker = makePicker();
    ASSERT_EQ(picker->inventories().localEntries().size(), 2);
    EXPECT_EQ(picker->countBadgeText(), "2 Projects");
    EXPECT_EQ(picker->headlineText(), QString::fromUtf8("Make something magical \u2728"));
    ASSERT_EQ(picker->cards().projectCards().size(), 2);
    // Thumbnails are decoded after the list is shown. Both must be there before the page is
    // grabbed, or a card would be compared while still without its picture.
    ASSERT_TRUE(processEventsUntil([&] {
        for (ProjectCard *card : picker->cards().projectCards()) {
            if (!card->thumbnail()->thumbnailImage())
                return false;
        }
        return true;
    }));
    // The grid's parent is wider than the room its cards get: hoverRoom is kept free at both sides
    // for the enlarged card, so it is taken off twice before columns are counted.
    EXPECT_EQ(picker->cards().gridColumnCount(), ProjectPickerCards::gridColumnCount(picker->cards().projectCards().first()->parentWidget()->width() -
                                                                          2 * ProjectCardGrid::hoverRoom));
    // Two columns need 280 + 18 + 280 = 578. One pixel less still gives a single column, so these
    // two lines pin the boundary from both sides.
    EXPECT_EQ(ProjectPickerCards::gridColumnCount(2 * 280 + 18 - 1), 1);
    EXPECT_EQ(ProjectPickerCards::gridColumnCount(2 * 280 + 18), 2);

    // The grab: each card's thumbnail shows its own decoded frame near its top, under no scrim.
    const QImage page = picker->grab().toImage();
    for (ProjectCard *card : picker->cards().projectCards()) {
        // The two projects were given frames 0 and 9 of the same clip. Looking up the colour by
        // project id makes swapped pictures fail, not just missing ones.
        const unsigned expected = testing::colourClipRgb(card->entry().projectID == green.id ? 0 : 9);
        const QPoint top = card->thumbnail()->mapTo(picker.get(), QPoint(card->thumbnail()->width() / 3, 8));
        SCOPED_TRACE(card->titleText().toStdString());
        EXPECT_TRUE(near(page.pixel(top), expected, 30)) << std::hex << page.pixel(top) << " vs " << expected;
        EXPECT_EQ(card->statusBadge(),
                  card->entry().projectID == green.id ? ProjectCard::StatusBadge::linked : ProjectCard::StatusBadge::none);
    }
    const ProjectCard *greenCard = picker->cards().projectCards().first()->entry().projectID == green.id ? picker->cards().projectCards().first()
                                                                                          : picker->cards().projectCards().last();
    const Draft &loaded = greenCard->entry().localProject.draft;
    EXPECT_EQ(greenCard->metadataTexts(),
              (QStringList{loaded.formattedDuration(), QStringLiteral("%1\u00D7%2").arg(loaded.width).arg(loaded.height),
                           QStringLiteral("%1fps").arg(loaded.fps)}));
    EXPECT_EQ(greenCard->locationText(), "Linked to Cloud");

    // The hero's word, on the picker's clock, comes round again after 28 ticks.
    auto *word = picker->findChild<QLabel *>(QStringLiteral("headlineWord"));
    ASSERT_TRUE(word);
    const QImage wordPixels = word->grab().toImage();
    bool drawnInCyan = false;
    // Looks for one pixel strong in blue and weak in red. White text would have high red as well,
    // so it does not count as cyan.
    for (int x = 0; x < wordPixels.width(); ++x)
        for (int y = 0; y < wordPixels.height(); ++y)
            drawnInCyan |= qBlue(wordPixels.pixel(x, y)) > 200 && qRed(wordPixels.pixel(x, y)) < 150;
    EXPECT_TRUE(drawnInCyan);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return word->text() == "amazing"; }));
    // The first tick above has moved the word from index 0 to 1. Ticks 1 to 27 then lead to 2, 3
    // and so on; the last gives (27 + 1) % 28 = 0, the starting word. Waiting after each second
    // keeps the ticks from running together.
    for (int tick = 1; tick < 28; ++tick) {
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(processEventsUntil([&] { return picker->magicalWordIndex() == (tick + 1) % 28; }));
    }
    EXPECT_EQ(word->text(), "magical");

    // The Cloud table: its columns, the linked row found, the other row's busy spinner.
    picker->inventories().selectSection(ProjectPickerView::PickerSection::cloud);
    EXPECT_EQ(picker->countBadgeText(), "2 Projects");
    const QList<CloudProjectTableRow *> rows = picker->cards().tableRows();
    ASSERT_EQ(rows.size(), 2);
    auto *header = picker->findChild<CloudProjectTableHeader *>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->columnTitles(), (QStringList{"Project", "Updated", "Local", "Action"}));
    CloudProjectTableRow *linked = rows[0]->row().isLinked() ? rows[0] : rows[1];
    CloudProjectTableRow *unlinked = linked == rows[0] ? rows[1] : rows[0];
    EXPECT_EQ(linked->localPresenceText(), "Found");
    EXPECT_EQ(linked->actionTitle(), "Restore");
    EXPECT_EQ(unlinked->row().displayName(), "Cloud Project c-2");
    // Counts clearly green pixels, with red and blue both capped. The button's cyan has too much
    // blue to be counted, so the unlinked row comes out at zero.
    const auto countGreen = [](const QImage &image) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                count += qGreen(image.pixel(x, y)) > 120 && qRed(image.pixel(x, y)) < 90 && qBlue(image.pixel(x, y)) < 110;
        return count;
    };
    EXPECT_GT(countGreen(linked->grab().toImage()), 10) << "the green Found capsule";
    EXPECT_EQ(countGreen(unlinked->grab().toImage()), 0);

    // Despite its name it reads the pixel half way across but three rows from the top, which is
    // the button's ground above its title.
    const auto centreOf = [](QWidget *button) {
        const QImage pixels = button->grab().toImage();
        return pixels.pixel(pixels.width() / 2, 3);
    };
    const QRgb idle = centreOf(unlinked->actionButton());
    EXPECT_GT(qBlue(idle), 180) << "a cyan button";
    // The brightest ink of a row's name, as the page shows it.
    const auto nameInk = [&](CloudProjectTableRow *row) {
        const QImage page = picker->grab().toImage();
        QLabel *name = row->findChild<QLabel *>(QStringLiteral("name"));
        const QRect area(name->mapTo(picker.get(), QPoint(0, 0)), name->size());
        int most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, page.pixelColor(x, y).lightness());
        return most;
    };
    // Measured before the download starts, because the dimmed name can only be judged against the
    // same row at rest.
    const int idleInk = nameInk(unlinked);
    picker->cloud().performCloudRowPrimaryAction(unlinked->row());
    EXPECT_EQ(picker->cloud().activeCloudRowOperation(), ProjectPickerView::CloudRowOperation::downloading);
    // The rows are fetched again after the operation has begun, and the busy one is recognised by
    // being unlinked. The pointers taken earlier are not used from here on.
    CloudProjectTableRow *busy = nullptr;
    for (CloudProjectTableRow *row : picker->cards().tableRows())
        busy = row->row().isLinked() ? busy : row;
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isBusy());
    EXPECT_EQ(busy->actionTitle(), "Downloading...");
    const QImage busyButton = busy->actionButton()->grab().toImage();
    EXPECT_LT(qBlue(centreOf(busy->actionButton())), 120) << "grey while busy";
    // Dimming to 0.82 mixes in 18 % of the ground: ink of 240 over a ground of 30 falls to about
    // 202, a drop of 38 where 25 is asked for.
    EXPECT_LT(nameInk(busy), idleInk - 25) << "the whole busy row at 0.82";
    int spinnerPixels = 0;
    // The search is limited to the button's left 40 columns, where the symbol stands. High red and
    // green together mean white there, since the busy ground is grey and dark.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < busyButton.height(); ++y)
            spinnerPixels += qRed(busyButton.pixel(x, y)) > 200 && qGreen(busyButton.pixel(x, y)) > 200;
    EXPECT_GT(spinnerPixels, 4) << "the white spinner in place of the symbol";
    // The download runs to its end before the test returns, so the picker is not destroyed in the
    // middle of it.
    ASSERT_TRUE(processEventsUntil([&] { return !picker->cloud().activeCloudRowID(); }, std::chrono::seconds(60)));
}

// Goes through the refusals from the outside in: an id of blanks refused by the owner, a missing
// id refused by the picker, two syncs racing before the view model marks either, and one clicked
// while a sync is known to run. Toasts are let run out in between, so a later check does not see
// an earlier message.
TEST_F(ProjectPickerViewTest, CloudGuardsRefuseSecondOperationsAndRowsWithoutAnId)
{
    const Project first = storedPickerProject(QStringLiteral("First"));
    storedPickerProject(QStringLiteral("Second"));
    cloud.setInventory({inventoryRecord("", "Empty Id"), inventoryRecord("   ", "Blank Id")});
    auto picker = makePicker();
    const auto firstEntry = entryNamed(*picker, QStringLiteral("First"));
    const auto secondEntry = entryNamed(*picker, QStringLiteral("Second"));
    // Returns a copy, so the row stays usable when the inventory changes. An unknown name is
    // recorded as a failure and the first row handed back, because a value must be returned; that
    // needs a non-empty list, which the size check before the first call ensures.
    const auto rowNamed = [&](const QString &name) {
        for (const auto &row : picker->inventories().cloudRows())
            if (row.displayName() == name)
                return row;
        ADD_FAILURE() << name.toStdString();
        return picker->inventories().cloudRows().first();
    };

    // A row whose id is only blanks goes to the owner, which refuses it: its words on the card.
    const qsizetype callsBefore = cloud.lakectlCalls().size();
    ASSERT_EQ(picker->inventories().cloudRows().size(), 2);
    // The blank id passes the picker's own check, so the row becomes active and the answer arrives
    // later. The error stays on the card, while the toast goes after its two seconds.
    picker->cloud().downloadCloudRow(rowNamed(QStringLiteral("Blank Id")));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->cloud().activeCloudRowID(); }, std::chrono::seconds(30)));
    EXPECT_EQ(picker->notices().cardActionError(), "The local project is not linked to a cloud project.");
    EXPECT_EQ(picker->notices().pickerToastMessage(), "Could not download Blank Id");
    EXPECT_EQ(picker->notices().pickerToastIconSystemName(), "exclamationmark.triangle.fill");
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));

    // A row without an id starts nothing.
    picker->cloud().downloadCloudRow(rowNamed(QStringLiteral("Empty Id")));
    // No waiting here: the refusal is made within the call itself, and no row becomes active.
    EXPECT_EQ(picker->notices().cardActionError(), "Cloud project is missing an ID.");
    EXPECT_EQ(picker->bannerText(), "Cloud inventory unavailable: Cloud project is missing an ID.");
    const auto *banner = picker->findChild<LineCappedLabel *>(QStringLiteral("bannerText"));
    ASSERT_TRUE(banner) << "the warning wraps to two lines at most";
    EXPECT_EQ(banner->maximumLines(), 2);
    EXPECT_EQ(banner->text(), *picker->bannerText()) << "a short warning is shown whole";
    EXPECT_FALSE(picker->cloud().activeCloudRowID());

    // Two clicks on one card start one sync. Another card clicked before the view model has marked
    // the first sync (it reads its project first) goes on to the view model, which refuses whichever
    // of the two comes second in its own words.
    picker->cloud().syncLocalProjectToCloud(firstEntry);
    // The repeated click is dropped silently, with neither a toast nor an error, because this
    // project is already among those uploading.
    picker->cloud().syncLocalProjectToCloud(firstEntry);
    EXPECT_FALSE(picker->notices().showPickerToast());
    EXPECT_FALSE(picker->notices().cardActionError()) << "a new operation clears the last error";
    // A condition for the next step, not a result. If the view model had already marked its sync,
    // the second card would be turned away by the picker at once, which is the case tested further
    // down.
    ASSERT_FALSE(model->cloud().isCreatingBackup);
    picker->cloud().syncLocalProjectToCloud(secondEntry);
    EXPECT_FALSE(picker->notices().showPickerToast());
    // Both cards count as uploading, since the picker has let both through and the view model has
    // not answered yet.
    EXPECT_EQ(picker->cloud().uploadingProjectIDs(), (QSet<QUuid>{firstEntry.projectID, secondEntry.projectID}));
    ASSERT_TRUE(processEventsUntil([&] { return picker->cloud().uploadingProjectIDs().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(picker->notices().cardActionError(), "A cloud sync operation is already running.");
    // Either project may reach the view model first, so the winner is read from the toast and the
    // files on disk are checked accordingly. The losing one must have no cloud link file at all.
    const bool firstSynced = picker->notices().pickerToastMessage() == "Synced First";
    EXPECT_TRUE(firstSynced || picker->notices().pickerToastMessage() == "Synced Second") << picker->notices().pickerToastMessage().value_or(QString()).toStdString();
    const QUuid synced = firstSynced ? firstEntry.projectID : secondEntry.projectID;
    const QUuid refused = firstSynced ? secondEntry.projectID : firstEntry.projectID;
    EXPECT_EQ(quorvel::testing::fileBytes(AppDataPaths::workspaceDirectory(synced) + "/.cloud_project"), "proj-1");
    EXPECT_FALSE(QFile::exists(AppDataPaths::workspaceDirectory(refused) + "/.cloud_project"));
    EXPECT_EQ(cloud.lakectlCalls().size() > callsBefore, true) << "the sync ran lakectl";
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));

    // While the view model's sync runs, another card is refused with a toast and starts nothing.
    const testing::ScratchDir holdFolder;
    // The fake lakectl is told through the environment of a file to watch. While that file exists
    // the sync stays open, which gives the second click a stable moment to arrive; removing it
    // lets the sync finish.
    const QString hold = holdFolder.filePath(QStringLiteral("hold"));
    writeCloudTestFile(hold, "held");
    qputenv("FAKE_LAKECTL_HOLD", hold.toUtf8());
    picker->cloud().syncLocalProjectToCloud(firstEntry);
    ASSERT_TRUE(processEventsUntil([&] { return model->cloud().isCreatingBackup; }, std::chrono::seconds(30)));
    // isCreatingBackup is now set, so the picker refuses by itself: the toast is there when the
    // call returns and the second project does not join the uploading ones.
    picker->cloud().syncLocalProjectToCloud(secondEntry);
    EXPECT_EQ(picker->notices().pickerToastMessage(), "Cloud sync already in progress");
    EXPECT_EQ(picker->notices().pickerToastIconSystemName(), "clock.badge.exclamationmark");
    EXPECT_EQ(picker->cloud().uploadingProjectIDs(), QSet<QUuid>{firstEntry.projectID});
    EXPECT_TRUE(picker->cloud().isBackupDisabled(secondEntry.projectID));
    QFile::remove(hold);
    ASSERT_TRUE(processEventsUntil([&] { return picker->cloud().uploadingProjectIDs().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(picker->notices().pickerToastMessage(), "Synced First");
    EXPECT_EQ(quorvel::testing::fileBytes(AppDataPaths::workspaceDirectory(first.id) + "/.cloud_project"), "proj-1");
    // The toast goes 2 s after it was shown, on the picker's clock.
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));
    // The reload the sync started reads the disk on; it ends before the picker goes.
    ASSERT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading(); }));
}

TEST_F(ProjectPickerViewTest, ARestoreCancelledDuringPreparationShowsNoAlertAndEndsTheOperation)
{
    const Project project = storedPickerProject(QStringLiteral("Restore Me"));
    // The real sync links the project to proj-1, and the edit after it puts the local copy ahead
    // of the cloud. That state is what would normally bring up the destructive restore question.
    ASSERT_TRUE(testing::runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    writeCloudTestFile(AppDataPaths::workspaceDirectory(project.id) + "/notes.txt", "edited locally");
    cloud.setInventory({inventoryRecord("proj-1", "Restore Me")});
    auto picker = makePicker();
    ASSERT_EQ(picker->inventories().cloudRows().size(), 1);
    const auto row = picker->inventories().cloudRows().first();
    ASSERT_TRUE(row.isLinked());

    picker->cloud().restoreCloudRow(row);
    EXPECT_TRUE(picker->restoreProgressCard());
    EXPECT_EQ(picker->cloud().cloudRowActionTitle(row), "Restoring...");
    // Cancelled before the event loop has turned, so the preparation is still under way. The
    // progress card and the restoring mark go at once, without waiting for the view model.
    picker->cloud().cancelActiveCloudRestore();
    EXPECT_EQ(picker->notices().pickerToastMessage(), "Canceled restore for Restore Me");
    EXPECT_FALSE(picker->restoreProgressCard());
    EXPECT_TRUE(picker->cloud().restoringProjectIDs().isEmpty());

    // The preparation still answers that the local project is ahead: nobody is asked, and the
    // owner's restore does not stay open.
    ASSERT_TRUE(processEventsUntil([&] { return !model->cloud().isRestoringBackup; }, std::chrono::seconds(60)));
    EXPECT_FALSE(picker->cloud().isDestructiveRestoreConfirmationPresented());
    EXPECT_FALSE(picker->cloud().pendingCloudRestoreContext());
    // The edit made after the sync is still there, so the cancelled restore has not overwritten
    // the workspace.
    EXPECT_EQ(quorvel::testing::fileBytes(AppDataPaths::workspaceDirectory(project.id) + "/notes.txt"), "edited locally");

    // Cancelling with nothing running shows nothing new.
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));
    picker->cloud().cancelActiveCloudRestore();
    EXPECT_FALSE(picker->notices().showPickerToast());
}

// The request only opens the question; the answer starts the deletion. The list is checked once
// after the delete and once after a fresh read of the disk, so a project merely hidden from the
// current list would show up again.
TEST_F(ProjectPickerViewTest, ADeletedProjectLeavesTheListAndStaysOutOfLaterLoads)
{
    const Project project = storedPickerProject(QStringLiteral("Doomed"));
    storedPickerProject(QStringLiteral("Kept"));
    auto picker = makePicker();
    picker->deletion().requestDeleteLocalProject(entryNamed(*picker, QStringLiteral("Doomed")));
    EXPECT_TRUE(picker->deletion().showingDeleteConfirmation());
    picker->deletion().answerDeleteConfirmation(true);
    ASSERT_TRUE(processEventsUntil([&] { return picker->inventories().localEntries().size() == 1; }));
    // Looks for the record under the first application support folder, to confirm the deletion on
    // disk and not just in the list.
    EXPECT_FALSE(QFileInfo::exists(AppDataPaths::workspaceDirectory(project.id, AppDataPaths::applicationSupportCandidates().first()) +
                                   "/.project_metadata.json"));
    picker->inventories().reloadLocalProjects();
    ASSERT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading(); }));
    EXPECT_EQ(picker->inventories().localEntries().size(), 1);
    EXPECT_EQ(picker->inventories().localEntries().first().displayName(), "Kept");
}

// A delete that leaves the project on disk (a folder stands where its record file belongs, which
// the service does not remove) keeps its card: the project is still there. The service logs its
// own failure; the picker adds no toast and no line of its own.
TEST_F(ProjectPickerViewTest, ADeleteThatLeavesTheProjectOnDiskKeepsItsCardAndAddsNoMessageOfItsOwn)
{
    const Project project = storedPickerProject(QStringLiteral("Stuck one"));
    auto picker = makePicker();
    ASSERT_EQ(picker->inventories().localEntries().size(), 1);
    const QString root = AppDataPaths::applicationSupportCandidates().first();
    // The record file's name is the project id in capitals without braces. A folder with a file in
    // it takes that name, which makes the service's removal fail while the rest of its cleanup
    // goes on.
    const QString standing = root + "/Projects/" + project.id.toString(QUuid::WithoutBraces).toUpper() + ".json";
    writeCloudTestFile(standing + "/keep.txt", "the user's");
    // Runs on every way out, including a failed assertion, so the folder does not stay behind for
    // other tests.
    const auto removeStanding = qScopeGuard([&] { QDir(standing).removeRecursively(); });

    picker->deletion().requestDeleteLocalProject(entryNamed(*picker, QStringLiteral("Stuck one")));
    picker->deletion().answerDeleteConfirmation(true);
    // The picker shows nothing in this case, so the service's log line is the sign that the delete
    // was tried. The two waits after it let late work and posted events run; without them the
    // checks for no toast could pass too early.
    ASSERT_TRUE(processEventsUntil([] { return testing::loggedText().contains("Best-effort cleanup completed with failures"); }));
    ASSERT_TRUE(testing::backgroundWorkSettled());
    ASSERT_TRUE(testing::runEventsPostedSoFar());

    ASSERT_EQ(picker->inventories().localEntries().size(), 1);
    EXPECT_EQ(picker->inventories().localEntries().first().projectID, project.id);
    EXPECT_FALSE(picker->notices().showPickerToast());
    EXPECT_FALSE(picker->notices().pickerToastMessage());
    EXPECT_FALSE(testing::loggedText().contains("Failed to delete local project " + project.id.toString(QUuid::WithoutBraces)));
    EXPECT_EQ(fileBytes(standing + "/keep.txt"), "the user's");
}

// Covers two kinds of damage, a record that is not JSON and a missing spec file, next to a healthy
// project. Then reveal, duplicate and delete are tried on one of the damaged projects, checking
// after the delete that the other one and the healthy project are untouched.
TEST_F(ProjectPickerViewTest, AProjectThatCannotBeReadShowsAsADamagedCardWhoseActionsWork)
{
    storedPickerProject(QStringLiteral("Fine"));
    const Project badRecord = storedPickerProject(QStringLiteral("Bad record"));
    const QString badRecordFolder = AppDataPaths::workspaceDirectory(badRecord.id);
    writeCloudTestFile(badRecordFolder + "/.project_metadata.json", "{ not json");
    const Project noYAML = storedPickerProject(QStringLiteral("No YAML"));
    const QString noYAMLFolder = AppDataPaths::workspaceDirectory(noYAML.id);
    QFile::remove(noYAMLFolder + "/.current_spec.yaml");

    // Filled through the callback below, which holds it by reference. It is declared before the
    // picker and so outlives it.
    QStringList revealed;
    ProjectPickerView::Options options;
    options.clock = clock;
    options.presentsModalWindows = false;
    options.revealFolder = [&revealed](const QString &folder) { revealed.append(folder); };
    ProjectPickerView picker(host.get(), std::move(options));
    picker.resize(1200, 1400);
    picker.show();
    ASSERT_TRUE(processEventsUntil([&] { return !picker.inventories().isLoading() && !picker.inventories().isLoadingCloudInventory(); }));

    ASSERT_EQ(picker.inventories().localEntries().size(), 1);
    EXPECT_EQ(picker.inventories().localEntries().first().displayName(), "Fine");
    ASSERT_EQ(picker.inventories().damagedProjects().size(), 2);
    const QList<DamagedProjectCard *> cards = picker.damaged().damagedCards();
    ASSERT_EQ(cards.size(), 2);
    for (DamagedProjectCard *card : cards) {
        SCOPED_TRACE(card->project().workspaceFolder.toStdString());
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->findChild<QLabel *>("damagedTitle")->text(), "Damaged project");
        EXPECT_EQ(card->findChild<QLabel *>("damagedFolder")->text(), QFileInfo(card->project().workspaceFolder).fileName());
        EXPECT_FALSE(card->findChild<QLabel *>("damagedReason")->text().isEmpty()) << "the reason is given";
        // Drawn: the title's red letters show in the card's grab.
        const QImage drawn = card->grab().toImage();
        // The label's geometry is relative to its parent and is used directly as card coordinates,
        // which holds while the title is a direct child of the card.
        const QRect title = card->findChild<QLabel *>("damagedTitle")->geometry();
        int red = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                red += qRed(drawn.pixel(x, y)) > qGreen(drawn.pixel(x, y)) + 60;
        EXPECT_GT(red, 20);
    }
    // The order of the damaged cards is not assumed; the id picks out the one with the bad record.
    DamagedProjectCard *bad = cards[0]->project().id == badRecord.id ? cards[0] : cards[1];
    EXPECT_EQ(bad->project().workspaceFolder, badRecordFolder);

    bad->revealButton()->click();
    EXPECT_EQ(revealed, QStringList{badRecordFolder});

    bad->duplicateButton()->click();
    // The copy is made in the background and its toast is the sign that it is done. The files are
    // read after that, and the broken record must have been copied as it is.
    ASSERT_TRUE(processEventsUntil([&] { return picker.notices().pickerToastMessage().has_value(); }));
    EXPECT_EQ(*picker.notices().pickerToastMessage(), "Folder duplicated as " + QFileInfo(badRecordFolder).fileName() + " copy");
    EXPECT_EQ(quorvel::testing::fileBytes(badRecordFolder + " copy/.project_metadata.json"), "{ not json");
    EXPECT_EQ(quorvel::testing::fileBytes(badRecordFolder + " copy/notes.txt"), "local notes");

    bad->deleteButton()->click();
    ASSERT_TRUE(picker.damaged().damagedProjectToDelete());
    EXPECT_TRUE(QFileInfo::exists(badRecordFolder + "/notes.txt")) << "nothing goes before the answer";
    picker.damaged().answerDamagedDeleteConfirmation(true);
    // Both conditions are needed: the list has shrunk and the reload has finished. Reaching a
    // count of one also shows that the copied folder is not listed as a damaged project of its
    // own.
    ASSERT_TRUE(processEventsUntil([&] { return picker.inventories().damagedProjects().size() == 1 && !picker.inventories().isLoading(); }));
    EXPECT_FALSE(QFileInfo::exists(badRecordFolder));
    EXPECT_TRUE(QFileInfo::exists(badRecordFolder + " copy/notes.txt")) << "the copy is the user's";
    EXPECT_EQ(picker.inventories().damagedProjects().first().id, noYAML.id);
    EXPECT_TRUE(QFileInfo::exists(noYAMLFolder + "/notes.txt"));
    EXPECT_EQ(picker.inventories().localEntries().size(), 1);
}

// A damaged folder that cannot be copied whole (it holds a named pipe) is refused, and nothing of
// the copy is left beside it, under its name or a hidden one.
TEST_F(ProjectPickerViewTest, ADuplicateThatFailsLeavesNoHalfCopy)
{
    const Project damaged = storedPickerProject(QStringLiteral("Piped"));
    const QString folder = AppDataPaths::workspaceDirectory(damaged.id);
    // Without its spec file the project is listed as damaged, which is what gives it a card with a
    // duplicate button.
    QFile::remove(folder + "/.current_spec.yaml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
    // Hidden entries are included so that a temporary copy would be noticed too. Entries come
    // sorted by name, so the two lists can be compared directly.
    const QStringList before = QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    auto picker = makePicker();
    ASSERT_EQ(picker->damaged().damagedCards().size(), 1);
    picker->damaged().damagedCards().first()->duplicateButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return picker->notices().pickerToastMessage().has_value(); }));
    EXPECT_TRUE(picker->notices().pickerToastMessage()->startsWith("Couldn't duplicate the folder: ")) << picker->notices().pickerToastMessage()->toStdString();
    EXPECT_EQ(QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(fileBytes(folder + "/notes.txt"), "local notes");
}

// A workspace moved to another disk and linked back is listed and drawn as its own card; deleting
// the project removes the link, never the folder on the other disk.
TEST_F(ProjectPickerViewTest, AWorkspaceLinkedFromElsewhereIsListedAndItsDeleteRemovesOnlyTheLink)
{
    const Project moved = storedPickerProject(QStringLiteral("Moved away"));
    storedPickerProject(QStringLiteral("Stayed"));
    const QString folder = AppDataPaths::workspaceDirectory(moved.id);
    const QString elsewhere = media.filePath(QStringLiteral("other-disk/") + QFileInfo(folder).fileName());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
    // The move has to come first, as it frees the workspace's name for the link. QFile::link takes
    // the existing target first and the name of the link second.
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    // The id is still found although a link now stands where the folder was.
    EXPECT_TRUE(ProjectManagerService::listCandidateProjectIDs().contains(moved.id));
    auto picker = makePicker();
    ASSERT_EQ(picker->inventories().localEntries().size(), 2);
    EXPECT_TRUE(picker->inventories().damagedProjects().isEmpty());
    picker->deletion().requestDeleteLocalProject(entryNamed(*picker, QStringLiteral("Moved away")));
    picker->deletion().answerDeleteConfirmation(true);
    ASSERT_TRUE(processEventsUntil([&] { return picker->inventories().localEntries().size() == 1; }));
    // Both questions are needed: exists() follows links and says no for one whose target is gone,
    // so a leftover dangling link would be seen by isSymLink() alone.
    EXPECT_FALSE(QFileInfo(folder).isSymLink() || QFileInfo::exists(folder));
    EXPECT_EQ(fileBytes(elsewhere + "/notes.txt"), "local notes");
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/.project_metadata.json"));
    EXPECT_EQ(picker->inventories().localEntries().first().displayName(), "Stayed");
}

TEST_F(ProjectPickerViewTest, AFailedOpenSaysSoAndLeavesNoOpeningBehind)
{
    const Project project = storedPickerProject(QStringLiteral("Half Gone"));
    int dismissed = 0;
    ProjectPickerView::Options options;
    options.clock = clock;
    options.presentsModalWindows = false;
    options.dismiss = [&] { ++dismissed; };
    auto picker = std::make_unique<ProjectPickerView>(host.get(), std::move(options));
    picker->resize(1200, 900);
    picker->show();
    ASSERT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading() && picker->inventories().localEntries().size() == 1; }));
    // Its truth goes after the list was read: the open fails.
    QFile::remove(AppDataPaths::workspaceDirectory(project.id) + "/.current_spec.yaml");

    // What the opening showed while it ran (it may end before the call returns).
    bool listedAsOpening = false;
    // These record states that hold only while the opening runs. They are gathered with |= in the
    // signal handler, since by the time the call returns the opening may already be over and the
    // states cleared.
    bool sheetShown = false;
    bool cardsBusy = false;
    QObject::connect(host.get(), &ProjectPickerHost::openingStateChanged, [&] {
        listedAsOpening |= host->openingProjectIDs().contains(project.id);
        sheetShown |= host->showProjectOpeningSheet();
        cardsBusy |= picker->cloud().isProjectBusy(project.id);
    });
    picker->opening().openLocalProject(picker->inventories().localEntries().first());
    picker->opening().openLocalProject(picker->inventories().localEntries().first()); // a second open while one runs does nothing
    // The host's list of opening projects is the sign that the attempt has ended. After a failure
    // the sheet and the id are cleared too, and the picker is not dismissed, so its error can be
    // read.
    ASSERT_TRUE(processEventsUntil([&] { return host->openingProjectIDs().isEmpty(); }));
    EXPECT_EQ(picker->notices().cardActionError(), "Failed to open local project Half Gone.");
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(host->showProjectOpeningSheet());
    EXPECT_FALSE(host->isProjectOpenInProgress());
    EXPECT_FALSE(host->projectOpeningProjectID());
    EXPECT_TRUE(listedAsOpening);
    EXPECT_TRUE(sheetShown);
    EXPECT_TRUE(cardsBusy);
    // The name is kept after the opening ends, unlike the project id, which is cleared.
    EXPECT_EQ(host->projectOpeningName(), "Half Gone");
}

} // namespace
} // namespace quorvel
