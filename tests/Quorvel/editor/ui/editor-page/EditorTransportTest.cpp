/*
 * Checks the editor's transport bar, from the arithmetic of frame steps and splits to the pixels
 * of its buttons. The arithmetic tests call static functions and need no page. The others open a
 * project on the fixture's page, then either change the store and read the bar, or press a button
 * and read the store. Where recording is involved, the recorder keeps nothing but its state, so a
 * take can start, pause and stop without a microphone.
 */
#include "EditorPageFixture.h"

#include "platform/foundation/ManualClock.h"

#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "Quorvel/editor/ui/editor-page/EditorTransport.h"
#include "Quorvel/editor/ui/editor-page/EditorTransportBar.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QDir>

#include <cmath>

namespace quorvel::testing {
namespace {

// A frame lasts 1 / fps seconds and a step's result is held between 0 and the duration. Whether a
// step is offered is a separate question: the playhead must be more than half a frame from the
// edge. At 30 fps half a frame is about 0.0167 s, so 0.01 offers no step back while 0.02 does, and
// 0.02 - 0.0333 is held at 0. At 1 fps, 9.5 of 10 is exactly half a frame away, which is not
// enough.
TEST(EditorTransport, FrameStepsTable)
{
    struct Case {
        const char *name;
        double fps, playhead, duration;
        bool canBack, canForward;
        double back, forward;
    };
    for (const Case &c : {
             Case{"0.01 s at 30 fps is within half a frame of the start", 30, 0.01, 10, false, true, 0, 0.01 + 1.0 / 30},
             Case{"0.02 s at 30 fps steps back onto 0", 30, 0.02, 10, true, true, 0, 0.02 + 1.0 / 30},
             Case{"1 fps: a frame is a second", 1, 5, 10, true, true, 4, 6},
             Case{"0 fps counts as 1", 0, 9.4, 10, true, true, 8.4, 10},
             Case{"within half a frame of the end snaps onto it", 1, 9.5, 10, true, false, 8.5, 10},
             Case{"past the end lands exactly on it", 30, 9.99, 10, true, false, 9.99 - 1.0 / 30, 10},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTransport::canStepBackward(c.playhead, c.fps), c.canBack);
        EXPECT_EQ(EditorTransport::canStepForward(c.playhead, c.fps, c.duration), c.canForward);
        // The steps are computed even where the checks above say no, so a caller that does not ask
        // first still lands on the edge: 9.99 + 0.0333 gives 10.
        EXPECT_NEAR(EditorTransport::steppedBackward(c.playhead, c.fps, 1), c.back, 1e-9);
        EXPECT_NEAR(EditorTransport::steppedForward(c.playhead, c.fps, 1, c.duration), c.forward, 1e-9);
    }
    EXPECT_NEAR(EditorTransport::steppedForward(1, 30, 0, 10), 1 + 1.0 / 30, 1e-9) << "below 1 counts as 1";
    // Six frames at 30 fps are 0.2 s.
    EXPECT_NEAR(EditorTransport::steppedForward(1, 30, 6, 10), 1.2, 1e-9);
    // Sixty frames are 2 s, more than the 1 s before the playhead, so the step stops at 0.
    EXPECT_NEAR(EditorTransport::steppedBackward(1, 30, 60), 0, 1e-9);
}

// The segment is passed as start and duration, so 2 and 3 mean 2 s to 5 s. The rows place the
// required margin between 0.0005 s, refused at both ends, and 0.002 s, accepted after the start.
TEST(EditorTransport, SplitNeedsTheplayheadAMillisecondInside)
{
    struct Case {
        const char *name;
        double playhead;
        bool inside;
    };
    for (const Case &c : {Case{"on the start", 2, false}, Case{"0.0005 s inside", 2.0005, false},
                          Case{"0.002 s inside", 2.002, true}, Case{"0.0005 s before the end", 4.9995, false},
                          Case{"the middle", 3.5, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTransport::isInsideForSplit(2, 3, c.playhead), c.inside);
    }
}

class EditorTransportBarTest : public EditorPageFixture {};

// A microphone that only keeps the recorder's state: the bar reads the store's recording phase.
class StateOnlyRecorder : public AudioRecorderService {
public:
    State state() const override { return m_state; }
    // A paused recording still has its recorder; idle is the one state without.
    bool hasRecorder() const override { return m_state != State::idle; }
    // The path is ignored, so no file is created for a take.
    void startRecording(const QString &) override { m_state = State::recording; }
    void stopRecording() override { m_state = State::idle; }
    void pauseRecording() override { m_state = State::paused; }
    void resumeRecording() override { m_state = State::recording; }
    // Leaves the state as it is, unlike stopRecording().
    void stopRecorder() override {}
    void cancelRecording(bool) override { m_state = State::idle; }

private:
    State m_state = State::idle;
};

TEST_F(EditorTransportBarTest, TheRecordingDotIsSystemRedWhileCapturingAndOrangeWhilePaused)
{
    showPage(makeProject(QStringLiteral("Recording"), 1920, 1080), QSize(1400, 900));
    EXPECT_EQ(page->transportBar()->timeLabel()->font().pixelSize(), 10) << "the caption text style";
    // Set before the recording begins, so that the take runs on this recorder.
    store.recording().setAudioRecorder(std::make_shared<StateOnlyRecorder>());
    AudioRecordingPreparation preparation;
    preparation.trackID = store.tracks().first().id;
    preparation.segmentID = QUuid::createUuid();
    preparation.filePath = QDir::temp().filePath(QStringLiteral("never-written.wav"));
    preparation.tracksBeforeRecording = store.tracks();
    // This recording has no placeholder clip on its track, so a moving playhead would end it as
    // a recording whose clip went away: the player and the recording's own clock stand still.
    auto clock = std::make_shared<ManualClock>();
    // In place before the recording begins and never advanced in this test, so no recorded time
    // passes between the rows.
    ScopedSharedClock scoped(clock);
    // A result that tests false means the recording began. The rows and the cancel at the end need
    // it running, so a refusal stops the test here.
    ASSERT_FALSE(store.recording().beginAudioRecording(preparation));
    store.playback().setIsPlaying(false);
    struct Case {
        const char *name;
        bool paused;
        QColor dot;
    };
    // The order matters: the second row pauses the recording that the first one has seen
    // capturing.
    for (const Case &c : {Case{"capturing", false, QColor(255, 69, 58)}, Case{"paused", true, QColor(255, 159, 10)}}) {
        SCOPED_TRACE(c.name);
        if (c.paused)
            store.recording().pauseAudioRecording();
        QCoreApplication::processEvents();
        QWidget *dot = page->transportBar()->findChild<QWidget *>(QStringLiteral("RecordingDot"));
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->size(), QSize(8, 8));
        // The grab shows the whole page, so the dot's centre is mapped from its own coordinates to
        // the page's before the pixel is read.
        const QColor shown = grabPage().pixelColor(dot->mapTo(page.get(), dot->rect().center()));
        // The limit is on the sum over the three channels: (253, 70, 60) against (255, 69, 58) is
        // 2 + 1 + 2 = 5 and passes.
        EXPECT_LE(std::abs(shown.red() - c.dot.red()) + std::abs(shown.green() - c.dot.green())
                      + std::abs(shown.blue() - c.dot.blue()),
                  6)
            << qPrintable(shown.name());
    }
    // Ends the recording while the manual clock is still installed, as that goes with the test's
    // scope.
    store.recording().cancelAudioRecording(*store.recording().audioRecordingState());
}

// The record button, once the microphone is allowed, opens the voice-over sheet whatever is
// selected, and puts nothing on the timeline; a take prepared on an audio track records onto it
// after the page's countdown, in the page's own recorder.
TEST_F(EditorTransportBarTest, TheRecordButtonOpensTheVoiceOverSheetWhateverIsSelected)
{
    auto recorder = std::make_shared<StateOnlyRecorder>();
    // Hands out the same recorder the test holds, so its state can be read further down.
    audioRecorder = [recorder] { return recorder; };
    // The coroutine captures nothing. Captures would live in the lambda object rather than in the
    // coroutine's frame, and could be gone when it resumes.
    microphonePermission = []() -> QCoro::Task<bool> { co_return true; };
    Project project = makeProject(QStringLiteral("Voice"), 1920, 1080);
    project.draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio,
                                                             QStringLiteral("Voice"), -1, std::nullopt,
                                                             {clip(AssetModelType::audio, QStringLiteral("Voice"), 4, 1)}));
    saved = open(project);
    showOpenedPage(QSize(1400, 900));
    ASSERT_EQ(store.tracks().size(), 3);
    const TrackRowModel voice = trackNamed(QStringLiteral("Voice"));
    const QUuid video = trackNamed(QStringLiteral("main")).segments[0].id;
    const QList<TrackRowModel> before = store.tracks();

    struct Case {
        const char *name;
        std::optional<TimelineSelection> selection;
    };
    for (const Case &c : {Case{"nothing chosen", std::nullopt}, Case{"a video clip", TimelineSelection::segment(video)},
                          Case{"the audio track", TimelineSelection::track(voice.id)}}) {
        SCOPED_TRACE(c.name);
        // The last row's sheet has to be gone and its toast cleared, or the wait after the click
        // would be met at once by what was left over.
        page->sheets().closeWindow();
        ASSERT_TRUE(processEventsUntil([&] { return !page->sheets().window(); }));
        page->toast().clear();
        store.selection().setSelectedTimelineElement(c.selection);
        store.setPlayhead(1);
        page->transportBar()->button(QStringLiteral("Record Audio"))->click();
        // A toast ends the wait too, so a refusal shows up quickly and with its text in the
        // failure message.
        ASSERT_TRUE(processEventsUntil([&] { return page->sheets().window() || page->toast().isShown(); },
                                       std::chrono::seconds(10)));
        // A missing window is compared as an empty name, which fails the check without
        // dereferencing null.
        EXPECT_EQ(page->sheets().window() ? page->sheets().window()->objectName().toStdString() : std::string(),
                  "EditorRecordingDraft");
        EXPECT_FALSE(page->toast().isShown()) << page->toast().message().toStdString();
        EXPECT_TRUE(store.tracks() == before) << "no take is prepared on the timeline";
    }
    page->sheets().closeWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !page->sheets().window(); }));

    // The countdown's end starts the prepared take at the playhead on its track; its stop keeps the clip.
    store.selection().setSelectedTimelineElement(TimelineSelection::track(voice.id));
    store.setPlayhead(1);
    // The result is a variant, and only the preparation lets the test go on; std::get below would
    // throw on the other alternative.
    auto prepared = store.recording().prepareAudioRecording();
    ASSERT_TRUE(std::holds_alternative<AudioRecordingPreparation>(prepared));
    page->recordingFlow().presentCountdown(std::get<AudioRecordingPreparation>(prepared));
    // Called directly, so the test does not sit through the countdown's seconds.
    page->recordingFlow().countdownComplete();
    ASSERT_TRUE(store.recording().audioRecordingState());
    EXPECT_EQ(store.recording().audioRecordingState()->trackID, voice.id);
    EXPECT_EQ(recorder->state(), AudioRecorderService::State::recording);
    // Moving the playhead stands in for time passing: the take began at 1, so stopping at 2.5
    // leaves a clip of 1.5 s.
    store.setPlayhead(2.5);
    page->transportBar()->button(QStringLiteral("Stop Recording"))->click();
    EXPECT_FALSE(store.recording().audioRecordingState());
    const TrackRowModel recorded = trackNamed(QStringLiteral("Voice"));
    ASSERT_EQ(recorded.segments.size(), 2);
    // The take comes before the clip the track already had, which starts at 4.
    EXPECT_DOUBLE_EQ(recorded.segments[0].targetStart, 1);
    EXPECT_DOUBLE_EQ(recorded.segments[0].duration, 1.5);
}

// 0.125, 1.625 and 0.375 have exact binary values, so they are true ties and the even last digit
// wins: 0.12, 1.62 and 0.38. Rounding halves up would show 0.13 and 1.63 instead.
TEST_F(EditorTransportBarTest, ThePlayheadTimeIsWrittenAsTwoDecimalsRoundingAnExactHalfToEven)
{
    showPage(makeProject(QStringLiteral("Time"), 1920, 1080), QSize(1400, 900));
    struct Case {
        double playhead;
        const char *shown;
    };
    for (const Case &c : {Case{0.125, "0.12s"}, Case{1.625, "1.62s"}, Case{0.375, "0.38s"}, Case{2, "2.00s"},
                          Case{3.14159, "3.14s"}}) {
        store.setPlayhead(c.playhead);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->transportBar()->timeLabel()->text(), QString::fromUtf8(c.shown)) << c.playhead;
    }
}

// Two lengths compete: the duration stored in the draft and the end of the live tracks. With saved
// tracks ending at 12.5 s, a live end of 12.5 gives the stored 20, while a live end of 12 gives
// 12. With no tracks and a stored duration of 0, neither applies and a fixed 10 s is used.
TEST_F(EditorTransportBarTest, DurationFromTheSavedDraftOnlyWhileTheSavedTracksEndInTime)
{
    Project project = makeProject(QStringLiteral("Durations"), 1920, 1080);
    project.draft.duration = 20;
    showPage(project, QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    // Live tracks end at 5 s; the saved ones too: the saved 20 s counts.
    EXPECT_DOUBLE_EQ(bar->transportDuration(), 20);

    // The saved tracks end at 12.5 s while the live ones end at 12: the live end wins.
    Project longer = saved;
    // Starts at 5 s, where the tracks ended so far, and lasts 7.5 s, which makes the new end 12.5.
    longer.draft.timeline.tracks[0].segments.append(clip(AssetModelType::video, QStringLiteral("main"), 5, 7.5));
    // Gives the reopened draft a later time than the one already on the page.
    longer.draft.modifiedAt = longer.draft.modifiedAt.addSecs(1);
    open(longer);
    // The project reaches the store on later turns; the third segment is the sign that it has
    // arrived, and the live copy below must be taken after that.
    ASSERT_TRUE(processEventsUntil([&] { return trackNamed(QStringLiteral("main")).segments.size() == 3; }, std::chrono::seconds(10)));
    QList<TrackRowModel> live = store.tracks();
    const qsizetype main = live.indexOf(trackNamed(QStringLiteral("main")));
    live[main].segments.last().duration = 7; // the edited timeline ends at 12
    store.setTracks(live);
    EXPECT_DOUBLE_EQ(bar->transportDuration(), 12);
    live[main].segments.last().duration = 7.5; // as long as the saved timeline again
    store.setTracks(live);
    EXPECT_DOUBLE_EQ(bar->transportDuration(), 20);

    // An empty timeline without a saved duration plays 10 s.
    store.setTracks({});
    Project empty = saved;
    empty.draft.duration = 0;
    empty.draft.timeline.tracks.clear();
    model->setCurrentProject(empty);
    ASSERT_TRUE(processEventsUntil([&] { return store.project().draftDuration() == 0; }, std::chrono::seconds(10)));
    // Emptied once more after the project has come in, so the 10 s rest on an empty timeline
    // whatever its arrival did to the tracks.
    store.setTracks({});
    EXPECT_DOUBLE_EQ(bar->transportDuration(), 10);
    store.setPlayhead(9.99);
    // 9.99 is within half a frame of 10 at any rate below 50 fps, so the button is off although a
    // step would still move the playhead by 0.01 s.
    EXPECT_FALSE(bar->button(QStringLiteral("Next Frame"))->isEnabled());
    page->transportBar()->stepForward(1); // the arrow key's step snaps onto the end
    EXPECT_DOUBLE_EQ(store.playhead(), 10);
}

TEST_F(EditorTransportBarTest, ButtonsStepZoomAndSplit)
{
    showPage(makeProject(QStringLiteral("Buttons"), 1920, 1080), QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    TimelineIconHoverButton *previous = bar->button(QStringLiteral("Previous Frame"));
    // Split and the tab-complete switch keep 2 points clear on either side; the other buttons none.
    const int plain = bar->button(QStringLiteral("Go to Start"))->width();
    EXPECT_EQ(previous->width(), plain);
    EXPECT_EQ(bar->button(QStringLiteral("Split"))->width(), plain + 4);
    // The switch's tooltip names its current state, so the lookup has to ask the store which of
    // the two it carries.
    EXPECT_EQ(bar->button(store.tabCompletePredictionEnabled() ? QStringLiteral("Tab-Complete: On")
                                                              : QStringLiteral("Tab-Complete: Off"))->width(),
              plain + 4);
    store.setPlayhead(0.01);
    // Read without a turn of the event loop, so the button has to follow the playhead at once. The
    // half-frame rule puts 0.01 too near the start and 0.02 far enough from it.
    EXPECT_FALSE(previous->isEnabled());
    store.setPlayhead(0.02);
    ASSERT_TRUE(previous->isEnabled());
    previous->click();
    EXPECT_DOUBLE_EQ(store.playhead(), 0);

    struct Zoom {
        const char *name;
        const char *button;
        double from, to;
    };
    // The large steps start close to a limit that they would pass, so the result is the limit
    // itself. The plain steps undo each other: 1 × 1.2 = 1.2 and 1.2 / 1.2 = 1.
    for (const Zoom &z : {Zoom{"large zoom in stops at 5", "Zoom In (Large)", 4, 5},
                          Zoom{"large zoom out stops at 0.005", "Zoom Out (Large)", 0.008, 0.005},
                          Zoom{"zoom in by 1.2", "Zoom In (⌘=)", 1, 1.2},
                          Zoom{"zoom out by 1.2", "Zoom Out (⌘–)", 1.2, 1}}) {
        SCOPED_TRACE(z.name);
        // Set afresh for each row, so no row depends on the zoom the one before it left.
        store.viewport().setZoomLevel(z.from);
        bar->button(QString::fromUtf8(z.button))->click();
        QCoreApplication::processEvents();
        EXPECT_NEAR(store.viewport().zoomLevel(), z.to, 1e-9);
    }

    // Split refusals come as the store's timeline toasts and change nothing.
    const QUuid second = trackNamed(QStringLiteral("main")).segments[1].id;
    store.selection().clearSelection();
    page->transportBar()->splitSelectedSegmentAtPlayhead();
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Select a segment to split"));
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(second));
    // The clip's very start, then half a millisecond into it: both fall short of the margin a
    // split needs.
    for (double playhead : {2.0, 2.0005}) {
        store.setPlayhead(playhead);
        page->transportBar()->splitSelectedSegmentAtPlayhead();
        ASSERT_TRUE(store.toasts().request());
        EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Playhead must be inside the selected segment"));
        EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
    }
    store.setPlayhead(3.5);
    // While agent YAML is applied the split does nothing, without a toast.
    store.toasts().clear();
    store.setApplyingYAML(true);
    bar->button(QStringLiteral("Split"))->click();
    EXPECT_FALSE(store.toasts().request());
    store.setApplyingYAML(false);
    // Still two once the flag is down: the click made meanwhile is dropped, not kept for later.
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 2);
    bar->button(QStringLiteral("Split"))->click();
    EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 3);

    // The tab-complete switch announces its new state.
    const bool before = store.tabCompletePredictionEnabled();
    bar->button(before ? QStringLiteral("Tab-Complete: On") : QStringLiteral("Tab-Complete: Off"))->click();
    EXPECT_NE(store.tabCompletePredictionEnabled(), before);
    // The message comes from the page's toast, unlike the split refusals, which are read from the
    // store's request.
    EXPECT_EQ(page->toast().message(), before ? QStringLiteral("Tab-Complete Off") : QStringLiteral("Tab-Complete On"));
    EXPECT_TRUE(bar->button(before ? QStringLiteral("Tab-Complete: Off") : QStringLiteral("Tab-Complete: On")));
}

// The large zoom steps carry a sign badge over the magnifier's top-trailing corner, 4 points to
// the right and 5 up; the plain steps show the magnifier alone, at the same place in the bar.
// Undo, Redo and the frame steps pressed while the canvas plays leave playback first, back to
// editing, and then take their step.
TEST_F(EditorTransportBarTest, HistoryAndFrameStepsLeavePlaybackFirst)
{
    showPage(makeProject(QStringLiteral("Playing"), 1920, 1080), QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    const QUuid second = trackNamed(QStringLiteral("main")).segments[1].id;
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(second));
    store.setPlayhead(3.5);
    // Makes the history entry that the Undo and Redo rows work on: two segments become three.
    bar->button(QStringLiteral("Split"))->click();
    ASSERT_EQ(trackNamed(QStringLiteral("main")).segments.size(), 3);
    const double frame = 1 / store.fps();
    struct Case {
        const char *button;
        qsizetype segments;
        double playheadBefore, playheadAfter;
    };
    // The rows build on one another. Undo takes the split back to two segments, which gives Redo
    // something to restore, and the frame steps then leave the three alone.
    const Case cases[] = {
        {"Undo", 2, 3.5, 3.5},
        {"Redo", 3, 3.5, 3.5},
        {"Next Frame", 3, 1, 1 + frame},
        {"Previous Frame", 3, 1, 1 - frame},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // The playhead is placed before playback starts. The history rows expect it unmoved at
        // 3.5, the frame rows exactly one frame away from 1.
        store.setPlayhead(c.playheadBefore);
        store.setCanvasMode(EditorStore::CanvasMode::playback);
        store.playback().setIsPlaying(true);
        TimelineIconHoverButton *button = bar->button(QString::fromUtf8(c.button));
        ASSERT_TRUE(button && button->isEnabled());
        button->click();
        // Mode and playback are checked right after the click, before further events run, so
        // leaving playback may not be put off to a later turn.
        EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
        EXPECT_FALSE(store.playback().isPlaying());
        // A history step restores its snapshot on later turns.
        ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }, std::chrono::seconds(10)));
        EXPECT_EQ(trackNamed(QStringLiteral("main")).segments.size(), c.segments);
        EXPECT_NEAR(store.playhead(), c.playheadAfter, 1e-9);
    }
}

// The bar's children stand 16 apart, and at the bar's narrowest the flexible space between
// Tab-complete and the zoom buttons keeps its 6 with the spacing on both sides.
TEST_F(EditorTransportBarTest, ItsChildrenStandSixteenApartAndTheFlexibleSpaceKeepsSix)
{
    showPage(makeProject(QStringLiteral("Gaps"), 1920, 1080), QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    // A tooltip that is not found falls back to the switch in its off state, so asking for
    // "Tab-Complete: On" finds the switch either way.
    const auto find = [&](const char *tooltip) {
        TimelineIconHoverButton *button = bar->button(QString::fromUtf8(tooltip));
        return button ? button : bar->button(QStringLiteral("Tab-Complete: Off"));
    };
    const auto gap = [&](const char *left, const char *right) {
        // QRect's right() is x + width - 1, hence the extra 1: a button at 0 that is 24 wide has
        // its right at 23, and a neighbour at 40 gives 40 - 23 - 1 = 16.
        return find(right)->x() - find(left)->geometry().right() - 1;
    };
    EXPECT_EQ(gap("Previous Frame", "Next Frame"), 16);
    EXPECT_EQ(gap("Zoom Out (⌘–)", "Zoom In (⌘=)"), 16);
    // At the minimum width the flexible space has nothing left to give, so the gap is its own 6
    // between two spacings, 38 in all.
    bar->resize(bar->minimumSizeHint().width(), bar->height());
    EXPECT_EQ(gap("Tab-Complete: On", "Zoom Out (Large)"), 16 + 6 + 16);
}

// A badge moved off its magnifier takes no room of its own: the bar stays as tall as its plain
// buttons make it, and the zoom buttons' magnifiers stand 16 apart as every other child does.
TEST_F(EditorTransportBarTest, TheBadgesTakeNoRoomInTheRow)
{
    showPage(makeProject(QStringLiteral("Badge room"), 1920, 1080), QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    TimelineIconHoverButton *zoomIn = bar->button(QStringLiteral("Zoom In (⌘=)"));
    // 8 points of margin above and 8 below a plain button. A badge that counted towards the row's
    // height would make the bar taller than this.
    EXPECT_EQ(bar->height(), zoomIn->height() + 8 + 8);
    // The symbol's rectangle is relative to its button, so the button's position is added to
    // compare symbols across the bar.
    const auto symbol = [&](const char *tooltip) {
        TimelineIconHoverButton *button = bar->button(QString::fromUtf8(tooltip));
        return button->symbolRect().translated(button->pos());
    };
    // Each magnifier sits in a plain button's frame: frames 16 apart.
    const double frame = zoomIn->width();
    const double pitch = frame + 16;
    // Distances are taken between magnifiers rather than buttons, so room claimed by a badge would
    // show as a pitch other than one frame plus 16.
    EXPECT_DOUBLE_EQ(symbol("Zoom Out (⌘–)").left() - symbol("Zoom Out (Large)").left(), pitch);
    EXPECT_DOUBLE_EQ(symbol("Zoom In (⌘=)").left() - symbol("Zoom Out (⌘–)").left(), pitch);
    EXPECT_DOUBLE_EQ(symbol("Zoom In (Large)").left() - symbol("Zoom In (⌘=)").left(), pitch);
    for (const char *tooltip : {"Zoom Out (Large)", "Zoom In (Large)"}) {
        SCOPED_TRACE(tooltip);
        EXPECT_DOUBLE_EQ(symbol(tooltip).center().y(), symbol("Zoom In (⌘=)").center().y());
        TimelineIconHoverButton *badged = bar->button(QString::fromUtf8(tooltip));
        EXPECT_TRUE(bar->rect().contains(badged->geometry())) << "the badge is drawn whole inside the bar";
    }
}

TEST_F(EditorTransportBarTest, LargeZoomButtonsShowTheirBadge)
{
    showPage(makeProject(QStringLiteral("Badges"), 1920, 1080), QSize(1400, 900));
    EditorTransportBar *bar = page->transportBar();
    // Counts the pixels in an area that are more than 80 grey levels brighter than the button's
    // ground. The ground is read from the bottom-left pixel, which therefore has to stay free of
    // drawing.
    const auto inkIn = [](QWidget *button, const QRectF &area) {
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb ground = image.pixel(0, image.height() - 1);
        int ink = 0;
        // The bounds are widened to whole pixels, so edges that are partly covered count too;
        // valid() drops what falls outside the image.
        for (int y = int(area.top()); y < int(std::ceil(area.bottom())); ++y)
            for (int x = int(area.left()); x < int(std::ceil(area.right())); ++x)
                if (image.valid(x, y) && qGray(image.pixel(x, y)) > qGray(ground) + 80)
                    ++ink;
        return ink;
    };
    struct Case {
        const char *button;
        const char *badge;
    };
    for (const Case &c : {Case{"Zoom In (Large)", "plus.circle.fill"}, Case{"Zoom Out (Large)", "minus.circle.fill"},
                          Case{"Zoom In (⌘=)", ""}, Case{"Zoom Out (⌘–)", ""}}) {
        SCOPED_TRACE(c.button);
        TimelineIconHoverButton *button = bar->button(QString::fromUtf8(c.button));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->badgeSymbolName(), QString::fromUtf8(c.badge));
        const QRectF symbol = button->symbolRect();
        // The tolerance lets a symbol sit half a point off centre, as happens when its height and
        // the button's differ by an odd number.
        EXPECT_NEAR(symbol.center().y(), button->height() / 2.0, 0.51);
        // The corner above and right of the magnifier is inked only where a badge is.
        const QRectF corner(symbol.right(), 0, button->width() - symbol.right(), std::max(symbol.top(), 1.0));
        if (*c.badge) {
            const QRectF badge = button->badgeRect();
            EXPECT_DOUBLE_EQ(badge.right(), symbol.right() + 4);
            EXPECT_DOUBLE_EQ(badge.top(), symbol.top() - 5);
            EXPECT_DOUBLE_EQ(badge.width(), 9);
            // With the badge 4 points past the magnifier and 5 above it, at most 4 × 5 = 20 square
            // points of it lie in this corner, fewer for a round shape, so the threshold stays
            // low.
            EXPECT_GT(inkIn(button, corner), 6);
        } else {
            EXPECT_EQ(inkIn(button, corner), 0);
        }
    }
}

} // namespace
} // namespace quorvel::testing
