/*
 * Applies transition plans to the layers of three tracks and reads back the opacity, transform and
 * crop settings that were written. RampTracks holds the layers, entries and composition; plan()
 * makes a plan and also files both clips' entries, and apply() passes everything to
 * applyTransitionRamps, so plans have to be made before anything is removed or applied. Settings
 * stay on the layers, which is why a new RampTracks serves each case. Two tests also count log
 * lines, taking those added after a noted length.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/TransitionRamps.h"
#include "platform/composition/MutableComposition.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::testing;
using namespace quorvel::CompositionBuilder;
using Opacity = TimedSetting<double>;

// One second is 600 ticks, so 1200 is 2 s, 1500 is 2.5 s and 1801 is one tick past 3 s.
CompositionTime rampTicks(std::int64_t value)
{
    return CompositionTime::make(value, 600);
}

// Track 1 is the base, 3 the incoming and 4 the outgoing transition track, as a build lays them.
struct RampTracks {
    RampTracks()
    {
        for (TrackID id : {1, 3, 4})
            layers.insert(id, std::make_shared<VideoCompositionLayerInstruction>(id));
    }
    // These accessors dereference what the lookup gives, so the layer must still be in the table;
    // the test that removes one walks the table instead.
    VideoCompositionLayerInstruction &base() { return *layers.value(1); }
    VideoCompositionLayerInstruction &incoming() { return *layers.value(3); }
    VideoCompositionLayerInstruction &outgoing() { return *layers.value(4); }

    // A plan from `start` to `end` between two 1920 × 1080 clips whose entries lie on their tracks.
    TransitionRampPlan plan(double start, double end, double duration, TimelineTransitionType type)
    {
        TransitionRampPlan made;
        made.baseTrackID = 1;
        made.incomingTrackID = 3;
        made.outgoingTrackID = 4;
        made.windowStart = start;
        made.windowEnd = end;
        made.duration = duration;
        made.type = type;
        // The outgoing clip ends with the window and the incoming one starts with it: a window
        // from 2 to 2.5 s gives clips at 0 to 2.5 s and 2 to 6 s, which overlap for the 0.5 s of
        // the window.
        made.outgoing = clipSegment(0, end);
        made.incoming = clipSegment(start, 4);
        for (const auto &[trackID, segment] : {std::pair{4, made.outgoing}, std::pair{3, made.incoming}}) {
            VideoTrackSegmentEntry entry;
            entry.trackID = trackID;
            entry.timeRange = CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(segment.targetStart),
                                                                 CompositionTime::fromSeconds(segment.targetStart + segment.duration));
            entry.segment = segment;
            entry.source = VideoSourceGeometry(QSizeF(1920, 1080), QTransform());
            // Entries add up over calls, so two plans made on one RampTracks leave two entries on
            // each transition track.
            entries[trackID].append(entry);
        }
        return made;
    }
    void apply(const QList<TransitionRampPlan> &plans)
    {
        applyTransitionRamps(plans, layers, composition, entries, true, 1920, 1080, QSizeF(1920, 1080));
    }

    LayerInstructionsByTrack layers;
    EntriesByTrack entries;
    MutableComposition composition;
};

// The frame's width after the transform shows its scale: 0.7 gives 1344 and 0.88 gives 1689.6.
double rampedWidth(const QTransform &transform)
{
    return transform.mapRect(QRectF(0, 0, 1920, 1080)).width();
}

TEST(TransitionRamps, OnlyPullInAndPullOutZoomAndCropTheirOwnSide)
{
    struct Case {
        const char *name;
        TimelineTransitionType type;
        // Widths of the zooming side's frame at the ramp's start and end; none for no ramp.
        std::optional<std::pair<double, double>> incomingZoom, outgoingZoom;
    };
    const Case cases[] = {
        {"dissolve", TimelineTransitionType::dissolve, std::nullopt, std::nullopt},
        {"black fade", TimelineTransitionType::blackFade, std::nullopt, std::nullopt},
        {"pull in", TimelineTransitionType::pullIn, std::pair{0.7 * 1920, 1920.0}, std::nullopt},
        {"pull out", TimelineTransitionType::pullOut, std::nullopt, std::pair{1920.0, 0.88 * 1920}},
        {"spin", TimelineTransitionType::spin, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RampTracks tracks;
        tracks.apply({tracks.plan(2, 2.5, 0.5, c.type)});
        // The base track goes dark at the window's start, 2 s, and comes back at its end, 2.5 s,
        // for all the types listed.
        EXPECT_TRUE(tracks.base().opacitySettings().contains(Opacity::setPoint(0, rampTicks(1200))));
        EXPECT_TRUE(tracks.base().opacitySettings().contains(Opacity::setPoint(1, rampTicks(1500))));
        // A failed ASSERT in this lambda returns from the lambda alone, so the other side is still
        // checked.
        const auto check = [](VideoCompositionLayerInstruction &layer, const std::optional<std::pair<double, double>> &zoom) {
            if (!zoom) {
                EXPECT_TRUE(layer.transformSettings().isEmpty());
                EXPECT_TRUE(layer.cropSettings().isEmpty());
                return;
            }
            ASSERT_EQ(layer.transformSettings().size(), 1);
            const auto &ramp = layer.transformSettings().first();
            EXPECT_TRUE(ramp.isRamp);
            EXPECT_EQ(ramp.timeRange(), (CompositionTimeRange{rampTicks(1200), rampTicks(300)}));
            EXPECT_NEAR(rampedWidth(ramp.startValue), zoom->first, 1e-6);
            EXPECT_NEAR(rampedWidth(ramp.endValue), zoom->second, 1e-6);
            // The zoom is about the content's centre, which stays where it is.
            EXPECT_NEAR(ramp.startValue.map(QPointF(960, 540)).x(), 960, 1e-6);
            ASSERT_EQ(layer.cropSettings().size(), 1);
            EXPECT_EQ(layer.cropSettings().first().startValue, QRectF(0, 0, 1920, 1080));
        };
        check(tracks.incoming(), c.incomingZoom);
        check(tracks.outgoing(), c.outgoingZoom);
    }
}

TEST(TransitionRamps, TransitionsSharingTheirTracksSkipTheHideOnlyWhenTheNextStartsRightThere)
{
    // The diagnostics counted below are asked for with this flag, and the override ends with the
    // test.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    const struct {
        const char *name;
        // 3 + 1/600 s is tick 1801, where the first window's tracks would go dark. A next
        // transition starting there needs the same tracks visible at once, so a hide at that tick
        // would clash with its opacity of 1.
        double nextStart;
        bool hidden; // both transition tracks go dark one tick after the first window
    } cases[] = {{"the next starts at the hide tick", 3 + 1.0 / 600, false},
                 {"within 1e-4 s after it", 3 + 1.0 / 600 + 0.00005, false},
                 {"a tenth of a second later", 3.1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RampTracks tracks;
        // The log keeps growing across cases, so its length here marks where this case's lines
        // begin.
        const QString before = loggedText();
        // Given last, the earlier transition is still handled first.
        tracks.apply({tracks.plan(c.nextStart, c.nextStart + 0.5, 0.5, TimelineTransitionType::spin),
                      tracks.plan(2.5, 3, 0.5, TimelineTransitionType::spin)});
        for (VideoCompositionLayerInstruction *side : {&tracks.incoming(), &tracks.outgoing()}) {
            const QList<Opacity> &settings = side->opacitySettings();
            EXPECT_EQ(settings.first(), Opacity::setPoint(0, CompositionTime::zero()));
            EXPECT_EQ(settings.count(Opacity::setPoint(0, rampTicks(1801))), c.hidden ? 1 : 0);
            EXPECT_TRUE(settings.contains(Opacity::setPoint(1, CompositionTime::fromSeconds(c.nextStart))));
        }
        const QString lines = loggedText().mid(before.size());
        EXPECT_EQ(lines.count(QStringLiteral("[PlaybackDiagnostics] Transition opacity: type=spin outgoingTrackID=4 hideAfter=skipped nextStart=")),
                  c.hidden ? 0 : 1);
        // 1801 / 600 is 3.00167, printed to four places as 3.0017.
        EXPECT_EQ(lines.count(QStringLiteral("[PlaybackDiagnostics] Transition opacity: type=spin outgoingTrackID=4 hideAfter=3.0017s nextStart=")),
                  c.hidden ? 1 : 0);
        EXPECT_EQ(lines.count(QStringLiteral(" nextStart=none")), 2) << "the last transition hides both its tracks";
    }
}

TEST(TransitionRamps, APlanMissingALayerChangesNothing)
{
    for (TrackID missing : {1, 3, 4}) {
        SCOPED_TRACE(missing);
        RampTracks tracks;
        // A pull in would write opacities and also a zoom, so layers left empty show that the plan
        // is dropped as a whole, not half applied.
        const TransitionRampPlan plan = tracks.plan(2, 2.5, 0.5, TimelineTransitionType::pullIn);
        tracks.layers.remove(missing);
        tracks.apply({plan});
        for (const auto &layer : tracks.layers) {
            EXPECT_TRUE(layer->opacitySettings().isEmpty());
            EXPECT_TRUE(layer->transformSettings().isEmpty());
        }
    }
}

TEST(TransitionRamps, ABlackFadeOfNoLengthHasNoMidpointAndAnEmptyIncomingRamp)
{
    RampTracks tracks;
    // 10 s is tick 6000. Start and end fall together there, so the outgoing track is shown, ramped
    // down over zero ticks and hidden at 6001, while the incoming one begins at 0 for its ramp up
    // and is hidden at that same tick.
    tracks.apply({tracks.plan(10, 10, 0, TimelineTransitionType::blackFade)});
    const QList<Opacity> outgoing{
        Opacity::setPoint(0, CompositionTime::zero()),
        Opacity::setPoint(1, rampTicks(6000)),
        Opacity::ramp(1, 0, {rampTicks(6000), CompositionTime::zero()}),
        Opacity::setPoint(0, rampTicks(6001)),
    };
    const QList<Opacity> incoming{
        Opacity::setPoint(0, CompositionTime::zero()),
        Opacity::setPoint(0, rampTicks(6000)),
        Opacity::ramp(0, 1, {rampTicks(6000), CompositionTime::zero()}),
        Opacity::setPoint(0, rampTicks(6001)),
    };
    // Comparing whole lists checks the order of the settings too, and that there are no others.
    EXPECT_EQ(tracks.outgoing().opacitySettings(), outgoing);
    EXPECT_EQ(tracks.incoming().opacitySettings(), incoming);
}

TEST(TransitionRamps, APullInWithoutItsIncomingEntryWarnsOnceAndZoomsNothing)
{
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("--log-debug-playback")}, std::nullopt);
    RampTracks tracks;
    const TransitionRampPlan plan = tracks.plan(2, 2.5, 0.5, TimelineTransitionType::pullIn);
    // plan() has just filed this entry, so it has to be taken out after the plan is made. The
    // layer on track 3 stays, which lets the opacities go through.
    tracks.entries.remove(3);
    const QString before = loggedText();
    tracks.apply({plan});
    // The log names a segment by the first eight hex digits of its ID in capitals: 1a2b3c4d-...
    // becomes 1A2B3C4D.
    const QString shortID = plan.incoming.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    EXPECT_EQ(loggedText().mid(before.size()).count(QStringLiteral("[PlaybackDiagnostics] ⚠️ Transition ramp: missing entry for pullIn incoming segment=")
                                                    + shortID + QStringLiteral(" incomingTrackID=3 windowStart=2.000s")),
              1);
    EXPECT_TRUE(tracks.incoming().transformSettings().isEmpty());
    EXPECT_TRUE(tracks.incoming().cropSettings().isEmpty());
    // The opacities were written before the zoom was looked for.
    EXPECT_TRUE(tracks.incoming().opacitySettings().contains(Opacity::setPoint(1, rampTicks(1200))));
}

} // namespace
} // namespace quorvel
