/*
 * Drives two shown widgets, a row of project buttons and a cloud sync button, against a scripted
 * project model, and checks what they change, paint and announce. The row's clicks land in plain
 * bools through bindings. For the sync button a test sets a project, starts a sync, answers it
 * through the model and runs the event loop, after which the toast is read. Toast lifetimes are
 * stepped by hand with a test clock.
 */
#include "Quorvel/editor/ui/chrome/ProjectCloudSyncToolbarButton.h"
#include "Quorvel/editor/ui/chrome/ProjectOperationsToolbar.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "tests/Quorvel/editor/ui/chrome/ChromeTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

struct Flags {
    bool picker = false, save = false, create = false, copy = false;
};

// The binding refers to the flag and holds no copy, so the flag must outlive the widget that gets
// it. In the test below the flags are declared before the window, which owns the toolbar and is
// destroyed first.
Binding<bool> raise(bool &flag)
{
    return {[&flag] { return flag; }, [&flag](bool value) { flag = value; }};
}

TEST(ProjectOperationsToolbarTest, ButtonsRaiseTheirFlagsAndCopyNeedsAProject)
{
    ScriptedProjectModel model;
    Flags flags;
    QWidget window;
    auto *row = new QVBoxLayout(&window);
    auto *toolbar = new ProjectOperationsToolbar(model, true, raise(flags.picker), raise(flags.save),
                                                 raise(flags.create), raise(flags.copy));
    row->addWidget(toolbar);
    window.show();

    EXPECT_TRUE(toolbar->newProjectButton()->isEnabled());
    EXPECT_TRUE(toolbar->openProjectButton()->isEnabled());
    EXPECT_TRUE(toolbar->saveProjectButton()->isEnabled());
    EXPECT_FALSE(toolbar->copyProjectButton()->isEnabled()) << "no current project";
    // Qt delivers no click to a disabled button, so the flag must stay down.
    QTest::mouseClick(toolbar->copyProjectButton(), Qt::LeftButton);
    EXPECT_FALSE(flags.copy);

    EXPECT_TRUE(toolbar->saveProjectButton()->style().isPrimary);
    EXPECT_FALSE(toolbar->newProjectButton()->style().isPrimary);
    EXPECT_EQ(toolbar->copyProjectButton()->accessibleName(), QStringLiteral("Copy Project"));
    // QRect::right() is the last column inside the button, so 1 leads to the first column after it
    // and 8 is the gap: a button at x 0 and 30 wide has right() 29, and its neighbour starts at
    // 38.
    EXPECT_EQ(toolbar->newProjectButton()->geometry().right() + 1 + 8, toolbar->openProjectButton()->x());

    QTest::mouseClick(toolbar->newProjectButton(), Qt::LeftButton);
    QTest::mouseClick(toolbar->openProjectButton(), Qt::LeftButton);
    QTest::mouseClick(toolbar->saveProjectButton(), Qt::LeftButton);
    EXPECT_TRUE(flags.create && flags.picker && flags.save);

    // The toolbar is not rebuilt here, so the copy button has to follow the model's change by
    // itself.
    model.setProject(Project::newEmpty(QStringLiteral("Trip")));
    ASSERT_TRUE(toolbar->copyProjectButton()->isEnabled());
    QTest::mouseClick(toolbar->copyProjectButton(), Qt::LeftButton);
    EXPECT_TRUE(flags.copy);
}

class CloudSyncButtonTest : public ::testing::Test {
protected:
    CloudSyncButtonTest()
    {
        window.resize(400, 300);
        button = new ProjectCloudSyncToolbarButton(model, &window);
        button->move(20, 10);
        window.show();
    }

    // The toast as the user sees it: its text, or nothing.
    std::optional<QString> shownToast() const
    {
        // The flag is only the button's own state; the view must also exist and be visible. The
        // null check has to come before the call on the view.
        if (!button->showCloudBackupToast() || !button->toastView() || !button->toastView()->isVisible())
            return std::nullopt;
        return button->toastView()->message();
    }

    // Members are destroyed in reverse order: the window goes first and takes its child button
    // with it, while the model and the clock still exist.
    SteppedClock steps;
    ScriptedProjectModel model;
    QWidget window;
    ProjectCloudSyncToolbarButton *button;
};

TEST_F(CloudSyncButtonTest, WhenTheButtonIsOffered)
{
    struct Case {
        const char *name;
        bool hasProject, creating, restoring;
        bool disabled, spinner;
    };
    const Case cases[] = {
        {"no project", false, false, false, true, false},
        {"a project, idle", true, false, false, false, false},
        {"a sync runs: spinner", true, true, false, true, true},
        {"a restore runs: no spinner", true, false, true, true, false},
    };
    // One button goes through the cases in turn, so each also shows that the state before it was
    // left behind, such as the spinner in the restore case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.project = c.hasProject ? std::optional(Project::newEmpty(QStringLiteral("Trip"))) : std::nullopt;
        model.setBackupFlags(c.creating, c.restoring);
        EXPECT_EQ(button->isSyncDisabled(), c.disabled);
        EXPECT_EQ(button->isEnabled(), !c.disabled);
        EXPECT_EQ(button->showsSpinner(), c.spinner);
        if (!c.spinner)
            continue;
        // The spinner is the platform's ring of spokes round an empty centre, 16 points at 0.7.
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The reference colour is taken near the left edge at mid height, outside the ring. Image
        // pixels are compared with the button's own coordinates below, which agree at a device
        // pixel ratio of 1.
        const QRgb fill = image.pixel(6, image.height() / 2);
        const QPointF centre = QRectF(button->rect()).center();
        int ink = 0;
        // Inside the tile's rounded outline.
        for (int y = 6; y < image.height() - 6; ++y)
            for (int x = 6; x < image.width() - 6; ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Differences of the three channels are summed, so 8 + 8 + 8 = 24 still counts as
                // background and 25 is ink.
                if (std::abs(qRed(pixel) - qRed(fill)) + std::abs(qGreen(pixel) - qGreen(fill))
                        + std::abs(qBlue(pixel) - qBlue(fill)) <= 24)
                    continue;
                ++ink;
                // The 0.5 moves from a pixel's corner to its middle. With a side of 16 the ring's
                // radius is 16 * 0.7 / 2 = 5.6, so ink may lie between 1.5 and 7.1 from the
                // centre; the 1.5 allows for smoothed edges.
                const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                EXPECT_GT(distance, 1.5) << x << "," << y;
                EXPECT_LT(distance, ProjectCloudSyncToolbarButton::spinnerSide * 0.7 / 2 + 1.5) << x << "," << y;
            }
        // Without any ink the distance checks above would pass without having run.
        EXPECT_GT(ink, 10);
        // Round a circle through the spokes, ink and gaps take turns: spokes, not one arc.
        const double radius = ProjectCloudSyncToolbarButton::spinnerSide * 0.7 / 2 * 0.55;
        int turns = 0;
        bool previous = false;
        for (int step = 0; step <= 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            const QRgb pixel = image.pixel(int(centre.x() + radius * std::cos(angle)), int(centre.y() + radius * std::sin(angle)));
            const bool inked = std::abs(qGray(pixel) - qGray(fill)) > 10;
            // Step 0 has no earlier sample to differ from. Each separate spoke crossed gives two
            // turns, one in and one out, so 4 turns need at least two spokes.
            if (step > 0 && inked != previous)
                ++turns;
            previous = inked;
        }
        EXPECT_GE(turns, 4) << "an arc of the same size leaves this circle bare";
    }
}

TEST_F(CloudSyncButtonTest, TheToastNamesTheProjectOfTheClick)
{
    // An empty project name is replaced by a display name, which the sync call and the toast must
    // both use.
    const Project untitled = Project::newEmpty(QString());
    model.setProject(untitled);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(model.syncCalls.size(), 1);
    EXPECT_EQ(model.syncCalls[0].projectID, untitled.id);
    EXPECT_EQ(model.syncCalls[0].displayName, QStringLiteral("Untitled Draft"));
    EXPECT_EQ(model.syncCalls[0].cloudBranch, QStringLiteral("main"));

    // Another project opens while the sync runs.
    model.setProject(Project::newEmpty(QStringLiteral("Other")));
    // The answer ends the pending sync; the event loop then has to run before the toast can be
    // read. The text must come from the project at the click, not from the one now open.
    model.answer(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownToast(), QStringLiteral("Synced Untitled Draft"));
    EXPECT_EQ(button->cloudBackupToastIconSystemName(), QStringLiteral("checkmark.icloud.fill"));
}

TEST_F(CloudSyncButtonTest, TheNewerToastsTimerWins)
{
    model.setProject(Project::newEmpty(QStringLiteral("Trip")));
    button->startCloudSync();
    model.answer(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownToast(), QStringLiteral("Synced Trip"));

    steps.advance(1000ms);
    button->startCloudSync();
    model.answer(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownToast(), QStringLiteral("Could not sync Trip"));
    EXPECT_EQ(button->cloudBackupToastIconSystemName(), QStringLiteral("exclamationmark.triangle.fill"));

    // The second toast came at 1.0 s, so this is 2.5 s on the clock. A timer left over from the
    // first toast would have fired by now and taken the second one away.
    steps.advance(1500ms);
    EXPECT_EQ(shownToast(), QStringLiteral("Could not sync Trip")) << "2.5 s after the first, 1.5 s after the second";
    // Now 2.3 s after the second toast its own timer has run out, and flag, message, task and view
    // must all be cleared together.
    steps.advance(800ms);
    EXPECT_FALSE(button->showCloudBackupToast());
    EXPECT_FALSE(button->cloudBackupToastMessage());
    EXPECT_FALSE(button->hasCloudBackupToastHideTask());
    EXPECT_TRUE(button->toastView() == nullptr);
}

// The bubble itself (its shadow's room aside) opens 8 below the tile, centred on it, and stays
// inside the window near its edges.
TEST_F(CloudSyncButtonTest, TheToastsBubbleOpensBelowTheTileInsideTheWindow)
{
    struct Case {
        const char *name;
        int buttonX;
        enum { leftEdge, centred, rightEdge } place;
    };
    const Case cases[] = {
        {"at the window's leading edge", 4, Case::leftEdge},
        {"in the middle", 186, Case::centred},
        {"at the trailing edge", 368, Case::rightEdge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        button->move(c.buttonX, 10);
        button->presentCloudBackupToast(QStringLiteral("Synced Trip"), QStringLiteral("checkmark.icloud.fill"));
        ToastView *toast = button->toastView();
        ASSERT_TRUE(toast);
        toast->setPresence(1);
        // The bubble's rectangle is relative to the toast, so it is shifted by the toast's
        // position to be comparable with the button's geometry in the window.
        const QRect bubble = toast->bubbleRect().toRect().translated(toast->pos());
        EXPECT_EQ(bubble.top(), button->geometry().bottom() + 1 + 8);
        // At the edges the window's bounds win over centring: the bubble covers column 0 or column
        // 399 of the 400 wide window. In the middle, 1 pixel is allowed for rounding.
        if (c.place == Case::leftEdge)
            EXPECT_EQ(bubble.left(), 0);
        else if (c.place == Case::rightEdge)
            EXPECT_EQ(bubble.right(), window.width() - 1);
        else
            EXPECT_LE(std::abs(bubble.center().x() - button->geometry().center().x()), 1);
        // What the user sees there is the dark bubble.
        const QImage shown = window.grab(bubble.adjusted(2, 2, -2, -2)).toImage();
        EXPECT_LT(shown.pixelColor(shown.width() - 4, shown.height() / 2).lightness(), 60);
        // This outlasts the toast's lifetime, so the next case starts without one.
        steps.advance(2500ms);
    }
}

TEST_F(CloudSyncButtonTest, AButtonThatDisappearsKeepsItsToastUntilItIsBack)
{
    model.setProject(Project::newEmpty(QStringLiteral("Trip")));
    button->presentCloudBackupToast(QStringLiteral("Synced Trip"), QStringLiteral("checkmark.icloud.fill"));
    steps.advance(1000ms);
    button->hide();
    // Hiding cancels the removal but leaves flag and message alone, so no amount of time can clear
    // them while the button is away.
    EXPECT_FALSE(button->hasCloudBackupToastHideTask());
    steps.advance(3000ms);
    EXPECT_TRUE(button->showCloudBackupToast()) << "the cancelled removal does not hide it";
    EXPECT_EQ(button->cloudBackupToastMessage(), QStringLiteral("Synced Trip"));

    button->show();
    EXPECT_EQ(shownToast(), QStringLiteral("Synced Trip"));
    // The 1.0 s spent before hiding does not count: showing the button starts a new countdown.
    steps.advance(2300ms);
    EXPECT_FALSE(button->showCloudBackupToast()) << "back on screen it goes after its full time";
}

TEST_F(CloudSyncButtonTest, ASyncThatOutlivesTheButtonIsHarmless)
{
    model.setProject(Project::newEmpty(QStringLiteral("Trip")));
    button->startCloudSync();
    // Deleting the button also removes it from the window's children, so the window will not
    // delete it again. The answer then arrives for a button that is gone and must not create a
    // toast.
    delete button;
    model.answer(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChildren<ToastView *>().size(), 0);
}

} // namespace
