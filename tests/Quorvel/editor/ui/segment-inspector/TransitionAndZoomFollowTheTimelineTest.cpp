/*
 * Drives the inspector's transition and zoom sections against an editor store and checks both
 * directions: what a section shows after the stored clip changes, and what the store holds after a
 * control is used. The first test builds its own store and track because ids and listing order
 * decide its outcome; the others open clips taken from the fixture. Edits and commits reach the
 * other side through the event loop, so a test turns it with QTest::qWait(0) before it reads the
 * result.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>

#include <algorithm>

namespace quorvel::testing {
namespace {

using TransitionAndZoomFollowTheTimelineTest = SectionStoreFixture;

// Makes a clip of 5 s on the track "Main". A clip made with start 0 therefore ends exactly where
// clips made with start 5 begin, which is what makes them its followers. Despite the name, the
// type argument can make it a picture.
SegmentModel videoClip(const QUuid &id, double start, std::optional<VideoFitMode> fit = std::nullopt,
                       AssetModelType type = AssetModelType::video)
{
    SegmentModel fields;
    fields.id = id;
    fields.type = type;
    fields.trackName = QStringLiteral("Main");
    fields.targetStart = start;
    fields.duration = 5;
    fields.fitMode = fit;
    return SegmentModel::make(fields);
}

// Two clips start together after the one with the transition: the one that follows it is the
// one playback pairs it with, the first by id, whatever order the track lists them in.
TEST(TransitionInactiveNoteTest, TheClipThatFollowsIsTheFirstByIdAmongThoseStartingTogether)
{
    // Fixed ids rather than random ones, because the result rests on their order: low sorts before
    // high by its first digit.
    QUuid low = QUuid::fromString(QStringLiteral("10000000-0000-0000-0000-000000000000"));
    QUuid high = QUuid::fromString(QStringLiteral("f0000000-0000-0000-0000-000000000000"));
    struct Case {
        const char *name;
        QUuid nativeID, pictureID;
        bool nativeListedFirst;
        bool inactive;
    };
    // The rows cross id order with list order. The expected note changes with the ids alone: both
    // rows where the native video has the low id expect it, wherever that clip is listed.
    const Case cases[] = {
        {"the native video comes first by id, listed last", low, high, false, true},
        {"the native video comes first by id, listed first", low, high, true, true},
        {"the picture comes first by id, listed last", high, low, true, false},
        {"the picture comes first by id, listed first", high, low, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStore store;
        SegmentModel outgoing = videoClip(QUuid::createUuid(), 0);
        outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
        // Both followers start at 5, where the outgoing clip ends. They differ in what decides the
        // note: this one is a video with the native fit, the other a picture with no fit mode.
        const SegmentModel native = videoClip(c.nativeID, 5, VideoFitMode::native);
        const SegmentModel picture = videoClip(c.pictureID, 5, std::nullopt, AssetModelType::image);
        const QList<SegmentModel> listed = c.nativeListedFirst ? QList<SegmentModel>{outgoing, native, picture}
                                                               : QList<SegmentModel>{outgoing, picture, native};
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0,
                                             std::nullopt, listed)});
        // Track, selection and tab are in place before the view is made, so the check covers what
        // the inspector shows on opening, not how it reacts to a change.
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(outgoing.id));
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
        SegmentInspectorView view(store, outgoing);
        showInspector(view);
        auto *section = view.findChild<TransitionSection *>();
        ASSERT_NE(section, nullptr);
        // Without this check the two cases that expect no note would also pass when the whole
        // section is hidden.
        ASSERT_TRUE(section->controls()->isVisible());
        EXPECT_EQ(section->note()->isVisible(), c.inactive);
    }
}

// A trim elsewhere changes the clip's length: the zoom's duration slider spans the new length.
TEST_F(TransitionAndZoomFollowTheTimelineTest, TheZoomDurationSliderSpansTheClipAsTrimmedElsewhere)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 14); // 2 s
    auto view = open(clip);
    auto *zoom = view->findChild<FeatureZoomSection *>();
    ASSERT_NE(zoom, nullptr);
    zoom->featureZoomToggleChanged(true);
    QTest::qWait(0);
    ASSERT_TRUE(zoom->controls()->isVisible());

    struct Trim {
        const char *name;
        double length;
        QString shown;   // the number box after the trim
        double released; // stored when the slider is let go at its right end
    };
    // The rows run in order on one clip. Lengthening to 4 s leaves the zoom at its earlier 2.00,
    // and letting go at the right end stores 4. The second row thus starts with a stored 4 on a
    // clip of 1.5 s and has to show 1.50 before the slider is touched.
    const Trim trims[] = {
        {"lengthened to 4 s: the slider reaches 4", 4, QStringLiteral("2.00"), 4},
        {"shortened to 1.5 s: shown and stored within it", 1.5, QStringLiteral("1.50"), 1.5},
    };
    for (const Trim &t : trims) {
        SCOPED_TRACE(t.name);
        edit(clip.id, [&](SegmentModel &s) {
            s.duration = t.length;
            // The source end moves along with the duration, as it does when the end of a clip is
            // trimmed.
            s.sourceEnd = t.length;
        });
        QTest::qWait(0);
        QTest::qWait(0);
        // The view's own copy must have the new length first; otherwise the checks below would
        // look at a section still on the old one.
        ASSERT_DOUBLE_EQ(view->state().segment.duration, t.length);
        ASSERT_TRUE(zoom->durationRow()->isVisible());
        EXPECT_EQ(zoom->durationRow()->field()->text(), t.shown);
        QSlider *slider = zoom->durationRow()->slider();
        // The end is read from the slider itself, so the stored value tests only how that end maps
        // to seconds: 4, then 1.5.
        drag(slider, slider->maximum());
        EXPECT_EQ(stored(clip.id).zoomDuration, t.released);
        EXPECT_EQ(zoom->durationRow()->field()->text(), QString::number(t.released, 'f', 2));
    }
}

// Zooms as a project may hold them: what the section shows and what its next commit (an easing
// picked) stores.
TEST_F(TransitionAndZoomFollowTheTimelineTest, StoredZoomsShowAndCommitInTheirForm)
{
    const SegmentCropRect tight{0.2, 0.2, 0.8, 0.8};
    // An empty optional here means that the stored field must be empty after the commit. A zoom
    // keeps its form: rectangles gain no levels, and levels gain no rectangles.
    struct Case {
        const char *name;
        bool withAsset;
        std::function<void(SegmentModel &)> stored;
        QString shownDuration;
        std::optional<double> committedDuration;
        bool rectangleForm;
        std::optional<double> levelStart, levelEnd;
    };
    const Case cases[] = {
        {"rectangles without a duration: shown, kept without one", true,
         [&](SegmentModel &s) {
             s.zoomRectStart = SegmentCropRect::full();
             s.zoomRectEnd = tight;
         },
         QStringLiteral("0.00"), std::nullopt, true, std::nullopt, std::nullopt},
        {"a duration of 10 on a 2 s clip shows and stores 2", true,
         [](SegmentModel &s) {
             s.zoomDuration = 10;
             s.zoomLevelStart = 1.5;
             s.zoomLevelEnd = 2.5;
         },
         QStringLiteral("2.00"), 2.0, false, 1.5, 2.5},
        {"levels of 7 and 0.4 are stored within 1 to 5", true,
         [](SegmentModel &s) {
             s.zoomDuration = 1;
             s.zoomLevelStart = 7;
             s.zoomLevelEnd = 0.4;
         },
         QStringLiteral("1.00"), 1.0, false, 5.0, 1.0},
        {"a clip without asset shows every control but the frame editor", false,
         [](SegmentModel &s) {
             s.zoomDuration = 1.5;
             s.zoomLevelStart = 1.2;
             s.zoomLevelEnd = 1.2;
         },
         QStringLiteral("1.50"), 1.5, false, 1.2, 1.2},
    };
    qsizetype index = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes a clip of its own, so what one commits cannot reach the next.
        const SegmentModel clip = segmentOf(AssetModelType::video, index++); // 2 s
        edit(clip.id, [&](SegmentModel &s) {
            c.stored(s);
            if (!c.withAsset)
                s.assetKey.reset();
        });
        // Opened with the clip read back from the store, since the local copy dates from before
        // the zoom was written.
        auto view = open(stored(clip.id));
        auto *zoom = view->findChild<FeatureZoomSection *>();
        ASSERT_NE(zoom, nullptr);
        // Rectangles alone count as an enabled zoom, even without a duration.
        EXPECT_TRUE(view->state().zoomEnabled);
        ASSERT_TRUE(zoom->controls()->isVisible());
        EXPECT_EQ(zoom->durationRow()->field()->text(), c.shownDuration);
        EXPECT_EQ(zoom->editor() != nullptr, c.withAsset);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(zoom->velocityButton(i)->isVisible()) << i;
        EXPECT_TRUE(zoom->frameButton(0)->isVisible());
        EXPECT_TRUE(zoom->aspectLock()->isVisible());

        // Only the easing is picked, so a change in duration or levels comes from the section
        // fitting them at commit: 10 becomes 2, 7 becomes 5 and 0.4 becomes 1.
        zoom->velocityButton(1)->click(); // Quadratic, a turn later
        QTest::qWait(0);
        const SegmentModel now = stored(clip.id);
        EXPECT_EQ(now.zoomVelocity, ZoomVelocity::quadratic);
        EXPECT_EQ(now.zoomDuration, c.committedDuration);
        EXPECT_EQ(now.hasZoomRects(), c.rectangleForm);
        EXPECT_EQ(now.zoomLevelStart, c.levelStart);
        EXPECT_EQ(now.zoomLevelEnd, c.levelEnd);
        if (c.rectangleForm) {
            EXPECT_EQ(now.zoomRectEnd, tight);
        }
    }
}

// The transition's duration as typed, a stored one outside the slider's range, and switching
// off a transition that was never committed.
TEST_F(TransitionAndZoomFollowTheTimelineTest, TransitionDurationsStayInRangeWhenEditedAndAsStoredOtherwise)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 30);
    auto view = open(clip);
    auto *transition = view->findChild<TransitionSection *>();
    ASSERT_NE(transition, nullptr);
    transition->toggleTransition(true);
    QTest::qWait(0);
    struct Typed {
        const char *text;
        double stored;
    };
    // One text above the range, one below it and one inside: 5 is stored as 2, 0 as 0.1, and 0.75
    // stays.
    for (const Typed &t : {Typed{"5", 2.0}, Typed{"0", 0.1}, Typed{"0.75", 0.75}}) {
        SCOPED_TRACE(t.text);
        type(*view, transition->durationRow()->field(), QString::fromLatin1(t.text));
        ASSERT_TRUE(stored(clip.id).transition);
        EXPECT_DOUBLE_EQ(stored(clip.id).transition->duration, t.stored);
    }

    // A stored 3 s stays 3 s in the section and is written back as it is with a new type.
    edit(clip.id, [](SegmentModel &s) { s.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 3.0}; });
    QTest::qWait(0);
    QTest::qWait(0);
    // Written straight to the store, 3 s never passes through the field that cut a typed 5 to 2.
    EXPECT_DOUBLE_EQ(view->state().transitionDuration, 3.0);
    EXPECT_EQ(transition->durationRow()->field()->text(), QStringLiteral("3.00"));
    const int spin = transition->typePicker()->findData(QStringLiteral("Spin"));
    transition->typePicker()->setCurrentIndex(spin);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it.
    emit transition->typePicker()->activated(spin);
    QTest::qWait(0);
    EXPECT_EQ(stored(clip.id).transition, (SegmentTransitionModel{QStringLiteral("Spin"), 3.0}));

    // Switched on and off again before any commit: the removal still runs, removing nothing.
    const SegmentModel other = segmentOf(AssetModelType::video, 32);
    auto second = open(other);
    auto *fresh = second->findChild<TransitionSection *>();
    const qsizetype before = performs(QStringLiteral("Update Transition"));
    fresh->toggleTransition(true);
    QTest::qWait(0);
    fresh->toggleTransition(false);
    // The count has not moved since before the switch-on, so switching on alone commits nothing,
    // and the removal waits for the next turn.
    EXPECT_EQ(performs(QStringLiteral("Update Transition")), before) << "a turn later";
    QTest::qWait(0);
    EXPECT_EQ(performs(QStringLiteral("Update Transition")), before + 1);
    EXPECT_FALSE(stored(other.id).transition);
}

} // namespace
} // namespace quorvel::testing
