/*
 * Checks that an inspector pane follows the store: which content a tab and a selection bring up,
 * when that content is kept or made anew, and how the header, the count and the Add button are
 * laid out and painted. The tests change the store's selection or tab, or click a widget, and read
 * the pane or the store afterwards; some measure pixels of a grabbed image instead. The fixture's
 * store is shared by all panes a test makes, so loops reset the state that matters or undo what
 * they did.
 */
#include "PaneTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ScopedLocale.h"

#include "Quorvel/editor/ui/inspector/AddTrackButton.h"
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"
#include "Quorvel/editor/ui/inspector/InspectorPaneView.h"
#include "Quorvel/editor/ui/inspector/InspectorPlaceholders.h"
#include "Quorvel/editor/ui/inspector/InspectorTabPicker.h"
#include "Quorvel/editor/ui/inspector/StorylineEdgeInspectorView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"

#include <QPointer>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = InspectorPaneView::ContentKind;

// A store with a video spine, a text track and an empty untyped track.
class InspectorPaneTest : public ::testing::Test {
protected:
    // The two video clips follow each other, 0 to 2 and 2 to 4, so the edge cases have a boundary
    // at 2 and an end at 4. The title lies over them on a track of its own. The track id is read
    // back from the loaded store.
    void SetUp() override
    {
        a = paneClip(AssetModelType::video, QStringLiteral("main"), 0, 2);
        b = paneClip(AssetModelType::video, QStringLiteral("main"), 2, 2);
        title = paneClip(AssetModelType::text, QStringLiteral("Titles"), 1, 1);
        loadTracks(store, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {a, b}),
                           paneTrack(AssetModelType::text, QStringLiteral("Titles"), 1, {title})});
        mainTrack = trackNamed(store, QStringLiteral("main"))->id;
    }
    // Makes a further pane over the same store on each call, so a test can compare one that saw a
    // change with one made after it.
    std::unique_ptr<InspectorPaneView> pane(InspectorPaneView::Options options = {})
    {
        return std::make_unique<InspectorPaneView>(store, std::move(options));
    }

    // Declared as a fixture member, it outlives the panes, which the tests hold as locals.
    EditorStore store;
    SegmentModel a, b, title;
    QUuid mainTrack;
};

TEST_F(InspectorPaneTest, TheContentFollowsTheTabAndTheSelection)
{
    struct Case {
        const char *name;
        std::function<void(EditorStore &)> select;
        Kind kind;
    };
    // The cases together give the order of choice: the tab decides first, then several selected
    // ids outrank the element, then the element picks the inspector. A single id without an
    // element, or an element whose id is not in the store, gives the placeholder.
    const Case cases[] = {
        {"nothing selected", [](EditorStore &) {}, Kind::placeholder},
        {"three ids while a track is the element",
         [&](EditorStore &s) {
             // The element is set before the ids, so both are present when the pane chooses and
             // the ids have to win.
             s.selection().setSelectedTimelineElement(TimelineSelection::track(mainTrack));
             s.selection().setSelectedSegmentIDs({a.id, b.id, title.id});
         },
         Kind::multiSelection},
        {"one id and no element", [&](EditorStore &s) { s.selection().setSelectedSegmentIDs({a.id}); }, Kind::placeholder},
        {"a segment", [&](EditorStore &s) { s.selection().setSelectedTimelineElement(TimelineSelection::segment(title.id)); }, Kind::segment},
        {"a segment that is not there",
         [](EditorStore &s) { s.selection().setSelectedTimelineElement(TimelineSelection::segment(QUuid::createUuid())); }, Kind::placeholder},
        {"a track", [&](EditorStore &s) { s.selection().setSelectedTimelineElement(TimelineSelection::track(mainTrack)); }, Kind::track},
        {"a track that is not there",
         [](EditorStore &s) { s.selection().setSelectedTimelineElement(TimelineSelection::track(QUuid::createUuid())); }, Kind::placeholder},
        {"an edge",
         [&](EditorStore &s) {
             s.selection().setSelectedTimelineElement(TimelineSelection::storylineEdge(
                 {TimelineStorylineEdge::Side::internalBoundary, 2, a.id, b.id}));
         },
         Kind::edge},
        {"the Assets tab over a segment",
         [&](EditorStore &s) {
             s.selection().setSelectedTimelineElement(TimelineSelection::segment(a.id));
             s.setInspectorTab(EditorStore::InspectorTab::assets);
         },
         Kind::assets},
        {"the Files tab", [](EditorStore &s) { s.setInspectorTab(EditorStore::InspectorTab::files); }, Kind::files},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case from nothing selected on the Inspector tab; otherwise the tab or
        // selection of the case before would leak into this one.
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
        store.selection().setSelectedSegmentIDs({});
        store.selection().setSelectedTimelineElement(std::nullopt);
        // Made before the selection changes, so it has to follow the store and not merely read it
        // once.
        auto view = pane();
        c.select(store);
        EXPECT_EQ(view->contentKind(), c.kind);
        // A pane made after the selection shows the same.
        EXPECT_EQ(pane()->contentKind(), c.kind);
    }

    store.setInspectorTab(EditorStore::InspectorTab::inspector);
    store.selection().setSelectedSegmentIDs({a.id, b.id, title.id});
    auto view = pane();
    auto *multi = qobject_cast<MultiSelectionInspectorPlaceholderView *>(view->contentView());
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->countLabel()->text(), QStringLiteral("3 clips selected"));
}

// The count of selected clips is written in plain decimal digits, whatever the user's locale.
TEST_F(InspectorPaneTest, TheSelectedClipsCountIsWrittenInPlainDigitsInEveryLocale)
{
    // 1234 is large enough for a thousands separator, which English would write as 1,234 and
    // German as 1.234. The ids belong to no segment in the store, so the count is that of the ids
    // selected.
    QSet<QUuid> many;
    for (int i = 0; i < 1234; ++i)
        many.insert(QUuid::createUuid());
    struct Case {
        const char *name;
        const char *locale;
        QSet<QUuid> selected;
        QString line;
    };
    const Case cases[] = {
        {"English, a few", "en_US.UTF-8", {a.id, b.id, title.id}, QStringLiteral("3 clips selected")},
        {"English, thousands", "en_US.UTF-8", many, QStringLiteral("1234 clips selected")},
        {"German, thousands", "de_DE.UTF-8", many, QStringLiteral("1234 clips selected")},
        {"Japanese, thousands", "ja_JP.UTF-8", many, QStringLiteral("1234 clips selected")},
        {"Egyptian Arabic, thousands", "ar_EG.UTF-8", many, QStringLiteral("1234 clips selected")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the pane is made and held until the iteration ends, so the line is written
        // while this locale applies.
        const ScopedLocale locale(c.locale);
        store.selection().setSelectedSegmentIDs(c.selected);
        auto view = pane();
        auto *multi = qobject_cast<MultiSelectionInspectorPlaceholderView *>(view->contentView());
        ASSERT_TRUE(multi);
        EXPECT_EQ(multi->countLabel()->text(), c.line);
    }
}

TEST_F(InspectorPaneTest, InspectorsAreKeptForTheirIdAndMadeAnewForAnother)
{
    auto view = pane();
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(a.id));
    // A QPointer turns null when its widget is destroyed, so it serves both to compare instances
    // and to see the old one go.
    QPointer<QWidget> first = view->contentView();
    ASSERT_TRUE(qobject_cast<SegmentInspectorView *>(first.data()));
    // An edit of the same segment keeps its inspector.
    store.perform(QStringLiteral("Nudge"), {a.id}, {}, [&](EditorTransaction &tx) {
        tx.setSegmentVolume(0.5, a.id);
    });
    EXPECT_EQ(view->contentView(), first.data());
    // Another tab and back: a new one, its view state anew.
    store.setInspectorTab(EditorStore::InspectorTab::assets);
    store.setInspectorTab(EditorStore::InspectorTab::inspector);
    EXPECT_NE(view->contentView(), first.data());
    // Widgets passed to deleteLater() are destroyed when this event is delivered. The test
    // delivers it by hand because it runs no event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the old one goes";

    // Deleting the shown segment leaves the placeholder.
    store.segmentEdits().deleteSegments({a.id}, QStringLiteral("Delete Segment"));
    EXPECT_EQ(view->contentKind(), Kind::placeholder);

    // Two tracks of one id: the first in track order is inspected.
    QList<TrackRowModel> tracks = store.tracks();
    TrackRowModel twin = tracks.last();
    // The twin is a copy of the last track under the first one's id. It is named differently so
    // that the check below can tell which of the two was found.
    twin.id = tracks.first().id;
    twin.trackName = QStringLiteral("Twin");
    tracks.append(twin);
    store.setTracks(tracks);
    store.selection().setSelectedTimelineElement(TimelineSelection::track(tracks.first().id));
    auto *inspector = qobject_cast<TrackRowInspectorView *>(view->contentView());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->track().trackName, store.tracks().first().trackName);

    // The edge inspector follows another edge as the same instance.
    store.selection().setSelectedTimelineElement(
        TimelineSelection::storylineEdge({TimelineStorylineEdge::Side::leading, 0, std::nullopt, b.id}));
    QPointer<QWidget> edge = view->contentView();
    // Side, time and clips all change here, yet the widget stays the same, unlike a segment's
    // inspector, which is tied to its id.
    store.selection().setSelectedTimelineElement(
        TimelineSelection::storylineEdge({TimelineStorylineEdge::Side::trailing, 4, b.id, std::nullopt}));
    EXPECT_EQ(view->contentView(), edge.data());
    EXPECT_EQ(qobject_cast<StorylineEdgeInspectorView *>(edge.data())->edge().side, TimelineStorylineEdge::Side::trailing);
}

TEST_F(InspectorPaneTest, TheChevronShowsOnlyWithItsActionAndTellsWhatItDoes)
{
    InspectorPaneView::Options noAction;
    // The toggle is asked for but has no action to run, so no chevron is made. The last part of
    // the test does the reverse.
    noAction.showChatToggle = true;
    EXPECT_FALSE(pane(noAction)->chatToggle());

    int toggles = 0;
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded);
        InspectorPaneView::Options options;
        options.showChatToggle = true;
        options.isChatExpanded = expanded;
        options.onToggleChatColumn = [&] { ++toggles; };
        auto view = pane(options);
        ChatColumnToggleChevron *chevron = view->chatToggle();
        ASSERT_TRUE(chevron);
        EXPECT_EQ(chevron->symbolName(), expanded ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"));
        EXPECT_EQ(chevron->tooltipText(), expanded ? QStringLiteral("Collapse chat") : QStringLiteral("Expand chat"));
        // The pane is shown first so that the chevron has its place and size when the click
        // reaches it.
        shownAndGrabbed(*view, {360, 300});
        QTest::mouseClick(chevron, Qt::LeftButton);
    }
    // One click in either state: the action runs whether the chat is open or closed.
    EXPECT_EQ(toggles, 2);
    // A press also retires the tip about collapsing the chat, and the store records that it was
    // the action itself that did so.
    EXPECT_EQ(TipStore::shared().invalidationReason(CollapseChatColumnTip::tip().id), TipInvalidationReason::actionPerformed);
    InspectorPaneView::Options hidden;
    // An action without showChatToggle gives no chevron either, so both are needed.
    hidden.onToggleChatColumn = [] {};
    EXPECT_FALSE(pane(hidden)->chatToggle()) << "not while the window is too narrow for chat";
}

// The header row: padded 10 at the sides and 8 above, the 14 x 22 chevron 4 before the picker,
// both centred on one line; without the chevron the picker starts at the padding.
TEST_F(InspectorPaneTest, TheHeaderRowPadsThePickerAndPutsTheChevronBeforeIt)
{
    for (const bool withChevron : {true, false}) {
        SCOPED_TRACE(withChevron);
        InspectorPaneView::Options options;
        options.showChatToggle = true;
        if (withChevron)
            options.onToggleChatColumn = [] {};
        auto view = pane(options);
        shownAndGrabbed(*view, {360, 300});
        const QRect picker = view->tabPicker()->geometry();
        // QRect::right() is the last column inside the rectangle: in a pane 360 wide with 10 of
        // padding that is 349.
        EXPECT_EQ(picker.right(), 360 - 10 - 1);
        if (!withChevron) {
            EXPECT_EQ(picker.left(), 10);
            EXPECT_EQ(picker.top(), 8);
            continue;
        }
        const QRect chevron = view->chatToggle()->geometry();
        EXPECT_EQ(chevron.size(), QSize(14, 22));
        EXPECT_EQ(chevron.left(), 10);
        // The chevron covers columns 10 to 23, so the picker begins at 23 + 1 + 4 = 28.
        EXPECT_EQ(picker.left(), chevron.right() + 1 + 4);
        // Two heights of which one is odd cannot share an exact centre in whole pixels, hence the
        // one pixel allowed.
        EXPECT_LE(std::abs(chevron.center().y() - picker.center().y()), 1) << "one centred line";
        // The taller of the two sets the row's height and touches the padding; the other is
        // centred against it.
        EXPECT_EQ(std::min(chevron.top(), picker.top()), 8);
    }
}

TEST_F(InspectorPaneTest, TheChevronsHoverFillEasesInAndOutOverATenthOfASecond)
{
    // Time moves only when the test advances this clock, so the ease can be stopped half way. The
    // clock and the effects setting are in place before the pane is made and outlive it.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock useClock(clock);
    const ScopedEffects motion(true);
    InspectorPaneView::Options options;
    options.showChatToggle = true;
    options.onToggleChatColumn = [] {};
    auto view = pane(options);
    shownAndGrabbed(*view, {360, 300});
    ChatColumnToggleChevron *chevron = view->chatToggle();
    ASSERT_TRUE(chevron);
    // Inside the rounded plate, above the glyph.
    const QPoint inPlate = chevron->mapTo(view.get(), QPoint(chevron->width() / 2, 3));
    // Grabs the pane anew on every call, so it reads the fill as it is at the clock's present
    // time.
    const auto plate = [&] { return view->grab().toImage().pixelColor(inPlate).lightness(); };
    const int rest = plate();
    pointerEnters(chevron);
    EXPECT_TRUE(chevron->isHovered()) << "the hover itself is at once";
    EXPECT_LE(std::abs(plate() - rest), 1) << "the fill has not moved yet";
    clock->advance(std::chrono::milliseconds(50));
    const int halfway = plate();
    // 50 + 60 makes 110 ms, just past the tenth of a second, so the ease has ended.
    clock->advance(std::chrono::milliseconds(60));
    const int hovered = plate();
    EXPECT_GT(hovered, rest + 10) << "gray at 0.30 is lighter than at 0.12 on the dark pane";
    // The half-way value must keep clear of both ends by 3. A fill that jumped at the start or at
    // the end would fail one of these two checks.
    EXPECT_GT(halfway, rest + 3);
    EXPECT_LT(halfway, hovered - 3) << "half way through the ease";
    pointerLeaves(chevron);
    // The way out is measured like the way in: between the two levels at 50 ms and back at rest at
    // 110 ms.
    clock->advance(std::chrono::milliseconds(50));
    EXPECT_LT(plate(), hovered - 3);
    EXPECT_GT(plate(), rest + 3) << "it eases back out as well";
    clock->advance(std::chrono::milliseconds(60));
    EXPECT_LE(std::abs(plate() - rest), 1);
}

TEST_F(InspectorPaneTest, TheGrabShowsTheSelectedTabAndTheCountAndAClickSwitchesTabs)
{
    store.selection().setSelectedSegmentIDs({a.id, b.id, title.id});
    auto view = pane();
    const QImage grab = shownAndGrabbed(*view, {360, 400});
    InspectorTabPicker *picker = view->tabPicker();
    auto fillAt = [&](const QImage &image, EditorStore::InspectorTab tab) {
        // segmentRect() is in the picker's coordinates while the image is of the whole pane, so
        // the rectangle is moved by the picker's place in it. The sample lies four pixels in from
        // the left edge, clear of the label.
        const QRect segment = picker->segmentRect(tab).translated(picker->mapTo(view.get(), QPoint(0, 0)));
        return image.pixelColor(segment.left() + 4, segment.center().y());
    };
    const QColor selected = fillAt(grab, EditorStore::InspectorTab::inspector);
    const QColor other = fillAt(grab, EditorStore::InspectorTab::assets);
    EXPECT_GT(selected.lightness(), other.lightness() + 20) << "the Inspector segment is drawn filled";
    EXPECT_LT(std::abs(grab.pixelColor(5, grab.height() - 5).red() - 26), 4) << "the pane's dark background";

    auto *multi = qobject_cast<MultiSelectionInspectorPlaceholderView *>(view->contentView());
    ASSERT_TRUE(multi);
    const QRect countArea = areaOf(*view, *multi->countLabel());
    // The label's lower right corner is taken as the background that the letters are compared
    // with.
    const QColor background = grab.pixelColor(countArea.right() - 1, countArea.bottom());
    EXPECT_GT(inkIn(grab, countArea, background), 20) << "the count line is drawn";
    store.selection().setSelectedSegmentIDs({a.id, b.id});
    const QImage two = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Asked for again, because a new selection may bring a new placeholder widget; the earlier
    // pointer is not used after the change.
    auto *now = qobject_cast<MultiSelectionInspectorPlaceholderView *>(view->contentView());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->count(), 2);
    EXPECT_NE(grab.copy(countArea), two.copy(areaOf(*view, *now->countLabel()))) << "another count, other pixels";

    const QRect assets = picker->segmentRect(EditorStore::InspectorTab::assets);
    // The click lands on what lies under the pointer there.
    QWidget *under = picker->childAt(assets.center());
    ASSERT_TRUE(under);
    // QTest sends the event straight to the widget it is given, in that widget's own coordinates.
    // The point is therefore mapped from the picker to the child that a real pointer would hit
    // there.
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(picker, assets.center()));
    EXPECT_EQ(store.inspectorTab(), EditorStore::InspectorTab::assets);
    EXPECT_EQ(view->contentKind(), Kind::assets);
    EXPECT_FALSE(store.history().canUndo()) << "the tab is no edit";
    const QImage switched = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The same two samples as before the click, with their order reversed: the fill has moved to
    // the other tab.
    EXPECT_GT(fillAt(switched, EditorStore::InspectorTab::assets).lightness(),
              fillAt(switched, EditorStore::InspectorTab::inspector).lightness() + 20);
}

TEST_F(InspectorPaneTest, TwoPressesOfAddMakeTrackAndTrack2UndoneInTwoSteps)
{
    AddTrackButton button(store);
    EXPECT_EQ(button.text(), QStringLiteral("Add"));
    shownAndGrabbed(button, button.sizeHint());
    // A plain button: the pointer over it stays the arrow.
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    const qsizetype before = store.tracks().size();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(store.tracks().size(), before + 2);
    // Looked up after both presses, since adding a track may move the entries these pointers refer
    // to. The second press found the name taken and went on to Track_2.
    const TrackRowModel *first = trackNamed(store, QStringLiteral("Track"));
    const TrackRowModel *second = trackNamed(store, QStringLiteral("Track_2"));
    ASSERT_TRUE(first && second);
    // The new track has no type, holds nothing and is neither muted nor hidden.
    EXPECT_FALSE(first->type);
    EXPECT_TRUE(first->segments.isEmpty());
    EXPECT_FALSE(first->isMuted || first->isHidden);
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Add Track"));

    store.history().undo();
    // The undo is awaited with events running, because the tracks need not have changed when
    // undo() returns.
    ASSERT_TRUE(processEventsUntil([&] { return !trackNamed(store, QStringLiteral("Track_2")); }, 10s));
    // One undo takes back one press: the first track has to survive it.
    EXPECT_TRUE(trackNamed(store, QStringLiteral("Track")));
    store.history().undo();
    ASSERT_TRUE(processEventsUntil([&] { return !trackNamed(store, QStringLiteral("Track")); }, 10s));
    EXPECT_EQ(store.tracks().size(), before);
    // A freed name is taken again.
    button.addTrack();
    EXPECT_TRUE(trackNamed(store, QStringLiteral("Track")));
}


TEST_F(InspectorPaneTest, AddStacksTheNewTrackNextToTheFirstVisibleTrackOrAtZero)
{
    const QUuid titles = trackNamed(store, QStringLiteral("Titles"))->id;
    struct Case {
        const char *name;
        QList<QUuid> visible;
        double zIndex;
    };
    // Titles stands at 1 and main at 0. With both visible the new track goes to (1 + 0) / 2 = 0.5,
    // between them; with main alone it goes to 0 + 2 = 2; with none visible it gets 0.
    const Case cases[] = {
        {"no visible track", {}, 0},
        {"the first two visible tracks 1 and 0: half way", {titles, mainTrack}, 0.5},
        {"one visible track at 0: two above it", {mainTrack}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // value(0) gives a null id for an empty list, where first() would not be allowed; last()
        // has no such fallback, so the empty case is tested before it.
        store.trackEdits().updateVisibleTracks(c.visible, c.visible.value(0), c.visible.isEmpty() ? std::nullopt : std::optional(c.visible.last()));
        AddTrackButton button(store);
        shownAndGrabbed(button, button.sizeHint());
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.bodyRect().center());
        const TrackRowModel *added = trackNamed(store, QStringLiteral("Track"));
        ASSERT_TRUE(added);
        EXPECT_DOUBLE_EQ(added->zIndex, c.zIndex);
        // Removes the added track before the next case. If it stayed, the next press would make
        // Track_2 and the lookup above would find this old one.
        store.history().undo();
        ASSERT_TRUE(processEventsUntil([&] { return !trackNamed(store, QStringLiteral("Track")); }, 10s));
    }
}

TEST_F(InspectorPaneTest, AddIsAFaintWhitePlateWithALightBorderAndOnlyASoftShadowBelowIt)
{
    QWidget ground;
    // Without this the ground would not paint its palette's window colour, and the greys below are
    // worked out over exactly 30.
    ground.setAutoFillBackground(true);
    QPalette dark = ground.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    ground.setPalette(dark);
    auto *button = new AddTrackButton(store, &ground);
    // The image is 20 larger than the button both ways, so this offset leaves a margin of 10 all
    // round. Body coordinates are moved by the same 10 below.
    button->move(10, 10);
    const QImage grab = shownAndGrabbed(ground, button->sizeHint() + QSize(20, 20));
    const QRect body = button->bodyRect().translated(10, 10);
    EXPECT_EQ(body.height(), 28) << "the minimum height";
    EXPECT_GT(button->height(), body.height()) << "room for the shadow below";
    const auto grey = [&](int x, int y) { return grab.pixelColor(x, y).red(); };
    // White at 0.15 at the top and 0.10 at the bottom over the ground of 30.
    const int top = grey(body.left() + 3, body.top() + 3);
    const int bottom = grey(body.left() + 3, body.bottom() - 3);
    // From 30 to white is 225, so 0.145 of it gives about 62.6 at the top and 0.105 about 53.6 at
    // the bottom. The shares lie a little inside 0.15 and 0.10 because the samples are three
    // pixels in from the edges.
    EXPECT_NEAR(top, 30 + 225 * 0.145, 5);
    EXPECT_NEAR(bottom, 30 + 225 * 0.105, 5);
    EXPECT_GT(top, bottom);
    // The border: white at 0.15 more on the body's edge.
    EXPECT_GT(grey(body.center().x(), body.top()), top + 15);
    // The shadow of a plate this faint is faint: never a hard dark band under it.
    for (int y = body.bottom() + 1; y <= body.bottom() + 3; ++y)
        EXPECT_GE(grey(body.left() + 12, y), 27) << y;
    // The label in white at 0.9.
    int brightest = 0;
    // Scans the middle row, which crosses the label. The limit of 200 lies well below white at
    // 0.9, to allow for smoothed letters.
    for (int x = body.left(); x <= body.right(); ++x)
        brightest = std::max(brightest, grey(x, body.center().y()));
    EXPECT_GT(brightest, 200);

    // Only the body takes the click, not the shadow's room.
    const qsizetype before = store.tracks().size();
    // The last row of the widget lies below the body, in the room kept for the shadow, so this
    // click must add no track.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() - 1));
    EXPECT_EQ(store.tracks().size(), before);
}

} // namespace
} // namespace quorvel::testing
