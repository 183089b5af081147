/*
 * Claims a spine clip in a liveshot, applies a YAML edit through the view model in mid-drag, and
 * compares the clips in the store and in the reopened project with a list taken before the drag.
 * The test plays the part of the lanes: it owns the liveshot, and its abort handler releases the
 * claim and clears the host's interaction flag. The expected list gets the new title text only
 * after the edit, so a clip left at the dragged position shows up as a mismatch.
 */
#include "TimelineProjectFixture.h"

#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// The defaulted comparison has no tolerance for the two doubles, so times must come back from disk
// exactly. It also tells a missing text from an empty one, though both print alike.
struct Placement {
    QUuid id;
    QString trackName;
    double start = 0;
    double duration = 0;
    std::optional<QString> text;
    bool operator==(const Placement &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failed comparison.
void PrintTo(const Placement &p, std::ostream *out)
{
    *out << p.trackName.toStdString() << "@" << p.start << "+" << p.duration << " " << p.text.value_or(QString()).toStdString();
}

QList<Placement> placements(const QList<TrackRowModel> &tracks)
{
    QList<Placement> all;
    for (const SegmentModel &segment : TrackRowModel::allSegmentsSorted(tracks))
        all.append({segment.id, segment.trackName, segment.targetStart, segment.duration, segment.text});
    // Sorting by id makes index i mean the same clip in two lists, whatever order their tracks
    // come in.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.id.toString() < b.id.toString(); });
    return all;
}

using AbortedDragTest = TimelineProjectFixture;

// The lanes drag a spine clip onto the titles lane; agent YAML arrives meanwhile. The view model
// aborts the drag through the store before it applies the YAML, so only the agent's edit is saved.
TEST_F(AbortedDragTest, AgentYAMLDuringADragLeavesTheDraggedClipWhereItWasOnDisk)
{
    // The document as the editor holds it once loaded (its spine already named "main").
    QList<Placement> expected = placements(store.tracks());
    ASSERT_EQ(expected.size(), 250);
    host->refreshSnapshot();
    TimelineLiveshot liveshot(host->latestSnapshot());
    const auto spine = std::find_if(liveshot.snapshot.tracks.cbegin(), liveshot.snapshot.tracks.cend(),
                                    [](const auto &lane) { return lane.type == QStringLiteral("video"); });
    ASSERT_NE(spine, liveshot.snapshot.tracks.cend());
    const TimelineSegmentSnapshot dragged = spine->segments[5];
    // The claim has to be recorded before it can move: a claim call for an unrecorded id does
    // nothing.
    liveshot.recordClaim(dragged.id, spine->id, dragged.start);
    liveshot.claim(dragged.id, liveshot.snapshot.tracks.first().id, 77);
    host->setHasActiveTimelineInteraction(true);
    int aborts = 0;
    host->abortDragHandler = [&] {
        ++aborts;
        liveshot.releaseClaim(dragged.id);
        host->setHasActiveTimelineInteraction(false);
    };
    // Without this check the test could pass with a drag that never took hold.
    ASSERT_NE(liveshot.projectedSnapshot(), liveshot.snapshot.tracks) << "the drag shows in the lanes";

    const Draft base = *model->currentDraftIncludingEditorState();
    const std::optional<QByteArray> baseYAML = YamlMerging::yamlData(base, false);
    ASSERT_TRUE(baseYAML);
    QString agent = QString::fromUtf8(*baseYAML);
    // The newline ends the match, so a longer title such as "Title at 50" is not touched by the
    // replacement.
    ASSERT_TRUE(agent.contains(QStringLiteral("Title at 5\n"))) << agent.left(2000).toStdString();
    agent.replace(QStringLiteral("Title at 5\n"), QStringLiteral("Agent title\n"));
    const YamlApplicationResult applied = runTask(model->yamlMerging().applyAIGeneratedYAML(agent, base, false, true));
    ASSERT_EQ(applied.kind, YamlApplicationResult::Kind::success) << applied.errorMessage.toStdString();

    EXPECT_EQ(aborts, 1);
    EXPECT_TRUE(liveshot.claimedSegments.isEmpty());
    EXPECT_FALSE(host->hasActiveTimelineInteraction());
    runTask(model->saving().saveCurrentProject());
    // The save may still be running when its task returns, so events are processed until it is
    // done, or for 10 s at most.
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));

    for (Placement &placement : expected)
        if (placement.text == QStringLiteral("Title at 5"))
            placement.text = QStringLiteral("Agent title");
    const Project disk = reopened();
    const QList<Placement> onDisk = placements(disk.draft.timeline.tracks);
    // Stops here on a size mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(onDisk.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(onDisk[i], expected[i]);
    EXPECT_TRUE(placements(store.tracks()) == expected);
}

} // namespace
