/*
 * Checks copying segments and tracks to the store's clipboard and pasting them back, both onto a
 * chosen track and through the magnetic paste, which picks its own tracks. Timelines are loaded
 * from a short text, where each clip has a label with its start and end, and are compared in the
 * same notation; a question mark there stands for a clip whose id the loaded timeline did not
 * have, such as a pasted copy. Each test loads, copies, pastes, and then reads the tracks,
 * selection, history or toast. Which paste rules apply depends on the classic or magnetic override
 * in force, so a scoped override has to outlive the calls it is meant for.
 */
#include "TimelineEditingFixture.h"

#include <algorithm>
#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct ClipboardPaste : TimelineEditing {
    // The labels go into a set, so the order they are listed in has no effect on the order of the
    // clipboard.
    void copy(std::initializer_list<const char *> labels)
    {
        QSet<QUuid> ids;
        for (const char *l : labels)
            ids.insert(id(l));
        ASSERT_TRUE(store.clipboard().copySegments(ids));
    }
};

// ---- Copying and eligibility -------------------------------------------------------------------------

TEST_F(ClipboardPaste, CopiesFillOnlyTheClipboard)
{
    load("text T: t 5-6 | video main: A 0-4 B 4-8");
    copy({"B", "t"});
    ASSERT_TRUE(store.clipboard().payload());
    QStringList copied;
    for (const SegmentModel &segment : store.clipboard().payload()->segments)
        copied.append(timeline.labels.value(segment.id));
    EXPECT_EQ(copied, (QStringList{"t", "B"})); // track walk order, not time order

    // A copy that finds nothing reports false and does not clear what was copied before.
    EXPECT_FALSE(store.clipboard().copySegments({QUuid::createUuid()}));
    EXPECT_FALSE(store.clipboard().copySegment(QUuid::createUuid()));
    EXPECT_FALSE(store.clipboard().copyTrack(QUuid::createUuid()));
    EXPECT_EQ(store.clipboard().payload()->segments.size(), 2); // the earlier copy stays
    EXPECT_EQ(historySize(), 1);

    EXPECT_TRUE(store.clipboard().copyTrack(track("T")));
    EXPECT_EQ(store.clipboard().payload()->kind, ClipboardPayload::Kind::track);
    EXPECT_TRUE(store.clipboard().canPasteTrack());
    // With a whole track on the clipboard, the segment pastes refuse; it has to go through the
    // track paste.
    EXPECT_FALSE(store.clipboard().canPaste(track("T"), std::nullopt));
    EXPECT_FALSE(store.clipboard().pasteSegment(track("T"), 0, false));
}

// The clipboard holds one audio clip. In classic mode the target track must accept audio, and when
// a type is asked for, that must match as well.
TEST_F(ClipboardPaste, CanPasteMatchesTheFirstSegmentToTheTrack)
{
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    load("audio music: m 0-1 | - Loose: | video main: A 0-4");
    ASSERT_TRUE(store.clipboard().copySegment(id("m")));
    struct Case {
        const char *name;
        const char *trackName; // nullptr: the selected track
        std::optional<AssetModelType> type;
        std::optional<const char *> selected;
        bool expected;
    };
    for (const Case &c : {
             Case{"an untyped track takes audio", "Loose", std::nullopt, std::nullopt, true},
             Case{"a video track does not", "main", std::nullopt, std::nullopt, false},
             Case{"the asked type must match", "music", AssetModelType::video, std::nullopt, false},
             Case{"the selected track", nullptr, std::nullopt, "music", true},
             Case{"no target at all", nullptr, std::nullopt, std::nullopt, false},
         }) {
        SCOPED_TRACE(c.name);
        // Set in each row, also to nothing, so a selection from the row before cannot serve as the
        // target.
        store.selection().setSelectedTimelineElement(c.selected ? std::optional(TimelineSelection::track(track(*c.selected)))
                                                    : std::nullopt);
        EXPECT_EQ(store.clipboard().canPaste(c.trackName ? std::optional(track(c.trackName)) : std::nullopt, c.type), c.expected);
    }
    {
        // The magnetic paste chooses its own tracks.
        const LaunchEnvironment::ScopedOverride magnetic(kMagnetic);
        // The same audio clip was refused for this video track above; under the magnetic override
        // the track and type passed in do not matter.
        EXPECT_TRUE(store.clipboard().canPaste(track("main"), AssetModelType::video));
    }
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.clipboard().canPaste(track("music"), std::nullopt));
}

// ---- Pasting one segment --------------------------------------------------------------------------------

TEST_F(ClipboardPaste, PastingASegmentNeedsRoomForAllOfIt)
{
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    struct Case {
        const char *name;
        const char *video;
        const char *copied;
        double time;
        const char *expected;
        const char *refusal; // nullptr: pasted
    };
    for (const Case &c : {
             Case{"lands after the clip it would overlap", "video V: a 0-4 b 6-8", "two", 3, "V: a 0-4 ? 4-6 b 6-8", nullptr},
             Case{"never shortened", "video V: a 0-4 b 6-8", "three", 3, "V: a 0-4 b 6-8",
                  "Not enough space on selected track to paste."},
             Case{"a negative time is 0", "video V: a 2-6", "two", -4, "V: ? 0-2 a 2-6", nullptr},
             Case{"not a number is 0", "video V: a 2-6", "two", NAN, "V: ? 0-2 a 2-6", nullptr},
             Case{"audio onto video", "video V: a 0-4", "sound", 9, "V: a 0-4", "No Audio track available for paste"},
         }) {
        SCOPED_TRACE(c.name);
        load((QByteArray(c.video) + " | video Clips: two 0-2 three 2-5 | audio music: sound 0-1").constData());
        ASSERT_TRUE(store.clipboard().copySegment(id(c.copied)));
        const std::optional<SegmentModel> pasted = store.clipboard().pasteSegment(track("V"), c.time, false);
        EXPECT_EQ(trackText("V"), c.expected);
        EXPECT_EQ(pasted.has_value(), c.refusal == nullptr);
        if (c.refusal) {
            // The toast is read only for refused rows, since a successful paste has no message to
            // compare.
            EXPECT_EQ(toast(), c.refusal);
        }
    }
}

TEST_F(ClipboardPaste, PastedSegmentIsAFreshUnanchoredCopyOfTheFirstOnly)
{
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    load("video V: | text Titles: x 0-1 y 1-2 z 2-3");
    QList<TrackRowModel> tracks = store.tracks();
    // Gives the first clip an anchor before it is copied, so the check below shows that pasting
    // drops the anchor.
    tracks[1].segments[0].anchoredToSegmentID = QUuid::createUuid();
    store.setTracks(tracks);
    copy({"x", "y", "z"});
    store.setPlayhead(7);
    // With the last argument true, the playhead at 7 s decides the place and the time of 0 is
    // ignored. Only x is pasted out of the three copied clips, and it keeps its length of 1 s.
    const std::optional<SegmentModel> pasted = store.clipboard().pasteSegment(track("Titles"), 0, true);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(trackText("Titles"), "Titles: x 0-1 y 1-2 z 2-3 ? 7-8");
    EXPECT_FALSE(pasted->anchoredToSegmentID);
    EXPECT_EQ(pasted->trackName, "Titles");
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(pasted->id));
    EXPECT_EQ(label(), "Paste Segment");
    EXPECT_EQ(store.clipboard().payload()->segments.size(), 3); // pasting never changes the clipboard
}

// ---- Pasting a track ----------------------------------------------------------------------------------

TEST_F(ClipboardPaste, PastedTrackIsNamedUniquelyWithinItsType)
{
    load("video Track@3: a 1-2 b 0-1 | video Track_2@2: | audio Track@-1: | video main@0: M 0-9");
    ASSERT_TRUE(store.clipboard().copyTrack(track("Track")));
    const std::optional<TrackRowModel> pasted = store.clipboard().pasteClipboard(std::nullopt);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->trackName, "Track_3");
    ASSERT_EQ(pasted->segments.size(), 2);
    // The copy's clips come back in time order: b, which starts at 0, now stands before a.
    EXPECT_EQ(std::tuple(pasted->segments[0].targetStart, pasted->segments[1].targetStart), std::tuple(0.0, 1.0));
    for (const SegmentModel &segment : pasted->segments) {
        // Known labels belong to ids from the loaded timeline, so a clip without one has been
        // given a new id.
        EXPECT_FALSE(timeline.labels.contains(segment.id));
        EXPECT_EQ(segment.trackName, "Track_3");
    }
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::track(pasted->id));
    EXPECT_EQ(label(), "Paste Track");

    store.setApplyingYAML(true);
    EXPECT_FALSE(store.clipboard().canPasteTrack());
    EXPECT_FALSE(store.clipboard().pasteClipboard(std::nullopt));
    EXPECT_EQ(toast(), "Timeline is syncing - try again in a moment.");
}

// ---- The magnetic paste ------------------------------------------------------------------------------

TEST_F(ClipboardPaste, MagneticPasteOpensTheSpineAndPushesConnectedClips)
{
    // A storyline clip and a title copied together, pasted at 1.5 s: the title copy lands on the
    // title track past the title it would overlap; the storyline copy cuts B at 4.5 s and everything
    // later on every track slides by its length.
    load("text T: t 1-2 u 5-6 | video main: A 0-4 B 4-8");
    copy({"B", "t"});
    // The earliest copied clip, t at 1 s, lands on the paste time, so everything shifts by 0.5 s:
    // t to 1.5 s and the copy of B from 4 to 4.5 s. Pushing t on to 2 s does not move the other
    // copy.
    const std::optional<QList<SegmentModel>> pasted = store.clipboard().pasteClipboardSegmentsMagnetic(1.5);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(rendered(), "T: t 1-2 ? 2-3 u 9-10 | main: A 0-4 ? 4-4.5 ? 4.5-8.5 ? 8.5-12");
    ASSERT_EQ(pasted->size(), 2);
    EXPECT_EQ(pasted->at(0).type, AssetModelType::text); // clipboard order
    EXPECT_EQ(label(), "Paste");
    EXPECT_EQ(store.selection().selectedSegmentIDs(), (QSet<QUuid>{pasted->at(0).id, pasted->at(1).id}));
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(pasted->at(0).id));
    const QList<QUuid> affected = store.history().yamlHistory().last().affectedSegmentIDs;
    // The pasted clips lead the list; clips that were moved or created by the cut come after them.
    EXPECT_EQ(affected.mid(0, 2), (QList<QUuid>{pasted->at(0).id, pasted->at(1).id}));
    EXPECT_TRUE(affected.contains(id("u")));
    EXPECT_FALSE(affected.contains(id("B"))); // the cut clip is gone; its halves are listed
}

// In the second row the 2 s copy is pushed three times: past p to 2 s, where it would overlap q,
// then to 3 s, where it would overlap r, then to 5 s, where it is free.
TEST_F(ClipboardPaste, MagneticPasteDestinations)
{
    struct Case {
        const char *name;
        const char *timeline;
        const char *copied;
        double time;
        const char *expected;
    };
    for (const Case &c : {
             Case{"after the last spine clip nothing moves", "text T: t 9-10 | video main: A 0-4", "A", 4.0005,
                  "T: t 9-10 | main: A 0-4 ? 4.0005-8.0005"},
             Case{"a connected copy is pushed past each clip in its way",
                  "video main: A 0-2 | video Src@5: p 0-2 q 2.5-3 r 3.5-5", "p", 0,
                  "main: A 0-2 | Src: p 0-2 q 2.5-3 r 3.5-5 ? 5-7"},
             Case{"without a visual track everything is connected", "audio music: m 0-4", "m", 1, "music: m 0-4 ? 4-8"},
         }) {
        SCOPED_TRACE(c.name);
        load(c.timeline);
        ASSERT_TRUE(store.clipboard().copySegment(id(c.copied)));
        ASSERT_TRUE(store.clipboard().pasteClipboardSegmentsMagnetic(c.time));
        EXPECT_EQ(rendered(), c.expected);
    }

    // Overlapping storyline copies follow each other end to end; the gap before the last stays.
    load("video main: A 0-2");
    QList<SegmentModel> copied;
    // Pasted at 2 s, these start at 2, 3 and 7 s. The second overlaps the first and moves to 4 s;
    // the third is already clear of it and keeps its place, leaving 6 to 7 s empty.
    for (const auto &[start, end] : {std::pair{0.0, 2.0}, std::pair{1.0, 3.0}, std::pair{5.0, 6.0}}) {
        SegmentModel segment = timeline.segment("A");
        segment.targetStart = start;
        segment.duration = end - start;
        copied.append(segment);
    }
    store.clipboard().setPayload(ClipboardPayload{ClipboardPayload::Kind::segments, {}, copied});
    store.setPlayhead(2);
    // Without a time argument the paste happens at the playhead, set to 2 s above.
    ASSERT_TRUE(store.clipboard().pasteClipboardSegmentsMagnetic());
    EXPECT_EQ(rendered(), "main: A 0-2 ? 2-4 ? 4-6 ? 7-8");

    // Clips from one source track share the destination track the paste created.
    load("video main: A 0-4 | text T: x 0-1 y 2-3");
    copy({"x", "y"});
    QList<TrackRowModel> tracks = store.tracks();
    // The source track is removed after copying, so no text track is left and the paste has to
    // create one.
    tracks.removeIf([&](const TrackRowModel &t) { return t.id == track("T"); });
    store.setTracks(tracks);
    ASSERT_TRUE(store.clipboard().pasteClipboardSegmentsMagnetic(5));
    const auto created = std::find_if(store.tracks().cbegin(), store.tracks().cend(),
                                      [](const TrackRowModel &t) { return t.type == AssetModelType::text; });
    ASSERT_NE(created, store.tracks().cend());
    // Both clips are on the one new track, and the 1 s gap between x and y is kept.
    EXPECT_EQ(timeline.render({*created}), "text_main: ? 5-6 ? 7-8");
}

// x and y overlap from 0.5 to 0.8 s, so this timeline is invalid before anything is pasted. While
// syncing, the sync message comes instead of the one about constraints.
TEST_F(ClipboardPaste, MagneticPasteRefusals)
{
    load("video main: A 0-4 | text T: x 0-0.8 y 0.5-0.9");
    copy({"A"});
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.clipboard().pasteClipboardSegmentsMagnetic(1));
    EXPECT_EQ(toast(), "Timeline is syncing - try again in a moment.");
    store.setApplyingYAML(false);

    // A timeline that already breaks the constraints refuses the whole paste.
    EXPECT_FALSE(store.clipboard().pasteClipboardSegmentsMagnetic(2));
    EXPECT_EQ(toast(), "Paste blocked by timeline constraints.");

    {
        const LaunchEnvironment::ScopedOverride classic(kClassic);
        // The magnetic paste also refuses while the classic mode is in force, whatever the
        // clipboard holds.
        EXPECT_FALSE(store.clipboard().pasteClipboardSegmentsMagnetic(1));
    }
    EXPECT_TRUE(store.clipboard().copyTrack(track("T")));
    EXPECT_FALSE(store.clipboard().pasteClipboardSegmentsMagnetic(1));
    EXPECT_EQ(rendered(), "main: A 0-4 | T: x 0-0.8 y 0.5-0.9");
    // Loading made the single entry; none of the refused pastes added to the history or changed a
    // track.
    EXPECT_EQ(historySize(), 1);
}

} // namespace
