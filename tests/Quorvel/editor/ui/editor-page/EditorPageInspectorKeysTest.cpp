/*
 * Sends key presses and wheel steps to inspector sliders on a shown editor page, then checks the
 * store, the undo history and the project file read back from disk. Input goes to a focused
 * slider, the event loop runs until the store shows the edit, and the file is read only after the
 * save has finished. The first fixture remembers its clip in clipID, which its rotation helper
 * depends on. The second replaces the view model with one on a manual clock, so autosaves happen
 * when a test moves that clock.
 */
#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QSlider>
#include <QWheelEvent>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class EditorPageInspectorKeysTest : public EditorPageFixture {
protected:
    // The first main clip selected and its inspector's Rotation slider shown and focused.
    QSlider *focusRotationOfFirstClip()
    {
        // The id is kept before the selection is made and stays set even when a later wait fails
        // and null is returned.
        clipID = trackNamed(QStringLiteral("main")).segments.first().id;
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(clipID));
        QSlider *slider = nullptr;
        // The search is repeated on each poll, so a section that appears only after some events
        // have run is still found; hidden Rotation rows are passed over.
        const bool shown = processEventsUntil(
            [&] {
                for (TransformSection *section : page->findChildren<TransformSection *>())
                    if (InspectorSliderRow *row = section->row(QStringLiteral("Rotation")); row && row->isVisible())
                        slider = row->slider();
                return slider != nullptr;
            },
            10s);
        if (!shown)
            return nullptr;
        // Qt gives keyboard focus only within the active window, so the page is activated before
        // setFocus() and the wait confirms that the focus arrived.
        QApplication::setActiveWindow(page.get());
        slider->setFocus();
        if (!QTest::qWaitFor([&] { return slider->hasFocus(); }))
            return nullptr;
        return slider;
    }

    // Valid only once focusRotationOfFirstClip() has set clipID to a segment of the store, as the
    // lookup is dereferenced directly. It reads the store anew on each call, so the polling
    // lambdas see edits, undo and redo.
    double rotation() const { return store.segment(clipID)->transform.rotation; }

    QUuid clipID;
};

TEST_F(EditorPageInspectorKeysTest, AFocusedSliderTakesItsKeysEachAsOneSavedUndoableEditAndThePlayheadStays)
{
    showPage(makeProject(QStringLiteral("Keys"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    // Away from zero the playhead can move both ways, so a Left or a Right that leaked through to
    // the timeline would show.
    store.setPlayhead(3.0);
    QSlider *slider = focusRotationOfFirstClip();
    ASSERT_NE(slider, nullptr) << "the Rotation slider of the selected clip is shown and focused";

    // The order leaves room for each key to change the value: End goes to the maximum, from where
    // PageDown and Down can still descend, and Home comes last. An Up straight after End would
    // change nothing, and the wait for a new rotation would time out.
    const Qt::Key keys[] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_End,
                            Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Home};
    for (const Qt::Key key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // The baselines are taken again for each key, since the key before has already moved the
        // slider and added an undo step.
        const int tick = slider->value();
        const double was = rotation();
        const qsizetype steps = store.history().yamlHistory().size();
        QTest::keyClick(slider, key);
        ASSERT_TRUE(processEventsUntil([&] { return rotation() != was; }, 5s)) << "the key edited the clip";
        EXPECT_NE(slider->value(), tick);
        EXPECT_EQ(store.history().yamlHistory().size(), steps + 1) << "one key, one undo step";
        EXPECT_DOUBLE_EQ(store.playhead(), 3.0) << "the playhead stays where it was";
    }

    // Undo takes back one key alone.
    const double last = rotation();
    // Home left the slider at its minimum, so Right has room to move.
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_TRUE(processEventsUntil([&] { return rotation() != last; }, 5s));
    const double afterRight = rotation();
    store.history().undo();
    // Exact equality is meant here: undo has to bring back the very same number. The wait is
    // needed because the restore runs from the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return rotation() == last; }, 5s)) << "undo restores the value before the key";
    store.history().redo();
    ASSERT_TRUE(processEventsUntil([&] { return rotation() == afterRight; }, 5s));

    // The file may be read only when no save is in flight, otherwise it could still hold the
    // earlier state.
    runTask(model->saving().saveCurrentProject());
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));
    const Project disk = reopened(saved.id);
    bool found = false;
    for (const TrackRowModel &track : disk.draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == clipID) {
                // Without this flag a clip missing from the file would skip the checks below and
                // the test would pass.
                found = true;
                EXPECT_DOUBLE_EQ(segment.transform.rotation, afterRight) << "the project on disk holds the key's value";
                // Rules out a match in which both sides are merely zero.
                EXPECT_NE(segment.transform.rotation, 0.0);
            }
    EXPECT_TRUE(found);

    // With the slider no longer focused the arrow steps the playhead again and edits nothing.
    slider->clearFocus();
    page->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slider->hasFocus(); }));
    const qsizetype steps = store.history().yamlHistory().size();
    // The key goes to whichever widget holds the focus now, or to the page itself when none does.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.get(), Qt::Key_Right);
    EXPECT_TRUE(processEventsUntil([&] { return store.playhead() > 3.0; }, 5s));
    EXPECT_EQ(store.history().yamlHistory().size(), steps);
    EXPECT_DOUBLE_EQ(rotation(), afterRight);
}

// Every slider the inspector shows for a clip with each kind of card, and for a title with a glow.
class EditorPageInspectorSlidersTest : public EditorPageFixture {
protected:
    // The view model's autosave runs on a clock of the test's, moved past the autosave's throttle
    // while an edit waits to be saved: each of the many edits is saved at once, not a second on.
    void SetUp() override
    {
        // The base set-up runs first, then its model is replaced by one that shares autosaveClock,
        // the clock that the tests move.
        EditorPageFixture::SetUp();
        model = makeViewModel(projectManager, assetCache, yamlSnapshots, autosaveClock);
    }

    std::shared_ptr<ManualClock> autosaveClock = std::make_shared<ManualClock>();

    // Relies on makeProject() putting the main track first and the titles second, each with a
    // segment. The cards added here decide how many sliders appear, so a change to them must be
    // matched in the counts of 18 and 9 that the test expects.
    static Project projectWithEverySlider()
    {
        Project project = makeProject(QStringLiteral("Sliders"), 1920, 1080);
        SegmentModel &clip = project.draft.timeline.tracks[0].segments[0];
        clip.filters = {VideoFilterModel::defaultFilter(VideoFilterModel::FilterType::brightness),
                        VideoFilterModel::defaultFilter(VideoFilterModel::FilterType::vignette)};
        clip.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.3}};
        ClipEffectModel shake;
        shake.id = QUuid::createUuid();
        shake.type = ClipEffectType::shake;
        shake.duration = 0.5;
        clip.clipEffects = {shake};
        clip.chromaKeyConfig = ChromaKeyConfig{};
        clip.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
        clip.zoomDuration = 1.0;
        clip.zoomLevelStart = 1.0;
        clip.zoomLevelEnd = 1.5;
        SegmentModel &title = project.draft.timeline.tracks[1].segments[0];
        title.glowAlpha = 0.5; // a glow the file holds, so its radius is written too
        title.glowRadius = 4;
        return project;
    }

    // The sliders of the inspector shown now, in layout order (a commit may make its cards anew).
    QList<InspectorSlider *> shownSliders() const
    {
        QList<InspectorSlider *> shown;
        for (InspectorSlider *slider : page->findChildren<InspectorSlider *>())
            if (slider->isVisible())
                shown.append(slider);
        return shown;
    }

    // Takes the nearest ancestor that has an object name, or "?" when none has. The test matches
    // this name against its list of skipped rows.
    static QString rowName(const QSlider *slider)
    {
        for (const QWidget *view = slider->parentWidget(); view; view = view->parentWidget())
            if (!view->objectName().isEmpty())
                return view->objectName();
        return QStringLiteral("?");
    }

    // Opens the project again on each call, so two calls around an edit can be compared. The
    // segment is returned as a copy because the reopened project lives only as long as the loop;
    // an unknown id gives nullopt.
    std::optional<SegmentModel> segmentOnDisk(const QUuid &id) const
    {
        for (const TrackRowModel &track : reopened(saved.id).draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.id == id)
                    return segment;
        return std::nullopt;
    }

    // Events until the edit of `steps` undo steps is saved: its autosave has run and none waits.
    bool settled(qsizetype steps)
    {
        return processEventsUntil(
            [&] {
                // The clock moves on every poll because the edit may ask for its autosave only
                // after an earlier advance. The history check comes first for a reason: before the
                // edit lands nothing is pending either, and the wait would end too soon. With
                // steps at 4, it needs at least 5 entries and an idle autosave.
                autosaveClock->advance(ProjectViewModel::autosaveThrottle);
                return store.history().yamlHistory().size() > steps && !model->autosave().hasPendingAutosave()
                    && !model->loading().saveInFlight();
            },
            10s);
    }
};

TEST_F(EditorPageInspectorSlidersTest, EverySliderTakesPageUpAsOneUndoStepAndAWheelStepReachesTheFileOnDisk)
{
    model->autosave().setAutosaveEnabled(true);
    showPage(projectWithEverySlider(), QSize(1400, 3200));
    ASSERT_FALSE(HasFatalFailure());
    // The title's rotation is left out: the project file keeps no rotation for a text.
    const struct {
        QString track;
        qsizetype sliders;
        QStringList skipped;
    } cases[] = {{QStringLiteral("main"), 18, {}}, {QStringLiteral("Titles"), 9, {QStringLiteral("Rotation")}}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.track.toStdString());
        const QUuid id = trackNamed(test.track).segments.first().id;
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(id));
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // Widgets dropped through deleteLater() stay children of the page until this event
                // is delivered, and could still be counted as shown.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return shownSliders().size() == test.sliders;
            },
            10s))
            << shownSliders().size() << " sliders shown";
        for (qsizetype index = 0; index < test.sliders; ++index) {
            // Looked up by index each time instead of being kept, since a commit may replace the
            // widgets. value() gives null for an index past the end, which the assertion then
            // reports.
            QSlider *slider = shownSliders().value(index);
            ASSERT_NE(slider, nullptr);
            const QString name = rowName(slider);
            SCOPED_TRACE(QStringLiteral("slider %1 (%2)").arg(index).arg(name).toStdString());
            if (test.skipped.contains(name))
                continue;
            QApplication::setActiveWindow(page.get());
            slider->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
            // Decided once, for both the key and the wheel: a slider at 100 of 100 gets PageDown
            // and a delta of -120, one at 50 gets PageUp and +120. Pushing a full slider up would
            // make no edit.
            const bool atTop = slider->value() == slider->maximum();

            const qsizetype steps = store.history().yamlHistory().size();
            const int tick = slider->value();
            QTest::keyClick(slider, atTop ? Qt::Key_PageDown : Qt::Key_PageUp);
            EXPECT_NE(slider->value(), tick);
            ASSERT_TRUE(settled(steps)) << "the key made an undo step";
            EXPECT_EQ(store.history().yamlHistory().size(), steps + 1) << "one key, one undo step";

            // The key's commit may have made the cards anew, so the old pointer must not be used
            // again, and the new slider needs the focus.
            slider = shownSliders().value(index);
            ASSERT_NE(slider, nullptr);
            slider->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
            // Read after the key's save has settled, so the difference found later comes from the
            // wheel alone.
            const std::optional<SegmentModel> before = segmentOnDisk(id);
            ASSERT_TRUE(before.has_value());
            // Counted again after the key: if it raised the history from 6 to 7, the wheel must
            // bring it to 8.
            const qsizetype wheelSteps = store.history().yamlHistory().size();
            const QPoint centre = slider->rect().center();
            // Qt measures the angle in eighths of a degree, so 120 is one 15-degree notch of a
            // common mouse wheel.
            QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, atTop ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &wheel);
            ASSERT_TRUE(settled(wheelSteps)) << "the wheel step made an undo step";
            EXPECT_EQ(store.history().yamlHistory().size(), wheelSteps + 1) << "one wheel step, one undo step";
            const std::optional<SegmentModel> after = segmentOnDisk(id);
            ASSERT_TRUE(after.has_value());
            // Whole segments are compared because the sliders edit different properties.
            EXPECT_FALSE(*after == *before) << "the file on disk holds the wheel's value after the autosave";
        }
    }
}

// The track inspector stores its volume outside the labelled edits (no undo step of its own), and
// the autosave still takes each value to the file.
TEST_F(EditorPageInspectorSlidersTest, TheTrackVolumeSliderReachesTheFileOnDiskByKeyAndWheel)
{
    model->autosave().setAutosaveEnabled(true);
    showPage(makeProject(QStringLiteral("Track volume"), 1920, 1080), QSize(1400, 1200));
    ASSERT_FALSE(HasFatalFailure());
    store.selection().setSelectedTimelineElement(TimelineSelection::track(trackNamed(QStringLiteral("main")).id));
    // A QPointer turns null if the widget is destroyed while events run, so the poll never touches
    // a deleted slider.
    QPointer<QSlider> slider;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            slider = page->findChild<QSlider *>(QStringLiteral("volumeSlider"));
            return slider && slider->isVisible();
        },
        10s));
    QApplication::setActiveWindow(page.get());
    slider->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
    // An unset volume counts as 1.0, just as it does when read from the store below, while -1.0
    // marks a missing track.
    const auto volumeOnDisk = [&] {
        for (const TrackRowModel &track : reopened(saved.id).draft.timeline.tracks)
            if (track.trackName == QStringLiteral("main"))
                return track.volume.value_or(1.0);
        return -1.0;
    };
    // The wheel starts from the volume PageUp left, so the slider needs room for two raises.
    for (const bool wheel : {false, true}) {
        SCOPED_TRACE(wheel ? "wheel" : "PageUp");
        const double was = trackNamed(QStringLiteral("main")).volume.value_or(1.0);
        if (wheel) {
            const QPoint centre = slider->rect().center();
            QWheelEvent step(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &step);
        } else {
            QTest::keyClick(slider, Qt::Key_PageUp);
        }
        // Read with no event loop run in between, so the slider must write the volume while it
        // handles the input.
        const double now = trackNamed(QStringLiteral("main")).volume.value_or(1.0);
        ASSERT_GT(now, was) << "the track's volume went up";
        // The request has to be seen before waiting for idle, or that wait could pass before any
        // save was asked for. settled() is no use here, as it waits for an undo step that a volume
        // change doesn't make.
        ASSERT_TRUE(processEventsUntil([&] { return model->autosave().hasPendingAutosave() || model->loading().saveInFlight(); }, 5s))
            << "the change asks for an autosave";
        ASSERT_TRUE(processEventsUntil(
            [&] {
                autosaveClock->advance(ProjectViewModel::autosaveThrottle);
                return !model->autosave().hasPendingAutosave() && !model->loading().saveInFlight();
            },
            10s));
        EXPECT_DOUBLE_EQ(volumeOnDisk(), now) << "the file on disk holds the new volume";
    }
}

} // namespace
} // namespace quorvel::testing
