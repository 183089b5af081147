// The editor's selection and playhead as chat mentions: the short seconds, the tokens of a
// selected segment or track, and the context that follows a real editor store.

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chat-view/EditorChatSelectionContext.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::processEventsUntil;
using testing::runEventsPostedSoFar;

// Each call draws a fresh id, so segments built from equal arguments still differ. Tests keep the
// returned value because selections are made by its id.
SegmentModel mentionSegment(AssetModelType type, const QString &track, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = duration;
    return SegmentModel::make(fields);
}

// A null type gives an untyped row, which the token table uses for its "Spare" case. The segment
// list is taken by value and moved on, so a caller's own segments stay usable for lookups by id.
TrackRowModel mentionTrack(std::optional<AssetModelType> type, const QString &name, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, 1, std::nullopt, std::move(segments));
}

// Runs what the store and context have posted up to now. A false result is recorded as a failure
// of the calling test, which still carries on.
void turnEventLoop()
{
    EXPECT_TRUE(runEventsPostedSoFar());
}

TEST(EditorChatMentionTokens, SecondsAreShortAndLocaleFree)
{
    // The expected text has at most two decimals with trailing zeros dropped: 3.999 rounds to 4.00
    // and prints as "4", while 10.05 keeps its inner zero. 0.125 is exact in binary, so it pins
    // the tie as rounding up to 0.13. -0.001 rounds to zero and must not keep its minus sign.
    const struct {
        double seconds;
        const char *text;
    } table[] = {{2, "2"},         {2.50, "2.5"}, {0, "0"},         {10.05, "10.05"}, {0.125, "0.13"},
                 {3.999, "4"},     {120, "120"},  {12.5, "12.5"},   {-0.001, "0"},    {1234567.891, "1234567.89"}};
    const QLocale before;
    // German writes a decimal comma and groups thousands with dots, so a formatter that followed
    // the default locale would fail on rows such as 2.5 and 1234567.89.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const auto &row : table) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(compactSecondsString(row.seconds), QString::fromLatin1(row.text));
    }
    // The default locale is shared by the whole process, so it is put back for later tests. The
    // loop uses EXPECT, not ASSERT, so a mismatch cannot return early and skip this.
    QLocale::setDefault(before);
}

TEST(EditorChatMentionTokens, TheSelectionTokenNamesTheSegmentOrTrack)
{
    EditorStore store;
    const SegmentModel clip = mentionSegment(AssetModelType::video, QStringLiteral("Main"), 1.5, 2.5);
    // Start and duration are both 1.004, so the end is 2.008 and prints as 2.01. Rounding each
    // part first would give 1 + 1 = 2. The quotes and brackets in the track name are expected in
    // the token unescaped.
    const SegmentModel nudged = mentionSegment(AssetModelType::text, QStringLiteral("Say \"hi\" [now]"), 1.004, 1.004);
    const TrackRowModel main = mentionTrack(AssetModelType::video, QStringLiteral("Main"), {clip});
    const TrackRowModel music = mentionTrack(AssetModelType::audio, QStringLiteral("Music"),
                                             {mentionSegment(AssetModelType::audio, QStringLiteral("Music"), 0, 1),
                                              mentionSegment(AssetModelType::audio, QStringLiteral("Music"), 1, 1),
                                              mentionSegment(AssetModelType::audio, QStringLiteral("Music"), 2, 1)});
    const TrackRowModel titles = mentionTrack(AssetModelType::text, QStringLiteral("Say \"hi\" [now]"), {nudged});
    const TrackRowModel empty = mentionTrack(std::nullopt, QStringLiteral("Spare"), {});
    store.setTracks({main, music, titles, empty});
    // An empty token means there is nothing to mention. That covers no selection, ids that match
    // nothing in the store, and a storyline edge, which is a selection but neither a segment nor a
    // track.
    const struct {
        const char *name;
        std::optional<TimelineSelection> selection;
        std::optional<QString> token;
    } table[] = {
        {"a segment", TimelineSelection::segment(clip.id), QStringLiteral("[segment: video on \"Main\" at 1.5s-4s]")},
        {"the end rounded once", TimelineSelection::segment(nudged.id),
         QStringLiteral("[segment: text on \"Say \"hi\" [now]\" at 1s-2.01s]")},
        {"a track", TimelineSelection::track(music.id), QStringLiteral("[track: \"Music\" (audio, 3 segments)]")},
        {"one segment", TimelineSelection::track(titles.id), QStringLiteral("[track: \"Say \"hi\" [now]\" (text, 1 segment)]")},
        {"an untyped empty track", TimelineSelection::track(empty.id), QStringLiteral("[track: \"Spare\" (track, 0 segments)]")},
        {"nothing", std::nullopt, std::nullopt},
        {"a gone segment", TimelineSelection::segment(QUuid::createUuid()), std::nullopt},
        {"a gone track", TimelineSelection::track(QUuid::createUuid()), std::nullopt},
        {"an edge", TimelineSelection::storylineEdge({}), std::nullopt},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        // One store serves all rows, and each row replaces the selection left by the row before.
        // The token is read straight from the store, so no event loop turn is needed here, unlike
        // with the context object below.
        store.selection().setSelectedTimelineElement(row.selection);
        EXPECT_EQ(selectedElementMentionSyntax(store), row.token);
    }
    store.setPlayhead(12.5);
    EXPECT_EQ(playheadMentionSyntax(store), QStringLiteral("[playhead: 12.5s]"));
}

class EditorChatSelectionContextTest : public ::testing::Test {
protected:
    // Runs before each test body, so a context built there starts with one track of two segments
    // and no selection.
    void SetUp() override
    {
        store.setTracks({mentionTrack(AssetModelType::video, QStringLiteral("Main"), {first, second})});
    }

    // The two segments lie end to end, 0 to 2 and 2 to 3.5, which gives the times expected in the
    // tokens below.
    SegmentModel first = mentionSegment(AssetModelType::video, QStringLiteral("Main"), 0, 2);
    SegmentModel second = mentionSegment(AssetModelType::video, QStringLiteral("Main"), 2, 1.5);
    // A fixture member outlives the locals of a test body, so the store is still there while a
    // context built on it is destroyed.
    EditorStore store;
};

TEST_F(EditorChatSelectionContextTest, TheTokenFollowsTheStoreOneTurnLater)
{
    EditorChatSelectionContext context(store);
    EXPECT_EQ(context.selectedMentionSyntax(), std::nullopt);
    int changes = 0;
    // Connected after construction, so only changes made from here on are counted.
    QObject::connect(&context, &EditorChatSelectionContext::selectedMentionSyntaxChanged, [&] { ++changes; });

    store.selection().setSelectedTimelineElement(TimelineSelection::segment(first.id));
    EXPECT_EQ(context.selectedMentionSyntax(), std::nullopt) << "not before the event loop turns";
    turnEventLoop();
    EXPECT_EQ(context.selectedMentionSyntax(), QStringLiteral("[segment: video on \"Main\" at 0s-2s]"));

    store.selection().setSelectedTimelineElement(TimelineSelection::track(store.tracks().at(0).id));
    turnEventLoop();
    EXPECT_EQ(context.selectedMentionSyntax(), QStringLiteral("[track: \"Main\" (video, 2 segments)]"));
    // The edited copy keeps the row's id, so the standing selection still finds the track. Only
    // the tracks are set here, which shows that the token also follows edits to the selected
    // element and not just a new selection.
    TrackRowModel renamed = store.tracks().at(0);
    renamed.trackName = QStringLiteral("A roll");
    renamed.segments.removeLast();
    store.setTracks({renamed});
    turnEventLoop();
    EXPECT_EQ(context.selectedMentionSyntax(), QStringLiteral("[track: \"A roll\" (video, 1 segment)]"));
    // One signal for each turn that changed the token: the segment, the track, then the rename.
    // The new name and the removed segment arrive in a single setTracks call and count once.
    EXPECT_EQ(changes, 3);
}

TEST_F(EditorChatSelectionContextTest, TheEditorItemsAndWhatAPickInserts)
{
    EditorChatSelectionContext context(store);
    // This list is built with nothing selected and kept, so that the later picks can be made from
    // outdated items.
    QList<MentionItem> items = context.editorContextMentionItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, EditorChatSelectionContext::selectionItemID);
    EXPECT_EQ(items[0].displayName, QStringLiteral("Selected segment/track"));
    EXPECT_EQ(items[0].typeLabelOverride, QStringLiteral("Unavailable"));
    EXPECT_FALSE(items[0].isEnabled);
    EXPECT_EQ(items[0].mentionSyntaxOverride, std::nullopt);
    EXPECT_EQ(context.resolvedMentionForInsertion(items[0]), std::nullopt) << "nothing selected inserts nothing";
    EXPECT_EQ(items[1].id, EditorChatSelectionContext::playheadItemID);
    EXPECT_EQ(items[1].displayName, QStringLiteral("Current playhead time"));
    EXPECT_EQ(items[1].typeLabelOverride, QStringLiteral("Timeline"));
    EXPECT_TRUE(items[1].isEnabled);
    EXPECT_EQ(items[1].mentionSyntaxOverride, QStringLiteral("[playhead: 0s]"));

    // The pick reads the editor as it is when the user picks, not as the list was built.
    store.setPlayhead(3.999);
    // No turn follows before the picks, so they cannot depend on the delayed token. The kept
    // selection item is still marked disabled, yet it resolves to an enabled mention because the
    // store now has a selection.
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(second.id));
    const std::optional<MentionItem> playhead = context.resolvedMentionForInsertion(items[1]);
    ASSERT_TRUE(playhead);
    EXPECT_EQ(mentionSyntax(*playhead), QStringLiteral("[playhead: 4s]"));
    const std::optional<MentionItem> selection = context.resolvedMentionForInsertion(items[0]);
    ASSERT_TRUE(selection);
    EXPECT_EQ(mentionSyntax(*selection), QStringLiteral("[segment: video on \"Main\" at 2s-3.5s]"));
    EXPECT_EQ(selection->typeLabelOverride, QStringLiteral("Editor"));
    EXPECT_TRUE(selection->isEnabled);
    // After this turn the context has caught up with the selection, and a newly built list shows
    // the item as enabled.
    turnEventLoop();
    items = context.editorContextMentionItems();
    EXPECT_TRUE(items[0].isEnabled);
    EXPECT_EQ(items[0].typeLabelOverride, QStringLiteral("Editor"));

    // An item that is not one of the two editor entries keeps its display name when enabled. When
    // disabled it is refused, since its own flag decides, unlike the selection item above.
    MentionItem track;
    track.type = MentionItemType{MentionItemType::Track{store.tracks().at(0)}};
    track.displayName = QStringLiteral("Main");
    EXPECT_EQ(context.resolvedMentionForInsertion(track)->displayName, QStringLiteral("Main"));
    track.isEnabled = false;
    EXPECT_EQ(context.resolvedMentionForInsertion(track), std::nullopt);
}

TEST_F(EditorChatSelectionContextTest, AContextDestroyedBeforeTheTurnHearsNothing)
{
    int changes = 0;
    // Held by pointer so that the test can destroy it between the selection change and the turn
    // that would deliver it.
    auto context = std::make_unique<EditorChatSelectionContext>(store);
    QPointer<EditorChatSelectionContext> watched = context.get();
    QObject::connect(context.get(), &EditorChatSelectionContext::selectedMentionSyntaxChanged, [&] { ++changes; });
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(first.id));
    // The order matters: the selection change comes first, and the context goes before the loop
    // runs. An update still pending must then neither touch the destroyed object nor emit the
    // signal.
    context.reset();
    turnEventLoop();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace quorvel
