/*
 * Checks the timeline transaction and the track normalization rules on small hand-made tracks,
 * calling them directly with no store around them. The loading tests feed in loose clips and look
 * at the tracks that come out; the band tests call the static helpers for insertion index, zIndex
 * and type adoption; the editing tests put tracks straight into a transaction, edit them, and read
 * back tracks, selection and pending reorder requests. An edit can re-sort the tracks, so a test
 * has to know the display order before it reads a track by index, or find the track by its id.
 */
#include "Quorvel/editor/store/state/EditorTransaction.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"

#include "shared/config/LaunchEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The id is new on each call, so a test that has to find the clip again keeps the returned model
// and searches by its id.
SegmentModel transactionSegment(AssetModelType type, const QString &trackName, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = duration;
    return SegmentModel::make(fields);
}

// An empty track. The default zIndex of 0 puts such rows level with each other, which leaves their
// display order to the name.
TrackRowModel row(std::optional<AssetModelType> type, const QString &name, double zIndex = 0)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex);
}

QStringList names(const QList<TrackRowModel> &tracks)
{
    QStringList result;
    for (const TrackRowModel &track : tracks)
        result.append(track.trackName);
    return result;
}

TEST(EditorTransactionLoading, OverlapsArePushedApartInCascade)
{
    EditorTransaction transaction;
    // The second clip starts at 3 under a first one that ends at 5, so it moves to 5 and now ends
    // at 8. The third, at 5.5, is measured against that new end and moves to 8; measured against
    // the old end of 6 it would stop too early.
    transaction.loadFromSteps({transactionSegment(AssetModelType::video, "main", 0, 5), transactionSegment(AssetModelType::video, "main", 3, 3),
                               transactionSegment(AssetModelType::video, "main", 5.5, 1.5),
                               transactionSegment(AssetModelType::video, "main", 9.9999995, 1)},
                              {}, {});
    ASSERT_EQ(transaction.tracks.size(), 1);
    const QList<SegmentModel> &segments = transaction.tracks.first().segments;
    EXPECT_DOUBLE_EQ(segments[1].targetStart, 5);
    EXPECT_DOUBLE_EQ(segments[1].duration, 3);
    EXPECT_DOUBLE_EQ(segments[2].targetStart, 8);
    // Within the tolerance of the end at 10: left where it is.
    EXPECT_DOUBLE_EQ(segments[3].targetStart, 9.9999995);
}

TEST(EditorTransactionLoading, RebuildsTypedTracksAndKeepsUntypedOnes)
{
    // The launch flag decides whether a track may be renamed to "main", so the test sets it itself
    // rather than depend on how the test program was started.
    const LaunchEnvironment::ScopedOverride arguments(QStringList{"app", "--enable-magnetic-timeline-reskin"});
    EditorTransaction transaction;
    const TrackRowModel untyped = row(std::nullopt, "track_1", 0.5);
    // The typed row has no clips among those loaded and must go, while the untyped one must come
    // through with its id.
    transaction.tracks = {row(AssetModelType::audio, "old audio", -1), untyped};
    // The two hashes give zIndex and volume by a key of type and track name, as in "image::Logo".
    transaction.loadFromSteps({transactionSegment(AssetModelType::video, "main", 0, 1), transactionSegment(AssetModelType::video, "B-roll", 0, 1),
                               transactionSegment(AssetModelType::image, "Logo", 0, 1)},
                              {{"image::Logo", 0}}, {{"video::main", 0.5}});
    // By falling zIndex: "Logo" at 1, the untyped track at 0.5, then two video tracks level at 0,
    // where "B" sorts before "m".
    EXPECT_EQ(names(transaction.tracks), (QStringList{"Logo", "track_1", "B-roll", "main"}));
    EXPECT_DOUBLE_EQ(transaction.tracks[0].zIndex, 1); // lifted above video at 0
    EXPECT_EQ(transaction.tracks[1].id, untyped.id);
    EXPECT_EQ(transaction.tracks[3].volume, 0.5);
}

TEST(EditorTransactionLoading, MagneticTimelineOffRenamesNothing)
{
    for (const char *flag : {"--enable-magnetic-timeline-reskin", "--disable-magnetic-timeline-reskin"}) {
        SCOPED_TRACE(flag);
        const LaunchEnvironment::ScopedOverride arguments(QStringList{"app", flag});
        EditorTransaction transaction;
        transaction.loadFromSteps({transactionSegment(AssetModelType::video, "Story", 0, 1)}, {}, {});
        // "--disable-..." does not contain the letters "enable", so this test tells the two flags
        // apart. With the feature on, the only visual track becomes "main"; with it off, "Story"
        // stays.
        EXPECT_EQ(names(transaction.tracks), QStringList{QString::fromLatin1(flag).contains("enable") ? "main" : "Story"});
    }
}

// A track called exactly "main" ends the search, otherwise one visual track may be renamed, and a
// choice between several or a refusal leaves a warning.
TEST(TrackNormalization, MainTrackCases)
{
    struct Case {
        const char *name;
        QList<SegmentModel> segments;
        QHash<QString, double> zIndices;
        QStringList renamedTrackNames; // track names after normalisation, in segment order
        int warnings;
    };
    // Keys use the name as written, so the one for " Main" keeps its space. In that case the
    // zIndices are 2 and 1, so "MAIN" is renamed, " Main" stays, and the ambiguity gives one
    // warning.
    const Case cases[] = {
        {"exact main: nothing", {transactionSegment(AssetModelType::video, "main", 0, 1), transactionSegment(AssetModelType::video, "Main", 0, 1)},
         {}, {"main", "Main"}, 0},
        {"single visual track renamed", {transactionSegment(AssetModelType::video, "Main Story", 0, 1)}, {}, {"main"}, 0},
        {"two named like main: lowest zIndex wins", {transactionSegment(AssetModelType::video, " Main", 0, 1), transactionSegment(AssetModelType::video, "MAIN", 0, 1)},
         {{"video:: Main", 2}, {"video::MAIN", 1}}, {" Main", "main"}, 1},
        {"only audio named main: refused", {transactionSegment(AssetModelType::audio, "main", 0, 1), transactionSegment(AssetModelType::video, "V", 0, 1)},
         {}, {"main", "V"}, 1},
        {"no visual track", {transactionSegment(AssetModelType::text, "T", 0, 1)}, {}, {"T"}, 0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto result = TrackNormalization::normalizeMainTrack(testCase.segments, testCase.zIndices, {});
        QStringList trackNames;
        for (const SegmentModel &s : result.segments)
            trackNames.append(s.trackName);
        EXPECT_EQ(trackNames, testCase.renamedTrackNames);
        EXPECT_EQ(result.warnings.size(), testCase.warnings);
    }
    // The table is also used by index here and below: 3 is the refused audio case and 1 the single
    // visual track. A case inserted before them shifts both.
    const auto refused = TrackNormalization::normalizeMainTrack(cases[3].segments, {}, {});
    EXPECT_EQ(refused.warnings.value(0),
              "Track 'main' (type audio) is named like 'main' but is not a visual track; refusing to rename another "
              "track to 'main'. The primary storyline cannot be resolved durably for this project.");
    // zIndex and volume are stored under the track's name, so a rename has to carry them to the
    // new key. The whole hashes are compared, which also proves that the old key is gone.
    const auto moved = TrackNormalization::normalizeMainTrack(cases[1].segments, {{"video::Main Story", 3}},
                                                              {{"video::Main Story", 0.7}});
    EXPECT_EQ(moved.zIndexByTrackKey, (QHash<QString, double>{{"video::main", 3}}));
    EXPECT_EQ(moved.volumeByTrackKey, (QHash<QString, double>{{"video::main", 0.7}}));
}

TEST(TrackNormalization, DisplayOrderComparesComposedCodePoints)
{
    // "é" precomposed and decomposed sort the same; "Z" comes before "a" whatever the locale.
    QList<TrackRowModel> tracks = {row(AssetModelType::video, "a"), row(AssetModelType::video, QString::fromUtf8("e\u0301x")),
                                   row(AssetModelType::video, QString::fromUtf8("\u00e9a")), row(AssetModelType::video, "Z"),
                                   row(AssetModelType::image, "top", 1)};
    // "top" leads by its zIndex; the other four are level and go by name. Composed, both accented
    // names begin with U+00E9, after "a", and then "a" comes before "x". Compared as written, the
    // decomposed name would begin with a plain "e" and wrongly come first of the two.
    TrackNormalization::sortInDisplayOrder(tracks);
    EXPECT_EQ(names(tracks), (QStringList{"top", "Z", "a", QString::fromUtf8("\u00e9a"), QString::fromUtf8("e\u0301x")}));
}

TEST(EditorTransactionBands, InsertionIndexAndRenumbering)
{
    // One row for each band, top to bottom: overlays are band 2, video band 1 and audio band 0.
    const QList<TrackRowModel> list = {row(AssetModelType::text, "t", 1), row(AssetModelType::video, "main", 0),
                                       row(AssetModelType::audio, "audio_main", -1)};
    struct Case {
        const char *name;
        int band;
        qsizetype preferred;
        qsizetype expected;
    };
    // The wanted index is clamped to the places its band may take. The video row is at index 1, so
    // a video track may go in at 1 or 2: a wish for 0 gives 1, and a wish for 3 gives 2.
    for (const Case &c : {Case{"overlay below", 2, 3, 1}, Case{"video at top", 1, 0, 1}, Case{"video at end", 1, 3, 2},
                          Case{"audio at top", 0, 0, 2}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTransaction::insertionIndex(c.preferred, c.band, list), c.expected);
    }
    // With no rows there is only one place, however large the wanted index.
    EXPECT_EQ(EditorTransaction::insertionIndex(5, 1, {}), 0);

    // Takes the list by value, because renumbering writes into it and the shared `list` must stay
    // as it was.
    const auto zIndices = [](QList<TrackRowModel> tracks, int band) {
        EditorTransaction::renumberZIndices(band, tracks);
        QList<double> result;
        for (const TrackRowModel &t : tracks)
            result.append(t.zIndex);
        return result;
    };
    EXPECT_EQ(zIndices(list, 1), (QList<double>{1, 0, -1}));
    // Overlays count upwards from the video below them: with video at 0 the lower one gets 1 and
    // the upper one 2, whatever they held before.
    EXPECT_EQ(zIndices({row(AssetModelType::text, "a", 9), row(AssetModelType::text, "b", 9), row(AssetModelType::video, "v", 0)}, 2),
              (QList<double>{2, 1, 0}));
    // Audio tracks count downwards from the video above them, so the first gets -1 and each later
    // one is 1 lower.
    EXPECT_EQ(zIndices({row(AssetModelType::video, "v", 0), row(AssetModelType::audio, "a"), row(AssetModelType::audio, "b"),
                        row(AssetModelType::audio, "c")}, 0),
              (QList<double>{0, -1, -2, -3}));
    // With no other band around them, two video tracks divide the span from 1 to -1 into three
    // equal steps, which puts them at 1/3 and -1/3.
    const QList<double> spread = zIndices({row(AssetModelType::video, "a"), row(AssetModelType::video, "b")}, 1);
    EXPECT_DOUBLE_EQ(spread[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(spread[1], -1.0 / 3);
    // The neighbours are the wrong way round here, overlay at -5 and audio at 3, so no value lies
    // between them in order. The video goes 1 below the overlay, to -6, and the rows of the other
    // bands keep their numbers.
    EXPECT_EQ(zIndices({row(AssetModelType::text, "t", -5), row(AssetModelType::video, "v"), row(AssetModelType::audio, "a", 3)}, 1),
              (QList<double>{-5, -6, 3}));
}

TEST(EditorTransactionBands, AdoptingATypeOnlyChangesUntypedTracks)
{
    TrackRowModel audio = row(std::nullopt, "track_3");
    // "track_3" is a placeholder, so the row takes the audio default name, numbered because
    // "audio_main" is already in the list of taken names. The unset volume becomes 1, and zIndex
    // goes from 0 to -1, below video.
    EXPECT_TRUE(EditorTransaction::adoptTypeIfUntyped(audio, AssetModelType::audio, {"audio_main"}, std::nullopt));
    EXPECT_EQ(audio.trackName, "audio_main_2");
    EXPECT_EQ(audio.volume, 1.0);
    EXPECT_EQ(audio.zIndex, -1.0);

    // What the row already has is kept: a real name, a set volume, and a zIndex that is already
    // above 0.
    TrackRowModel overlay = row(std::nullopt, "Overlay", 0.25);
    overlay.volume = 0.3;
    EXPECT_TRUE(EditorTransaction::adoptTypeIfUntyped(overlay, AssetModelType::image, {}, std::nullopt));
    EXPECT_EQ(overlay.trackName, "Overlay");
    EXPECT_EQ(overlay.volume, 0.3);
    EXPECT_EQ(overlay.zIndex, 0.25);

    // The placeholder name must not matter once a type is set: the call returns false and leaves
    // the row equal to its copy.
    TrackRowModel typed = row(AssetModelType::video, "track_1");
    const TrackRowModel before = typed;
    EXPECT_FALSE(EditorTransaction::adoptTypeIfUntyped(typed, AssetModelType::audio, {}, std::nullopt));
    EXPECT_EQ(typed, before);
}

TEST(EditorTransactionBands, OnlyPlaceholderNamesTakeTheTypesDefaultName)
{
    struct Case {
        const char *name;
        QString trackName;
        QString expected;
    };
    // A placeholder is "track" alone, or "track_" followed by nothing but decimal digits of any
    // script. U+1D7D9 takes two UTF-16 units, so a check unit by unit would miss it. The line feed
    // case guards the end of the match, since `$` in a regular expression also matches before a
    // final line feed.
    const Case cases[] = {
        {"bare word", "track", "audio_main_2"},
        {"ascii digits", "track_12", "audio_main_2"},
        {"arabic-indic digit", QString::fromUtf8("track_\u0663"), "audio_main_2"},
        {"digit beyond the basic plane", QString::fromUtf8("track_\U0001D7D9"), "audio_main_2"},
        {"capitalised", "Track_1", "Track_1"},
        {"letters", "track_a", "track_a"},
        {"prefixed", "my track_2", "my track_2"},
        {"no digits", "track_", "track_"},
        {"trailing line feed", "track_1\n", "track_1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackRowModel t = row(std::nullopt, c.trackName);
        // True in every case, also where the name stays: the result tells that the type was
        // adopted, not that the row was renamed.
        EXPECT_TRUE(EditorTransaction::adoptTypeIfUntyped(t, AssetModelType::audio, {"audio_main"}, std::nullopt));
        EXPECT_EQ(t.trackName, c.expected);
    }
}

// Like `row`, but with clips. The volume is left unset.
TrackRowModel filled(AssetModelType type, const QString &name, QList<SegmentModel> segments, double zIndex = 0)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, std::nullopt, std::move(segments));
}

// Sets the fields directly, without the loading step, so the tracks keep the given order and clips
// until the first edit.
EditorTransaction transactionOf(QList<TrackRowModel> tracks, qint64 fps = 30)
{
    EditorTransaction t;
    t.tracks = std::move(tracks);
    t.draftFPS = fps;
    return t;
}

TEST(EditorTransactionEditing, AddSegmentFitsTheSlotAndKeepsTheId)
{
    const SegmentModel first = transactionSegment(AssetModelType::video, "main", 0, 2);
    const SegmentModel next = transactionSegment(AssetModelType::video, "main", 5, 2);
    EditorTransaction t = transactionOf({filled(AssetModelType::video, "main", {first, next})});
    const QUuid trackID = t.tracks[0].id;

    // Asked for 4 s at 2.05 (short of the previous end by less than two frames): snapped to 2, cut at 5.
    SegmentModel added = transactionSegment(AssetModelType::video, "elsewhere", 2.05, 4);
    t.addSegment(added, trackID);
    ASSERT_EQ(t.tracks[0].segments.size(), 3);
    const SegmentModel &placed = t.tracks[0].segments[1];
    EXPECT_EQ(placed.id, added.id);
    // The clip came in with "elsewhere"; the track it is added to decides the name.
    EXPECT_EQ(placed.trackName, "main");
    EXPECT_DOUBLE_EQ(placed.targetStart, 2.0);
    // The length is the room from the requested 2.05 to the next clip at 5, not the 3 s there
    // would be from the snapped start, so the clip ends at 4.95.
    EXPECT_DOUBLE_EQ(placed.duration, 2.95);

    // Exactly on another clip's start: added with duration 0.
    const SegmentModel squeezed = transactionSegment(AssetModelType::video, "main", 5, 1);
    t.addSegment(squeezed, trackID);
    ASSERT_EQ(t.tracks[0].segments.size(), 4);
    // Two clips now start at 5, so the new one is looked up by id rather than by an assumed place.
    const std::optional<qsizetype> index = t.tracks[0].indexOfSegment(squeezed.id);
    ASSERT_TRUE(index);
    EXPECT_DOUBLE_EQ(t.tracks[0].segments[*index].duration, 0);

    // Another type on a typed track, or an unknown track: nothing changes.
    const EditorTransaction before = t;
    t.addSegment(transactionSegment(AssetModelType::audio, "main", 9, 1), trackID);
    t.addSegment(transactionSegment(AssetModelType::video, "main", 9, 1), QUuid::createUuid());
    EXPECT_EQ(t.tracks, before.tracks);
}

TEST(EditorTransactionEditing, AnUntypedTrackAdoptsTheTypeAndAsksForAReorder)
{
    TrackRowModel untyped = row(std::nullopt, "track");
    const TrackRowModel audio = filled(AssetModelType::audio, "audio_main", {transactionSegment(AssetModelType::audio, "audio_main", 0, 1)}, -1);
    const TrackRowModel video = filled(AssetModelType::video, "main", {transactionSegment(AssetModelType::video, "main", 0, 1)}, 0);
    // The untyped track sits on top, above the video track.
    untyped.zIndex = 0.5;
    EditorTransaction t = transactionOf({untyped, video, audio});
    t.addSegment(transactionSegment(AssetModelType::audio, "x", 0, 1), untyped.id);

    // Adopting audio moves the row below video, so index 0 no longer holds it.
    const auto adopted = std::find_if(t.tracks.cbegin(), t.tracks.cend(), [&](const TrackRowModel &r) { return r.id == untyped.id; });
    ASSERT_NE(adopted, t.tracks.cend());
    EXPECT_EQ(adopted->type, AssetModelType::audio);
    EXPECT_EQ(adopted->trackName, "audio_main_2");
    EXPECT_EQ(adopted->volume, 1.0);
    EXPECT_LT(adopted->zIndex, 0);
    EXPECT_EQ(names(t.tracks).first(), "main");
    ASSERT_EQ(t.pendingTrackAutoReorderAnimationRequests.size(), 1);
    EXPECT_EQ(t.pendingTrackAutoReorderAnimationRequests[0].trackID, untyped.id);
    // The index from before the edit, when the untyped row was still on top.
    EXPECT_EQ(t.pendingTrackAutoReorderAnimationRequests[0].previousIndex, 0);

    // A second request for the same track keeps one, with the second one's indices.
    t.requestTrackAutoReorderAnimation({untyped.id, 4, 7});
    EXPECT_EQ(t.pendingTrackAutoReorderAnimationRequests,
              (QList<TrackAutoReorderAnimationRequest>{{untyped.id, 4, 7}}));
}

TEST(EditorTransactionEditing, DeleteUpsertAndFieldSetters)
{
    const SegmentModel a = transactionSegment(AssetModelType::video, "main", 0, 2);
    const SegmentModel b = transactionSegment(AssetModelType::video, "main", 2, 2);
    const TrackRowModel lower = filled(AssetModelType::video, "b-roll", {}, 0);
    EditorTransaction t = transactionOf({filled(AssetModelType::video, "main", {a, b}), lower});

    // Moving a clip through updateSegment leaves the array order alone.
    t.updateSegment(a.id, [](SegmentModel &s) { s.targetStart = 9; });
    // The track itself has moved to index 1: both tracks are at zIndex 0, and the edit sorted
    // "b-roll" before "main".
    EXPECT_EQ(t.tracks[1].segments[0].id, a.id);
    // A transition needs a duration; without one the clip is left with none.
    t.setSegmentTransition(QStringLiteral("fade"), std::nullopt, a.id);
    EXPECT_FALSE(t.tracks[1].segments[0].transition);
    t.setSegmentTransition(QStringLiteral("fade"), 0.5, a.id);
    EXPECT_EQ(t.tracks[1].segments[0].transition, (SegmentTransitionModel{QStringLiteral("fade"), 0.5}));

    // Upper case sorts before lower case at equal zIndex; a raised zIndex goes first.
    TrackRowModel upper = lower;
    // The new id makes this a second track. `raised` below keeps its id and so replaces its own
    // row, which is why there are still three tracks at the end.
    upper.id = QUuid::createUuid();
    upper.trackName = "B-roll";
    t.upsertTrack(upper);
    EXPECT_EQ(names(t.tracks), (QStringList{"B-roll", "b-roll", "main"}));
    TrackRowModel raised = t.tracks[2];
    raised.zIndex = 3;
    t.upsertTrack(raised);
    EXPECT_EQ(names(t.tracks).first(), "main");

    // Deleting keeps the emptied track and deselects a deleted segment only.
    t.selection = TimelineSelection::track(lower.id);
    t.deleteSegments({a.id, b.id});
    EXPECT_EQ(t.tracks.size(), 3);
    EXPECT_TRUE(t.tracks[0].segments.isEmpty());
    EXPECT_TRUE(t.selection);
}

TEST(EditorTransactionEditing, EdgeSelectionFollowsItsClips)
{
    using Side = TimelineStorylineEdge::Side;
    struct Case {
        const char *name;
        Side side;
        double leftEnd;    // left clip 0...leftEnd after the edit
        double rightStart; // right clip after the edit
        bool rightElsewhere;
        bool declared;
        qint64 fps;
        std::optional<double> boundary; // none: cleared
    };
    // The tolerance is half a frame, 1/60 s at 30 fps. A gap of 0.01 s counts as closed and one of
    // 0.5 s as open; an overlap of 0.01 s is forgiven and one of 0.1 s clears the edge. At 1 fps
    // the tolerance is 0.5 s, so even a gap of 0.4 s counts as closed.
    const Case cases[] = {
        {"a real gap opens: the left end", Side::internalBoundary, 4.5, 5, false, true, 30, 4.5},
        {"a gap under half a frame: the right start", Side::internalBoundary, 4.99, 5, false, true, 30, 5},
        {"overlap by 0.1 s: cleared", Side::internalBoundary, 5.1, 5, false, true, 30, std::nullopt},
        {"overlap by 0.01 s: kept at the right start", Side::internalBoundary, 5.01, 5, false, true, 30, 5},
        {"right clip on another track: cleared", Side::internalBoundary, 5, 5, true, true, 30, std::nullopt},
        {"the same move undeclared: unchanged", Side::internalBoundary, 5, 5, true, false, 30, 7},
        {"trailing follows the left end", Side::trailing, 3, 5, false, true, 30, 3},
        {"leading follows the right start", Side::leading, 5, 6, false, true, 30, 6},
        {"fps 1: half a second tolerance", Side::internalBoundary, 4.6, 5, false, true, 1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel left = transactionSegment(AssetModelType::video, "main", 0, c.leftEnd);
        SegmentModel right = transactionSegment(AssetModelType::video, "main", c.rightStart, 2);
        TrackRowModel main = filled(AssetModelType::video, "main", {left});
        TrackRowModel other = filled(AssetModelType::video, "other", {});
        (c.rightElsewhere ? other : main).segments.append(right);
        EditorTransaction t = transactionOf({main, other}, c.fps);
        // The old boundary of 7 matches no clip end or start in the table, so a result of 7 can
        // only mean that the edge was left alone.
        const TimelineStorylineEdge edge{c.side, 7, left.id, right.id};
        t.selection = TimelineSelection::storylineEdge(edge);
        // Only clips named in this set have their edge worked out again, which the undeclared case
        // relies on.
        t.revalidateEdgeSelection(c.declared ? QSet<QUuid>{left.id, right.id} : QSet<QUuid>{});
        if (!c.boundary) {
            EXPECT_FALSE(t.selection);
            continue;
        }
        ASSERT_TRUE(t.selection);
        EXPECT_DOUBLE_EQ(t.selection->edge.boundaryTime, *c.boundary);
    }

    // A deleted clip clears the edge even when it was not declared affected.
    const SegmentModel kept = transactionSegment(AssetModelType::video, "main", 0, 2);
    EditorTransaction t = transactionOf({filled(AssetModelType::video, "main", {kept})});
    // The left id belongs to no clip in the transaction, as after a deletion.
    t.selection = TimelineSelection::storylineEdge({Side::internalBoundary, 2, QUuid::createUuid(), kept.id});
    t.revalidateEdgeSelection({});
    EXPECT_FALSE(t.selection);
}

} // namespace

namespace {

TEST(EditorTransactionTracks, ReorderRequestsOnePerTrackAndOnlyForARealMove)
{
    EditorTransaction transaction;
    transaction.tracks = {row(AssetModelType::text, "Titles", 1), row(std::nullopt, "track_1", 0.5),
                          row(AssetModelType::video, "main", 0)};
    TrackRowModel adopted = transaction.tracks[1];
    adopted.zIndex = -0.5; // now below "main"
    // `adopted` is a changed copy while the list still holds the old row, and the request compares
    // the two places: index 1 at zIndex 0.5, index 2 at -0.5.
    const std::optional<TrackAutoReorderAnimationRequest> request =
        EditorTransaction::autoReorderRequest(adopted, transaction.tracks);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (TrackAutoReorderAnimationRequest{adopted.id, 1, 2}));
    // Unchanged, the row would land where it already is, so there is nothing to animate. A row
    // that is not in the list gives no request either.
    EXPECT_FALSE(EditorTransaction::autoReorderRequest(transaction.tracks[1], transaction.tracks));
    EXPECT_FALSE(EditorTransaction::autoReorderRequest(row(std::nullopt, "elsewhere"), transaction.tracks));

    transaction.requestTrackAutoReorderAnimation(*request);
    transaction.requestTrackAutoReorderAnimation({adopted.id, 1, 0});
    transaction.requestTrackAutoReorderAnimation({transaction.tracks[0].id, 0, 1});
    // The later request for `adopted` has replaced the earlier one, target index 0 instead of 2,
    // and the request for the other track stands beside it.
    EXPECT_EQ(transaction.pendingTrackAutoReorderAnimationRequests,
              (QList<TrackAutoReorderAnimationRequest>{{adopted.id, 1, 0}, {transaction.tracks[0].id, 0, 1}}));
}

TEST(EditorTransactionTracks, UpdatingASegmentKeepsItsTracksArrayOrder)
{
    EditorTransaction transaction;
    TrackRowModel track = row(AssetModelType::video, "main");
    track.segments = {transactionSegment(AssetModelType::video, "main", 0, 1), transactionSegment(AssetModelType::video, "main", 1, 1)};
    transaction.tracks = {track};
    transaction.updateSegment(track.segments[0].id, [](SegmentModel &s) { s.targetStart = 5; });
    // The first clip now starts at 5, after the second at 1, and still comes first: code that
    // reads the clips after this call can't take them to be sorted by start.
    EXPECT_EQ(transaction.tracks[0].segments[0].id, track.segments[0].id);
    EXPECT_DOUBLE_EQ(transaction.tracks[0].segments[0].targetStart, 5);
    // An id that no clip has is ignored, and the function is not run on another clip in its place.
    transaction.updateSegment(QUuid::createUuid(), [](SegmentModel &s) { s.targetStart = 9; });
    EXPECT_DOUBLE_EQ(transaction.tracks[0].segments[1].targetStart, 1);
}

} // namespace
