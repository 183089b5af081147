/*
 * Drives a running editor page with key, mouse and clock events and checks what reaches the store,
 * the toast, the sheets and the app hook. Each test first shows a landscape project, then gives
 * focus to the widget whose keys matter, because the same key means different things on the
 * timeline, in a text field, in a terminal or behind a dialog. Keys go in either through Qt's
 * event delivery or straight into the page's key handler, whose answer says whether the key was
 * taken. Tests about delays put a stepped clock in place before the page is shown, while work that
 * arrives through the event loop is polled for with a time limit. The last tests destroy the page
 * early and check that late answers, timers and dying children do no harm.
 */
#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "Quorvel/editor/ui/editor-page/EditorRecordingFlow.h"

#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/editor-page/EditorCornerNotification.h"
#include "Quorvel/editor/ui/editor-page/EditorKeyMonitor.h"
#include "Quorvel/editor/ui/editor-page/EditorPlayheadOverlay.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OneShot.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QDialog>
#include <QAbstractButton>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>

namespace quorvel::testing {
namespace {

// Returns a reference into the project passed in, so an edit through it changes that project. The
// reload test uses it on its own copies, before handing them to open(). The reference is good only
// while the project lives and its track list is not rebuilt.
TrackRowModel &trackIn(Project &project, const QString &name)
{
    for (TrackRowModel &track : project.draft.timeline.tracks)
        if (track.trackName == name)
            return track;
    // A function returning a reference has to return something even when the name is unknown. The
    // static object gives it a valid target, and ADD_FAILURE marks the test as failed without
    // leaving the function.
    static TrackRowModel none;
    ADD_FAILURE() << "no track " << name.toStdString();
    return none;
}

// Adds the means to send exact key events and to put focus on the lanes. It holds no state of its
// own: the page, store, hook and chat column used below come from the base fixture.
class EditorPageBehaviourTest : public EditorPageFixture {
protected:
    // The project name matters beyond this call: the hook's display name is compared with "Keys"
    // in the key monitor test.
    void showLandscape() { showPage(makeProject(QStringLiteral("Keys"), 1920, 1080), QSize(1400, 900)); }

    // A key press sent to `target` as the window system would, with the native Caps Lock bit.
    bool press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
               quint32 nativeModifiers = 0, quint64 timestamp = 0)
    {
        // Built by hand because the tests need to set the auto-repeat flag and the native modifier
        // bits, which QTest::keyClick does not offer. The two zeros are the native scan code and
        // virtual key, and the text is empty.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers, QString(), autoRepeat);
        // Timestamps are in milliseconds and stand in for real holding time, so a hold of several
        // seconds is tested without waiting. Tests that don't care about time leave it at 0.
        event.setTimestamp(timestamp);
        const bool delivered = QApplication::sendEvent(target, &event);
        Q_UNUSED(delivered);
        // The accepted flag, not sendEvent's result, is the answer here: a plain widget ignores a
        // key it has no use for, and that clears the flag. The forward Delete check depends on
        // getting false in that case.
        return event.isAccepted();
    }

    void release(QWidget *target, int key)
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Call this again whenever another widget has taken the focus. The window has to be active
    // before QApplication::focusWidget() can name the lanes, and the focus policy is set before
    // setFocus() so that the widget can take it. The returned pointer belongs to the page and dies
    // with it.
    QWidget *focusTimeline()
    {
        page->activateWindow();
        // EXPECT rather than ASSERT, since a fatal GoogleTest assertion returns without a value
        // and so can't be used in a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        QWidget *lanes = page->lanes();
        lanes->setFocusPolicy(Qt::StrongFocus);
        lanes->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), lanes);
        return lanes;
    }
};

// The expected distance is worked out from the page's own controller state and acceleration
// profile, so the test follows the profile if its curve is tuned. What it pins down is that each
// repeat moves the playhead by exactly the profile's number of frames.
TEST_F(EditorPageBehaviourTest, ArrowsStepThePlayheadAndAHeldArrowAccelerates)
{
    showLandscape();
    QWidget *lanes = focusTimeline();
    const double frame = 1.0 / 30;
    store.setPlayhead(1);
    // A fresh press, not a repeat, starts the hold at 1000 ms and moves one frame, from 1 to about
    // 1.0333 s.
    press(lanes, Qt::Key_Right, Qt::NoModifier, false, 0, 1000);
    EXPECT_NEAR(store.playhead(), 1 + frame, 1e-9);
    // Auto-repeats: frame-accurate at first, then as many frames as the hold answers.
    double expected = store.playhead();
    for (int i = 1; i <= 6; ++i) {
        // Repeat i is stamped i whole seconds after the first press: the third comes at 4000 ms,
        // which is 3 s into the hold. The same i is then passed to the profile as the time held.
        press(lanes, Qt::Key_Right, Qt::NoModifier, true, 0, 1000 + 1000 * i);
        // A copy taken after the key press, so its repeat count already includes the repeat just
        // sent. Reading it before the press would ask the profile about the previous step.
        TimelineArrowKeyHoldController reference = page->arrowKeyHoldController();
        const int frames = reference.accelerationProfile.stepFrames(reference.repeatCount, i);
        expected += frames * frame;
        EXPECT_NEAR(store.playhead(), expected, 1e-9) << "repeat " << i;
    }
    // Without this the loop would also pass with a profile that never speeds up. Six repeats over
    // six seconds have to give more than one frame a step.
    EXPECT_GT(page->arrowKeyHoldController().accelerationProfile.stepFrames(6, 6), 1);
    // Releasing Left while Right is held changes nothing; releasing Right ends the hold.
    release(lanes, Qt::Key_Left);
    EXPECT_EQ(page->arrowKeyHoldController().activeDirection, TimelineArrowKeyHoldController::Direction::right);
    release(lanes, Qt::Key_Right);
    EXPECT_FALSE(page->arrowKeyHoldController().activeDirection);
    const double before = store.playhead();
    // The stamp is 8 s after the first press. Had the old hold survived its release, this repeat
    // would jump several frames; one frame back shows that the count and the start time began
    // anew.
    press(lanes, Qt::Key_Left, Qt::NoModifier, true, 0, 9000);
    EXPECT_NEAR(store.playhead(), before - frame, 1e-9) << "a repeat after the release starts again at one frame";
}

// Which other keys end a held arrow: any fresh key-down, Space and an arrow with a modifier do;
// another key's auto-repeat and the fit shortcut leave the hold running.
TEST_F(EditorPageBehaviourTest, OtherKeysEndAHeldArrowOrLeaveItAsTheyShould)
{
    showLandscape();
    QWidget *lanes = focusTimeline();
    const struct {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        // True when the arrow's hold and its single counted repeat survive the key; false when the
        // direction is cleared and the count falls to 0.
        bool holdRemains;
    } cases[] = {
        {"another key pressed", Qt::Key_A, Qt::NoModifier, false, false},
        {"another key's auto-repeat", Qt::Key_A, Qt::NoModifier, true, true},
        {"the arrow with Shift held", Qt::Key_Right, Qt::ShiftModifier, false, false},
        {"Space", Qt::Key_Space, Qt::NoModifier, false, false},
        {"Shift-Z fits the timeline", Qt::Key_Z, Qt::ShiftModifier, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.setPlayhead(1);
        press(lanes, Qt::Key_Right, Qt::NoModifier, false, 0, 1000);
        press(lanes, Qt::Key_Right, Qt::NoModifier, true, 0, 1100);
        // One counted repeat is needed first, so that a kept hold (count 1) can be told from one
        // that was ended or started over (count 0).
        ASSERT_EQ(page->arrowKeyHoldController().repeatCount, 1);
        press(lanes, c.key, c.modifiers, c.autoRepeat, 0, 1200);
        EXPECT_EQ(page->arrowKeyHoldController().activeDirection.has_value(), c.holdRemains);
        EXPECT_EQ(page->arrowKeyHoldController().repeatCount, c.holdRemains ? 1 : 0);
        // Ends a hold that the case left running, so the next case starts from a fresh press.
        release(lanes, Qt::Key_Right);
    }
}

// The title stays selected through nearly all of this test, so a Delete that leaked from a field
// or another view would remove it. The steps depend on their order: only the last one is meant to
// delete it, which also shows that the selection was deletable all along.
TEST_F(EditorPageBehaviourTest, TextFieldsTerminalsDialogsAndOtherModifiersKeepTheirKeys)
{
    showLandscape();
    focusTimeline();
    SwatchChatColumn *column = chatColumn;
    ASSERT_TRUE(column);
    const QUuid title = trackNamed(QStringLiteral("Titles")).segments[0].id;
    store.selection().setSelectedSegmentIDs({title});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(title));

    // A focused text field: Delete and the arrows reach it, the timeline stays.
    column->field->setFocus();
    // The field holds "draft text". From position 5, just before the space, Right moves to 6 and
    // Backspace then removes the space, giving "drafttext". Both results show that the field
    // handled the keys, while the playhead stays at 1.
    column->field->setCursorPosition(5);
    store.setPlayhead(1);
    QTest::keyClick(column->field, Qt::Key_Right);
    EXPECT_EQ(column->field->cursorPosition(), 6);
    QTest::keyClick(column->field, Qt::Key_Backspace);
    EXPECT_EQ(column->field->text(), QStringLiteral("drafttext"));
    EXPECT_DOUBLE_EQ(store.playhead(), 1);
    EXPECT_EQ(trackNamed(QStringLiteral("Titles")).segments.size(), 1);

    // A focused terminal keeps its keys too.
    auto *terminal = new TerminalWidget(column);
    terminal->setFocusPolicy(Qt::StrongFocus);
    terminal->show();
    terminal->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), terminal);
    press(terminal, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(store.playhead(), 1);
    // Its control keys are its own too: Ctrl-B does not split and Ctrl-Z does not undo.
    const QUuid second = trackNamed(QStringLiteral("main")).segments[1].id;
    // The same selection and playhead position that make Ctrl-B split in the split test further
    // down. The unchanged count of 2 therefore means that the terminal kept the key, not that
    // there was nothing to split.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(second));
    store.setPlayhead(3.5);
    QTest::keyClick(terminal, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
    // Puts back the playhead and the title selection that the following steps compare against and
    // finally delete.
    store.setPlayhead(1);
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(title));
    delete terminal;

    QWidget *lanes = focusTimeline();
    // Caps Lock on: Delete is not the editor's.
    press(lanes, Qt::Key_Backspace, Qt::NoModifier, false, 0x2);
    // The key sent is the same Backspace that deletes the title at the end of the test. Only the
    // native modifier bits differ, and they alone have to hold it back.
    EXPECT_EQ(trackNamed(QStringLiteral("Titles")).segments.size(), 1);
    // Shift-Right is not an arrow step.
    press(lanes, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(store.playhead(), 1);
    // Alt-W without the magnetic timeline inserts nothing and goes on.
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(false);
    // The whole track list is kept for comparison, so an insertion on any track would show, not
    // just one beside the title.
    const QList<TrackRowModel> tracks = store.tracks();
    // Calling the handler directly gives its own answer: false means the key goes on to the
    // focused widget. The temporary event lives until the end of the full expression, which is
    // long enough for this call.
    EXPECT_FALSE(page->handleKeyEvent(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_W, Qt::AltModifier).get()));
    EXPECT_EQ(store.tracks(), tracks);
    // Ctrl-R on a title explains itself and consumes the key.
    QKeyEvent retime(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(page->handleKeyEvent(&retime));
    EXPECT_EQ(page->toast().message(), QStringLiteral("Only video and audio segments can use Retime mode"));
    // Shift-Z goes through when the lanes' fit answers false, and is taken when it fits: once the
    // lanes show the timeline again after the style change above, which they redraw on a later
    // turn of the event loop (on a loaded machine after these keys).
    ASSERT_TRUE(processEventsUntil([&] { return page->lanes()->contentView()->layoutPass().contentDuration() > 0; }));
    QKeyEvent fit(QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier);
    // A copy of the handler the lanes installed. It is put back after the stub, so the second
    // Shift-Z runs the real fit and the page is left as it was bound.
    const std::function<bool()> lanesFit = page->timelineCoordinator().fitToFullTimelineHandler;
    ASSERT_TRUE(lanesFit) << "the bound lanes install it";
    page->timelineCoordinator().fitToFullTimelineHandler = [] { return false; };
    EXPECT_FALSE(page->handleKeyEvent(&fit));
    page->timelineCoordinator().fitToFullTimelineHandler = lanesFit;
    EXPECT_TRUE(page->handleKeyEvent(&fit));

    // A dialog in front keeps every key.
    QDialog dialog(page.get());
    // Shown with show() rather than exec(), which would block the test in its own event loop. The
    // dialog is a stack object with the page as parent; it is destroyed when the test body ends,
    // before the fixture's page, and so is never deleted twice.
    dialog.setModal(true);
    dialog.show();
    QCoreApplication::processEvents();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_FALSE(page->handleKeyEvent(&right));
    dialog.close();
    QCoreApplication::processEvents();

    // Forward Delete is not the editor's: it reaches the focused view, and one that has no use for
    // it leaves the selection alone.
    focusTimeline();
    auto *plain = new QWidget(page.get());
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->show();
    plain->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), plain);
    EXPECT_FALSE(press(plain, Qt::Key_Delete));
    EXPECT_EQ(trackNamed(QStringLiteral("Titles")).segments.size(), 1);
    delete plain;

    // With the timeline focused and nothing else in the way, Delete deletes the selection.
    lanes = focusTimeline();
    // Backspace is the key the editor treats as Delete. The title goes and the main track keeps
    // its two clips, so only the selection was removed.
    press(lanes, Qt::Key_Backspace);
    EXPECT_EQ(store.segment(title), std::nullopt);
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
}

// The first part calls the overlay's drag methods with exact positions, and the later part sends
// real mouse events to the handle. The zoom set here fixes the scale for both, so every distance
// in points can be read as hundredths of a second.
TEST_F(EditorPageBehaviourTest, DraggingThePlayheadSnapsToClipEdgesWithinSixPoints)
{
    showLandscape();
    store.viewport().setZoomLevel(2); // 100 points a second: 6 points are 0.06 s
    EditorPlayheadOverlay *overlay = page->playheadOverlay();
    const double lanes = overlay->laneWidth();
    struct Step {
        const char *name;
        double pointer;
        double playhead;
        std::optional<double> guide;
    };
    // At 100 points a second, 204 is 4 points from the edge at 200 and snaps, while 207 is 7
    // points away and does not. The steps form one continuous drag, so order matters: the ignored
    // pointer at -60 leaves the playhead and guide as the -30 step set them, which is why both
    // rows expect 0.
    for (const Step &step : {Step{"2.04 s snaps onto the clip edge at 2", 204, 2.0, 2.0},
                             Step{"2.07 s is too far", 207, 2.07, std::nullopt},
                             Step{"30 points left of the lanes lands on their left edge", -30, 0, 0.0},
                             Step{"60 points left is ignored", -60, 0, 0.0}}) {
        SCOPED_TRACE(step.name);
        overlay->dragChanged(step.pointer, lanes, 0, 100);
        EXPECT_TRUE(store.playback().isScrubbing());
        EXPECT_NEAR(store.playhead(), step.playhead, 1e-9);
        EXPECT_EQ(overlay->snapGuideTime(), step.guide);
        EXPECT_EQ(overlay->isSnappedToBoundary(), step.guide.has_value());
    }
    overlay->dragEnded();
    EXPECT_FALSE(store.playback().isScrubbing());
    EXPECT_FALSE(overlay->snapGuideTime());
    EXPECT_FALSE(overlay->isSnappedToBoundary());
    EXPECT_FALSE(overlay->previousRawTime());

    // Snapping off: the playhead follows the pointer exactly.
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    // The same pointer as the first step, which landed on 2.0 while snapping was on. Now it has to
    // give 2.04 and no guide.
    overlay->dragChanged(204, lanes, 0, 100);
    EXPECT_NEAR(store.playhead(), 2.04, 1e-9);
    EXPECT_FALSE(overlay->snapGuideTime());
    overlay->dragEnded();

    // The real pointer on the handle scrubs too.
    store.setPlayhead(1);
    const QPoint handle = overlay->handleRect().center().toPoint();
    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_TRUE(store.playback().isScrubbing());
    // 150 points to the right are 1.5 s, so the playhead goes from 1 to 2.5. The 20 points
    // downwards leave the handle's height and must not end the drag or alter the time.
    QTest::mouseMove(overlay, handle + QPoint(150, 20));
    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, handle + QPoint(150, 20));
    EXPECT_FALSE(store.playback().isScrubbing());
    // The tolerance of 0.02 s equals 2 points at this scale, which leaves room for rounding the
    // handle's centre to whole pixels.
    EXPECT_NEAR(store.playhead(), 2.5, 0.02);
    // The setting is kept so that it can be put back at the end, because the two looks below are
    // forced one after the other.
    const bool magnetic = FeatureFlags::UserSettings::magneticTimelineEnabled();
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(false);
    EXPECT_DOUBLE_EQ(overlay->lineRect().width(), 2);

    // The magnetic look hides the line, now 1 point wide; the handle still shows and drags.
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(true);
    EXPECT_DOUBLE_EQ(overlay->lineRect().width(), 1);
    // The handle is located again because the playhead has moved to 2.5 since the first drag. 100
    // points to the left then bring it to 1.5.
    const QPoint grip = overlay->handleRect().center().toPoint();
    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(overlay, grip - QPoint(100, 0));
    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, grip - QPoint(100, 0));
    EXPECT_NEAR(store.playhead(), 1.5, 0.02);
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(magnetic);
}

TEST_F(EditorPageBehaviourTest, OnlyTheHandleScrubsAndTheLineKeepsItsClickFromTheLanes)
{
    showLandscape();
    const bool magnetic = FeatureFlags::UserSettings::magneticTimelineEnabled();
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(false);
    store.setPlayhead(1);
    EditorPlayheadOverlay *overlay = page->playheadOverlay();
    // A point on the line but near the overlay's bottom, well away from the handle. The assertions
    // that follow confirm this, and also that the overlay itself, not the lanes below, is what a
    // click there hits.
    const QPoint onLine(qRound(overlay->lineRect().center().x()), overlay->height() - 20);
    ASSERT_FALSE(overlay->handleRect().contains(onLine));
    ASSERT_EQ(overlay->childAt(onLine), nullptr);
    ASSERT_EQ(page->childAt(overlay->mapTo(page.get(), onLine)), overlay) << "the line is hit, over the lanes";
    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, onLine);
    QTest::mouseMove(overlay, onLine + QPoint(150, 0));
    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, onLine + QPoint(150, 0));
    EXPECT_FALSE(store.playback().isScrubbing());
    EXPECT_DOUBLE_EQ(store.playhead(), 1) << "the line does not scrub";
    EXPECT_EQ(overlay->cursor().shape(), Qt::ArrowCursor) << "no resize cursor of its own";

    // The handle's whole 24 × 20 box grabs, its empty corners too, in either look; just outside
    // it nothing scrubs.
    struct Press {
        const char *name;
        // Offset from the handle's top left corner. With a box of 24 × 20, {1, 1} and {22, 18} lie
        // just inside opposite corners, and {-2, 10} lies 2 points outside the left edge.
        QPointF inBox;
        bool magneticLook;
        bool scrubs;
    };
    for (const Press &press : {Press{"corner above the bar", {1, 1}, false, true},
                               Press{"below the bar, beside the pointer", {3, 17}, false, true},
                               Press{"the bar's left end", {1, 10}, false, true},
                               Press{"the pointer near its tip", {12, 18}, false, true},
                               Press{"corner above the bar, magnetic look", {1, 1}, true, true},
                               Press{"below the bar, magnetic look", {22, 18}, true, true},
                               Press{"just left of the box", {-2, 10}, false, false}}) {
        SCOPED_TRACE(press.name);
        FeatureFlags::UserSettings::setMagneticTimelineEnabled(press.magneticLook);
        store.setPlayhead(1);
        // Taken after the look and the playhead are set, so that the press is placed against the
        // handle as this case shows it.
        const QPoint at = (overlay->handleRect().topLeft() + press.inBox).toPoint();
        QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(overlay, at + QPoint(150, 0));
        QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, at + QPoint(150, 0));
        // The zoom is not set in this test, so no exact time is expected. Each case starts at 1,
        // and passing 1.5 is enough to tell a drag that scrubbed from a press that was left alone.
        EXPECT_EQ(store.playhead() > 1.5, press.scrubs) << store.playhead();
    }
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(magnetic);
}

// The key is sent twice with the same selection and playhead, first with focus in the field and
// then on the lanes. The split from 2 to 3 clips the second time proves that the first had
// something to split and was held back by the focus.
TEST_F(EditorPageBehaviourTest, ControlBSplitsOnlyOutsideText)
{
    showLandscape();
    QWidget *lanes = focusTimeline();
    const QUuid second = trackNamed(QStringLiteral("main")).segments[1].id;
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(second));
    store.setPlayhead(3.5);
    SwatchChatColumn *column = chatColumn;
    column->field->setFocus();
    QTest::keyClick(column->field, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
    lanes->setFocus();
    QTest::keyClick(lanes, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 3);
}

TEST_F(EditorPageBehaviourTest, ControlCCopiesTextInAFieldAndTheSelectionOnTheTimeline)
{
    showLandscape();
    QWidget *lanes = focusTimeline();
    const QUuid title = trackNamed(QStringLiteral("Titles")).segments[0].id;
    store.selection().setSelectedSegmentIDs({title});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(title));
    SwatchChatColumn *column = chatColumn;
    column->field->setFocus();
    column->field->selectAll();
    // Emptied first, so that the text found afterwards can only come from this key press.
    QApplication::clipboard()->clear();
    QTest::keyClick(column->field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("draft text"));
    EXPECT_FALSE(store.clipboard().payload()) << "the timeline's clipboard stays empty";
    lanes->setFocus();
    QTest::keyClick(lanes, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(store.clipboard().payload()) << "the selected title is copied";
    // The route passes a copy on to a focused text view or terminal. With the lanes focused it
    // answers false, which leaves the timeline's own copy to act.
    EXPECT_FALSE(page->routeEditingAction(EditorPage::EditingAction::copy)) << "no text view and no terminal";
}

TEST_F(EditorPageBehaviourTest, OneKeyMonitorPerAppearanceAndTheHookFollowsThePage)
{
    // The count covers the whole application, so the test compares against its value before the
    // page appeared instead of assuming zero.
    const int before = EditorKeyMonitor::installedCount();
    showLandscape();
    EXPECT_EQ(EditorKeyMonitor::installedCount(), before + 1);
    ASSERT_TRUE(hook->currentProjectDisplayName);
    EXPECT_EQ(hook->currentProjectDisplayName(), QStringLiteral("Keys"));
    page->hide();
    EXPECT_EQ(EditorKeyMonitor::installedCount(), before);
    EXPECT_FALSE(page->hasKeyMonitor());
    EXPECT_FALSE(hook->currentCanUndo);
    page->show();
    // The second show() on a page already visible must not install a second monitor, or each key
    // would be handled twice. The count stays one above the start.
    page->show();
    EXPECT_EQ(EditorKeyMonitor::installedCount(), before + 1);
    ASSERT_TRUE(hook->currentToastVisible);
    page.reset();
    EXPECT_EQ(EditorKeyMonitor::installedCount(), before);
}

TEST_F(EditorPageBehaviourTest, TheToastHangsSixteenBelowTheContentsTopOverTheToolbarRow)
{
    SteppedClock clock;
    showLandscape();
    page->toast().present(QStringLiteral("Over the toolbar"), 0);
    clock.advance(std::chrono::milliseconds(400)); // past its entrance
    ToastView *view = page->toast().view();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->presence(), 1);
    // The bubble moves on the fade's next frame, which a loaded machine may not have drawn yet.
    const auto bubbleOnPage = [&] { return view->bubbleRect().toRect().translated(view->mapTo(page.get(), QPoint())); };
    // Polls in real time even though the clock is stepped, because the bubble's position changes
    // only when a frame is drawn. The wait ends once the top has reached 16 or gone past it; the
    // exact value is checked after.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubbleOnPage().top() >= 16; }, 5000));
    const QRect bubble = bubbleOnPage();
    EXPECT_EQ(bubble.top(), 16);
    // One pixel of slack, since both centres are halved in whole numbers.
    EXPECT_LE(std::abs(bubble.center().x() - page->width() / 2), 1);
    ASSERT_LT(bubble.top(), page->regions().toolbar.bottom()) << "it stands over the toolbar row";
    // Drawn there: the bubble's dark fill over the toolbar, a row inside its top edge.
    const QColor shown = grabPage().pixelColor(bubble.left() + 20, bubble.top() + 3);
    EXPECT_LT(shown.lightness(), 40) << qPrintable(shown.name());
}

TEST_F(EditorPageBehaviourTest, TheNewestToastWinsOnTheManualClock)
{
    SteppedClock clock;
    showLandscape();
    page->toast().present(QStringLiteral("First"), 2.5);
    clock.advance(std::chrono::milliseconds(1000));
    // The first toast would hide at 2.5 s. This one, shown at 1.0 s, is due at 3.5 s. At 3.0 s the
    // first delay has passed and must not hide the second toast; at 3.6 s the second one is gone.
    page->toast().present(QStringLiteral("Second"), 2.5);
    clock.advance(std::chrono::milliseconds(2000)); // past the first one's delay
    EXPECT_TRUE(page->toast().isShown());
    EXPECT_EQ(hook->currentToastMessage(), QStringLiteral("Second"));
    ASSERT_TRUE(page->toast().view());
    EXPECT_EQ(page->toast().view()->message(), QStringLiteral("Second"));
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(page->toast().isShown());
    EXPECT_FALSE(page->toast().view());

    // A notification toast needs a non-empty text under "message".
    NotificationCenter::defaultCenter().post(EditorPage::toastNotification, {{QStringLiteral("message"), 42}});
    EXPECT_FALSE(page->toast().isShown());
    NotificationCenter::defaultCenter().post(EditorPage::toastNotification, {{QStringLiteral("message"), QString()}});
    EXPECT_FALSE(page->toast().isShown());
    NotificationCenter::defaultCenter().post(EditorPage::toastNotification,
                                             {{QStringLiteral("message"), QStringLiteral("Saved")}});
    EXPECT_EQ(page->toast().message(), QStringLiteral("Saved"));
    // The store's timeline toast, twice the same: both shown, and each request is taken.
    store.toasts().show(QStringLiteral("Refused"), 2.5);
    EXPECT_EQ(page->toast().message(), QStringLiteral("Refused"));
    // The request is cleared on a later turn of the event loop, not within show(). Once it is
    // empty, a second request with the same text is again a change that the page can notice.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.toasts().request());
    // A different message in between, so that finding "Refused" again can only come from the
    // second request and not from the toast shown earlier.
    page->toast().present(QStringLiteral("Other"), 0);
    store.toasts().show(QStringLiteral("Refused"), 2.5);
    EXPECT_EQ(page->toast().message(), QStringLiteral("Refused"));
    // The menu notifications raise the sheet flags.
    NotificationCenter::defaultCenter().post(EditorPage::saveProjectNotification);
    EXPECT_TRUE(page->sheets().isShown(EditorPageSheets::Sheet::saveDraft));
}

// Resting on any view with hover help on the page (toolbar, transport, inspector) shows its bubble,
// drawn by a layer above it, and leaving hides it.
TEST_F(EditorPageBehaviourTest, HoverHelpAnywhereOnThePageIsDrawn)
{
    SteppedClock clock;
    showLandscape();
    QStringList drawn;
    for (HoverTooltipModifier *modifier : page->findChildren<HoverTooltipModifier *>()) {
        auto *view = qobject_cast<QWidget *>(modifier->parent());
        // A modifier on a hidden view is skipped, since the pointer can't rest there and no bubble
        // could be expected.
        if (!view || !view->isVisible())
            continue;
        SCOPED_TRACE(view->metaObject()->className());
        HoverTooltipLayer *layer = HoverTooltipLayer::of(view);
        ASSERT_TRUE(layer) << "no layer draws this view's help";
        pointerEnters(view);
        clock.advance(HoverTooltipModifier::showDelay + std::chrono::milliseconds(120));
        // Exactly one bubble: the one for this view has appeared and the previous view's has gone.
        ASSERT_EQ(layer->drawnBubbles().size(), 1);
        drawn.append(layer->drawnBubbles().first().text);
        pointerLeaves(view);
        clock.advance(std::chrono::milliseconds(200));
        EXPECT_TRUE(layer->drawnBubbles().isEmpty());
    }
    // The loop would also pass if it found no visible view at all. Asking for one known text makes
    // sure that it did its work.
    EXPECT_TRUE(drawn.contains(QStringLiteral("Export Video"))) << drawn.join(QLatin1String(", ")).toStdString();
}

TEST_F(EditorPageBehaviourTest, ReloadsKeepUndoAnotherProjectResetsItAndASyncDuringAnApplyIsDroppedUntilTheNextChange)
{
    showLandscape();
    const QUuid title = trackNamed(QStringLiteral("Titles")).segments[0].id;
    // Moving the title puts an entry in the undo history, which the reload has to keep and the
    // switch to another project has to drop.
    store.moves().moveSegment(title, trackNamed(QStringLiteral("Titles")).id, 1.5);
    ASSERT_TRUE(store.history().canUndo());

    // A save of the same project (a new modification date) reloads without resetting undo.
    Project edited = saved;
    // Gives the saved copy the position the store already has after the move, so the reload brings
    // the same content under a new date.
    trackIn(edited, QStringLiteral("Titles")).segments[0].targetStart = 1.5;
    edited.draft.modifiedAt = saved.draft.modifiedAt.addSecs(5);
    open(edited);
    ASSERT_TRUE(processEventsUntil([&] { return page->lastSyncedProjectSignature()->modifiedAt == edited.draft.modifiedAt; },
                                   std::chrono::seconds(10)));
    EXPECT_TRUE(store.history().canUndo());
    EXPECT_TRUE(page->projectSyncKey().startsWith(saved.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|')));

    // A sync asked for during an agent apply is dropped, not queued: the apply's end brings none,
    // the next change of the project does.
    store.setApplyingYAML(true);
    EXPECT_EQ(page->toast().message(), EditorPage::synchronizingMessage);
    ASSERT_TRUE(page->toast().view());
    EXPECT_TRUE(page->toast().view()->findChild<QWidget *>(QStringLiteral("EditorToastProgress"))) << "a spinner leads it";
    Project agent = edited;
    // The extra clip marks whether the agent's version has reached the store: the main track shows
    // 2 clips while the sync is dropped and 3 once it is caught up.
    trackIn(agent, QStringLiteral("main")).segments.append(clip(AssetModelType::video, QStringLiteral("main"), 5, 1));
    agent.draft.modifiedAt = edited.draft.modifiedAt.addSecs(5);
    open(agent);
    // Waits for the project itself to arrive before checking that the page did not sync. Checked
    // earlier, the old signature would prove nothing, as the change might still be on its way.
    ASSERT_TRUE(processEventsUntil([&] { return store.project().currentProject()->draft.modifiedAt == agent.draft.modifiedAt; },
                                   std::chrono::seconds(10)));
    // A dropped sync leaves no event to wait for: the turn a wrong one would take comes first.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(page->lastSyncedProjectSignature()->modifiedAt, edited.draft.modifiedAt) << "dropped during the apply";
    store.setApplyingYAML(false);
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(page->toast().message(), TimelineToasts::synchronizedMessage);
    EXPECT_EQ(page->lastSyncedProjectSignature()->modifiedAt, edited.draft.modifiedAt) << "not caught up at the apply's end";
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
    // Differs from the agent's project only in its date. The dates run 5, 10 and 15 s after the
    // first save, and the page's signature goes from the first straight to the last, taking the
    // dropped clip along.
    Project later = agent;
    later.draft.modifiedAt = agent.draft.modifiedAt.addSecs(5);
    open(later);
    ASSERT_TRUE(processEventsUntil([&] { return page->lastSyncedProjectSignature()->modifiedAt == later.draft.modifiedAt; },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 3);

    // Another project: a project load that resets the history and clears the old toast.
    page->toast().present(QStringLiteral("Old project's toast"), 0);
    // Has a new id, which makes it another project and not a reload, and an empty name, which the
    // title shows as "Untitled Draft".
    Project other = makeProject(QString(), 1920, 1080);
    open(other);
    ASSERT_TRUE(processEventsUntil([&] { return page->lastSyncedProjectSignature()->id == other.id; },
                                   std::chrono::seconds(10)));
    EXPECT_FALSE(store.history().canUndo());
    EXPECT_FALSE(page->toast().isShown());
    EXPECT_EQ(page->navigationTitleText(), QStringLiteral("Untitled Draft"));

    // Closing the project clears a toast because a project had been loaded.
    page->toast().present(QStringLiteral("Closing"), 0);
    model->setCurrentProject(std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return !page->lastSyncedProjectSignature(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(page->toast().isShown());
    EXPECT_EQ(page->projectSyncKey(), QStringLiteral("nil"));
    EXPECT_EQ(page->navigationTitleText(), QStringLiteral("Editor"));
}

TEST_F(EditorPageBehaviourTest, AProjectErrorIsShownOnceAndClearedByItsAlert)
{
    showLandscape();
    model->errors().setToolbarError(std::make_exception_ptr(std::runtime_error("disk full")));
    QMessageBox *alert = nullptr;
    // The alert is looked up anew on every poll, because it is created from the event loop some
    // time after the error is set. The pointer is left set for the checks below.
    ASSERT_TRUE(processEventsUntil([&] {
        alert = page->findChild<QMessageBox *>();
        return alert && alert->isVisible();
    }, std::chrono::seconds(5)));
    EXPECT_EQ(alert->text().isEmpty(), false);
    EXPECT_EQ(alert->buttons().size(), 1) << "no retry without a retry context";
    // Set while the first alert is still open. It must not stack a second box, and closing the one
    // alert clears the model's error, this later one included.
    model->errors().setToolbarError(std::make_exception_ptr(std::runtime_error("again")));
    EXPECT_EQ(page->findChildren<QMessageBox *>().size(), 1) << "one alert at a time";
    alert->buttons().first()->click();
    EXPECT_FALSE(model->errors().toolbarError());
}

TEST_F(EditorPageBehaviourTest, TheCornerNotificationShowsTheUploadUntilDismissed)
{
    showLandscape();
    EditorCornerNotification *corner = page->cornerNotification();
    EXPECT_FALSE(corner->isVisible());
    UploadNotificationState state;
    state.statusText = UploadNotificationText::uploading();
    state.assets = {{QUuid::createUuid(), QStringLiteral("a.mp4"), true, false, false},
                    {QUuid::createUuid(), QStringLiteral("b.mp4"), false, true, false}};
    model->assets().uploadNotifications().setUploadNotification(state);
    ASSERT_TRUE(corner->isVisible());
    EXPECT_TRUE(corner->uploadText().startsWith(QStringLiteral("Uploading assets... · 1 of 2 ready")));
    const QRect main = page->regions().mainArea;
    // Both edges are read the same way from a QRect, whose right() and bottom() are one less than
    // position plus size. The difference is therefore a true margin of 16.
    EXPECT_EQ(corner->geometry().right(), main.right() - 16);
    EXPECT_EQ(corner->geometry().bottom(), main.bottom() - 16);
    const QImage image = page->grab().toImage();
    const QRgb card = image.pixel(corner->geometry().left() + 4, corner->geometry().center().y());
    EXPECT_TRUE(isNear(card, QColor(30, 32, 38), 8)) << "the card is drawn in the corner";
    // The click goes through the model: its upload state is cleared as well as the card hidden, so
    // a redraw has nothing left to show.
    corner->uploadCloseButton()->click();
    EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_FALSE(corner->isVisible());
}

TEST_F(EditorPageBehaviourTest, RecordingCountdownOutcomesAndThePermissionRefusal)
{
    // The lambda captures a copy, yet an answer given through this one reaches the page's wait, so
    // copies share one state. That lets the test decide when the permission arrives.
    OneShot<bool> answer;
    microphonePermission = [answer]() { return answer.wait(); };
    showLandscape();
    page->recordingFlow().start();
    EXPECT_FALSE(page->recordingFlow().showsDraftModal());
    answer.resume(false);
    ASSERT_TRUE(processEventsUntil([&] { return page->toast().isShown(); }, std::chrono::seconds(10)));
    EXPECT_EQ(page->toast().message(), QStringLiteral("Please allow microphone access and try again."));
    EXPECT_FALSE(page->recordingFlow().showsDraftModal());

    // A cancelled countdown rolls the preparation back and closes the sheet.
    AudioRecordingPreparation preparation;
    // Calls the countdown directly and so skips the permission question, which was just refused.
    // Cancel and completion can be tested without a microphone.
    page->recordingFlow().presentCountdown(preparation);
    EXPECT_TRUE(page->recordingFlow().showsCountdown());
    page->recordingFlow().countdownCancel();
    EXPECT_FALSE(page->recordingFlow().showsCountdown());
    EXPECT_FALSE(page->sheets().window());
    // A start the store refuses is told in the voice category's words for 2.5 s.
    page->recordingFlow().presentCountdown(preparation);
    page->recordingFlow().countdownComplete();
    EXPECT_FALSE(page->recordingFlow().showsCountdown());
    EXPECT_FALSE(store.recording().audioRecordingState());
    EXPECT_TRUE(page->toast().isShown());
}

TEST_F(EditorPageBehaviourTest, APageDestroyedWhileWaitingRunsNothingAfter)
{
    SteppedClock clock;
    OneShot<bool> answer;
    int asked = 0;
    // The counter is captured by reference so the test can see that the page really asked. Without
    // that check, destroying the page would prove nothing about a pending answer.
    microphonePermission = [answer, &asked]() {
        ++asked;
        return answer.wait();
    };
    showLandscape();
    page->recordingFlow().start();
    page->toast().present(QStringLiteral("Pending hide"), 2.5);
    ASSERT_EQ(asked, 1);
    // A QPointer turns null when its object is destroyed, which shows that neither the pending
    // permission nor the toast keeps the page alive.
    QPointer<EditorPage> alive(page.get());
    page.reset();
    EXPECT_TRUE(alive.isNull());
    // The permission answer and the toast's delay arrive after the page went: nothing runs.
    answer.resume(true);
    clock.advance(std::chrono::milliseconds(3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(EditorKeyMonitor::installedCount(), 0);
    // The clock has gone 3 s on, past the toast's 2.5 s, and no timer is left behind, neither the
    // toast's nor one started by the late answer.
    EXPECT_EQ(clock.clock().pendingTimerCount(), 0u);
}

// A child of the page that, as it goes, asks the store for a toast, moves the playhead and posts
// the toast notice, as a child's teardown may (a player's tasks run the work queued to the page's
// thread): the page, no longer whole by then, hears none of it.
TEST_F(EditorPageBehaviourTest, WhatItsChildrenDoAsTheyGoReachesNothingOfThePage)
{
    class Parting final : public QWidget {
    public:
        Parting(QWidget *parent, EditorStore &store) : QWidget(parent), m_store(store) {}
        // Runs while QWidget's destructor deletes the children, after the page's own destructor
        // body and members are gone. A handler of the page still connected by then would work on a
        // half-destroyed object.
        ~Parting() override
        {
            m_store.toasts().show(QStringLiteral("Parting"), 2.5);
            m_store.setPlayhead(1.5);
            NotificationCenter::defaultCenter().post(EditorPage::toastNotification,
                                                     {{QStringLiteral("message"), QStringLiteral("Parting")}});
        }

    private:
        // A plain reference, so the store has to outlive the page. It does: the fixture's store
        // remains after page.reset().
        EditorStore &m_store;
    };
    showLandscape();
    // No pointer is kept, since the page owns the child through its parent and deletes it on
    // reset.
    new Parting(page.get(), store);
    QPointer<EditorPage> alive(page.get());
    page.reset();
    EXPECT_TRUE(alive.isNull());
    // Shows that the child's destructor did run and that the store took the change. Without it the
    // test would pass even if the child had never spoken.
    EXPECT_EQ(store.playhead(), 1.5);
}

} // namespace
} // namespace quorvel::testing
