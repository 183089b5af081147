/*
 * Builds a thread chip and its popover list from hand-made inputs, drives them with synthetic
 * pointer events, and reads back their state or the pixels of a grab. It also supplies the
 * application object the tests run under, offscreen unless the environment names a platform. The
 * easing test steps a clock by hand, while tests that need a finished hover pump events up to a
 * deadline. Pixel checks measure lightness against a page filled with a known dark colour, so the
 * page is filled, shown and exposed before it is grabbed. The inputs carry the host's callbacks,
 * and a selection may replace them while its click is still being handled.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // Has to come before the QApplication is constructed, because the constructor loads the
    // platform plugin. A platform already named in the environment is kept, so the tests can also
    // run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

using namespace quorvel;
using Item = ChatThreadChromeState::Item;

namespace {

// Titles count from 1 while the list counts from 0, so items(3)[1] is "Thread 2". The ids are
// fresh on each call, so tests that need the same threads twice copy one list instead of calling
// again.
QList<Item> items(int count)
{
    QList<Item> result;
    for (int i = 1; i <= count; ++i)
        result.append(Item{QUuid::createUuid(), QStringLiteral("Thread %1").arg(i)});
    return result;
}

// Keeps the menu's order, so a comparison checks the sequence as well as which entries are
// enabled.
QStringList enabledEntries(QMenu &menu)
{
    QStringList result;
    for (QAction *action : menu.actions()) {
        if (!action->isSeparator() && action->isEnabled())
            result << action->text();
    }
    return result;
}

} // namespace

// Delivers the enter synchronously at a chosen point of the widget. The point matters for the
// chip, which hovers over its plate and not over the padding around it.
static void pointerEntersAt(QWidget *widget, QPoint at)
{
    QEnterEvent enter(at, at, widget->mapToGlobal(QPointF(at)));
    QApplication::sendEvent(widget, &enter);
}

TEST(ChatThreadChip, labelNamesTheActiveThreadWithCountAndUnseenDot)
{
    const QList<Item> three = items(3);
    // Writing to the copy detaches it, so `three` stays without unseen threads while both lists
    // share the same ids.
    QList<Item> unseen = three;
    unseen[0].isUnseen = true;
    // The title falls back to "Chat" when the active id is missing or matches no thread, and the
    // count stays empty for zero or one thread. With three threads and an unknown id the two
    // differ: the title is "Chat" but the count is still "3".
    struct Case {
        const char *name;
        QList<Item> threads;
        std::optional<QUuid> active;
        QString title;
        QString count;
        bool dot;
    } cases[] = {
        {"no threads", {}, std::nullopt, "Chat", "", false},
        {"one thread", items(1), std::nullopt, "Chat", "", false},
        {"active names no row", three, QUuid::createUuid(), "Chat", "3", false},
        {"active thread", three, three[1].id, "Thread 2", "3", false},
        {"an unseen active thread still lights the dot", unseen, unseen[0].id, "Thread 1", "3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatThreadStripInputs inputs;
        inputs.threads = c.threads;
        inputs.activeThreadId = c.active;
        ChatThreadChip chip(inputs);
        EXPECT_EQ(chip.titleText(), c.title);
        EXPECT_EQ(chip.countText(), c.count);
        EXPECT_EQ(chip.showsUnseenDot(), c.dot);
        EXPECT_EQ(chip.toolTip(), QStringLiteral("Show chat threads"));
    }
}

TEST(ChatThreadChip, itsPlateTitleAndChevronEaseWithTheHoverOverAnEighthOfASecond)
{
    // The test holds the clock, so the hover moves by exactly the steps given below and the
    // samples don't depend on the machine's speed.
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget page;
    quorvel::testing::fillWith(page, QColor(20, 20, 22));
    ChatThreadStripInputs inputs;
    inputs.threads = {ChatThreadChromeState::Item{QUuid::createUuid(), QStringLiteral("Cuts")}};
    inputs.activeThreadId = inputs.threads.first().id;
    auto *chip = new ChatThreadChip(inputs, &page);
    chip->resize(200, 40);
    page.resize(200, 40);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Inside the plate, clear of the centred label.
    const auto plate = [&] { return page.grab().toImage().pixelColor(12, 20).lightness(); };
    // White at 0.07 over a ground of 20 gives 20 + 0.07 * 235, about 36, and at 0.14 about 53. The
    // margins below sit well inside those steps and leave room for rounding.
    const int rest = plate();
    EXPECT_GT(rest, 20 + 5) << "white at 0.07 over the dark page";
    pointerEntersAt(chip, QPoint(100, 20));
    EXPECT_EQ(plate(), rest) << "nothing has moved yet";
    // 60 ms is close to the middle of a 125 ms ease. The next 100 ms bring the total to 160, past
    // its end, so the second sample is the settled colour.
    time.advance(std::chrono::milliseconds(60));
    const int halfway = plate();
    time.advance(std::chrono::milliseconds(100));
    const int hovered = plate();
    EXPECT_GT(hovered, rest + 8) << "white at 0.14";
    EXPECT_GT(halfway, rest + 2);
    EXPECT_LT(halfway, hovered - 2) << "half way through the ease";
    quorvel::testing::pointerLeaves(chip);
    time.advance(std::chrono::milliseconds(200));
    // Exact equality is possible because 200 ms is longer than the whole ease out, so no remainder
    // of the hover is left in the colour.
    EXPECT_EQ(plate(), rest);
}

// The plate is the label's: as tall as its row and 4-point padding, centred in the chip's 40, and
// only the plate takes clicks.
TEST(ChatThreadChip, itsPlateIsTheLabelsHeightCentredAndOnlyItTakesClicks)
{
    QWidget page;
    quorvel::testing::fillWith(page, QColor(20, 20, 22));
    ChatThreadStripInputs inputs;
    inputs.threads = {ChatThreadChromeState::Item{QUuid::createUuid(), QStringLiteral("Cuts")}};
    inputs.activeThreadId = inputs.threads.first().id;
    auto *chip = new ChatThreadChip(inputs, &page);
    chip->resize(200, 40);
    page.resize(200, 40);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage image = page.grab().toImage();
    // Down the plate's column, clear of the centred label: the rows the plate lightens.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(12, y).lightness() > 20 + 5) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    // Both rows are inclusive, hence the + 1. A plate on rows 8 to 31 is 24 high with 8 rows above
    // it and 40 - 31 - 1 = 8 below, so the centring difference is 0. One row of difference is
    // allowed, since an odd height can't split evenly in 40.
    const int plateHeight = bottom - top + 1;
    EXPECT_LT(plateHeight, 32) << "not the chip's whole 40";
    // A 12-pixel text row with 4 of padding above and below is the least the plate can be.
    EXPECT_GE(plateHeight, 12 + 8);
    EXPECT_LE(std::abs(top - (40 - bottom - 1)), 1) << "centred";
    // The pointer in the chip's padding above the plate does not hover it; on the plate it does.
    pointerEntersAt(chip, QPoint(100, 1));
    EXPECT_EQ(chip->hoverProgress(), 0);
    // The pointer is already inside the chip, so reaching the plate is a move and not a second
    // enter. The chip has to work out its hover from moves too.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 20), chip->mapToGlobal(QPointF(100, 20)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chip, &move);
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return chip->hoverProgress() == 1; }, std::chrono::seconds(2)));
    quorvel::testing::pointerLeaves(chip);
    // The same click is tried in the padding first, while the list is still closed. In the other
    // order an open list could not show that the padding ignores clicks.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(100, 1));
    EXPECT_FALSE(chip->isPopoverShown()) << "above the plate";
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(chip->isPopoverShown());
    chip->popover()->hide();
}

// A chip, a thread list or a tab hidden while the pointer is over it (the pointer's leaving is not
// always reported) comes back at rest: no hover plate, no hovered row, no close button.
TEST(ChatThreadStripHover, aHiddenChipListOrTabComesBackUnhovered)
{
    ChatThreadStripInputs inputs;
    inputs.threads = items(3);
    inputs.activeThreadId = inputs.threads.first().id;
    ChatThreadChip chip(inputs);
    chip.resize(200, 40);
    chip.show();
    // Away from the pointer's resting place, so showing it again is no enter of its own.
    QWidget page;
    page.resize(300, 200);
    auto &tab = *new ChatThreadTab(&page);
    ChatThreadTabState state;
    state.title = QStringLiteral("Cuts");
    state.hasThreadsToRight = true;
    tab.setState(state);
    tab.move(120, 100);
    page.show();
    // `hidden` is null for the thread list because its popover is looked up in the loop, after
    // hover() has clicked the chip open.
    struct Case {
        const char *name;
        std::function<void()> hover;
        std::function<bool()> showsHover;
        QWidget *hidden;
    };
    // Looks the row up afresh on each use, so no row pointer is held across the hiding and
    // reopening of the list.
    const auto listRow = [&]() -> QPushButton * { return chip.popover()->rows()[2]; };
    const QList<Case> cases{
        {"chip", [&] { pointerEntersAt(&chip, QPoint(100, 20)); }, [&] { return chip.hoverProgress() > 0; }, &chip},
        {"thread list",
         [&] {
             chip.click();
             quorvel::testing::pointerEnters(listRow());
         },
         [&] {
             auto *close = listRow()->findChild<CloseButtonWithHover *>(QStringLiteral("closeThread"));
             // Asks about visibility relative to the row, so the answer doesn't depend on whether
             // the popover window itself is on screen.
             return close && close->isVisibleTo(listRow());
         },
         nullptr},
        {"tab", [&] { quorvel::testing::pointerEnters(&tab); }, [&] { return tab.isHovered(); }, &tab},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.hover();
        // The hover must be seen before the widget is hidden. Without this the final check would
        // also pass for a widget that never hovered at all.
        ASSERT_TRUE(quorvel::testing::processEventsUntil(c.showsHover, std::chrono::seconds(2)));
        QWidget *hidden = c.hidden ? c.hidden : chip.popover();
        hidden->hide();
        // The list comes back the way a user brings it back, by a click on the chip, while the
        // chip and the tab are simply shown again.
        if (c.hidden)
            hidden->show();
        else
            chip.click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.showsHover());
        if (!c.hidden)
            chip.popover()->hide();
    }
}

// The count is drawn in the tertiary colour, and the chevron keeps its place at rest but draws
// nothing; under the pointer it shows in the secondary colour. Neither takes the button's text ink.
TEST(ChatThreadChip, theCountIsTertiaryAndTheChevronShowsOnlyUnderThePointer)
{
    QWidget page;
    quorvel::testing::fillWith(page, QColor(20, 20, 22));
    QPalette buttonInk = page.palette();
    buttonInk.setColor(QPalette::ButtonText, Qt::white); // what a dark host gives its buttons
    page.setPalette(buttonInk);
    ChatThreadStripInputs inputs;
    inputs.threads = items(3);
    inputs.activeThreadId = inputs.threads.first().id;
    auto *chip = new ChatThreadChip(inputs, &page);
    chip->resize(200, 40);
    page.resize(200, 40);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QLabel *chevron = nullptr;
    QLabel *count = nullptr;
    // The labels are told apart by their whole text, so "3" finds the count and can't match a
    // title such as "Thread 3".
    for (QLabel *label : chip->findChildren<QLabel *>()) {
        if (label->text() == symbolGlyph(QStringLiteral("chevron.down")))
            chevron = label;
        if (label->text() == QStringLiteral("3"))
            count = label;
    }
    ASSERT_TRUE(chevron && count);
    // Grabs the page again on every call, so one helper serves both the resting and the hovered
    // state. Label coordinates are mapped to the page and index the image directly, which holds at
    // a device pixel ratio of 1.
    const auto brightestIn = [&](QLabel *label) {
        const QImage image = page.grab().toImage();
        const QRect area(label->mapTo(&page, QPoint(0, 0)), label->size());
        int brightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                brightest = std::max(brightest, image.pixelColor(x, y).lightness());
        return brightest;
    };
    EXPECT_LT(brightestIn(chevron), 45) << "hidden at rest: only the plate, white at 0.07";
    // Over a plate of lightness about 37, white at 0.3 comes to roughly 37 + 0.3 * 218 = 102.
    // Plain white ink would reach 255, far beyond the upper limit.
    const int countInk = brightestIn(count);
    EXPECT_GT(countInk, 50);
    EXPECT_LT(countInk, 120) << "white at 0.3, not the button's white";
    pointerEntersAt(chip, QPoint(100, 20));
    // The ease has to finish first, since a grab taken part way would measure a chevron still
    // fading in.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return chip->hoverProgress() == 1; }, std::chrono::seconds(2)));
    const int chevronInk = brightestIn(chevron);
    EXPECT_GT(chevronInk, 70) << "shown under the pointer, over the plate at 0.14";
    EXPECT_LT(chevronInk, 190) << "in the secondary colour";
}

// Thread 0 is busy, thread 1 is active and thread 2 is neither, so the three rows cover the
// different menu and close button rules. The callbacks append to one log, and takeLast() both
// reads and removes the newest entry, which keeps the checks independent of each other.
TEST(ChatThreadChip, rowsSelectAndCloseTheListWhileMenusFollowTheStripRules)
{
    QList<Item> threads = items(3);
    threads[0].isBusy = true;
    QList<QString> calls;
    ChatThreadStripInputs inputs;
    inputs.threads = threads;
    inputs.activeThreadId = threads[1].id;
    inputs.onSelectThread = [&](const QUuid &id) { calls << QStringLiteral("select ") + id.toString(); };
    inputs.onNewThread = [&] { calls << QStringLiteral("new"); };
    inputs.onCloseThread = [&](const QUuid &id) { calls << QStringLiteral("close ") + id.toString(); };
    inputs.isNewThreadEnabled = false;
    inputs.newThreadHelpText = QStringLiteral("Terminal tab limit reached (8)");
    ChatThreadChip chip(inputs);
    chip.show();
    chip.click();
    ASSERT_TRUE(chip.isPopoverShown());
    ChatThreadChipPopover *list = chip.popover();
    ASSERT_EQ(list->rows().size(), 3);

    {
        // A row's close button comes with the pointer and goes with it at once, even in motion.
        const quorvel::testing::ScopedEffects motion(true);
        QPushButton *row = list->rows()[2];
        quorvel::testing::pointerEnters(row);
        auto *close = row->findChild<quorvel::CloseButtonWithHover *>(QStringLiteral("closeThread"));
        ASSERT_TRUE(close);
        EXPECT_TRUE(close->isVisible());
        // Being visible is not enough for a button that can be clicked: it must not let mouse
        // events pass through to the row either.
        EXPECT_FALSE(close->testAttribute(Qt::WA_TransparentForMouseEvents));
        quorvel::testing::pointerLeaves(row);
        EXPECT_FALSE(close->isVisible());
    }

    // At the limit the row stays in the list but is disabled, its text turns into the notice, and
    // the host's help text becomes its tooltip.
    QPushButton *newRow = list->newThreadRow();
    EXPECT_FALSE(newRow->isEnabled());
    EXPECT_TRUE(newRow->text().contains(QStringLiteral("Thread limit reached")));
    EXPECT_EQ(newRow->toolTip(), inputs.newThreadHelpText);

    {
        // A busy thread can be neither renamed nor closed, yet its neighbours can be. The last row
        // has nothing to its right, so "Close to the Right" is off there.
        QMenu busy;
        list->fillRowMenu(busy, 0);
        EXPECT_EQ(enabledEntries(busy), (QStringList{"Close Others", "Close to the Right"}));
        QMenu last;
        list->fillRowMenu(last, 2);
        EXPECT_EQ(enabledEntries(last), (QStringList{"Rename", "Close", "Close Others"}));
        // The index counts every action, including those enabledEntries() leaves out. Close is
        // therefore at 2 here although it is second among the enabled ones.
        last.actions()[2]->trigger();
        EXPECT_EQ(calls.takeLast(), QStringLiteral("close ") + threads[2].id.toString());
        EXPECT_TRUE(chip.isPopoverShown()) << "closing from the menu leaves the list open";
    }

    // The host answers a selection by handing the chip new inputs, rebuilding the row clicked.
    inputs.onSelectThread = [&](const QUuid &id) {
        calls << QStringLiteral("select ") + id.toString();
        // Starts from the chip's present inputs, so the callbacks survive and just the active
        // thread changes. setInputs() then runs inside the clicked row's own handler, and the chip
        // has to outlive that rebuild and still close its list.
        ChatThreadStripInputs next = chip.inputs();
        next.activeThreadId = id;
        chip.setInputs(next);
    };
    chip.setInputs(inputs);
    chip.popover()->rows()[1]->click();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("select ") + threads[1].id.toString()) << "the active row still selects";
    EXPECT_FALSE(chip.isPopoverShown());
    // Runs events left over from the rebuild before the chip is given different threads.
    QCoreApplication::processEvents();

    // With a single thread there is nothing to close, so the row has no close button at all, not
    // merely a hidden one, and Rename is the one entry left enabled.
    ChatThreadStripInputs one;
    one.threads = items(1);
    chip.setInputs(one);
    chip.click();
    QMenu only;
    chip.popover()->fillRowMenu(only, 0);
    EXPECT_EQ(enabledEntries(only), QStringList{"Rename"});
    EXPECT_EQ(chip.popover()->rows()[0]->findChild<QWidget *>(QStringLiteral("closeThread")), nullptr);
    EXPECT_TRUE(chip.popover()->newThreadRow()->text().contains(QStringLiteral("New")));
}

namespace {

// Compares channel by channel and stops at the first match. With the default of 14, (20, 125, 245)
// passes for (10, 132, 255), but (30, 132, 255) does not because its red is off by 20.
bool showsColour(const QImage &image, const QColor &colour, int tolerance = 14)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

// The rows of `image` holding ink brighter than the ground by a clear step.
int inkHeight(const QImage &image, int ground)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > ground + 60) {
                first = first < 0 ? y : first;
                last = y;
                // One bright pixel is enough for a row to count, so the scan moves on to the next
                // row.
                break;
            }
        }
    }
    // Counts from the first inked row to the last, gaps included: rows 15 to 23 give 9. An image
    // without ink gives 0.
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

TEST(ChatThreadChip, drawsItsTitleAtTwelvePixelsAndItsMarksInTheSystemColours)
{
    const QColor accent(10, 132, 255);
    const QColor orange(255, 159, 10);
    QList<Item> threads = items(2);
    struct Case {
        const char *name;
        bool unseen;
        bool newThreadEnabled;
        bool chipAccent;  // the unseen dot
        bool listOrange;  // the thread limit notice
    } cases[] = {
        {"seen, new allowed", false, true, false, false},
        {"unseen, at the limit", true, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        quorvel::testing::fillWith(page, QColor(20, 20, 22));
        ChatThreadStripInputs inputs;
        inputs.threads = threads;
        // The unseen flag goes on the thread that is not active, so the dot has to come from the
        // list as a whole and not from the thread named in the title.
        inputs.threads[1].isUnseen = c.unseen;
        inputs.threads[0].title = QStringLiteral("Cuts");
        inputs.activeThreadId = threads[0].id;
        inputs.isNewThreadEnabled = c.newThreadEnabled;
        auto *chip = new ChatThreadChip(inputs, &page);
        chip->resize(220, 40);
        page.resize(220, 40);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage grabbed = page.grab().toImage();
        EXPECT_EQ(showsColour(grabbed, accent), c.chipAccent);
        // "Cuts" at 12 px: the ascender to the baseline is 9 or 10 rows; at 12 points it would be 12.
        const int ground = grabbed.pixelColor(12, 20).lightness();
        EXPECT_LE(inkHeight(grabbed.copy(0, 0, 220, 40), ground), 10);

        chip->click();
        ASSERT_TRUE(chip->isPopoverShown());
        ChatThreadChipPopover *list = chip->popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        const QImage popover = list->grab().toImage();
        EXPECT_TRUE(showsColour(popover, accent)) << "the active row's checkmark or the new row's plus";
        // The tolerance of 3 is narrower than the default, so that other warm tones don't pass for
        // the notice's orange.
        EXPECT_EQ(showsColour(popover, orange, 3), c.listOrange);
        EXPECT_EQ(list->rows()[0]->font().weight(), QFont::DemiBold) << "the active title is semibold";
        EXPECT_EQ(list->rows()[1]->font().weight(), QFont::Normal);
        EXPECT_EQ(list->rows()[1]->font().pixelSize(), 12);
        list->hide();
    }
}

// More threads than 240 points hold: the list scrolls inside its cap, and the divider and the
// new-thread row stay in view below it.
TEST(ChatThreadChip, aLongListScrollsAboveTheNewThreadRow)
{
    ChatThreadStripInputs inputs;
    inputs.threads = items(20);
    inputs.activeThreadId = inputs.threads.first().id;
    inputs.isNewThreadEnabled = true;
    ChatThreadChip chip(inputs);
    chip.show();
    chip.click();
    ChatThreadChipPopover *list = chip.popover();
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    auto *scroll = list->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    EXPECT_LE(scroll->height(), 240);
    // A maximum above 0 means the rows are taller than the viewport, so the height cap really is
    // in force with 20 threads.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rows scroll";
    const QRect newRow(list->newThreadRow()->mapTo(list, QPoint(0, 0)), list->newThreadRow()->size());
    EXPECT_TRUE(list->rect().contains(newRow)) << "the new-thread row stays in view";
    // QRect::bottom() is the last row inside the rectangle: a scroll area at 0 with a height of
    // 240 has its bottom at 239. The new-thread row may start there at the earliest.
    EXPECT_GE(newRow.top(), scroll->geometry().bottom());
    EXPECT_EQ(list->width(), 240);
}
