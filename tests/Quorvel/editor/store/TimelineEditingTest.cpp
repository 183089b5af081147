/*
 * Each test loads a one-line text timeline into a real store, calls one of its edit helpers and
 * compares the re-rendered tracks, so starts, lengths and track order are checked together.
 * Loading resets the undo history to a single entry, which is why a history size of 1 means that
 * nothing was recorded. Segment and track ids are looked up by label in the timeline loaded last,
 * so they must be fetched again after each load. The magnetic timeline is on unless a test
 * overrides the launch arguments for a scope, and refusals are checked through the return value,
 * the toast, the tracks or the history.
 */
#include "TimelineEditingFixture.h"

#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// ---- Main storyline and connected clips ------------------------------------------------------------

TEST_F(TimelineEditing, MainStorylineIsTheVisualMainElseTheLowestVisualTrack)
{
    // The name decides here, not the z-index: MAIN sits at 9, above Overlay at 5, and is still the
    // storyline. The padded " MAIN " set below shows that case and surrounding spaces are ignored
    // in the match.
    load("video Overlay@5: A 0-1 | video MAIN@9: B 0-1 | audio audio_main@-1: C 0-1");
    const QUuid named = track("MAIN");
    timeline.tracks[1].trackName = QStringLiteral(" MAIN ");
    store.setTracks(timeline.tracks);
    EXPECT_TRUE(store.trackEdits().isMainStorylineTrack(named));
    EXPECT_FALSE(store.trackEdits().isMainStorylineTrack(track("Overlay")));

    // With no track named main, the lowest visual track is chosen. Empty at 0 is lower than Holder
    // at 1, but it has neither a type nor clips and so does not count as visual.
    load("video Overlay@5: A 0-1 | video Story@2: B 0-1 | - Empty@0: | - Holder@1: V 0-1");
    EXPECT_TRUE(store.trackEdits().isMainStorylineTrack(track("Holder"))); // an untyped track holding video is visual
    EXPECT_FALSE(store.trackEdits().isMainStorylineTrack(track("Empty")));

    // The second list carries both flags, and the disabling one wins.
    for (const QStringList &off : {kClassic, QStringList{"app", "--disable-magnetic-timeline-reskin",
                                                         "--enable-magnetic-timeline-reskin"}}) {
        // The store was built with the magnetic timeline on, so this passes only if the launch
        // arguments are read again at the time of the call.
        const LaunchEnvironment::ScopedOverride classic(off);
        EXPECT_FALSE(store.trackEdits().isMainStorylineTrack(track("Holder")));
    }
}

TEST_F(TimelineEditing, ConnectedClipsStartInsideTheStorylineClip)
{
    struct Case {
        const char *other;
        bool connected;
    };
    // The start of the other clip decides, against the half-open range from 10 up to but not
    // including 15. A start at 10 connects and one at 15 does not, while 9-11 overlaps P but
    // begins before it.
    for (const Case &c : {Case{"text T: t 12-13", true}, Case{"text T: t 10-11", true}, Case{"text T: t 15-16", false},
                          Case{"text T: t 9-11", false}}) {
        SCOPED_TRACE(c.other);
        load((QByteArray("video main: P 10-15 | ") + c.other).constData());
        EXPECT_EQ(store.trackEdits().hasConnectedClips(timeline.segment("P"), track("main")), c.connected);
    }
    // Q covers the same time as P and the title starts inside it, but B is not the storyline, so
    // its clips have nothing connected to them.
    load("video main: P 10-15 | video B: Q 10-15 | text T: t 12-13");
    EXPECT_FALSE(store.trackEdits().hasConnectedClips(timeline.segment("Q"), track("B")));
}

// ---- Deleting ---------------------------------------------------------------------------------------

TEST_F(TimelineEditing, DeletingASpineClipClosesItsSpaceOnEveryTrack)
{
    // Removing B frees 4-6, so clips starting at 6 or later move 2 earlier: C goes to 4, Y to 4
    // and Z to 6. X starts at 5, inside the removed span, and stays, which puts Y ahead of it in
    // the rendered order.
    load("text T: X 5-5.5 Y 6-7 Z 8-9 | video main: A 0-4 B 4-6 C 6-9");
    store.segmentEdits().deleteSegments({id("B")}, "Delete Segment");
    EXPECT_EQ(rendered(), "T: Y 4-5 X 5-5.5 Z 6-7 | main: A 0-4 C 4-7");
    EXPECT_EQ(label(), "Delete Segment");
    // The history entry names the deleted clip and those that moved; X kept its place and is left
    // out.
    EXPECT_EQ(timeline.labelsOf(store.history().yamlHistory().last().affectedSegmentIDs), (QStringList{"B", "C", "Y", "Z"}));
}

TEST_F(TimelineEditing, DeletingTwoSpineClipsClosesBothSpans)
{
    // The ids are passed in reverse time order, which must not matter. The title starts after both
    // spans and moves by their sum, 7.5 - 2 - 1 = 4.5, while C lies between them and moves only by
    // the 2 of B.
    load("text T: t 7.5-8 | video main: A 0-2 B 2-4 C 4-6 D 6-7 E 7-9");
    store.segmentEdits().deleteSegments({id("D"), id("B")}, "Delete Segments");
    EXPECT_EQ(rendered(), "T: t 4.5-5 | main: A 0-2 C 2-4 E 4-6");
}

TEST_F(TimelineEditing, DeletionsThatDoNotRipple)
{
    // A plain track keeps its gap.
    load("text T: X 0-1 Y 1-2 Z 2-3 | video main: A 0-4");
    store.segmentEdits().deleteSegments({id("Y")}, "Delete Segment");
    EXPECT_EQ(rendered(), "T: X 0-1 Z 2-3 | main: A 0-4");
    // Nothing else moved, so the deleted clip is the sole affected id.
    EXPECT_EQ(store.history().yamlHistory().last().affectedSegmentIDs, QList<QUuid>{id("Y")});

    // A zero-length spine clip goes without a span.
    load("video main: A 0-4 Z 4-4 B 4-6");
    // Z lasts no time, so there is nothing to close, and B must stay at 4 even though it starts
    // exactly where Z was.
    store.segmentEdits().deleteSegments({id("Z")}, "Delete Segment");
    EXPECT_EQ(rendered(), "main: A 0-4 B 4-6");

    // With the magnetic timeline off, "main" is a track like any other.
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    // B keeps its start at 2 and the title stays at 3, leaving a gap where A was.
    load("text T: t 3-4 | video main: A 0-2 B 2-4");
    store.segmentEdits().deleteSegments({id("A")}, "Delete Segment");
    EXPECT_EQ(rendered(), "T: t 3-4 | main: B 2-4");

    // Unknown ids record nothing.
    load("video main: A 0-2");
    // Neither an id that matches no clip nor an empty list may add an undo step, so the size stays
    // at the one entry made by the load.
    store.segmentEdits().deleteSegments({QUuid::createUuid()}, "Delete Segment");
    store.segmentEdits().deleteSegments({}, "Delete Segment");
    EXPECT_EQ(historySize(), 1);
}

// The timeline actions' trace lines, as the project-state debug category writes them.
QStringList actionTrace()
{
    // Pending log output has to reach the file before it is read, or the last trace lines could be
    // missing.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    const QString logged = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const QString category = QStringLiteral("[EditorStore+TimelineActions] ");
    QStringList lines;
    // Only the text after the category is kept, so whatever the logger puts before it does not
    // affect the comparison. Lines without the category are dropped, so a trace message that spans
    // several lines would lose its later ones.
    for (const QString &line : logged.split(u'\n'))
        if (const qsizetype at = line.indexOf(category); at >= 0)
            lines.append(line.mid(at + category.size()));
    return lines;
}

TEST_F(TimelineEditing, DeletionTraceIsWrittenOnlyWithProjectStateLogging)
{
    // The ids and the expected lines belong together because the trace contains shortened forms of
    // those same ids.
    struct Case {
        const char *name;
        QList<QUuid> ids;
        QStringList expected;
    };
    // Built after each load: the fixture gives its segments new ids every time.
    const auto cases = [this] {
        const QString a = shortID(id("A"));
        const QString x = shortID(id("X"));
        const QUuid stray = QUuid::createUuid();
        const QStringList entry{"[EditorStore.deleteSegments] ?? ENTRY", "  actionLabel: 'Delete Segments'"};
        return QList<Case>{
            {"nothing asked", {}, entry + QStringList{"  segmentIDs (0): ", "  tracks: 2, total segments before: 3",
                                                      "  ?? segmentIDs is empty, returning early"}},
            {"nothing found", {stray}, entry + QStringList{"  segmentIDs (1): " + shortID(stray),
                                                           "  tracks: 2, total segments before: 3",
                                                           "    ? Segment " + shortID(stray) + " NOT FOUND in any track!",
                                                           "  ? tracksToUpdate is empty after finding segments, returning early"}},
            {"two tracks", {id("A"), id("X")},
             entry + QStringList{"  segmentIDs (2): " + a + ", " + x, "  tracks: 2, total segments before: 3",
                                 "    Added track 'main' to tracksToUpdate", "    ? Found segment " + a + " at index 0 in track 'main'",
                                 "    Added track 'T' to tracksToUpdate", "    ? Found segment " + x + " at index 0 in track 'T'",
                                 "  Tracks to update: 2", "    'main': indices [0]", "    'T': indices [0]",
                                 "  ?? Calling perform()...", "    [perform closure] ?? EXECUTING DELETION CLOSURE",
                                 "    [perform closure] Clearing selection of deleted segment " + a,
                                 "    [perform closure] ? DELETION CLOSURE COMPLETE", "  Total segments after: 1",
                                 "  Deleted 2 segment(s)", "  Tracks after deletion:", "    ?? 'main': 1 segment(s)",
                                 "[EditorStore.deleteSegments] ? EXIT"}},
        };
    };
    // The loop runs by index because the table can only be built after the load in its body. The
    // bound of 3 must grow with the table, or an added case would never run.
    for (qsizetype n = 0; n < 3; ++n) {
        for (const bool logging : {false, true}) {
            load("text T: X 0-1 | video main: A 0-4 B 4-6");
            const Case c = cases()[n];
            SCOPED_TRACE(c.name);
            // Selecting A makes the two-track case go through the step that clears the selection
            // of a deleted clip and logs it.
            store.selection().setSelectedTimelineElement(TimelineSelection::segment(id("A")));
            // Clearing comes after the load and the selection, so only what the deletion itself
            // writes is compared.
            clearApplicationLog();
            QStringList arguments = kMagnetic;
            if (logging)
                arguments.append(QStringLiteral("--log-debug-project-state"));
            const LaunchEnvironment::ScopedOverride debug(arguments);
            store.segmentEdits().deleteSegments(c.ids, QStringLiteral("Delete Segments"));
            // Without the flag the trace must be empty, even in the cases where clips really are
            // deleted.
            EXPECT_EQ(actionTrace().join(u'\n').toStdString(), logging ? c.expected.join(u'\n').toStdString() : "");
        }
    }
}

TEST_F(TimelineEditing, ARefusedSplitNamesItsTimesInFull)
{
    // The start has nine decimals so that rounding in the message would show up. A whole number
    // still gets one decimal, as in 14.0, and the split time of 20.987654321 lies beyond the end
    // of the clip.
    load("video main: A 10.123456789-14");
    clearApplicationLog();
    QStringList arguments = kMagnetic;
    arguments.append(QStringLiteral("--log-debug-project-state"));
    const LaunchEnvironment::ScopedOverride debug(arguments);
    store.timing().splitSegment(id("A"), 20.987654321);
    EXPECT_EQ(actionTrace(), QStringList{"[EditorStore.splitSegment] ⚠️ Split time 20.987654321 is outside segment bounds "
                                         "[10.123456789, 14.0] or violates source bounds"});
    EXPECT_EQ(historySize(), 1);
}

TEST_F(TimelineEditing, PulledClipsArePushedPastUnmovedOnesAndSelectionClears)
{
    // Y would be pulled from 6 to 4, but X starts before the removed span, stays at 3-5 and is in
    // the way. Y therefore lands at 5, moving 1 instead of 2, while C on the main track still
    // moves the full 2.
    load("text T: X 3-5 Y 6-7 | video main: A 0-4 B 4-6 C 6-8");
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id("B")));
    store.segmentEdits().deleteSegments({id("B")}, "Delete Segment");
    EXPECT_EQ(rendered(), "T: X 3-5 Y 5-6 | main: A 0-4 C 4-6");
    EXPECT_FALSE(store.selection().selectedTimelineElement());

    // Only a selection of the deleted clip is cleared; a selected track remains selected.
    load("text T: X 3-5 | video main: A 0-4 B 4-6");
    store.selection().setSelectedTimelineElement(TimelineSelection::track(track("T")));
    store.segmentEdits().deleteSegments({id("B")}, "Delete Segment");
    EXPECT_TRUE(store.selection().selectedTimelineElement());
}

// ---- Timing edit commit --------------------------------------------------------------------------

TEST_F(TimelineEditing, OnlyTheSpineEndDrivesARipple)
{
    // The last argument of the commit is the end of the clip before the edit, here 4. Shortening A
    // moves its end by -1, so B and t, which start at or after 4, move 1 earlier, and u at 2
    // stays.
    load("text T: t 5-6 u 2-3 | video main: A 0-4 B 4-6");
    SegmentModel edited = timeline.segment("A");
    edited.duration = 3;
    EXPECT_TRUE(store.segmentEdits().commitSegmentEdit(id("A"), track("main"), edited, "Resize Segment", "Resize Segment (Ripple)", 4));
    EXPECT_EQ(rendered(), "T: u 2-3 t 4-5 | main: A 0-3 B 3-5");
    EXPECT_EQ(label(), "Resize Segment (Ripple)");
    const QList<QUuid> affected = store.history().yamlHistory().last().affectedSegmentIDs;
    // The edited clip comes first in the affected ids, ahead of the clips that only followed it.
    EXPECT_EQ(affected.first(), id("A"));
    EXPECT_EQ(timeline.labelsOf(affected), (QStringList{"A", "B", "t"}));

    // The start moves, the end stays within 1e-6: a plain edit.
    edited = timeline.segment("B");
    // The new end is 3.5 + 1.5000000001 = 5.0000000001, which counts as equal to the old end of 5,
    // so the plain label is used.
    edited.targetStart = 3.5;
    edited.duration = 1.5000000001;
    EXPECT_TRUE(store.segmentEdits().commitSegmentEdit(id("B"), track("main"), edited, "Resize Segment", "Resize Segment (Ripple)", 5));
    EXPECT_EQ(label(), "Resize Segment");

    // Off the spine: plain, even when it overlaps.
    edited = timeline.segment("u");
    // This makes u run from 2 to 7, across t at 4-5, and the commit still succeeds because a plain
    // edit does not check for overlap here.
    edited.duration = 5;
    EXPECT_TRUE(store.segmentEdits().commitSegmentEdit(id("u"), track("T"), edited, "Resize Segment", "Resize Segment (Ripple)", 3));
    EXPECT_EQ(label(), "Resize Segment");
}

TEST_F(TimelineEditing, RefusedRippleEditChangesNothing)
{
    load("video main: A 0-4 B 4-6");
    const QList<TrackRowModel> before = store.tracks();
    SegmentModel edited = timeline.segment("B");
    edited.targetStart = 3;
    edited.duration = 4; // overlaps A, and the end moved
    EXPECT_FALSE(store.segmentEdits().commitSegmentEdit(id("B"), track("main"), edited, "Resize Segment", "Resize Segment (Ripple)", 6));
    EXPECT_EQ(toast(), "Ripple edit blocked by timeline constraints.");
    // A start that is not a number must be refused before it reaches the tracks, since comparisons
    // with it are false and could slip past range checks.
    edited.targetStart = std::nan("");
    EXPECT_FALSE(store.segmentEdits().commitSegmentEdit(id("B"), track("main"), edited, "Resize Segment", "Resize Segment (Ripple)", 6));
    // Both refusals are covered at once: the tracks equal the copy taken before the first attempt,
    // and there is nothing to undo.
    EXPECT_EQ(store.tracks(), before);
    EXPECT_EQ(historySize(), 1);
    EXPECT_FALSE(store.history().canUndo());
}

// ---- Ripple insertion ---------------------------------------------------------------------------------

TEST_F(TimelineEditing, RippleAddLandsAfterTheClipItWouldOverlap)
{
    struct Case {
        double at;
        const char *expected;
    };
    // At 2 the new clip would overlap A, so it goes to the end of A at 4 and pushes B and the
    // title by its length of 2. At 9 the space is free and the gap from 8 is kept. At 8.02 it is
    // close enough to the end of B to snap to 8.
    for (const Case &c : {Case{2, "T: t 7-8 | main: A 0-4 N 4-6 B 6-10"}, Case{9, "T: t 5-6 | main: A 0-4 B 4-8 N 9-11"},
                          Case{8.02, "T: t 5-6 | main: A 0-4 B 4-8 N 8-10"}}) {
        SCOPED_TRACE(c.at);
        load("text T: t 5-6 | video main: A 0-4 B 4-8");
        // The clip comes from a separate parsed text, so its label has to be added to the
        // fixture's timeline for the rendering to name it.
        SegmentModel added = TimelineText::parse("video x: N 0-2").segment("N");
        timeline.labels.insert(added.id, "N");
        added.targetStart = c.at;
        store.segmentEdits().rippleAddSegment(added, track("main"), "Add Segment");
        EXPECT_EQ(rendered(), c.expected);
        EXPECT_EQ(label(), "Add Segment (Ripple)");
        EXPECT_EQ(store.history().yamlHistory().last().affectedSegmentIDs.first(), added.id);
    }
    load("video main: ");
    SegmentModel early = TimelineText::parse("video x: N 0-2").segment("N");
    timeline.labels.insert(early.id, "N");
    // A start before zero is raised to 0.
    early.targetStart = -1;
    store.segmentEdits().rippleAddSegment(early, track("main"), "Add Segment");
    EXPECT_EQ(rendered(), "main: N 0-2");

    load("text T: t 0-1");
    store.segmentEdits().rippleAddSegment(early, track("T"), "Add Segment"); // a video clip on a text track
    EXPECT_EQ(historySize(), 1);
}

// ---- Tracks ---------------------------------------------------------------------------------------------

TEST_F(TimelineEditing, InsertedTracksStayInTheirBand)
{
    TimelineText text = TimelineText::parse("text T@1: | video main@0: | audio audio_main@-1: ");
    // Index 0 asks for a place above the text track, but the video track goes no higher than the
    // top of the video tracks, just below T. Audio without an index goes to the bottom. Both names
    // get a suffix because the plain ones are taken.
    const QUuid video = TrackEdits::insertTrack(AssetModelType::video, 0, text.tracks);
    const QUuid audio = TrackEdits::insertTrack(AssetModelType::audio, std::nullopt, text.tracks);
    QStringList names;
    for (const TrackRowModel &t : text.tracks)
        names.append(t.trackName + (t.id == video || t.id == audio ? "*" : ""));
    EXPECT_EQ(names, (QStringList{"T", "main_2*", "main", "audio_main", "audio_main_2*"}));
}

TEST_F(TimelineEditing, NewTrackZIndexBetweenOrBeyondTheVisibleTracks)
{
    struct Case {
        const char *timeline;
        bool atTop;
        std::optional<double> expected;
    };
    // Between two visible tracks the midpoint is used, nudged by 0.0001 when a track already has
    // it: 3 and 1 give 2, which is taken, so 2.0001. A result of 0 is nudged the same way. With
    // neighbours only 0.0005 apart, or a single track, the value goes 2 beyond the outer track: 1
    // + 2 = 3 at the top, 0.9995 - 2 = -1.0005 at the bottom.
    const Case cases[] = {
        {"video a@3: | video b@1: | video c@0: | video taken@2: ", true, 2.0001},
        {"video a@1: | video b@1.0005: ", true, 3},
        {"video a@1: | video b@-1: ", true, 0.0001},
        {"video a@-2: ", true, 0.0001},
        {"video a@3: | video b@1: | video c@0: ", false, 0.5},
        {"video a@1: | video b@0.9995: ", false, -1.0005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeline);
        load(c.timeline);
        // The track named taken is kept out of the visible list to show that a track out of view
        // still blocks its z-index.
        QList<QUuid> visible;
        for (const TrackRowModel &t : timeline.tracks)
            if (t.trackName != "taken")
                visible.append(t.id);
        store.trackEdits().updateVisibleTracks(visible, visible.first(), visible.last());
        const std::optional<double> z = store.trackEdits().newTrackZIndex(c.atTop);
        ASSERT_TRUE(z);
        EXPECT_NEAR(*z, *c.expected, 1e-12);
    }
    // With nothing visible there is no reference to place a track against, so no value is
    // returned.
    store.trackEdits().updateVisibleTracks({}, std::nullopt, std::nullopt);
    EXPECT_FALSE(store.trackEdits().newTrackZIndex(true));
}

TEST_F(TimelineEditing, AddingAndDeletingTracks)
{
    // Track and Track_2 are in use, so the new track takes the next free number. It has no type
    // yet.
    load("video Track: | text Track_2: t 0-1 | video main: A 0-1");
    store.trackEdits().addTrack(true, 5);
    EXPECT_EQ(store.tracks().first().trackName, "Track_3");
    EXPECT_FALSE(store.tracks().first().type);
    EXPECT_EQ(label(), "Add Track");

    const qsizetype before = historySize();
    store.selection().setSelectedTimelineElement(TimelineSelection::track(track("Track_2")));
    EXPECT_FALSE(store.trackEdits().deleteSelectedTrackIfEmpty()); // it holds a clip
    EXPECT_EQ(historySize(), before);

    // While YAML is being applied, deletion is refused with a toast, so a user edit cannot mix
    // with the incoming state.
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.trackEdits().deleteTrack(track("Track_2")));
    EXPECT_EQ(toast(), TimelineToasts::syncingMessage);
    store.setApplyingYAML(false);

    // Unlike the variants for empty tracks, this removes a track together with its clip. The track
    // was still selected from above, so the selection has to go with it.
    EXPECT_TRUE(store.trackEdits().deleteTrack(track("Track_2")));
    EXPECT_EQ(label(), "Delete Track");
    EXPECT_FALSE(store.selection().selectedTimelineElement());
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(id("A")));
    EXPECT_TRUE(store.trackEdits().deleteTrackIfEmpty(track("Track")));
    EXPECT_EQ(label(), "Delete Empty Track");
    EXPECT_TRUE(store.selection().selectedTimelineElement()); // a selection elsewhere stays
}

TEST_F(TimelineEditing, ResolvingATrackForANewSegment)
{
    // At time 5 the clip b occupies low, while high is free after 1.
    load("audio high@-1: a 0-1 | audio low@-2: b 4-6 | - loose@0: v 4-6");
    EXPECT_EQ(store.trackEdits().resolveAudioTrack(5), track("high"));
    store.selection().setSelectedTimelineElement(TimelineSelection::track(track("loose")));
    EXPECT_EQ(store.trackEdits().resolveAudioTrack(5), track("loose")); // selected and untyped, even when occupied

    load("video main@0: A 2-4 | video B@1: b 0-1 | - loose@0.5: v 0-1");
    // The track named main is free at 1 and is preferred, although B is free there too, its clip
    // ending exactly at 1.
    EXPECT_EQ(store.trackEdits().resolveTrack(AssetModelType::video, 1), track("main"));
    EXPECT_EQ(store.trackEdits().resolveTrack(AssetModelType::image, 3), track("loose")); // a picture joins the picture track

    // "main" occupied and nothing else free: a track is created, outside the undo history.
    load("video main: A 2-4 | - loose@0.5: v 2-4");
    const QUuid created = store.trackEdits().resolveTrack(AssetModelType::video, 3);
    EXPECT_EQ(timeline.render(store.tracks()).count("main_2"), 1);
    EXPECT_NE(created, track("main"));
    // The new track is already in the store but has no undo step of its own.
    EXPECT_EQ(historySize(), 1);
    const QUuid text = store.trackEdits().resolveTrack(AssetModelType::text, 3);
    EXPECT_EQ(store.tracks().first().id, text);
    EXPECT_EQ(store.tracks().first().trackName, "text_main");
    // The loaded copy is used here, so the tracks created above do not shift its index. Both edges
    // of A at 2-4 count as free, which lets a new clip begin right where another ends.
    EXPECT_FALSE(TrackEdits::isTrackOccupied(timeline.tracks[0], 4)); // a clip ending there
    EXPECT_FALSE(TrackEdits::isTrackOccupied(timeline.tracks[0], 2)); // a clip starting there
}

TEST_F(TimelineEditing, ReorderingKeepsATrackInItsBand)
{
    load("text T@2: | video main@0: A 0-1 | audio a1@-1: x 0-1 | audio a2@-2: y 0-1");
    // Index 0 is above the text track, yet a2 only rises to the top of the audio tracks.
    store.trackEdits().reorderTrack(track("a2"), 0);
    QStringList names;
    for (const TrackRowModel &t : store.tracks())
        names.append(t.trackName);
    EXPECT_EQ(names, (QStringList{"T", "main", "a2", "a1"}));
    EXPECT_EQ(label(), "Reorder Track");

    // An index past the end is accepted, but the text track stays above the video and audio
    // tracks.
    store.trackEdits().reorderTrack(track("T"), 99);
    names.clear();
    for (const TrackRowModel &t : store.tracks())
        names.append(t.trackName);
    EXPECT_EQ(names.first(), "T");
}

// ---- Moving ----------------------------------------------------------------------------------------

TEST_F(TimelineEditing, RippleMoveAlongTheSpineCarriesConnectedClips)
{
    // Taking B out moves D to 7-11, whose middle is 9. The target of 10 lies past it, so B goes to
    // 11-13. The title began 0.5 into B and keeps that offset at 11.5, while u and v only move 2
    // earlier with the closing gap.
    load("text T: t 4.5-5 u 9-10 | text U: v 12-13 | video main: A 0-4 B 4-6 C 6-9 D 9-13");
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("main"), 10));
    // The gap closes first, so 10 falls in D's second half: B lands at D's end, its title with it.
    EXPECT_EQ(rendered(), "T: u 7-8 t 11.5-12 | U: v 10-11 | main: A 0-4 C 4-7 D 7-11 B 11-13");
    EXPECT_EQ(label(), "Move Segment (Ripple)");
    EXPECT_EQ(store.history().yamlHistory().last().affectedSegmentIDs.first(), id("B"));

    // Into a first half: the clip stays there and pushes the rest, other tracks following.
    load("text T: x 8-9 | video main: A 0-4 B 4-6 C 6-10");
    // With B out, C is at 4-8 and 5 is before its middle of 6. B stays at 5 and pushes C to 7, and
    // x follows the same two steps, 8 to 6 to 9.
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("main"), 5));
    EXPECT_EQ(rendered(), "T: x 9-10 | main: A 0-4 B 5-7 C 7-11");
}

TEST_F(TimelineEditing, CarriedClipThatOverlapsLandsOnANewTrack)
{
    // The carried title would land at 11.5-12.5, but w has moved from 13.6 to 11.6 on the same
    // track. The title gets a new text track instead of pushing w or losing its offset to B.
    load("text T: t 4.5-5.5 w 13.6-14.5 | video main: A 0-4 B 4-6 C 6-9 D 9-13");
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("main"), 10));
    EXPECT_EQ(rendered(), "text_main: t 11.5-12.5 | T: w 11.6-12.5 | main: A 0-4 C 4-7 D 7-11 B 11-13");
    EXPECT_TRUE(store.history().yamlHistory().last().affectedSegmentIDs.contains(id("t")));
}

TEST_F(TimelineEditing, MoveRefusals)
{
    // P has a title connected to it, so it may not leave the main track, neither for V nor for a
    // new track.
    load("text T: t 12-13 | video V: v 1-3 | video main: P 10-15 | audio M: m 0-1");
    EXPECT_FALSE(store.moves().moveSegment(id("P"), track("V"), 20));
    EXPECT_EQ(toast(), EditorStore::connectedClipsToastMessage);
    EXPECT_FALSE(store.moves().moveSegment(id("m"), track("V"), 5)); // audio onto video
    EXPECT_FALSE(store.moves().moveSegment(id("v"), track("V"), std::nan("")));
    EXPECT_FALSE(store.moves().moveSegmentToNewTrack(id("P"), 0, 3));
    EXPECT_EQ(historySize(), 1);

    // A spine clip dropped into another track's clip without making room there.
    load("video V: v 1-3 | video main: A 0-4 B 4-6");
    // The copy shows that a blocked move is undone as a whole: the space B would have left on the
    // main track is not closed either.
    const QList<TrackRowModel> before = store.tracks();
    EXPECT_FALSE(store.moves().moveSegment(id("B"), track("V"), 1.5));
    EXPECT_EQ(toast(), "Ripple move blocked by timeline constraints.");
    EXPECT_EQ(store.tracks(), before);
    EXPECT_EQ(historySize(), 1);
}

TEST_F(TimelineEditing, PlainMovesSnapClampAndPush)
{
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    // The drop at 5.05 is close enough to the end of A to snap to 5, while 5.07 is not and keeps
    // its small gap.
    load("video V: B 0-1 | video main: A 0-5");
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("main"), 5.05));
    EXPECT_EQ(rendered(), "V: | main: A 0-5 B 5-6");
    EXPECT_EQ(label(), "Move Segment");
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("main"), 5.07));
    EXPECT_EQ(rendered(), "V: | main: A 0-5 B 5.07-6.07");

    // Too short a spot: clamped between the neighbours, then the later clip is pushed.
    load("video main: A 0-2 X 9-11 C 3-5");
    EXPECT_TRUE(store.moves().moveSegment(id("X"), track("main"), 2.5));
    EXPECT_EQ(rendered(), "main: A 0-2 X 2-4 C 4-6");

    // An untyped target takes the clip's type.
    load("- track_1@0.5: | video V: B 0-1");
    EXPECT_TRUE(store.moves().moveSegment(id("B"), track("track_1"), 2));
    EXPECT_EQ(rendered(), "main: B 2-3 | V:");
}

TEST_F(TimelineEditing, MovingToANewTrack)
{
    load("text T: t 0-1 | video V: v 1-2 | video main: A 0-4 B 4-6 C 6-8");
    // The start of -3 is raised to 0, and index 0 still places the new video track below the text
    // track. V is gone from the result because this move emptied it, whereas a move to an existing
    // track leaves its empty source in place.
    EXPECT_TRUE(store.moves().moveSegmentToNewTrack(id("v"), 0, -3));
    EXPECT_EQ(label(), "Move Segment to New Track");
    EXPECT_EQ(rendered(), "T: t 0-1 | main_2: v 0-1 | main: A 0-4 B 4-6 C 6-8");

    // B leaves the main track for 20, so the main track closes up and C moves from 6 to 4.
    EXPECT_TRUE(store.moves().moveSegmentToNewTrack(id("B"), 0, 20));
    EXPECT_EQ(label(), "Move Segment to New Track (Ripple)");
    EXPECT_EQ(rendered().contains("main: A 0-4 C 4-6"), true) << rendered().toStdString();

    const LaunchEnvironment::ScopedOverride classic(kClassic);
    EXPECT_FALSE(store.moves().moveSegmentToNewTrack(id("A"), 0, 1));
}

// ---- Story gaps -------------------------------------------------------------------------------------

TEST_F(TimelineEditing, StoryGapsResizeAndClose)
{
    load("text T: t 6-7 s 1-1.5 | video main: A 0-2 B 5-7");
    const std::optional<quorvel::SpaceEdits::StoryGapResolution> gap = store.space().storyGapResolution(id("A"), id("B"));
    ASSERT_TRUE(gap);
    EXPECT_DOUBLE_EQ(gap->gapStart, 2);
    EXPECT_DOUBLE_EQ(gap->gapDuration, 3);
    EXPECT_DOUBLE_EQ(gap->rightClipStart, 5);

    // Shrinking the gap from 3 to 1 moves B and t 2 earlier. The clip s starts at 1, before the
    // gap, and stays put.
    EXPECT_TRUE(store.space().resolveStoryGap(id("A"), id("B"), 1, "Resize Gap"));
    EXPECT_EQ(rendered(), "T: s 1-1.5 t 4-5 | main: A 0-2 B 3-5");
    EXPECT_TRUE(store.space().resolveStoryGap(id("A"), id("B"), 0, "Delete Gap"));
    EXPECT_EQ(rendered(), "T: s 1-1.5 t 3-4 | main: A 0-2 B 2-4");
    // The requested gap differs from the present one by only 1e-7, so the call reports success
    // without adding an undo step.
    const qsizetype before = historySize();
    EXPECT_TRUE(store.space().resolveStoryGap(id("A"), id("B"), 0.0000001, "Resize Gap")); // already so
    EXPECT_EQ(historySize(), before);
}

TEST_F(TimelineEditing, AClipThatClosingAGapSlidesOntoAnUnmovedClipLandsAfterIt)
{
    // Closing the gap moves B from 5 to 2, and t would go from 6 to 3. The clip u starts inside
    // the gap, does not move and ends at 4, so t is placed at 4.
    load("text T: u 2.5-4 t 6-7 | video main: A 0-2 B 5-7");
    EXPECT_TRUE(store.space().resolveStoryGap(id("A"), id("B"), 0, "Delete Gap"));
    EXPECT_EQ(rendered(), "T: u 2.5-4 t 4-5 | main: A 0-2 B 2-4");
    EXPECT_TRUE(store.history().yamlHistory().last().affectedSegmentIDs.contains(id("t")));
}

TEST_F(TimelineEditing, StoryGapsThatDoNotResolve)
{
    load("text T: t 6-7 | video main: A 0-2 M 3-4 B 5-7");
    // Without a left clip the gap is measured from time 0. A starts there too, so this resolves to
    // a gap of no length instead of failing.
    const auto leading = store.space().storyGapResolution(std::nullopt, id("A"));
    ASSERT_TRUE(leading);
    EXPECT_DOUBLE_EQ(leading->gapStart, 0);
    EXPECT_FALSE(store.space().storyGapResolution(id("B"), std::nullopt)); // nothing after B
    EXPECT_FALSE(store.space().storyGapResolution(id("A"), id("B")));      // M lies inside
    EXPECT_FALSE(store.space().storyGapResolution(std::nullopt, id("t")));  // not on the spine

    const QList<TrackRowModel> tracks = store.tracks();
    EXPECT_FALSE(store.space().resolveStoryGap(id("A"), id("B"), 1, "Resize Gap"));
    EXPECT_EQ(toast(), "This gap no longer exists - reselect and try again.");
    // The gap between A and M does exist, so this call gets as far as checking the duration. A
    // value that is not a number is refused with the same message as a negative one.
    EXPECT_FALSE(store.space().resolveStoryGap(id("A"), id("M"), std::nan(""), "Resize Gap"));
    EXPECT_EQ(toast(), "Gap duration cannot be negative.");
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.space().resolveStoryGap(id("A"), id("M"), 0, "Resize Gap"));
    EXPECT_EQ(toast(), TimelineToasts::syncingMessage);
    store.setApplyingYAML(false);
    // None of the three refusals may have touched the tracks or the history.
    EXPECT_EQ(store.tracks(), tracks);
    EXPECT_EQ(historySize(), 1);
}

} // namespace
