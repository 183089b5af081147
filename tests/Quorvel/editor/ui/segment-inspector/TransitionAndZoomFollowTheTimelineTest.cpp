#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"

#include <QLabel>

#include <algorithm>

namespace quorvel::testing {
namespace {

using TransitionAndZoomFollowTheTimelineTest = SectionStoreFixture;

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
    QUuid low = QUuid::fromString(QStringLiteral("10000000-0000-0000-0000-000000000000"));
    QUuid high = QUuid::fromString(QStringLiteral("f0000000-0000-0000-0000-000000000000"));
    struct Case {
        const char *name;
        QUuid nativeID, pictureID;
        bool nativeListedFirst;
        bool inactive;
    };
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
        const SegmentModel native = videoClip(c.nativeID, 5, VideoFitMode::native);
        const SegmentModel picture = videoClip(c.pictureID, 5, std::nullopt, AssetModelType::image);
        const QList<SegmentModel> listed = c.nativeListedFirst ? QList<SegmentModel>{outgoing, native, picture}
                                                               : QList<SegmentModel>{outgoing, picture, native};
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0,
                                             std::nullopt, listed)});
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(outgoing.id));
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
        SegmentInspectorView view(store, outgoing);
        showInspector(view);
        auto *section = view.findChild<TransitionSection *>();
        ASSERT_NE(section, nullptr);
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
    const Trim trims[] = {
        {"lengthened to 4 s: the slider reaches 4", 4, QStringLiteral("2.00"), 4},
        {"shortened to 1.5 s: shown and stored within it", 1.5, QStringLiteral("1.50"), 1.5},
    };
    for (const Trim &t : trims) {
        SCOPED_TRACE(t.name);
        edit(clip.id, [&](SegmentModel &s) {
            s.duration = t.length;
            s.sourceEnd = t.length;
        });
        QTest::qWait(0);
        QTest::qWait(0);
        ASSERT_DOUBLE_EQ(view->state().segment.duration, t.length);
        ASSERT_TRUE(zoom->durationRow()->isVisible());
        EXPECT_EQ(zoom->durationRow()->field()->text(), t.shown);
        QSlider *slider = zoom->durationRow()->slider();
        drag(slider, slider->maximum());
        EXPECT_EQ(stored(clip.id).zoomDuration, t.released);
        EXPECT_EQ(zoom->durationRow()->field()->text(), QString::number(t.released, 'f', 2));
    }
}

} // namespace
} // namespace quorvel::testing
