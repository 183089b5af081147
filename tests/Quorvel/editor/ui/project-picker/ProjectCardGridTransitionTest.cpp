/*
 * Drives an offscreen project picker through a sort, a delete and a switch of section, and checks
 * by pixels how its card grid gets from one resting picture to the next. The fixture stores
 * projects on disk, builds a picker that has finished loading, and grabs the rectangle the grid
 * covers. Each test takes its resting picture first, then turns effects on and sets up a stepped
 * clock, so the change under test plays on stepped time alone. A frame partway must differ from
 * both ends, and the last frame must equal a grid drawn at rest.
 */
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <algorithm>

namespace quorvel {
namespace {

// The picker's This Mac grid when its list changes inside an animation: the grid is grabbed
// offscreen while a stepped clock walks the change, and compared with the grid at rest.
class ProjectCardGridTransitionTest : public testing::ProjectPickerFixture {
protected:
    // Projects made one after another, so the most recent is the last: the recent sort lists
    // them backwards, the name sort in their alphabetical order.
    void storeProjects(const QStringList &names)
    {
        for (const QString &name : names) {
            Project project = Project::newEmpty(name);
            project.draft.duration = 12;
            project.draft.width = 1920;
            project.draft.height = 1080;
            project.draft.fps = 30;
            // Dates whose relative texts hold for minutes, so two pickers made seconds apart draw alike.
            project.createdAt = QDateTime::currentDateTimeUtc().addDays(-3);
            // The count of projects stored so far sets the age: the first is modified 10 minutes
            // ago, the second 9, the third 8. An eleventh would get the present moment and later
            // ones a time ahead of it.
            project.modifiedAt = QDateTime::currentDateTimeUtc().addSecs(60 * (ids.size() - 10));
            const QString workspace = AppDataPaths::workspaceDirectory(project.id);
            ProjectWorkspaceMetadata::of(project).write(workspace);
            testing::writeCloudTestFile(workspace + "/.current_spec.yaml", "timeline: 1\n");
            // A picture of its own colour, so each card reads apart from the others.
            QImage picture(320, 180, QImage::Format_RGB32);
            // Hues step by 110 degrees and wrap at 360: 0, 110, 220, 330, then 80.
            picture.fill(QColor::fromHsv(int(ids.size() * 110 % 360), 200, 220));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            project.saveThumbnailToCache(png);
            // Inserted last, because the size read above is this project's index. A repeated name
            // would replace its entry without growing the hash, so the project after it would
            // share its age offset and hue.
            ids.insert(name, project.id);
        }
    }

    // Returns a picker whose pictures can be compared: both inventories loaded, the events posted
    // by then run, and a thumbnail image on every card. A thumbnail arriving later would change
    // the pixels between two grabs. A wait that times out fails the test but still returns the
    // picker.
    std::unique_ptr<ProjectPickerView> makePicker()
    {
        ProjectPickerView::Options options;
        options.isLandingPage = false;
        options.clock = pickerClock;
        options.presentsModalWindows = false;
        auto picker = std::make_unique<ProjectPickerView>(host.get(), std::move(options));
        // The same size for every picker, so an area measured in one also fits another.
        picker->resize(1000, 900);
        picker->show();
        EXPECT_TRUE(testing::processEventsUntil([&] { return !picker->inventories().isLoading() && !picker->inventories().isLoadingCloudInventory(); }));
        EXPECT_TRUE(testing::runEventsPostedSoFar());
        EXPECT_TRUE(testing::processEventsUntil([&] {
            return std::ranges::all_of(picker->cards().projectCards(), [](ProjectCard *card) { return card->thumbnail()->thumbnailImage().has_value(); });
        }));
        return picker;
    }

    // The grid's area of the page as drawn now.
    static QImage gridImage(ProjectPickerView &picker, const QRect &area) { return picker.grab(area).toImage(); }
    // The grid's rectangle in the picker's coordinates. It is found as the first card's parent, so
    // at least one card must be listed.
    static QRect gridArea(ProjectPickerView &picker)
    {
        QWidget *grid = picker.cards().projectCards().first()->parentWidget();
        return QRect(grid->mapTo(&picker, QPoint(0, 0)), grid->size());
    }
    // The grid's next frame after a step of the clock: drawn once it differs from `last`.
    static QImage nextImage(ProjectPickerView &picker, const QRect &area, const QImage &last)
    {
        // The predicate keeps the grab it compares, so the frame that ended the wait is the one
        // returned. If nothing changes, the wait fails and the result equals `last`.
        QImage now;
        EXPECT_TRUE(testing::processEventsUntil([&] { return (now = gridImage(picker, area)) != last; }));
        return now;
    }
    // The grid once its change has played out.
    static QImage settledImage(ProjectPickerView &picker, const QRect &area)
    {
        auto *grid = qobject_cast<ProjectCardGrid *>(picker.cards().projectCards().first()->parentWidget());
        // The null check comes first, so a parent of another type fails the expectation instead of
        // being dereferenced.
        EXPECT_TRUE(grid && testing::processEventsUntil([&] { return !grid->isMoving(); }));
        return gridImage(picker, area);
    }
    // Names in the order of the card list, not of places on screen; the two differ while a change
    // plays.
    QStringList cardNames(const ProjectPickerView &picker) const
    {
        QStringList names;
        for (const ProjectCard *card : picker.cards().projectCards())
            names.append(card->entry().displayName());
        return names;
    }

    // Shared by the pickers of one test and not advanced here; animations are stepped by each
    // test's own SteppedClock.
    std::shared_ptr<ManualClock> pickerClock = std::make_shared<ManualClock>();
    QHash<QString, QUuid> ids;
};

TEST_F(ProjectCardGridTransitionTest, AfterASortTheCardsGlideToTheirNewPlacesOverPointTwoSeconds)
{
    storeProjects({QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")});
    auto picker = makePicker();
    // Cherry was stored last and so is the most recent. Sorting by name swaps the outer two and
    // leaves Banana in the middle.
    ASSERT_EQ(cardNames(*picker), QStringList({"Cherry", "Banana", "Apple"}));
    const QRect area = gridArea(*picker);
    const QImage byRecent = gridImage(*picker, area);

    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    picker->inventories().selectSort(ProjectPickerView::ProjectSort::name);
    EXPECT_EQ(cardNames(*picker), QStringList({"Apple", "Banana", "Cherry"})) << "the list itself changes at once";
    EXPECT_EQ(gridImage(*picker, area), byRecent) << "every card still stands where it stood";
    time.advance(std::chrono::milliseconds(100));
    const QImage halfway = nextImage(*picker, area, byRecent);
    // 100 + 150 = 250 ms, past the 200 ms the change takes.
    time.advance(std::chrono::milliseconds(150));
    const QImage byNameAnimated = settledImage(*picker, area);
    EXPECT_NE(halfway, byNameAnimated) << "halfway the cards were between their places";

    // With less motion asked for the cards jump; the animated sort ended where the jump lands.
    const testing::ScopedEffects still(false);
    // Going back to the recent order first makes the name sort below a real change. The clock is
    // not stepped between these grabs, so they match only if the cards land at once.
    picker->inventories().selectSort(ProjectPickerView::ProjectSort::recent);
    EXPECT_EQ(gridImage(*picker, area), byRecent);
    picker->inventories().selectSort(ProjectPickerView::ProjectSort::name);
    EXPECT_EQ(gridImage(*picker, area), byNameAnimated);
}

TEST_F(ProjectCardGridTransitionTest, ADeletedCardLeavesTowardsTheTrailingEdgeFadingOutAndTheRestCloseUpOverPointTwoSeconds)
{
    storeProjects({QStringLiteral("Kept one"), QStringLiteral("Doomed"), QStringLiteral("Kept two")});
    auto picker = makePicker();
    ASSERT_EQ(cardNames(*picker), QStringList({"Kept two", "Doomed", "Kept one"}));
    const QRect area = gridArea(*picker);
    // Read while the card still exists. The geometry is relative to the grid, as is the grabbed
    // image, so its points serve as pixel positions.
    const QRect doomedFrame = picker->cards().projectCards()[1]->geometry();
    const QImage before = gridImage(*picker, area);
    const QPoint inDoomed = doomedFrame.topLeft() + QPoint(doomedFrame.width() / 4, doomedFrame.height() / 2);

    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    const ProjectCard *doomed = picker->cards().projectCards()[1];
    // The entry is read from the card here, before the deletion can take the card away.
    picker->deletion().requestDeleteLocalProject(doomed->entry());
    picker->deletion().answerDeleteConfirmation(true);
    // The deletion completes through the event loop, so the clock must not step until the list has
    // shrunk to two.
    ASSERT_TRUE(testing::processEventsUntil([&] { return picker->inventories().localEntries().size() == 2; }));
    EXPECT_EQ(cardNames(*picker), QStringList({"Kept two", "Kept one"}));
    EXPECT_EQ(gridImage(*picker, area), before) << "the removal has not begun to play";

    time.advance(std::chrono::milliseconds(100));
    const QImage leaving = nextImage(*picker, area, before);
    // The removal plays as a sort does, eased over 0.2 s: just past that the grid is at rest.
    time.advance(std::chrono::milliseconds(110));
    // At 100 + 110 = 210 ms this takes the next differing frame instead of waiting for rest, which
    // leaves isMoving() below to prove that the movement is over.
    const QImage settled = nextImage(*picker, area, leaving);
    EXPECT_NE(leaving.pixel(inDoomed), settled.pixel(inDoomed)) << "halfway the card is neither there nor gone";
    auto *grid = qobject_cast<ProjectCardGrid *>(picker->cards().projectCards().first()->parentWidget());
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->isMoving()) << "0.21 s after the delete the cards still move";

    // Settled, the grid is the one a fresh picker draws.
    auto fresh = makePicker();
    // The area measured with three cards is reused, so both images cover the same part of the
    // page.
    EXPECT_EQ(gridImage(*fresh, area), settled);
    EXPECT_EQ(picker->cards().projectCards().size(), 2);
}

TEST_F(ProjectCardGridTransitionTest, BackOnThisMacTheCardsComeInFromTheTrailingEdgeFadingIn)
{
    storeProjects({QStringLiteral("North"), QStringLiteral("South")});
    auto picker = makePicker();
    const QRect area = gridArea(*picker);
    const QImage atRest = gridImage(*picker, area);
    const QRect first = picker->cards().projectCards().first()->geometry();
    const QPoint inFirst = first.topLeft() + QPoint(first.width() / 8, first.height() / 2);

    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    picker->inventories().selectSection(ProjectPickerView::PickerSection::cloud);
    // 300 ms lets the switch to the cloud section run out before the return starts.
    time.advance(std::chrono::milliseconds(300));
    picker->inventories().selectSection(ProjectPickerView::PickerSection::thisMac);
    ASSERT_EQ(picker->cards().projectCards().size(), 2);
    // Grabbed with no step since the switch back, so it shows the arrival at its very start,
    // although both cards are already listed.
    const QImage arriving = gridImage(*picker, area);
    EXPECT_NE(arriving.pixel(inFirst), atRest.pixel(inFirst)) << "the first card is not in its place yet";
    time.advance(std::chrono::milliseconds(100));
    const QImage halfway = nextImage(*picker, area, arriving);
    // nextImage has already required a difference from the arriving frame; this adds the
    // difference from rest, so the frame lies between the two.
    EXPECT_NE(halfway, atRest);
    time.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(settledImage(*picker, area), atRest);
}

} // namespace
} // namespace quorvel
