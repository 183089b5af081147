/*
 * Exercises the thread tab bar, its tabs and their close button against a small host that owns the
 * thread list. Each change in the host is fed to the bar as fresh inputs, and the bar answers
 * through callbacks that the host records for the checks. During a drag that loop closes on
 * itself: passing a midpoint calls the preview callback, which may reorder the list and feed the
 * bar before the drag goes on. Distances for a drag are therefore measured from the layout before
 * it starts. The drag also holds an application-wide override cursor, which the tests expect to be
 * gone once it ends.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "shared/ui-kit/HoverTooltip.h"

#include "tests/Quorvel/editor/ui/chat-widgets/strip/TabDragDriver.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

#include <cmath>
#include <QDir>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using Item = ChatThreadChromeState::Item;

namespace {

// A host that keeps the threads, swaps them on a preview when asked to, and records what the bar
// reported.
struct TabBarHost {
    // Makes the first thread active and connects the callbacks before the first feed. The bar is
    // 4000 wide so that a handful of tabs fit without crowding, and tests that look at pixels
    // shrink it afterwards.
    explicit TabBarHost(int count, bool reorders = true) : reorders(reorders)
    {
        for (int i = 1; i <= count; ++i)
            threads.append(Item{QUuid::createUuid(), QStringLiteral("Thread %1").arg(i)});
        active = threads.first().id;
        bar.onMoveThreadPreview = [this](const QUuid &dragged, const QUuid &target) {
            // Indices are taken from the starting order, not the current one. Dragging the first
            // tab past two neighbours therefore reads {0, 1}, {0, 2}, although the list has
            // already changed in between.
            previews.append({indexIn(original, dragged), indexIn(original, target)});
            // Needs `this->`, because the plain name would mean the constructor's parameter, which
            // the lambda doesn't capture.
            if (this->reorders) {
                threads.swapItemsAt(indexIn(threads, dragged), indexIn(threads, target));
                feed();
            }
        };
        bar.onCommitThreadMove = [this] { ++commits; };
        original = threads;
        feed();
        bar.resize(4000, ChatThreadTabBar::barHeight);
        bar.show();
    }

    // Gives -1 for an id not in the list. The result is used directly as an index elsewhere, so
    // callers there must pass an id that is present.
    static int indexIn(const QList<Item> &list, const QUuid &id)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                return i;
        return -1;
    }

    // Has to be called after any change to `threads`, `active` or `newEnabled`, since the bar
    // learns of them through these inputs.
    void feed()
    {
        ChatThreadStripInputs inputs;
        inputs.threads = threads;
        inputs.activeThreadId = active;
        inputs.onSelectThread = [this](const QUuid &id) { selected.append(id); };
        inputs.onCloseThread = [this](const QUuid &id) { closed.append(id); };
        inputs.onNewThread = [this] { ++newThreads; };
        inputs.isNewThreadEnabled = newEnabled;
        inputs.newThreadHelpText = QStringLiteral("New chat");
        bar.setInputs(inputs);
    }

    // The distance that puts the centre of tab `from` on the midpoint of tab `to`, as laid out now.
    double toMidpointOf(int from, int to) const
    {
        // Centres at 60 and 180 give 120, and the result is negative when `to` lies to the left.
        // The frames move as soon as a preview reorders the list, so the same call can give
        // another value during a drag.
        return bar.tabFrames().value(threads[to].id).center().x() - bar.tabFrames().value(threads[from].id).center().x();
    }

    // When false the host records the previews but leaves its list alone, so the tabs keep their
    // places for the whole drag.
    bool reorders;
    bool newEnabled = true;
    QList<Item> threads;
    // Keeps the starting order, so a thread can still be found by its first index after moves and
    // removals.
    QList<Item> original;
    std::optional<QUuid> active;
    ChatThreadTabBar bar;
    QList<std::pair<int, int>> previews;
    int commits = 0;
    int newThreads = 0;
    QList<QUuid> selected;
    QList<QUuid> closed;
};

void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(widget, &enter);
}

// Takes a point in widget coordinates and scales it to the image: at a device pixel ratio of 2,
// (10, 5) reads pixel (20, 10).
QColor pixelAt(const QImage &image, QPointF point)
{
    return image.pixelColor((point * image.devicePixelRatio()).toPoint());
}

// A close button alone on a dark page, shown, with motion on and the clock in the test's hand.
struct ClosePage {
    // Members are built in this order and destroyed in reverse, so the page and the button it owns
    // are gone before the clock and the motion setting are given back.
    quorvel::testing::ScopedEffects motion{true};
    quorvel::testing::SteppedClock time;
    QWidget page;
    CloseButtonWithHover *close = nullptr;
    ClosePage()
    {
        quorvel::testing::fillWith(page, QColor(20, 20, 22));
        close = new CloseButtonWithHover(&page);
        // The page is just as large as the button, so a page coordinate is also a button
        // coordinate.
        page.resize(close->size());
        page.show();
    }
};

} // namespace

TEST(CloseButtonWithHover, itsRedEasesInAndOutOverATenthOfASecondAndAHiddenButtonReturnsAtRest)
{
    ClosePage fixture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.page));
    // Binds the members by position, so adding or reordering one in ClosePage changes what these
    // names refer to. They are references, and stepping `time` steps the fixture's own clock.
    auto &[motion, time, page, close] = fixture;
    // Left of the "x", inside the circle.
    const auto redness = [&] {
        const QColor c = page.grab().toImage().pixelColor(3, close->height() / 2);
        // Taking green away from red cancels any grey, so a plate that merely gets lighter doesn't
        // count as turning red.
        return c.red() - c.green();
    };
    const int rest = redness();
    quorvel::testing::pointerEnters(close);
    EXPECT_TRUE(close->isButtonHovered());
    EXPECT_EQ(redness(), rest) << "nothing has moved yet";
    // 50 ms is the middle of the 100 ms ease, and the 60 that follow bring the total to 110, past
    // its end.
    time.advance(std::chrono::milliseconds(50));
    const int halfway = redness();
    time.advance(std::chrono::milliseconds(60));
    const int hovered = redness();
    EXPECT_GT(hovered, rest + 60) << "system red at 0.7";
    EXPECT_GT(halfway, rest + 15);
    EXPECT_LT(halfway, hovered - 15) << "half way through the ease";
    // The pointer never leaves here. Hiding alone has to clear the hover, or the button would come
    // back red under no pointer.
    close->setShown(false);
    EXPECT_FALSE(close->isButtonHovered());
    EXPECT_EQ(close->hoverProgress(), 0) << "a button that stops showing is at rest at once";
}

// The close button fades in and out over 0.12 s and takes no click while it goes.
TEST(CloseButtonWithHover, itFadesInAndOutAndTakesClicksOnlyWhileShown)
{
    ClosePage fixture;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.page));
    auto &[motion, time, page, close] = fixture;
    const auto ink = [&] { return page.grab().toImage().pixelColor(3, close->height() / 2).lightness(); };
    close->setShown(false);
    EXPECT_FALSE(close->isVisible()) << "the first state comes at once";
    // Measured with the button hidden, so this is the bare page that the later samples are
    // compared with.
    const int ground = ink();

    close->setShown(true);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(ink(), ground) << "nothing has faded in yet";
    // 60 ms is half of the 120 ms fade and the later 70 take it to 130, past its end. Events are
    // pumped after each step until the new opacity shows in a grab.
    time.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return ink() > ground; }, std::chrono::seconds(1)));
    const int halfway = ink();
    time.advance(std::chrono::milliseconds(70));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return ink() > halfway; }, std::chrono::seconds(1)));
    const int shown = ink();
    // What the pointer finds there, as the window's hit test finds it.
    const QPoint centre = close->geometry().center();
    EXPECT_EQ(page.childAt(centre), close);

    close->setShown(false);
    EXPECT_TRUE(close->isVisible()) << "still fading out";
    // childAt() passes over children that are hidden or transparent for mouse events. The button
    // is still visible at this point, so a null answer means the pointer already goes through it.
    EXPECT_EQ(page.childAt(centre), nullptr) << "a leaving button takes no click";
    time.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return ink() < shown; }, std::chrono::seconds(1)));
    time.advance(std::chrono::milliseconds(70));
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return !close->isVisible(); }, std::chrono::seconds(1)));
    EXPECT_EQ(ink(), ground);
}

// A preview is due when the dragged tab's centre goes beyond a neighbour's midpoint, and landing
// exactly on it is not enough. A fast move past two neighbours reports both in order. Moving away
// and back reports the pair {1, 2} twice, once for each crossing, and the release still commits
// although the order is as it was. With no midpoint crossed there is no commit.
TEST(ChatThreadTabBar, dragPreviewsOncePerMidpointPassedAndCommitsOnlyAfterAMove)
{
    struct Case {
        const char *name;
        int dragged;
        bool reorders;
        // Each step: the pointer moved to the distance that puts the dragged tab's centre on the
        // midpoint of tab `to` (as laid out before the drag), plus `extra`.
        QList<std::pair<int, double>> steps;
        QList<std::pair<int, int>> previews;
        int commits;
        bool fromDoubleClick = false; // pressed at the second press of a double click
    } cases[] = {
        {"past the second, then the third", 0, true, {{1, 1}, {2, 1}}, {{0, 1}, {0, 2}}, 1},
        {"exactly on the neighbour's midpoint", 0, true, {{1, 0}}, {}, 0},
        {"a little way, released before any midpoint", 1, true, {{2, -3}}, {}, 0},
        {"the first tab to the left", 0, true, {{0, -400}}, {}, 0},
        {"the last tab to the right", 3, true, {{3, 400}}, {}, 0},
        {"one fast move past two neighbours", 0, true, {{2, 1}}, {{0, 1}, {0, 2}}, 1},
        {"a host that does not reorder hears the same pair again", 0, false, {{1, 1}, {1, 2}}, {{0, 1}, {0, 1}}, 1},
        {"away and back still commits", 1, true, {{2, 1}, {1, -40}}, {{1, 2}, {1, 2}}, 1},
        {"leftwards past the first", 2, true, {{0, -1}}, {{2, 1}, {2, 0}}, 1},
        {"from a double click's second press", 0, true, {{1, 1}}, {{0, 1}}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabBarHost host(4, c.reorders);
        // Worked out before the press, because a host that reorders shifts the frames during the
        // drag. Each distance counts from the tab's starting place, so the steps are not added
        // together.
        QList<double> distances;
        for (const auto &[to, extra] : c.steps)
            distances.append(host.toMidpointOf(c.dragged, to) + extra);
        quorvel::testing::TabDragDriver drag(host.bar, host.threads[c.dragged].id, c.fromDoubleClick);
        for (double distance : distances)
            drag.moveBy(distance);
        ASSERT_TRUE(host.bar.activeDrag());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
        drag.release(distances.last());
        EXPECT_EQ(host.previews, c.previews);
        EXPECT_EQ(host.commits, c.commits);
        EXPECT_FALSE(host.bar.activeDrag());
        // An override cursor applies to the whole application, and one left behind would show up
        // in the cases that follow.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(host.bar.floatingTab()->isVisible());
        EXPECT_TRUE(host.selected.isEmpty()) << "a drag is no click";
    }
}

// The tab a drag passes slides over to its new place on a quick spring instead of jumping; a
// list the host changes outside a drag lays out at once.
TEST(ChatThreadTabBar, aPassedTabSlidesToItsNewPlace)
{
    TabBarHost host(3);
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    const QUuid passed = host.threads[1].id;
    const int before = host.bar.tab(passed)->x();
    quorvel::testing::TabDragDriver drag(host.bar, host.threads[0].id);
    drag.moveBy(host.toMidpointOf(0, 1) + 1);
    ASSERT_EQ(host.previews.size(), 1);
    // The frames give the new layout at once while the widget still stands at its old x, so the
    // two together show where the slide starts and where it ends. The cast is needed because
    // widgets sit on whole pixels.
    const int after = int(host.bar.tabFrames().value(passed).x());
    ASSERT_LT(after, before);
    EXPECT_EQ(host.bar.tab(passed)->x(), before) << "it starts where it was";
    time.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return host.bar.tab(passed)->x() < before; }, std::chrono::seconds(2)));
    EXPECT_GT(host.bar.tab(passed)->x(), after) << "on its way";
    // Long enough for the spring to come to rest, so the tab can be compared with its exact place.
    time.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return host.bar.tab(passed)->x() == after; }, std::chrono::seconds(2)));
    drag.release(host.toMidpointOf(0, 1) + 1);

    // A reorder made by the host alone lands at once.
    std::swap(host.threads[0], host.threads[2]);
    // The drag is over by now, so although motion is still on, the tabs must be in place when this
    // call returns, with no clock step in between.
    host.feed();
    EXPECT_EQ(host.bar.tab(host.threads[0].id)->x(), int(host.bar.tabFrames().value(host.threads[0].id).x()));
}

TEST(ChatThreadTabBar, aThreadClosedDuringItsDragEndsTheDragWithoutCommit)
{
    TabBarHost host(3);
    const QUuid dragged = host.threads[0].id;
    quorvel::testing::TabDragDriver drag(host.bar, dragged);
    drag.moveBy(host.toMidpointOf(0, 1) + 2);
    ASSERT_EQ(host.previews.size(), 1);
    ASSERT_TRUE(host.bar.floatingTab()->isVisible());

    // Stands for a thread that closes while the pointer still holds its tab. The bar finds out
    // from the next inputs and has to drop the drag by itself.
    host.threads.removeAt(TabBarHost::indexIn(host.threads, dragged));
    host.feed();
    EXPECT_FALSE(host.bar.activeDrag());
    EXPECT_FALSE(host.bar.floatingTab()->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(host.bar.tabFrames().contains(dragged));
    // The pointer knows nothing of the ended drag and goes on moving and releasing. Neither may
    // bring the drag back, add a preview or commit.
    drag.moveBy(300);
    drag.release(300);
    // Carries out pending deleteLater() calls now, so widgets waiting to be deleted are really
    // gone before the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.commits, 0);
    EXPECT_EQ(host.previews.size(), 1);
    EXPECT_EQ(host.bar.tabs().size(), 2);

    // A bar that goes in the middle of a drag gives the pointer back.
    {
        TabBarHost gone(2);
        quorvel::testing::TabDragDriver dragInGone(gone.bar, gone.threads[0].id);
        // There is no release after this move. The block ends with the drag running, so the bar's
        // destruction has to restore the cursor.
        dragInGone.moveBy(5);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ChatThreadTabBar, clicksSelectOnlyInactiveTabsAndTheNewButtonFollowsItsFlag)
{
    TabBarHost host(3);
    // Tab 0 is the active one and tab 2 is not, so exactly one selection is expected from the two
    // clicks.
    for (int index : {0, 2}) {
        const QPointF centre = host.bar.tabs()[index]->rect().center();
        QTest::mouseClick(host.bar.tabs()[index], Qt::LeftButton, {}, centre.toPoint());
    }
    ASSERT_EQ(host.selected.size(), 1) << "the active tab's click calls nothing";
    EXPECT_EQ(host.selected.first(), host.threads[2].id);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QTest::mouseClick(host.bar.newThreadButton(), Qt::LeftButton);
    EXPECT_EQ(host.newThreads, 1);
    host.newEnabled = false;
    host.feed();
    // Repeats the click on the disabled button, and the count must stay at 1.
    QTest::mouseClick(host.bar.newThreadButton(), Qt::LeftButton);
    EXPECT_EQ(host.newThreads, 1);
    // The disabled button still shows its help, in the kit's hover bubble.
    {
        const quorvel::testing::ScopedEffects motion(true);
        quorvel::testing::SteppedClock time;
        auto *tooltips = new HoverTooltipLayer(&host.bar);
        host.bar.show();
        EXPECT_TRUE(host.bar.newThreadButton()->toolTip().isEmpty()) << "not the platform tooltip";
        quorvel::testing::pointerEnters(host.bar.newThreadButton());
        time.advance(std::chrono::milliseconds(300 + 120));
        ASSERT_EQ(tooltips->drawnBubbles().size(), 1);
        EXPECT_EQ(tooltips->drawnBubbles().first().text, QStringLiteral("New chat"));
        quorvel::testing::pointerLeaves(host.bar.newThreadButton());
        // Deleted inside the block, while the stepped clock and the motion setting it was used
        // with still exist. Otherwise it would live on as a child of the bar.
        delete tooltips;
    }

    // Empty: only the new-thread button.
    host.threads.clear();
    host.active.reset();
    host.feed();
    EXPECT_TRUE(host.bar.tabs().isEmpty());
    // With no tabs before it, the button moves up to the row's leading inset.
    EXPECT_EQ(host.bar.newThreadButton()->pos().x(), 12);
}

TEST(ChatThreadTabBar, grabShowsTheCloseButtonOnTheHoveredTabAndTheDraggedTabAtItsNewPlace)
{
    TabBarHost host(3);
    host.bar.resize(600, ChatThreadTabBar::barHeight);
    ChatThreadTab *second = host.bar.tabs()[1];
    hover(second);
    ASSERT_TRUE(second->closeButton()->isVisible());
    EXPECT_FALSE(host.bar.tabs()[2]->closeButton()->isVisible());
    const QImage hovered = host.bar.grab().toImage();
    auto closeCentre = [&](int index) {
        const QRectF frame = host.bar.tabFrames().value(host.threads[index].id);
        // The same spot, 13 in from the right edge, is sampled on both tabs: a frame ending at 120
        // is read at 107. What differs between them is then the close button and not the place.
        return QPointF(frame.right() - 6 - 7, frame.center().y());
    };
    // The grey close circle over the hovered tab; the third tab there shows its title's ground.
    const QColor onSecond = pixelAt(hovered, closeCentre(1));
    const QColor onThird = pixelAt(hovered, closeCentre(2));
    EXPECT_GT(onSecond.lightness(), onThird.lightness() + 10) << onSecond.name().toStdString() << " " << onThird.name().toStdString();

    // While a drag runs no tab shows its close button, and the floating copy, outlined in the
    // accent colour, follows the pointer; the dragged tab's slot is left empty.
    host.reorders = false;
    const QRectF firstFrame = host.bar.tabFrames().value(host.threads[0].id);
    quorvel::testing::TabDragDriver drag(host.bar, host.threads[0].id);
    drag.moveBy(40);
    EXPECT_FALSE(second->closeButton()->isVisible());
    EXPECT_FALSE(second->isHovered());
    const QImage dragging = host.bar.grab().toImage();
    // The two images are written out for looking at and nothing below depends on the files.
    dragging.save(QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("ChatThreadTabBar-drag.png")));
    hovered.save(QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("ChatThreadTabBar-hover.png")));
    // One pixel inside the floating copy's left edge: a frame starting at 12 and dragged by 40 is
    // read at 53. The accent is recognised by its blue standing well above its red.
    const QColor outline = pixelAt(dragging, QPointF(firstFrame.left() + 40 + 1, firstFrame.center().y()));
    EXPECT_GT(outline.blue(), outline.red() + 60) << outline.name().toStdString();
    // Three pixels into the old slot, which the copy has left uncovered after moving 40 to the
    // right.
    const QColor emptySlot = pixelAt(dragging, QPointF(firstFrame.left() + 3, firstFrame.center().y()));
    EXPECT_LT(std::abs(emptySlot.red() - 26) + std::abs(emptySlot.blue() - 33), 12) << emptySlot.name().toStdString();
    drag.release(40);
    EXPECT_FALSE(second->isHovered()) << "hover comes back only once the pointer enters again";
}

// The floating copy of a dragged tab is the tab itself, outlined: what it passes over shows
// through its translucent plate, and its soft shadow stays within the bar.
TEST(ChatThreadTabBar, theFloatingCopyShowsWhatItPassesOverAndCastsASoftShadow)
{
    TabBarHost host(3);
    host.reorders = false;
    host.bar.resize(600, ChatThreadTabBar::barHeight);
    const QRectF first = host.bar.tabFrames().value(host.threads[0].id);
    const QRectF second = host.bar.tabFrames().value(host.threads[1].id);
    // Rounded down to a whole pixel, so the copy's edges line up with the pixels sampled. A tab
    // 100 wide moves by 40 and then reaches to 140, which covers its own empty slot and the start
    // of the second tab at once.
    const double shift = std::floor(first.width() * 0.4);
    quorvel::testing::TabDragDriver drag(host.bar, host.threads[0].id);
    drag.moveBy(shift);
    ASSERT_TRUE(host.bar.floatingTab()->isVisible());
    const QImage image = host.bar.grab().toImage();
    // The frames are relative to the tab row but the image is of the whole bar, so every sampled
    // point needs this offset.
    const QPointF rowOffset = host.bar.tabRow()->mapTo(&host.bar, QPoint(0, 0));
    const double y = first.top() + 3 + rowOffset.y();
    // Both points lie 3 below the tabs' top edge and under the same floating copy, so a difference
    // in lightness comes from what is beneath it.
    const QColor overSlot = pixelAt(image, QPointF(first.left() + shift + 8 + rowOffset.x(), y));
    const QColor overTab = pixelAt(image, QPointF(second.left() + 4 + rowOffset.x(), y));
    EXPECT_GT(overTab.lightness(), overSlot.lightness() + 2)
        << "the second tab's plate shows through: " << overTab.name().toStdString() << " " << overSlot.name().toStdString();
    // Below the copy its shadow darkens the bar's ground a little, fading out within the bar.
    const double below = first.bottom() + rowOffset.y() + 1;
    const double middle = first.center().x() + shift + rowOffset.x();
    // Read at the same height but near the bar's right end, away from the tabs, so that a
    // background varying from row to row would not be mistaken for shadow.
    const QColor ground = pixelAt(image, QPointF(590, below));
    const QColor shaded = pixelAt(image, QPointF(middle, below));
    EXPECT_LT(shaded.lightness(), ground.lightness()) << "a shadow right under the copy";
    EXPECT_EQ(pixelAt(image, QPointF(middle, below + 5)), pixelAt(image, QPointF(590, below + 5))) << "gone 4 rows down";
    drag.release(shift);
}

// A tab's plate fills its whole rectangle: the active tab's accent reaches its first and last
// columns as it does its middle.
TEST(ChatThreadTabBar, aTabsPlateFillsItsWholeRectangle)
{
    TabBarHost host(2);
    host.bar.resize(600, ChatThreadTabBar::barHeight);
    const QImage image = host.bar.grab().toImage();
    const ChatThreadTab *tab = host.bar.tabs()[0];
    const QRectF frame(tab->mapTo(&host.bar, QPoint(0, 0)), tab->size());
    const double y = frame.center().y();
    const QColor inside = pixelAt(image, QPointF(frame.left() + 4, y));
    // QRectF::right() is left plus width, one past the last column, unlike QRect's. A tab at 12
    // with a width of 80 covers columns 12 to 91, hence the - 1.
    for (const double x : {frame.left(), frame.right() - 1}) {
        const QColor edge = pixelAt(image, QPointF(x, y));
        EXPECT_LE(std::abs(edge.blue() - inside.blue()) + std::abs(edge.red() - inside.red()), 3)
            << x << " " << edge.name().toStdString() << " " << inside.name().toStdString();
    }
}

TEST(ChatThreadTabBar, manyThreadsKeepTheirTabsAndReorderCorrectly)
{
    TabBarHost host(200);
    ASSERT_EQ(host.bar.tabs().size(), 200);
    double lastRight = 0;
    for (const Item &item : std::as_const(host.threads)) {
        const QRectF frame = host.bar.tabFrames().value(item.id);
        // Strictly greater, so neighbours never touch or overlap, and with the start value of 0
        // the first tab must also stand in from the edge.
        EXPECT_GT(frame.left(), lastRight);
        lastRight = frame.right();
    }
    // Remembers the widget itself, to find out later whether the reorder and the removal leave it
    // in place or build a new one.
    ChatThreadTab *kept = host.bar.tab(host.threads[150].id);
    quorvel::testing::TabDragDriver drag(host.bar, host.threads[100].id);
    drag.moveBy(host.toMidpointOf(100, 101) + 1);
    // Places 100 and 101 have traded threads by now, so this measures from the passed tab to the
    // dragged one, again about one tab to the right. The release must not add a second preview.
    drag.release(host.toMidpointOf(100, 101) + 1);
    EXPECT_EQ(host.previews, (QList<std::pair<int, int>>{{100, 101}}));
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.threads[101].id, host.original[100].id);

    host.threads.removeAt(0);
    host.feed();
    EXPECT_EQ(host.bar.tabs().size(), 199);
    // Looked up by the original id, because removing the first thread has moved the others down by
    // one index.
    EXPECT_EQ(host.bar.tab(host.original[150].id), kept) << "a tab keeps its widget while its thread stays";
    EXPECT_EQ(host.bar.tabFrames().size(), 199);
}

TEST(ChatThreadTabBar, hostileTitlesStayOneBoundedLineOfPlainText)
{
    struct Case {
        const char *name;
        QString title;
    } cases[] = {
        {"very long", QString(5000, QLatin1Char('W'))},
        {"right to left", QStringLiteral("שיחה חדשה \u202Eabc")},
        {"control characters", QStringLiteral("a\nb\tc\u0007\u0000d")},
        {"markup", QStringLiteral("<b>bold</b><img src='x.png'>")},
        {"empty", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabBarHost host(2);
        host.threads[1].title = c.title;
        // Being busy gives the tab a spinner in place of its close button, which the widths and
        // the menu check below count on.
        host.threads[1].isBusy = true;
        host.feed();
        ChatThreadTab *tab = host.bar.tabs()[1];
        // The state keeps the host's title untouched. Shortening applies to shownTitle() alone.
        EXPECT_EQ(tab->state().title, c.title);
        if (c.title.size() > 1000) {
            EXPECT_TRUE(tab->shownTitle().endsWith(QChar(0x2026))) << "a long title ends in an ellipsis";
        }
        if (c.title.isEmpty()) {
            // Two insets of 10 and a spinner of 10 make 30, with no gap kept for the missing
            // title.
            EXPECT_EQ(tab->sizeHint().width(), 10 + 10 + 10) << "an empty title leaves the insets and the spinner";
        }
        EXPECT_LE(tab->sizeHint().width(), ChatThreadTab::maximumTitleWidth + 10 * 2 + 10 + 4);
        EXPECT_LE(tab->sizeHint().height(), ChatThreadTabBar::barHeight - 8);
        EXPECT_EQ(tab->closeButton(), nullptr) << "a busy thread shows no close button";
        // Painting the title is part of the test: the grab runs the tab's paint code on each of
        // these strings.
        EXPECT_FALSE(host.bar.grab().isNull());
        QMenu menu;
        tab->fillMenu(menu);
        EXPECT_FALSE(menu.actions().first()->isEnabled()) << "Rename is off while busy";
    }
}

TEST(ChatThreadTabBar, theTabMenuShowsEachEntryWithItsSymbol)
{
    TabBarHost host(3);
    QMenu menu;
    // The first of three tabs has others beside it and to its right, so every entry applies. The
    // empty text in the expected list is the separator.
    host.bar.tabs()[0]->fillMenu(menu);
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Rename", "", "Close", "Close Others", "Close to the Right"}));
    // popup() returns at once where exec() would block the test, and the menu has to be on screen
    // before its entries are measured and grabbed.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage image = menu.grab().toImage();
    const QColor ground = image.pixelColor(1, image.height() / 2);
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            continue;
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_FALSE(action->icon().isNull());
        // The symbol sits in the icon column at the entry's leading end, before its text.
        const QRect row = menu.actionGeometry(action);
        const QRect column(row.left(), row.top(), 26, row.height());
        int ink = 0;
        for (int y = column.top(); y <= column.bottom(); ++y)
            for (int x = column.left(); x <= column.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Counts a pixel that differs from the ground in either direction, so the check
                // works for dark symbols on a light menu as well as the reverse.
                ink += std::abs(pixel.lightness() - ground.lightness()) > 60 ? 1 : 0;
            }
        EXPECT_GT(ink, 3) << "the entry's symbol is drawn";
    }
    menu.close();
}

TEST(ChatThreadTabBar, activatingATabKeepsEveryTabWhereItIs)
{
    TabBarHost host(3);
    // A copy taken before the change. The comparison is exact, so even a slightly wider active
    // title would fail it.
    const QHash<QUuid, QRectF> before = host.bar.tabFrames();
    host.active = host.threads[2].id;
    host.feed();
    EXPECT_EQ(host.bar.tabFrames(), before);
    EXPECT_TRUE(host.bar.tabs()[2]->state().isActive);
    for (ChatThreadTab *tab : host.bar.tabs())
        EXPECT_EQ(tab->shownTitle(), tab->state().title) << "a title that fits is drawn whole, active or not";
    // The only thread shows no close button on hover.
    TabBarHost single(1);
    hover(single.bar.tabs()[0]);
    EXPECT_EQ(single.bar.tabs()[0]->closeButton(), nullptr);
}
