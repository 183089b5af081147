/*
 * Checks inserting and removing time on a timeline written as text, where "A 0-2" is a clip
 * labelled A from 0 to 2 seconds. Each test loads such a text, calls the store's space edits, then
 * compares the rendered tracks, the toast and the history label. A clip the loaded text did not
 * name is rendered as "?", which makes newly created pieces visible.
 */
#include "TimelineEditingFixture.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using SpaceEdits = TimelineEditing;

// ---- Inserting ------------------------------------------------------------------------------------

TEST_F(SpaceEdits, InsertingOnOneTrackSplitsTheStraddlingClipAndShiftsTheRest)
{
    // Time 5 falls inside b, which is cut into 4.5-5 and a remaining 1.5 s that moves to 7-8.5.
    // Both pieces have new ids and so print as "?". Clip c moves from 7 to 9, and a, which ends
    // before 5, stays.
    load("video main: M 0-20 | video Broll: a 0-4 b 4.5-6.5 c 7-9");
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id("b")));
    EXPECT_TRUE(store.space().insertSpace(track("Broll"), 5, 2));
    EXPECT_EQ(trackText("Broll"), "Broll: a 0-4 ? 4.5-5 ? 7-8.5 c 9-11");
    EXPECT_EQ(toast(), "Inserted 2.00s at 5.00s on selected track. Shifted 1 segment and split 1 segment.");
    EXPECT_EQ(label(), "Insert Space on Track");
    EXPECT_FALSE(store.selection().selectedTimelineElement()); // the split clip is gone
    EXPECT_EQ(trackText("main"), "main: M 0-20");
    // The history entry names both new pieces as well as b, although b no longer exists, and the
    // shifted c.
    EXPECT_EQ(timeline.labelsOf(store.history().yamlHistory().last().affectedSegmentIDs), (QStringList{"?", "?", "b", "c"}));

    // A clip that only moves stays selected.
    load("video main: A 0-2 B 3-4");
    // B starts after 2.5, so it is shifted whole and keeps its id, and the selection still points
    // at it.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id("B")));
    EXPECT_TRUE(store.space().insertSpace(std::nullopt, 2.5, 1));
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(id("B")));
}

TEST_F(SpaceEdits, InsertingOnEveryTrackAtTheEdgesOfClips)
{
    struct Case {
        const char *name;
        double time;
        const char *expected;
        const char *toast;
    };
    for (const Case &c : {
             // With the insert at 4.0005, t ends 0.7 ms later and counts as finished, while B
             // starts 0.7 ms earlier and counts as not yet begun. Neither is split, which avoids
             // slivers shorter than a millisecond. Only u and B move.
             Case{"a clip ending within 1 ms stays, one starting within 1 ms before moves whole", 4.0005,
                  "T: t 0-4.0012 u 7.5-8 | main: A 0-3.9998 B 6.9998-9",
                  "Inserted 3.00s at 4.00s. Shifted 2 segments and split 0 segments."},
             Case{"a negative time inserts at 0", -5, "T: t 3-7.0012 u 7.5-8 | main: A 3-6.9998 B 6.9998-9",
                  "Inserted 3.00s at 0.00s. Shifted 4 segments and split 0 segments."},
         }) {
        SCOPED_TRACE(c.name);
        load("text T: t 0-4.0012 u 4.5-5 | video main: A 0-3.9998 B 3.9998-6");
        EXPECT_TRUE(store.space().insertSpace(std::nullopt, c.time, 3));
        EXPECT_EQ(rendered(), c.expected);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(label(), "Insert Space");
    }
}

TEST_F(SpaceEdits, InsertRefusalsChangeNothing)
{
    struct Case {
        const char *name;
        bool syncing;
        std::optional<QUuid> trackID;
        double time;
        double duration;
        const char *toast;
    };
    // Loaded once for all cases, so the checks after the loop cover every refusal together. It
    // must also come before the table, which looks up the Empty track's id.
    load("video main: A 0-4 | video Empty:");
    for (const Case &c : {
             Case{"syncing", true, std::nullopt, 1, 2, "Timeline is syncing - try again in a moment."},
             Case{"zero", false, std::nullopt, 1, 0, "Insert duration must be greater than zero."},
             Case{"not a number", false, std::nullopt, 1, NAN, "Insert duration must be greater than zero."},
             Case{"endless", false, std::nullopt, 1, INFINITY, "Insert duration must be greater than zero."},
             Case{"unknown track", false, QUuid::createUuid(), 1, 2, "Select a track to insert space on."},
             Case{"after every clip", false, std::nullopt, 4, 2, "No segments at or after 4.00s to shift."},
             Case{"an empty track", false, track("Empty"), 0.5, 2, "No segments at or after 0.50s to shift."},
         }) {
        SCOPED_TRACE(c.name);
        store.setApplyingYAML(c.syncing);
        EXPECT_FALSE(store.space().insertSpace(c.trackID, c.time, c.duration));
        EXPECT_EQ(toast(), c.toast);
        // Cleared after each case so that the later rows are refused for their own reason and not
        // for syncing.
        store.setApplyingYAML(false);
    }
    EXPECT_EQ(rendered(), "main: A 0-4 | Empty:");
    EXPECT_EQ(historySize(), 1);
}

// ---- Compressing --------------------------------------------------------------------------------------

TEST_F(SpaceEdits, CompressingTheVisualTimeline)
{
    struct Case {
        const char *name;
        const char *timeline;
        const char *expected;
        const char *toast;
    };
    for (const Case &c : {
             // The empty windows are 0-2 and 4-6. The subtitle at 5 does not keep the second one
             // open. It moves by the first window's 2 s only, to 3, while B starts after both and
             // moves by 4 s.
             Case{"both windows", "video main: A 2-4 B 6-8 | subtitle S: s 5-5.5", "main: A 0-2 B 2-4 | S: s 3-3.5",
                  "Compressed 2 windows (4.00s removed). Moved 3 segments."},
             Case{"audio blocks a window", "video main: A 2-4 B 6-8 | audio music: m 4.5-5",
                  "main: A 0-2 B 4-6 | music: m 2.5-3",
                  "Compressed 1 window (2.00s removed). Moved 3 segments. 1 blocked by audio."},
         }) {
        SCOPED_TRACE(c.name);
        load(c.timeline);
        EXPECT_TRUE(store.space().canCompressEmptySpace(std::nullopt));
        EXPECT_TRUE(store.space().compressEmptySpace(std::nullopt));
        EXPECT_EQ(rendered(), c.expected);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(label(), "Compress Empty Space");
    }
}

TEST_F(SpaceEdits, CompressingOneTrackMovesOnlyThatTrack)
{
    // Broll loses 1 s before b and 3 s between b and c. The music at 3-4 lies inside that second
    // gap but does not block it, since a single track is compressed without regard to audio.
    load("video main: A 1-2 B 3-4 | video Broll: b 1-2 c 5-6 | audio music: m 3-4");
    EXPECT_TRUE(store.space().canCompressEmptySpace(track("Broll")));
    EXPECT_TRUE(store.space().compressEmptySpace(track("Broll")));
    EXPECT_EQ(rendered(), "main: A 1-2 B 3-4 | Broll: b 0-1 c 1-2 | music: m 3-4");
    EXPECT_EQ(toast(), "Compressed selected track (Broll): 4.00s removed. Moved 2 segments.");
    EXPECT_EQ(label(), "Compress Empty Space on Track");
}

TEST_F(SpaceEdits, CompressRefusals)
{
    struct Case {
        const char *name;
        const char *timeline;
        const char *trackName; // nullptr: the visual timeline
        const char *toast;
    };
    for (const Case &c : {
             // Time after the last visual clip is not a window, even when audio runs on to 9.
             Case{"nothing empty", "video main: A 0-2 B 2-4", nullptr, "No visual empty space found."},
             Case{"only after the last clip", "video main: A 0-2 | audio music: m 0-9", nullptr,
                  "No visual empty space found."},
             Case{"audio covers the only window", "video main: A 0-2 B 3-4 | audio music: m 0-9", nullptr,
                  "No removable visual empty space (audio overlaps)."},
             Case{"an unknown track", "video main: A 0-2", "Nowhere", "Select a track to remove space from."},
             Case{"a packed track", "video main: A 0-2 B 2-4", "main", "No removable empty space on selected track."},
         }) {
        SCOPED_TRACE(c.name);
        load(c.timeline);
        const std::optional<QUuid> trackID = c.trackName ? std::optional(track(c.trackName)) : std::nullopt;
        // The query and the edit must agree, so that an action offered as available does not then
        // refuse.
        EXPECT_FALSE(store.space().canCompressEmptySpace(trackID));
        EXPECT_FALSE(store.space().compressEmptySpace(trackID));
        EXPECT_EQ(toast(), c.toast);
        // Loading leaves one history entry, so a size of 1 shows that the refused call added none.
        EXPECT_EQ(historySize(), 1);
    }
    // The gap at 0-1 could be closed, so syncing is the only reason for this refusal.
    load("video main: A 1-2");
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.space().canCompressEmptySpace(std::nullopt));
    EXPECT_FALSE(store.space().compressEmptySpace(std::nullopt));
    EXPECT_EQ(toast(), "Timeline is syncing - try again in a moment.");
}

} // namespace
