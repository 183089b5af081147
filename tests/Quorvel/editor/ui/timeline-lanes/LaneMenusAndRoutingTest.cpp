/*
 * Drives the timeline lanes' widget with synthetic mouse, key, pinch and drag events, then checks
 * what the store, the host and the drawn layers say afterwards. Menus are observed through the
 * `menuPresenter` hook, which receives the built QMenu, so a test can list its items, trigger or
 * highlight one, or start a YAML apply while the menu is open. The routing tests look at the
 * gesture objects between press and release, because that is when the chosen route shows. Times in
 * seconds become points through `at`, and `settle` is called between an event and checks that
 * depend on its result. The tests run on two fixtures, classic and magnetic, whose lanes differ in
 * details such as where a pasted clip lands.
 */
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneEditingFixture.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"

#include <functional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// ---- Menus ------------------------------------------------------------------------------------------------

// What a right-click showed: each item's title and whether it could be chosen.
struct ShownMenu {
    // Titles stand in menu order with separators left out, so a test can check the number of real
    // choices as well as their names.
    QList<std::pair<QString, bool>> items;
    // Matches title and state together: a false answer means either that the item is absent or
    // that it is there in the other state.
    bool has(const QString &title, bool enabled) const
    {
        return items.contains(std::pair(title, enabled));
    }
};

class LaneMenuTest : public MagneticLaneEditingTest {
protected:
    // Right-clicks, records the menu and picks the item titled `choose` when given.
    ShownMenu rightClick(const QPointF &point, const QString &choose = {})
    {
        ShownMenu shown;
        // The menu is recorded in full before any item is triggered, so the returned list shows
        // the state the menu opened with, even when the chosen action edits the timeline.
        content().contextMenus().menuPresenter = [&](QMenu &menu, const QPointF &) {
            for (QAction *action : menu.actions())
                if (!action->isSeparator())
                    shown.items.append({action->text(), action->isEnabled()});
            for (QAction *action : menu.actions())
                if (!choose.isEmpty() && action->text() == choose)
                    action->trigger();
        };
        // The press is what opens the menu, so the presenter has to be in place before it is sent.
        // The release follows so that no button is left down for the next gesture.
        send(QEvent::MouseButtonPress, point, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, point, Qt::RightButton, Qt::NoButton);
        settle();
        return shown;
    }
};

TEST_F(LaneMenuTest, SplitIsOfferedOnlyAwayFromTheEdgesAndTheGapMenuDeletesTheGap)
{
    const QUuid main = trackIDOf(longClip);
    struct Case {
        const char *name;
        double playhead;
        bool enabled;
    };
    // `longClip` runs from 0 to 10 s. A playhead at 0.0005 s lies inside it but half a millisecond
    // from its start, and 9.9995 s is equally close to its end; both would leave a sliver, so the
    // split is disabled. The click stays at 7 s throughout, which shows that the playhead decides
    // and not the pointer.
    for (const Case &c : {Case{"within 1 ms of the start", 0.0005, false}, Case{"inside", 4, true},
                          Case{"within 1 ms of the end", 9.9995, false}, Case{"outside the clip", 12, false}}) {
        SCOPED_TRACE(c.name);
        host->setPlayheadState(c.playhead);
        const ShownMenu menu = rightClick(at(7, main));
        EXPECT_TRUE(menu.has(QStringLiteral("Split Segment"), c.enabled));
        EXPECT_TRUE(menu.has(QStringLiteral("Insert Gap (3s)"), true));
    }
    host->setPlayheadState(4);
    // With the playhead at 4 s and the click at 7 s, a cut at the playhead gives lengths 4 and 6,
    // while a cut at the click would give 7 and 3.
    rightClick(at(7, main), QStringLiteral("Split Segment"));
    EXPECT_FALSE(store.segment(longClip.id)) << "two new halves stand for the clip";
    QList<std::pair<double, double>> halves;
    // The clip's own id is gone after the split, so the row is reached through its neighbour.
    // `middleClip` starts at 10 s, and the small tolerance keeps it out of the halves even if its
    // start carries a rounding error.
    for (const SegmentModel &segment : segmentsBeside(middleClip.id))
        if (segment.targetStart < 10 - 1e-9)
            halves.append({segment.targetStart, segment.duration});
    // Pairs sort by their first member, the start, so index 0 is the left half whatever order the
    // row lists its clips in.
    std::sort(halves.begin(), halves.end());
    ASSERT_EQ(halves.size(), 2);
    EXPECT_NEAR(halves[0].second, 4, 1e-6) << "cut at the playhead, not at the click";
    EXPECT_NEAR(halves[1].first, 4, 1e-6);
    EXPECT_NEAR(halves[1].second, 6, 1e-6);

    // The empty window runs from 14 to 15.5 s, and the click is in its middle. The item's title
    // carries the length, 1.50 s, and deleting the window pulls `lastClip` from 15.5 back to 14.
    const ShownMenu gap = rightClick(at(14.75, main));
    ASSERT_EQ(gap.items.size(), 1);
    EXPECT_TRUE(gap.has(QStringLiteral("Delete Gap (1.50s)"), true));
    rightClick(at(14.75, main), QStringLiteral("Delete Gap (1.50s)"));
    EXPECT_NEAR(startOf(lastClip.id).value_or(-1), 14, 1e-6);
}

TEST_F(LaneMenuTest, InsertGapShiftsEveryTrackByThreeSeconds)
{
    const QUuid main = trackIDOf(longClip);
    // The click at 10.4 s falls inside `middleClip`, yet the clip is not cut: it moves as a whole
    // from 10 to 13, so the gap opens at its start.
    const ShownMenu menu = rightClick(at(10.4, main), QStringLiteral("Insert Gap (3s)"));
    ASSERT_TRUE(menu.has(QStringLiteral("Insert Gap (3s)"), true));
    EXPECT_NEAR(startOf(middleClip.id).value_or(-1), 13, 1e-6);
    // 15.5 + 3 = 18.5 on the same row, and 20 + 3 = 23 on the overlay row. The title at 1 s lies
    // before the insertion point and keeps its place.
    EXPECT_NEAR(startOf(lastClip.id).value_or(-1), 18.5, 1e-6);
    EXPECT_NEAR(startOf(farOverlayClip.id).value_or(-1), 23, 1e-6) << "another track shifts too";
    EXPECT_NEAR(startOf(title.id).value_or(-1), 1, 1e-6) << "what lies before stays";
}

// "Remove Space" chosen on one row closes the empty windows of the whole timeline; "Add Text"
// on a row with less room than a new text's length fills what room there is from the click on.
TEST_F(LaneMenuTest, RemoveSpaceWorksOnEveryRowAndAddTextFillsTheRoomAfterTheClick)
{
    const QUuid overlay = trackIDOf(overlayClip), titles = trackIDOf(title);
    // The click is in the overlay row's own empty stretch, while the clip checked next is on the
    // main row. It starts at 15.5 and has to end up at 14.
    rightClick(at(8, overlay), QStringLiteral("Remove Space"));
    EXPECT_NEAR(startOf(lastClip.id).value_or(-1), 14, 1e-6) << "the main row's 1.5 s window closed";

    // A text at 6.5 s leaves 1.5 s after a click at 5 s; a new text would take 4 s at 30 points a second.
    store.creation().createDefaultSegment(AssetModelType::text, titles, 1, 6.5);
    // The text was put straight into the store, so the host's snapshot is refreshed before the
    // lanes are clicked; the count below confirms that the setup text is there.
    host->refreshSnapshot();
    settle();
    ASSERT_EQ(segmentsBeside(title.id).size(), 2);
    ASSERT_NEAR(content().contextMenus().newTextLength(), 4, 1e-9);
    rightClick(at(5, titles), QStringLiteral("Add Text"));
    const QList<SegmentModel> texts = segmentsBeside(title.id);
    ASSERT_EQ(texts.size(), 3);
    // The new text's id is not known here, so it is found by its start at the click. Its length is
    // the smaller of 4 s and the 6.5 - 5 = 1.5 s left before the next text.
    const auto added = std::find_if(texts.cbegin(), texts.cend(),
                                    [](const SegmentModel &segment) { return std::abs(segment.targetStart - 5) < 1e-6; });
    ASSERT_NE(added, texts.cend());
    EXPECT_NEAR(added->duration, 1.5, 1e-6);
}

// The agent's YAML begins to apply while a menu is open: whichever item is chosen leaves playback,
// and every edit is refused as all edits are then, with the syncing toast. Copying goes on as usual.
TEST_F(LaneMenuTest, AnItemChosenOnceTheAgentsYAMLAppliesLeavesPlaybackAndEditsNothing)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip), titles = trackIDOf(title);
    host->setPlayheadState(4);
    struct Case {
        const char *item;
        QPointF point;
        bool saysSyncing;
    };
    // The points are worked out once for all cases. They stay valid because no case may change the
    // tracks, which each pass checks.
    const Case cases[] = {
        // The menu's own edits stop without a word; "Remove Space" meets the store's sync guard.
        {"Delete Segment", at(3, overlay), false},    {"Insert Gap (3s)", at(10.4, main), false},
        {"Split Segment", at(7, main), false},        {"Delete Gap (1.50s)", at(14.75, main), false},
        {"Add Text", at(5, titles), false},           {"Remove Space", at(8, overlay), true},
        {"Copy Segment", at(3, overlay), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // The whole track list is compared afterwards, so a change on a row other than the clicked
        // one fails the case too.
        const QList<TrackRowModel> before = store.tracks();
        store.toasts().clear();
        bool chosen = false;
        std::optional<TimelineToastRequest> toast;
        content().contextMenus().menuPresenter = [&](QMenu &menu, const QPointF &) {
            // The mode and the YAML state change inside the presenter, after the menu has been
            // built. Set any earlier, the apply would keep the menu from opening, and there would
            // be no item to choose.
            store.setCanvasMode(EditorStore::CanvasMode::playback);
            store.setApplyingYAML(true);
            for (QAction *action : menu.actions())
                if (action->text() == QString::fromLatin1(c.item) && action->isEnabled()) {
                    // Without this flag a missing or disabled item would pass the case by doing
                    // nothing, which looks the same as a refused edit.
                    chosen = true;
                    action->trigger();
                }
            // The request is read before the apply ends, since ending it replaces or adds to what
            // the toasts hold and would hide whether the item itself spoke.
            toast = store.toasts().request();
            store.setApplyingYAML(false); // its end has a toast of its own
        };
        send(QEvent::MouseButtonPress, c.point, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, c.point, Qt::RightButton, Qt::NoButton);
        settle();
        ASSERT_TRUE(chosen);
        // Choosing the item has to return the canvas from playback to editing even when its edit
        // is refused, and this holds for copying as well.
        EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
        EXPECT_EQ(store.tracks(), before);
        EXPECT_EQ(toast.has_value(), c.saysSyncing);
        if (c.saysSyncing && toast) {
            EXPECT_EQ(toast->message, QStringLiteral("Timeline is syncing - try again in a moment."));
        }
    }
    // The copy case ran last, also during an apply. `overlayClip` covers 2 to 4 s, so the
    // clipboard holds a 2 s clip.
    ASSERT_TRUE(host->clipboardSegmentDuration()) << "the copy went through";
    EXPECT_NEAR(*host->clipboardSegmentDuration(), 2, 1e-9);
}

TEST_F(LaneMenuTest, CopySegmentFillsTheClipboardSoPasteIsOffered)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip);
    // The first right-click comes before anything is copied: the paste item is listed but
    // disabled. The last one, on the main row, finds it enabled even though 5 s lies inside
    // `longClip`.
    EXPECT_TRUE(rightClick(at(3, overlay)).has(QStringLiteral("Paste Segment"), false));
    rightClick(at(3, overlay), QStringLiteral("Copy Segment"));
    ASSERT_TRUE(host->clipboardSegmentDuration());
    EXPECT_NEAR(*host->clipboardSegmentDuration(), 2, 1e-9);
    EXPECT_TRUE(rightClick(at(5, main)).has(QStringLiteral("Paste Segment"), true)) << "anywhere, with the reskin";
}

TEST_F(LaneMenuTest, AddSegmentSaysWhenNoAssetsAreThereAndItsHoverShowsTheBlock)
{
    const QUuid overlay = trackIDOf(overlayClip);
    ShownMenu menu = rightClick(at(8, overlay));
    EXPECT_TRUE(menu.has(QStringLiteral("Add Segment"), true));
    EXPECT_TRUE(menu.has(QStringLiteral("Remove Space"), true));

    // Highlighting the add item draws the block where the new clip would go; closing hides it.
    QRectF block;
    bool hiddenAfterClose = false;
    content().contextMenus().menuPresenter = [&](QMenu &shown, const QPointF &) {
        // The presenter does not put the menu on screen, so the highlight and the closing are
        // signalled by hand through QMenu's own signals.
        for (QAction *action : shown.actions())
            if (action->text() == QStringLiteral("Add Segment"))
                emit shown.hovered(action);
        // A failed ASSERT leaves just this lambda, not the test. `block` then stays empty and
        // `hiddenAfterClose` stays false, so the checks after the press fail as well.
        ASSERT_TRUE(content().contextMenus().hoverPreviewLayer());
        EXPECT_FALSE(content().contextMenus().hoverPreviewLayer()->isHidden());
        block = content().contextMenus().hoverPreviewLayer()->frame();
        emit shown.aboutToHide();
        hiddenAfterClose = content().contextMenus().hoverPreviewLayer()->isHidden();
    };
    // No release is needed here: the presenter runs during the press, so the values it captured
    // can be checked straight away.
    send(QEvent::MouseButtonPress, at(8, overlay), Qt::RightButton, Qt::RightButton);
    EXPECT_NEAR(block.left(), content().xForTime(8), 0.5);
    // With a new text length of 4 s the block is max(4, 1) * 30 = 120 points wide; the floor of
    // one second would count only for a shorter length.
    EXPECT_NEAR(block.width(), std::max(content().contextMenus().newTextLength(), 1.0) * pointsPerSecond, 0.5);
    EXPECT_TRUE(hiddenAfterClose);

    // With the asset list emptied, the same click yields an item with a different title and in the
    // disabled state, so both the new title and the absence of the enabled old one are checked.
    model->mutateProjectInMemory([](Project &project) { project.draft.timeline.assets.clear(); });
    menu = rightClick(at(8, overlay));
    EXPECT_TRUE(menu.has(QStringLiteral("Add Segment (No assets available)"), false));
    EXPECT_FALSE(menu.has(QStringLiteral("Add Segment"), true));
}

TEST_F(ClassicLaneEditingTest, AControlClickOnASidebarOpensTheTrackMenuWithoutSelectingAndItsNameShowsOnHover)
{
    const QUuid overlay = trackIDOf(overlayClip);
    const QPointF strip(shown().sidebarWidth - 10, row(overlay).center().y());
    ShownMenu menu;
    content().contextMenus().menuPresenter = [&](QMenu &built, const QPointF &) {
        for (QAction *action : built.actions())
            if (!action->isSeparator())
                menu.items.append({action->text(), action->isEnabled()});
    };
    // The selection starts empty so that the later check can tell whether the menu click itself
    // selected the track.
    store.selection().setSelectedTimelineElement(std::nullopt);
    // On macOS Qt reports the Control key as MetaModifier and the Command key as ControlModifier.
    // This is therefore a left press with Control held, and it must open the menu instead of
    // starting a track drag.
    press(strip, Qt::MetaModifier);
    release(strip);
    settle();
    EXPECT_TRUE(menu.has(QStringLiteral("Copy Track"), true));
    EXPECT_TRUE(menu.has(QStringLiteral("Paste Track"), false));
    EXPECT_FALSE(content().gestures().trackDragGesture().state());
    EXPECT_FALSE(store.selection().selectedTimelineElement()) << "the menu selects nothing by itself";

    // Hovering the strip names the row; leaving it takes the name away.
    send(QEvent::MouseMove, strip, Qt::NoButton, Qt::NoButton);
    // The tooltip does not have to appear at once, so events are processed for up to five seconds
    // until it does. Its removal is checked directly after the pointer moves away, with no wait.
    EXPECT_TRUE(processEventsUntil([] { return AppKitTooltip::shared().currentText().has_value(); },
                                   std::chrono::seconds(5)));
    EXPECT_EQ(AppKitTooltip::shared().currentText(), laneNamed(shown(), QStringLiteral("Overlay")).name);
    send(QEvent::MouseMove, at(8, overlay), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(AppKitTooltip::shared().currentText());
}

// A row's track menu by its kind: a text row adds a title, a subtitle or caption row offers no
// add and no paste of a clip, and every row ends with the track's own items.
TEST_F(ClassicLaneEditingTest, ARowsMenuOffersWhatItsKindTakes)
{
    const SegmentModel subtitle = clip(AssetModelType::subtitle, QStringLiteral("Subs"), 0, 2);
    const SegmentModel caption = clip(AssetModelType::caption, QStringLiteral("Captions"), 0, 2);
    QList<SegmentModel> segments;
    // The clips already on the tracks are gathered and loaded together with the two new ones, so
    // the title and overlay rows are still there for the first two cases.
    for (const TrackRowModel &track : store.tracks())
        segments += track.segments;
    segments << subtitle << caption;
    store.loading().load(segments, std::nullopt, {}, {}, true);
    host->refreshSnapshot();
    settle();
    struct Case {
        const char *name;
        QUuid trackID;
        QList<std::pair<QString, bool>> items;
    };
    const QList<std::pair<QString, bool>> trackItems{
        {QStringLiteral("Copy Track"), true}, {QStringLiteral("Paste Track"), false}, {QStringLiteral("Remove Space"), true}};
    // Row ids are looked up after the load, because the subtitle and caption rows exist only from
    // then on. The exact list is compared, so an extra item or a different order fails a case.
    const Case cases[] = {
        {"text", trackIDOf(title),
         QList<std::pair<QString, bool>>{{QStringLiteral("Add Text"), true}, {QStringLiteral("Paste Segment"), false}} + trackItems},
        {"video", trackIDOf(overlayClip),
         QList<std::pair<QString, bool>>{{QStringLiteral("Add Segment"), true}, {QStringLiteral("Paste Segment"), false}} + trackItems},
        {"subtitle", trackIDOf(subtitle), trackItems},
        {"caption", trackIDOf(caption), trackItems},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.trackID.isNull());
        QList<std::pair<QString, bool>> shown;
        QVariantMap addValue;
        content().contextMenus().menuPresenter = [&](QMenu &menu, const QPointF &) {
            for (QAction *action : menu.actions())
                if (!action->isSeparator()) {
                    shown.append({action->text(), action->isEnabled()});
                    // The add item carries a map with the place it would add to. Its `trackType`
                    // must equal the case's name, so "text" and "video" are expected values here
                    // and not just labels. Subtitle and caption rows have no add item, which
                    // leaves the map empty and skips that check.
                    if (action->text().startsWith(QStringLiteral("Add ")))
                        addValue = action->data().toMap();
                }
        };
        const QPointF point = at(8, c.trackID);
        send(QEvent::MouseButtonPress, point, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, point, Qt::RightButton, Qt::NoButton);
        settle();
        EXPECT_EQ(shown, c.items);
        if (!addValue.isEmpty()) {
            EXPECT_EQ(addValue.value(QStringLiteral("trackType")).toString(), QString::fromLatin1(c.name));
        }
    }
}

// ---- Routing --------------------------------------------------------------------------------------------

TEST_F(ClassicLaneEditingTest, ThePlayheadWinsOverAClipAndCommandClickToggles)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip);
    host->setPlayheadState(5);
    store.setPlayhead(5);
    settle();
    ASSERT_NEAR(content().playhead().seconds(), 5, 1e-9);
    // Three points right of the playhead is near enough to grab it and also lies over `longClip`,
    // so both routes could claim the press. The clip drag must stay without a state.
    press(at(5, main) + QPointF(3, 0));
    EXPECT_TRUE(content().gestures().playheadGesture().isDraggingPlayhead());
    EXPECT_FALSE(content().gestures().clipDragGesture().state());
    release(at(5, main) + QPointF(3, 0));
    settle();

    store.selection().clearSelection();
    // The same Command-click is made twice from an empty selection: the first adds the clip and
    // the second takes it out again.
    for (const bool selected : {true, false}) {
        press(at(3, overlay), Qt::ControlModifier);
        EXPECT_FALSE(content().gestures().clipDragGesture().state()) << "Command-click never drags";
        release(at(3, overlay));
        settle();
        EXPECT_EQ(store.selection().selectedSegmentIDs().contains(overlayClip.id), selected);
    }
}

TEST_F(ClassicLaneEditingTest, ADoubleClickOrAClickOnTheSelectedClipOpensTheInspector)
{
    const QUuid overlay = trackIDOf(overlayClip);
    store.setInspectorTab(EditorStore::InspectorTab::assets);
    store.selection().clearSelection();
    settle();
    struct Step {
        const char *name;
        std::function<void()> gesture;
        bool opens;
    };
    // `body` lies in the middle of `overlayClip`, which covers 2 to 4 s; `elsewhere` is over the
    // clip that starts at 20 s, and `emptyLane` is in the free stretch between the two.
    const QPointF body = at(3, overlay), elsewhere = at(21, overlay), emptyLane = at(10, overlay);
    const QPointF trimZone = at(4, overlay) - QPointF(2, 0); // inside the clip, on its right edge
    const QPointF sidebar(shown().sidebarWidth - 10, row(overlay).center().y());
    // The order matters: a step starts with the selection the one before it left. The first click
    // selects the clip so that the second can open the inspector, and the two sidebar clicks work
    // the same way. The drag step returns to where it began, which shows that having moved is
    // enough to rule out a click.
    const Step steps[] = {
        {"a first click on an unselected clip", [&] { press(body); release(body); }, false},
        {"a click on the now selected clip", [&] { press(body); release(body); }, true},
        {"released over another clip", [&] { press(body); release(elsewhere); }, false},
        {"released over empty lane space", [&] { press(body); release(emptyLane); }, false},
        {"released over the clip's trim zone", [&] { press(body); release(trimZone); }, false},
        {"a drag of the selected clip", [&] { press(body); dragTo(body, body + QPointF(0.2, 4)); dragTo(body + QPointF(0.2, 4), body); release(body); }, false},
        {"a first click on the track's unselected sidebar", [&] { press(sidebar); release(sidebar); }, false},
        {"a click on the now selected sidebar", [&] { press(sidebar); release(sidebar); }, true},
        {"a sidebar click released over the lane", [&] { press(sidebar); release(emptyLane); }, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The tab is put back to the assets before a step, so an inspector opened by an earlier
        // step cannot be taken for this one's result.
        store.setInspectorTab(EditorStore::InspectorTab::assets);
        step.gesture();
        settle();
        EXPECT_EQ(store.inspectorTab() == EditorStore::InspectorTab::inspector, step.opens);
    }
    // A double click on an unselected clip, as the window system delivers one: press, release,
    // press, double click, release. The double click records the request, its release opens.
    store.selection().clearSelection();
    store.setInspectorTab(EditorStore::InspectorTab::assets);
    settle();
    press(body);
    release(body);
    press(body);
    // The first click has selected the clip by now, but a press alone must not open the inspector;
    // that waits for a release.
    EXPECT_NE(store.inspectorTab(), EditorStore::InspectorTab::inspector);
    send(QEvent::MouseButtonDblClick, body, Qt::LeftButton, Qt::LeftButton);
    release(body);
    settle();
    EXPECT_EQ(store.inspectorTab(), EditorStore::InspectorTab::inspector);
}

// Which single route a press takes where several could: the playhead over the sidebar strip, the
// sidebar control over its strip, and nothing at all in the sidebar column below the last row.
TEST_F(ClassicLaneEditingTest, APressTakesOneRouteAndTheSidebarControlOnlyTogglesItsTrack)
{
    const QUuid overlay = trackIDOf(overlayClip), audio = trackIDOf(music);
    // The eye and the speaker are folded into one flag, so the same check serves the video row,
    // which hides, and the audio row, which mutes.
    const auto hiddenOrMuted = [&](const QUuid &id) {
        for (const TrackRowModel &track : store.tracks())
            if (track.id == id)
                return track.isHidden || track.isMuted;
        return false;
    };
    // The drawn control's centre: 12 + 7.5 into the strip, on the type label's line.
    const auto control = [&](const QUuid &id) {
        const QRectF frame = row(id);
        // The 32-point block is centred in the row but starts at least 8 points down. In a
        // 60-point row it starts at 14 and the control's centre is at 40; in a 40-point row
        // centring would give 4, so 8 is used and the centre is at 34.
        const double top = std::max((frame.height() - 32) / 2, 8.0);
        return QPointF(frame.left() + 19.5, frame.top() + top + 26);
    };
    host->setPlayheadState(1);
    store.setPlayhead(1);
    settle();
    const double belowRows = row(audio).bottom() + 20;
    struct Case {
        const char *name;
        // The point is a function so that it is worked out after the case's selection reset has
        // settled, from the row frames as they are then.
        std::function<QPointF()> point;
        bool grabsPlayhead;
        std::optional<QUuid> toggles; // the track whose eye or speaker the press flips
        bool selectsTrack;
    };
    // The drawn control reaches 7.5 points from its centre, but presses count a little beyond
    // that: at 7.5 + 3.4 = 10.9 points the track still toggles, and at 11.5 the press belongs to
    // the strip and selects the track.
    const Case cases[] = {
        {"3 points beside the playhead, over a sidebar strip", [&] { return QPointF(content().xForTime(1) + 3, row(overlay).center().y()); }, true, {}, false},
        {"the control's centre", [&] { return control(overlay); }, false, overlay, false},
        {"3.5 points past the drawn control's edge", [&] { return control(audio) + QPointF(7.5 + 3.4, 0); }, false, audio, false},
        {"just past the hit square: the strip", [&] { return control(overlay) + QPointF(11.5, 0); }, false, {}, true},
        {"the sidebar column below the last row", [&] { return QPointF(20, belowRows); }, false, {}, false},
    };
    // A point outside the widget would prove nothing about the empty column, so the height is
    // checked first.
    ASSERT_LT(belowRows, content().height());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.selection().setSelectedTimelineElement(std::nullopt);
        settle();
        // The flags are read again for each case, because a toggle made by an earlier case stays
        // in force.
        const bool overlayBefore = hiddenOrMuted(overlay), audioBefore = hiddenOrMuted(audio);
        const double playhead = store.playhead();
        const QPointF point = c.point();
        press(point);
        EXPECT_EQ(content().gestures().playheadGesture().isDraggingPlayhead(), c.grabsPlayhead);
        EXPECT_EQ(content().gestures().trackDragGesture().state().has_value(), c.selectsTrack) << "a strip press starts a track drag";
        EXPECT_FALSE(content().gestures().marqueeGesture().isRunning());
        release(point);
        settle();
        // An empty optional equals no id, so in a case that toggles nothing both comparisons
        // expect the flag unchanged. When one row is named, the other must stay as it was.
        EXPECT_EQ(hiddenOrMuted(overlay) != overlayBefore, c.toggles == overlay);
        EXPECT_EQ(hiddenOrMuted(audio) != audioBefore, c.toggles == audio);
        EXPECT_EQ(store.selection().selectedTimelineElement().has_value(), c.selectsTrack);
        // The playhead is left out of the check where the press grabs it, since such a press may
        // move it.
        if (!c.grabsPlayhead) {
            EXPECT_DOUBLE_EQ(store.playhead(), playhead) << "no seek";
        }
    }
}

// While the store applies YAML, a right-click opens no menu, a click selects nothing and a pinch
// does not zoom, all without a word.
TEST_F(ClassicLaneEditingTest, WhileYAMLAppliesNoMenuOpensAndAPinchDoesNotZoom)
{
    int menus = 0;
    content().contextMenus().menuPresenter = [&](QMenu &, const QPointF &) { ++menus; };
    const QPointF onClip = at(3, trackIDOf(overlayClip));
    const auto pinch = [&] {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, onClip, onClip,
                                  content().mapToGlobal(onClip), 0.5, QPointF(), 0);
        QApplication::sendEvent(&content(), &event);
    };
    const double zoom = store.viewport().zoomLevel();
    store.selection().clearSelection();
    store.setApplyingYAML(true);
    // Toasts are cleared after the apply has begun, so one raised by its start cannot be mistaken
    // for an answer to the clicks.
    store.toasts().clear();
    send(QEvent::MouseButtonPress, onClip, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, onClip, Qt::RightButton, Qt::NoButton);
    press(onClip);
    release(onClip);
    pinch();
    EXPECT_EQ(menus, 0);
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), zoom);
    EXPECT_FALSE(store.toasts().request()) << "the presses are ignored, not refused in words";
    store.setApplyingYAML(false);
    settle();
    // The same right-click and pinch are sent again once the apply has ended. Their success shows
    // that the point and the events were good and that the apply alone had held them back.
    send(QEvent::MouseButtonPress, onClip, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, onClip, Qt::RightButton, Qt::NoButton);
    pinch();
    EXPECT_EQ(menus, 1) << "the same right-click afterwards";
    // A pinch value of 0.5 multiplies the zoom by 1 + 0.5, and the single step also shows that the
    // earlier pinch was not kept and applied late.
    EXPECT_NEAR(store.viewport().zoomLevel(), zoom * 1.5, 1e-9);
    content().contextMenus().menuPresenter = {};
}

TEST_F(ClassicLaneEditingTest, KeysReachTheirHandlersAndTabWithNothingToRestoreSaysFunk)
{
    const QUuid overlay = trackIDOf(overlayClip);
    press(at(3, overlay));
    release(at(3, overlay));
    settle();

    QTest::keyClick(&content(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store.selection().selectedSegmentIDs().size(), 1) << "Command-Shift-A is not select-all";
    QTest::keyClick(&content(), Qt::Key_A, Qt::ControlModifier);
    // The seven clips are three on the main row, two on the overlay row, the title and the music,
    // so select-all crosses tracks.
    EXPECT_EQ(store.selection().selectedSegmentIDs().size(), 7);

    // Everything is selected at this point, so the selection is narrowed to one clip before the
    // key is pressed; otherwise the whole timeline would go.
    store.selection().select({overlayClip.id});
    settle();
    QTest::keyClick(&content(), Qt::Key_Delete);
    settle();
    EXPECT_FALSE(store.segment(overlayClip.id)) << "Forward Delete deletes the selection";
    store.selection().select({music.id});
    settle();
    QTest::keyClick(&content(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(store.segment(music.id)) << "so does Delete";

    // A real sound service over a player that records what it was asked to play.
    class RecordingPlayer : public SoundPlayer {
    public:
        // The list is held by reference, so it must outlive the player and the service that owns
        // it.
        explicit RecordingPlayer(QStringList &played) : m_played(played) {}
        bool play(const QString &path) override
        {
            // The path is cut down to its base name, so a file such as Funk.wav in the scratch
            // folder is recorded as "Funk" and the folder's own path does not matter.
            m_played.append(QFileInfo(path).completeBaseName());
            return true;
        }

    private:
        QStringList &m_played;
    };
    ScratchDir sounds;
    // Both sounds are there to be found, so the recorded name shows which one was asked for. The
    // four bytes are never decoded, because the player just notes the path.
    for (const char *name : {"Purr", "Funk"}) {
        QFile file(sounds.filePath(QString::fromLatin1(name) + QStringLiteral(".wav")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    QStringList played;
    auto service = std::make_shared<SoundFeedbackService>(std::make_unique<RecordingPlayer>(played),
                                                          [&] { return sounds.path(); });
    // The lambda holds the service by shared pointer, which lets it be copied into the host's
    // callback and keeps the service alive as long as the callback is.
    host->playSound = [service](const QString &name) { service->play(name); };
    store.setTabCompletePredictionEnabled(true);
    FeatureFlags::UserSettings::setSoundFeedbackEnabled(true);
    QTest::keyClick(&content(), Qt::Key_Tab);
    EXPECT_EQ(played, QStringList{QStringLiteral("Funk")});
    FeatureFlags::UserSettings::setSoundFeedbackEnabled(false);
    QTest::keyClick(&content(), Qt::Key_Tab);
    EXPECT_EQ(played.size(), 1) << "silent with sound feedback off";
    // Sound feedback is switched on again before tab-complete goes off, so the silence that
    // follows can come only from the second setting.
    FeatureFlags::UserSettings::setSoundFeedbackEnabled(true);
    store.setTabCompletePredictionEnabled(false);
    QTest::keyClick(&content(), Qt::Key_Tab);
    EXPECT_EQ(played.size(), 1) << "tab-complete off: Tab is not the lanes'";
    // The service refers to the local list and folder, so the host's callback is emptied before
    // they go out of scope.
    host->playSound = {};
}

TEST_F(ClassicLaneEditingTest, APinchMidDragChangesNothingAndOtherwiseZoomsAtThePointer)
{
    const QUuid overlay = trackIDOf(overlayClip);
    const auto pinch = [&](double magnification, const QPointF &point) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, point,
                                  point, content().mapToGlobal(point), magnification, QPointF(), 0);
        QApplication::sendEvent(&content(), &event);
    };
    const double zoom = store.viewport().zoomLevel();
    press(at(3, overlay));
    dragTo(at(3, overlay), at(3, overlay) + QPointF(20, 0));
    // The drag must really be running when the pinch arrives, or an unchanged zoom would say
    // nothing about the guard. The same pinch after the release does zoom, by 1.5.
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    pinch(0.5, at(3, overlay));
    EXPECT_DOUBLE_EQ(store.viewport().zoomLevel(), zoom);
    release(at(3, overlay) + QPointF(20, 0));
    settle();
    pinch(0.5, at(3, overlay));
    EXPECT_NEAR(store.viewport().zoomLevel(), zoom * 1.5, 1e-9);
}

TEST_F(ClassicLaneEditingTest, WhileYAMLAppliesNoEditStartsAndARunningDragAborts)
{
    const QUuid overlay = trackIDOf(overlayClip);
    // Counting starts before the first press, so the zero at the end covers the aborted drag as
    // well as the refused press and drop.
    countMoves();
    const auto layer = content().layers().trackContexts().value(overlay).segmentLayers.value(overlayClip.id);
    ASSERT_TRUE(layer);
    // The frame is taken before the drag moves the layer; the abort has to put the layer back
    // exactly there.
    const QRectF home = layer->frame();
    press(at(3, overlay));
    dragTo(at(3, overlay), at(9, overlay));
    ASSERT_TRUE(content().gestures().clipDragGesture().state());
    store.setApplyingYAML(true);
    // Starting the apply does not end the drag by itself. The next move event notices it, so the
    // gesture's state is checked after this event.
    send(QEvent::MouseMove, at(10, overlay), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(content().gestures().clipDragGesture().state()) << "aborted at the next drag event";
    EXPECT_EQ(layer->frame(), home);
    // The release comes after the abort and must commit nothing, though the pointer is now far
    // from where the clip began.
    release(at(10, overlay));
    store.selection().clearSelection();
    press(at(3, overlay));
    EXPECT_FALSE(content().gestures().clipDragGesture().state());
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
    release(at(3, overlay));
    AssetDropSender drag(content(), AssetDragPayload{{{five.assetKey, AssetModelType::video}}});
    // An asset dragged in from outside is turned away as it enters, which IgnoreAction reports, so
    // no drop can follow during the apply.
    EXPECT_EQ(drag.enter(at(8, overlay)), Qt::IgnoreAction);
    store.setApplyingYAML(false);
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_NEAR(startOf(overlayClip.id).value_or(-1), 2, 1e-9);
}

// ---- Hover preview -------------------------------------------------------------------------------------------

// What a highlighted menu item drew: the block's frame and colour while it was highlighted, the
// lanes' pixel at its middle then and after the menu closed.
struct HoveredBlock {
    // Tells an item that drew no block from an item that was not in the menu; without it a
    // mistyped title would pass the cases that expect no preview.
    bool offered = false;
    bool shown = false;
    QRectF frame;
    QColor fill;
    QRgb middle = 0, middleAfterClose = 0;
    bool hiddenAfterClose = false;
};

// `Look` is one of the editing fixtures and becomes the base class, so the helpers serve both. Its
// members belong to a dependent base, which plain name lookup does not search, hence the `this->`
// before each of them.
template <class Look>
class LaneHoverPreviewTest : public Look {
protected:
    // Right-clicks at `point`, highlights the item titled `title`, then closes the menu.
    HoveredBlock hover(const QPointF &point, const QString &title)
    {
        HoveredBlock seen;
        LaneContextMenus &menus = this->content().contextMenus();
        menus.menuPresenter = [&](QMenu &menu, const QPointF &) {
            for (QAction *action : menu.actions())
                if (action->text() == title) {
                    // The title alone counts, not whether the item is enabled, so a disabled item
                    // can be highlighted too.
                    seen.offered = true;
                    emit menu.hovered(action);
                }
            // The layer is read after the highlight, since it may not exist until a preview has
            // been drawn. A null layer counts as hidden, both here and after the menu closes.
            const std::shared_ptr<layers::ShapeLayer> &layer = menus.hoverPreviewLayer();
            seen.shown = layer && !layer->isHidden();
            if (seen.shown) {
                seen.frame = layer->frame();
                seen.fill = layer->fillColor().value_or(QColor());
                seen.middle = this->grabbed().pixel(seen.frame.center().toPoint());
            }
            emit menu.aboutToHide();
            seen.hiddenAfterClose = !layer || layer->isHidden();
            // The same pixel is read again once the block is hidden. If the two differ, the block
            // was really painted over the row and not just present in the layer tree.
            if (seen.shown)
                seen.middleAfterClose = this->grabbed().pixel(seen.frame.center().toPoint());
        };
        this->send(QEvent::MouseButtonPress, point, Qt::RightButton, Qt::RightButton);
        this->send(QEvent::MouseButtonRelease, point, Qt::RightButton, Qt::NoButton);
        this->settle();
        menus.menuPresenter = {};
        return seen;
    }
    // Copies a clip through its menu, so paste items have a clipboard.
    void copyThroughMenu(const QPointF &onClip)
    {
        this->content().contextMenus().menuPresenter = [](QMenu &menu, const QPointF &) {
            for (QAction *action : menu.actions())
                if (action->text() == QStringLiteral("Copy Segment"))
                    action->trigger();
        };
        this->send(QEvent::MouseButtonPress, onClip, Qt::RightButton, Qt::RightButton);
        this->send(QEvent::MouseButtonRelease, onClip, Qt::RightButton, Qt::NoButton);
        this->settle();
        this->content().contextMenus().menuPresenter = {};
    }
    // The block a preview from `start` for `seconds` on the row of `trackID` is drawn as.
    QRectF expectedBlock(const QUuid &trackID, double start, double seconds) const
    {
        const QRectF row = this->row(trackID);
        // The block is inset by 6 points above and below: a 40-point row gives a block 28 points
        // high. In a row under 12 points the inset is half the height, so the block's height
        // reaches zero but does not go negative.
        const double inset = std::min(6.0, row.height() / 2);
        return {this->content().xForTime(start), row.top() + inset,
                std::max(this->shown().minSegmentWidth, seconds * this->shown().pixelsPerSecond), row.height() - 2 * inset};
    }
};

// Each class fixes one look, and its name is the one the tests below run under.
class ClassicHoverPreviewTest : public LaneHoverPreviewTest<ClassicLaneEditingTest> {};
class MagneticHoverPreviewTest : public LaneHoverPreviewTest<MagneticLaneEditingTest> {};

TEST_F(ClassicHoverPreviewTest, AddAndPasteItemsPreviewTheClipTheyWouldMakeAndNothingElse)
{
    const QUuid main = trackIDOf(longClip), overlay = trackIDOf(overlayClip), titles = trackIDOf(title),
                audio = trackIDOf(music);
    // The copy comes before the cases because the paste cases need an enabled clipboard to preview
    // from.
    copyThroughMenu(at(3, overlay)); // a 2 s clip on the clipboard
    ASSERT_TRUE(host->clipboardSegmentDuration());
    const double base = content().contextMenus().newTextLength(); // 120 points at 30 a second: 4 s
    ASSERT_NEAR(base, 4, 1e-9);
    struct Case {
        const char *name;
        QUuid track;
        double click;
        QString item;
        bool shown;
        double start, seconds;
        QString colourOf;
    };
    // The main row's window ends at 15.5 s, so adding at 15 leaves 0.5 s, at 15.38 leaves 0.12 s
    // and at 15.45 leaves 0.05 s, which is too little for a block. The 2 s paste clicked at 8
    // starts at 8 - 1 = 7; the same clip cannot fit the 1.5 s window around 14.75.
    const Case cases[] = {
        {"add with room to spare takes the base length", overlay, 8, QStringLiteral("Add Segment"), true, 8, base,
         QStringLiteral("video")},
        {"add on an audio row", audio, 9, QStringLiteral("Add Segment"), true, 9, base, QStringLiteral("audio")},
        {"add with half a second of room", main, 15, QStringLiteral("Add Segment"), true, 15, 0.5, QStringLiteral("video")},
        {"add with 0.05 s of room shows nothing", main, 15.45, QStringLiteral("Add Segment"), false, 0, 0, {}},
        {"a block shorter than the narrowest clip is drawn at its width", main, 15.38, QStringLiteral("Add Segment"),
         true, 15.38, 0.12, QStringLiteral("video")},
        {"add text takes the base length in the text colour", titles, 5, QStringLiteral("Add Text"), true, 5, base,
         QStringLiteral("text")},
        {"paste is centred on the click", overlay, 8, QStringLiteral("Paste Segment"), true, 7, 2, QStringLiteral("video")},
        {"paste where the clip does not fit shows nothing", main, 14.75, QStringLiteral("Paste Segment"), false, 0, 0, {}},
        {"split previews nothing", main, 5, QStringLiteral("Split Segment"), false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HoveredBlock seen = hover(at(c.click, c.track), c.item);
        ASSERT_TRUE(seen.offered);
        ASSERT_EQ(seen.shown, c.shown);
        EXPECT_TRUE(seen.hiddenAfterClose);
        // Start, length and colour are mere fillers where no block is expected, so the comparison
        // with a drawn frame stops here.
        if (!c.shown)
            continue;
        const QRectF expected = expectedBlock(c.track, c.start, c.seconds);
        EXPECT_NEAR(seen.frame.left(), expected.left(), 1e-6);
        EXPECT_NEAR(seen.frame.width(), expected.width(), 1e-6);
        EXPECT_NEAR(seen.frame.top(), expected.top(), 1e-6);
        EXPECT_NEAR(seen.frame.height(), expected.height(), 1e-6);
        // QColor's `rgb` drops the alpha, so the hue is compared even if the block is drawn
        // translucent.
        EXPECT_EQ(seen.fill.rgb(), TimelineLaneStyle::segmentColor(c.colourOf).rgb());
        EXPECT_NE(seen.middle, seen.middleAfterClose) << "the block is drawn over the row while highlighted";
    }
    // 0.12 s is 3.6 points. If the minimum width were no larger, that case would pass without the
    // minimum ever being applied.
    EXPECT_GT(shown().minSegmentWidth, 0.12 * pointsPerSecond) << "the narrowest-clip case needs a wider minimum";
}

// The pointer on the shown menu: onto an item's row, onto a separator, or out of the menu.
TEST_F(ClassicHoverPreviewTest, APreviewGoesWhenThePointerLeavesTheItems)
{
    const QUuid overlay = trackIDOf(overlayClip);
    struct Case {
        const char *name;
        bool toSeparator; // else out of the menu
    };
    const Case cases[] = {{"onto a separator", true}, {"out of the menu", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empty optionals mean that the presenter did not get that far, which the ASSERTs after
        // the clicks tell apart from a preview that was hidden.
        std::optional<bool> shownOnItem, shownAway;
        LaneContextMenus &menus = content().contextMenus();
        menus.menuPresenter = [&](QMenu &menu, const QPointF &) {
            // `popup` returns at once, unlike `exec`, so the presenter can go on to send the
            // pointer's events to a menu that is really laid out and has item geometry.
            menu.popup(content().mapToGlobal(QPoint(0, 0)));
            const auto moveTo = [&](const QPoint &point) {
                // Enough moves for the menu to take them as the pointer's, not the press's jitter.
                for (int i = 0; i < 8; ++i) {
                    QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(menu.mapToGlobal(point)), Qt::NoButton,
                                     Qt::NoButton, {});
                    QApplication::sendEvent(&menu, &move);
                }
            };
            QAction *add = nullptr, *separator = nullptr;
            // Takes the first separator after the add item, so the pointer moves from that item to
            // a row that cannot be highlighted.
            for (QAction *action : menu.actions()) {
                if (action->text() == QStringLiteral("Add Segment"))
                    add = action;
                else if (add && action->isSeparator() && !separator)
                    separator = action;
            }
            ASSERT_TRUE(add && separator);
            moveTo(menu.actionGeometry(add).center());
            shownOnItem = menus.hoverPreviewLayer() && !menus.hoverPreviewLayer()->isHidden();
            if (c.toSeparator) {
                moveTo(menu.actionGeometry(separator).center());
            } else {
                // Leaving is delivered as an event of its own, since no move inside the menu can
                // stand for the pointer having gone out of it.
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(&menu, &leave);
            }
            // The menu's highlight is checked once the pointer's events have been delivered.
            EXPECT_TRUE(runEventsPostedSoFar());
            shownAway = menus.hoverPreviewLayer() && !menus.hoverPreviewLayer()->isHidden();
            menu.close();
        };
        send(QEvent::MouseButtonPress, at(8, overlay), Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, at(8, overlay), Qt::RightButton, Qt::NoButton);
        settle();
        menus.menuPresenter = {};
        ASSERT_TRUE(shownOnItem);
        EXPECT_TRUE(*shownOnItem) << "the highlighted add item shows its block";
        ASSERT_TRUE(shownAway);
        EXPECT_FALSE(*shownAway) << "no item is highlighted any more";
    }
}

TEST_F(MagneticHoverPreviewTest, APastePreviewStartsAtTheClickEvenOverAClip)
{
    const QUuid overlay = trackIDOf(overlayClip);
    copyThroughMenu(at(3, overlay));
    ASSERT_TRUE(host->clipboardSegmentDuration());
    // The click at 3.5 s is inside `overlayClip`, which covers 2 to 4 s. The block's left edge
    // sits at 3.5 itself, where centring the 2 s clip on the click would put it at 2.5.
    const HoveredBlock seen = hover(at(3.5, overlay), QStringLiteral("Paste Segment"));
    ASSERT_TRUE(seen.offered);
    ASSERT_TRUE(seen.shown);
    EXPECT_NEAR(seen.frame.left(), content().xForTime(3.5), 1e-6);
    EXPECT_NEAR(seen.frame.width(), 2 * pointsPerSecond, 1e-6);
    EXPECT_TRUE(seen.hiddenAfterClose);
}

// ---- Owners ---------------------------------------------------------------------------------------------------

TEST_F(ClassicLaneEditingTest, AnAddAnsweredAfterTheLanesAreGoneAddsNothing)
{
    const QUuid overlay = trackIDOf(overlayClip);
    const qsizetype before = segmentsBeside(overlayClip.id).size();
    // The place is written out by hand in the form of a menu item's data, so the action can be run
    // directly without opening a menu.
    QVariantMap place{{QStringLiteral("trackID"), QVariant::fromValue(overlay)},
                      {QStringLiteral("location"), QVariant(at(8, overlay))},
                      {QStringLiteral("trackType"), QStringLiteral("video")}};
    content().contextMenus().performMenuAction(LaneMenuAction::addSegment, place);
    ASSERT_TRUE(host->assetPickerPanel()) << "the picker waits for an answer";
    // The lanes go while the picker is still waiting. From here on `content()` must not be used,
    // but the host and the store live on and can still receive the answer.
    lanes.reset();
    host->assetPickerDidSelect(five);
    // An add might be made in the background, so that work has to finish before the clips are
    // counted; otherwise a late one could be missed.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(segmentsBeside(overlayClip.id).size(), before);
}

} // namespace
