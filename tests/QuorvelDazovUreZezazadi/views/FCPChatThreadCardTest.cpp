/*
 * Drives the chat thread card and the horizontal scroller that hosts a row of cards, then reads
 * back their state, their callbacks or their painted pixels. The card tests build a card from
 * texts, flags and callbacks that count into a local struct, send it hover, click and menu input,
 * and compare the counters. The scroller tests put a row of known width into a frame and check who
 * takes a wheel event, where the row lies and how a stretch springs back. The sizes and margins in
 * the helpers feed the numbers expected further down, so they have to change together.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChatThreadCard.h"
#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// One counter per callback lets a test show both that an action ran exactly once and that its
// neighbours did not run. The callbacks hold a reference to this struct, so it must outlive the
// card.
struct Calls {
    int select = 0, rename = 0, close = 0, closeOthers = 0, closeToRight = 0;
};

// The lambdas are matched to the members of FCPChatThreadCardActions by position alone, so a
// change in the order of those members has to be repeated here.
FCPChatThreadCardActions recording(Calls &calls)
{
    return {[&calls] { ++calls.select; }, [&calls] { ++calls.rename; }, [&calls] { ++calls.close; },
            [&calls] { ++calls.closeOthers; }, [&calls] { ++calls.closeToRight; }};
}

// With no arguments this describes a card that may be closed: enabled, idle and not the only
// thread. Flags not set here keep their own defaults; a test that needs isUnseen or isSelected
// sets it on the returned copy.
FCPThreadCardFlags flags(bool enabled = true, bool busy = false, bool only = false)
{
    FCPThreadCardFlags f;
    f.isEnabled = enabled;
    f.isBusy = busy;
    f.isOnlyThread = only;
    f.hasThreadsToRight = true;
    f.canCloseOthers = true;
    f.canCloseToRight = true;
    return f;
}

// An entry's text is a symbol, two spaces and a title. Taking everything after the first double
// space strips the symbol, and a title such as "Close Others" stays whole because its single space
// does not split it. A text without the double space would come out empty.
QStringList menuEntries(FCPChatThreadCard &card, bool enabledOnly = false)
{
    QStringList entries;
    // The actions belong to the menu, so it has to live until the loop has copied their texts.
    const std::unique_ptr<QMenu> menu = card.makeContextMenu();
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && (!enabledOnly || action->isEnabled()))
            entries.append(action->text().section(QStringLiteral("  "), 1));
    return entries;
}

// Sends only the release, with no press before it, at the disc's centre. sendEvent delivers at
// once, so the card's state can be checked as soon as this returns.
void clickCloseButton(FCPChatThreadCard &card)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(9, 9), QPointF(9, 9), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(card.closeButton(), &release);
}

// Gives null when the card has no message box among its descendants, so callers check the result
// before they answer it.
QMessageBox *openConfirmation(FCPChatThreadCard &card) { return card.findChild<QMessageBox *>(); }

// Compares the whole button text, and clicks nothing when no button carries the title. The box
// must not be null.
void answer(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == title)
            button->click();
}

TEST(FCPChatThreadCardTest, CardStatesGovernCloseButtonMenuAndClicks)
{
    struct Case {
        const char *name;
        FCPThreadCardFlags flags;
        // Serves two checks: whether the button appears under the pointer, and whether the menu
        // has a "Close" entry at all.
        bool closeButtonOnHover;
        QStringList enabledEntries;
        bool selects;
        QString tooltip;
    };
    // The cases differ in what they withhold: a disabled card refuses everything, a busy one still
    // selects but cannot be renamed or closed, and the only thread loses just its close.
    const Case cases[] = {
        {"ordinary", flags(), true, {"Rename", "Close", "Close Others", "Close to the Right"}, true, "Cut notes"},
        {"disabled", flags(false), false, {}, false, "Cut notes"},
        {"busy", flags(true, true), false, {"Close Others", "Close to the Right"}, true, "This chat is running"},
        {"only thread", flags(true, false, true), false, {"Rename", "Close Others", "Close to the Right"}, true,
         "Cut notes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        FCPChatThreadCard card(QStringLiteral("Cut notes"), QStringLiteral("Auto"), c.flags, recording(calls));
        EXPECT_EQ(card.size(), QSize(156, 36));
        EXPECT_FALSE(card.isHovered() || card.isCloseButtonHovered() || card.isCloseConfirmationPresented());
        // The hover has to come before the button check, because even a closable card shows its
        // close button only under the pointer.
        hover(&card, true);
        EXPECT_EQ(card.isCloseButtonShown(), c.closeButtonOnHover);
        EXPECT_EQ(menuEntries(card, true), c.enabledEntries);
        // This list includes greyed entries, so a card that cannot be closed must leave "Close"
        // out rather than disable it. The comparison is by whole entry, so "Close Others" does not
        // count as a match.
        EXPECT_EQ(menuEntries(card).contains(QStringLiteral("Close")), c.closeButtonOnHover);
        card.cardButton()->click();
        EXPECT_EQ(calls.select, c.selects ? 1 : 0);
        EXPECT_EQ(card.tooltipText(), c.tooltip);
        hover(&card, false);
        EXPECT_FALSE(card.isCloseButtonShown());
    }
}

TEST(FCPChatThreadCardTest, ClosingAsksFirstAndCancelCallsNothing)
{
    Calls calls;
    FCPChatThreadCard card(QStringLiteral("Cut notes"), QStringLiteral("Auto"), flags(), recording(calls));
    hover(&card, true);
    clickCloseButton(card);
    EXPECT_TRUE(card.isCloseConfirmationPresented());
    QMessageBox *box = openConfirmation(card);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Close this chat thread?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This will permanently close the thread and its messages."));
    answer(box, QStringLiteral("Cancel"));
    EXPECT_FALSE(card.isCloseConfirmationPresented());
    EXPECT_EQ(calls.close, 0);
    // Runs whatever the cancel left queued before asking again. openConfirmation returns a single
    // box, so two boxes at once would leave it unclear which one gets the next answer.
    QApplication::processEvents();

    clickCloseButton(card);
    ASSERT_TRUE(card.isCloseConfirmationPresented()) << "the close button asks again after a cancel";
    answer(openConfirmation(card), QStringLiteral("Close"));
    EXPECT_EQ(calls.close, 1);

    // "Close Others" and "Close to the Right" act at once.
    const std::unique_ptr<QMenu> menu = card.makeContextMenu();
    // The texts start with a symbol, so the entries are recognised by their endings. The plain
    // "Close" entry matches neither ending and is not triggered.
    for (QAction *action : menu->actions())
        if (action->text().endsWith(QStringLiteral("Others")) || action->text().endsWith(QStringLiteral("Right")))
            action->trigger();
    EXPECT_EQ(calls.closeOthers, 1);
    EXPECT_EQ(calls.closeToRight, 1);
    // Still 1 from the confirmed close, which shows that the two wider actions do not also run the
    // single close callback.
    EXPECT_EQ(calls.close, 1);
}

TEST(FCPChatThreadCardTest, ABusyTurnDropsTheHoveredCloseButtonAtOnce)
{
    Calls calls;
    FCPChatThreadCard card(QStringLiteral("Cut notes"), QStringLiteral("Auto"), flags(), recording(calls));
    hover(&card, true);
    hover(card.closeButton(), true);
    EXPECT_TRUE(card.isCloseButtonHovered());
    // No leave event is sent between the two checks, so setCardState itself has to clear the
    // button's hover state when the button goes away.
    card.setCardState(QStringLiteral("Cut notes"), QStringLiteral("Auto"), flags(true, true));
    EXPECT_FALSE(card.isCloseButtonHovered());
    EXPECT_FALSE(card.closeButton()->isVisible());
    EXPECT_TRUE(card.isHovered()) << "the card's own hover state survives the re-render";

    // Closable again, the disc stands 2 inside the card's top trailing corner.
    card.setCardState(QStringLiteral("Cut notes"), QStringLiteral("Auto"), flags());
    // A child counts as visible only when its parent is shown too, so the card must be shown
    // before the button can be asserted visible. No new hover is sent; the card's surviving hover
    // state brings the button back.
    card.show();
    ASSERT_TRUE(card.closeButton()->isVisible());
    const QImage drawn = card.grab().toImage();
    // A grey level above 70 separates the bright disc from the darker card around it.
    const auto isDisc = [&](int x, int y) { return qGray(drawn.pixel(x, y)) > 70; };
    int right = -1;
    int top = -1;
    // Each scan keeps its last match. Going left to right leaves the rightmost bright column, so
    // text further left on the same row does not matter, and going bottom to top leaves the
    // topmost bright row. On a 156 wide card a right edge at column 153 gives 155 - 153 = 2. If
    // nothing is bright, the starting value -1 fails both checks.
    for (int x = 0; x < drawn.width(); ++x)
        if (isDisc(x, 9))
            right = x;
    for (int y = drawn.height() - 1; y >= 0; --y)
        if (isDisc(drawn.width() - 9, y))
            top = y;
    EXPECT_NEAR(drawn.width() - 1 - right, 2, 1) << "2 from the trailing edge";
    EXPECT_NEAR(top, 2, 1) << "2 from the top";
}

TEST(FCPChatThreadCardTest, TheHoveredCloseDiscIsTheSystemRedAndOnlyTheDiscCloses)
{
    Calls calls;
    FCPChatThreadCard card(QStringLiteral("Cut notes"), QStringLiteral("Auto"), flags(), recording(calls));
    card.show();
    hover(&card, true);
    hover(card.closeButton(), true);
    QWidget *button = card.closeButton();
    QImage drawn(button->size(), QImage::Format_ARGB32);
    // The image starts with undefined pixels and the disc is translucent, so a known black ground
    // is needed for the colours below to be predictable.
    drawn.fill(Qt::black);
    button->render(&drawn);
    // The system red at 0.82 over black, on the disc's left, clear of the cross (the picture starts at
    // the disc's bounding box, where the button's own shape begins).
    const QColor disc = drawn.pixelColor(QPoint(4, 9) - button->mask().boundingRect().topLeft());
    // Over black each channel is simply scaled by the opacity: full red gives 255 × 0.82 = 209.
    // The tolerances absorb rounding in the blend.
    EXPECT_NEAR(disc.red(), 209, 4);
    EXPECT_NEAR(disc.green(), 57, 5);
    EXPECT_NEAR(disc.blue(), 48, 5);

    // Measured from the centre (9, 9), the point near the rim is 6 away, while the nearest corner
    // point, (16, 16), is about 9.9 away. The disc's edge therefore has to fall between the two.
    const struct {
        const char *name;
        QPoint at;
        bool closes;
    } cases[] = {
        {"centre", {9, 9}, true},       {"near the rim", {9, 3}, true},
        {"top leading corner", {1, 1}, false}, {"top trailing corner", {16, 1}, false},
        {"bottom leading corner", {1, 16}, false}, {"bottom trailing corner", {16, 16}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.at), QPointF(c.at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // Sending the event straight to the button skips Qt's hit testing, so this checks that the
        // button itself ignores a release outside its disc. The childAt check below covers the hit
        // testing separately.
        QApplication::sendEvent(button, &release);
        EXPECT_EQ(card.isCloseConfirmationPresented(), c.closes);
        // A pointer there lands on the close button only inside its disc; elsewhere on the card beneath.
        EXPECT_EQ(card.childAt(button->mapTo(&card, c.at)) == button, c.closes);
        // Cancelling takes the confirmation down before the next point is tried; otherwise a
        // corner case would see the box opened by an earlier one.
        if (QMessageBox *box = openConfirmation(card))
            answer(box, QStringLiteral("Cancel"));
    }
    EXPECT_EQ(calls.close, 0);
}

TEST(FCPChatThreadCardTest, UnseenAndSelectedCardsPaintTheirState)
{
    FCPThreadCardFlags unseen = flags();
    unseen.isUnseen = true;
    // Copied from unseen, so this card carries both flags and shows which of the two fills wins.
    FCPThreadCardFlags selected = unseen;
    selected.isSelected = true;
    // Declared before the strip so that it is destroyed after it. The layout hands the cards to
    // the strip, which deletes them, and their callbacks refer to these counters.
    Calls calls;
    QWidget strip;
    auto *row = new QHBoxLayout(&strip);
    row->addWidget(new FCPChatThreadCard(QStringLiteral("A very long thread title that keeps going"),
                                         QStringLiteral("Claude Code · Sonnet"), selected, recording(calls)));
    row->addWidget(new FCPChatThreadCard(QStringLiteral("Unseen"), QStringLiteral("Auto"), unseen, recording(calls)));
    row->addWidget(new FCPChatThreadCard(QStringLiteral("Running"), QStringLiteral("Auto"), flags(true, true),
                                         recording(calls)));
    strip.resize(strip.sizeHint());
    EXPECT_TRUE(saveGrab(&strip, QStringLiteral("thread-cards")));

    // Each state's fill is white at its own opacity over what lies beneath, no brighter.
    const QImage drawn = strip.grab().toImage();
    // Sampled in the layout's left margin, outside every card, to get the ground that the
    // translucent fills are blended with.
    const QColor beneath = drawn.pixelColor(1, drawn.height() / 2);
    // In the order the cards were added: selected, unseen, running. The first card is unseen as
    // well, so the selected fill takes precedence.
    const double fills[] = {0.12, 0.085, 0.045};
    const auto cards = strip.findChildren<FCPChatThreadCard *>();
    ASSERT_EQ(cards.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Under the subtitle's line, clear of every text and mark.
        const QPoint inside = cards[i]->mapTo(&strip, QPoint(100, 33));
        const QColor fill = drawn.pixelColor(inside);
        // White at opacity a moves a channel by that share of its distance to 255. Over a ground
        // of 30, for example, the selected card gives 30 + 225 × 0.12 = 57.
        const double expected = beneath.red() + (255 - beneath.red()) * fills[i];
        EXPECT_NEAR(fill.red(), expected, 3);
        // And its glow shows round the card, just above its top edge.
        const QPoint above = cards[i]->mapTo(&strip, QPoint(78, -1));
        EXPECT_GT(drawn.pixelColor(above).red(), beneath.red() + 1) << "the glow round the card";
    }
}

class Strip : public QWidget {
public:
    explicit Strip(int cards)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(3, 4, 3, 4);
        row->setSpacing(6);
        for (int i = 0; i < cards; ++i) {
            auto *card = new QWidget;
            card->setFixedSize(156, 36);
            row->addWidget(card);
        }
    }
};

TEST(FCPPinnedHorizontalScrollerTest, WheelDirectionDecidesWhoScrolls)
{
    struct Case {
        QPointF delta;
        bool forwards;
    };
    // Only a gesture that is strictly more vertical than horizontal is passed on. {3, -10} goes on
    // because 10 exceeds 3, whereas equal lengths, whatever their signs, and a zero delta stay
    // with the strip.
    for (const Case &c : {Case{{0, 10}, true}, Case{{3, -10}, true}, Case{{10, 0}, false}, Case{{5, 5}, false},
                          Case{{-7, 7}, false}, Case{{0, 0}, false}})
        EXPECT_EQ(forwardsWheelToNextResponder(c.delta), c.forwards) << c.delta.x() << "," << c.delta.y();

    WheelRecorder enclosing;
    auto *scroller = new FCPPinnedHorizontalScroller(new Strip(6), &enclosing);
    enclosing.resize(400, 120);
    // The strip is 44 high; the extra height leaves room for the scroll bar beneath it.
    scroller->setGeometry(0, 0, 400, 44 + legacyScrollerWidth());
    enclosing.show();
    QApplication::processEvents();
    QScrollBar *bar = scroller->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "six cards are wider than the strip";

    wheel(scroller->viewport(), QPoint(0, -30));
    EXPECT_EQ(enclosing.wheels, 1) << "a vertical gesture goes on to the enclosing view";
    EXPECT_EQ(bar->value(), 0);
    // A negative horizontal delta moves the position forward by the same number of pixels. The
    // next gesture adds only its horizontal 20 to the 30 reached here.
    wheel(scroller->viewport(), QPoint(-30, 0));
    EXPECT_EQ(bar->value(), 30);
    wheel(scroller->viewport(), QPoint(-20, -20));
    EXPECT_EQ(bar->value(), 50) << "equal deltas scroll the strip";
    EXPECT_EQ(enclosing.wheels, 1);
}

TEST(FCPPinnedHorizontalScrollerTest, ContentKeepsItsOwnSizeAtTheTopLeft)
{
    FCPPinnedHorizontalScroller scroller(new Strip(1));
    scroller.resize(600, 80);
    scroller.show();
    QApplication::processEvents();
    EXPECT_EQ(scroller.widget()->pos(), QPoint(0, 0));
    EXPECT_EQ(scroller.widget()->size(), scroller.widget()->sizeHint()) << "never stretched to the visible width";
    EXPECT_FALSE(scroller.horizontalScrollBar()->isVisible()) << "the scroller hides while the strip fits";

    // Five cards need 810 pixels in a 600 wide scroller, so replacing the content has to bring the
    // bar back. Its visibility is checked only after pending events have run.
    scroller.setContent(new Strip(5));
    EXPECT_EQ(scroller.widget()->width(), scroller.widget()->sizeHint().width());
    QApplication::processEvents();
    EXPECT_TRUE(scroller.horizontalScrollBar()->isVisible());
}

// The accordion's card behind the strip, in a colour the panel never uses.
class RedCard : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

TEST(FCPPinnedHorizontalScrollerTest, TheCardShowsBetweenTheThreadCards)
{
    RedCard card;
    auto *scroller = new FCPPinnedHorizontalScroller(new Strip(2), &card);
    card.resize(600, 80);
    scroller->setGeometry(0, 0, 600, 80);
    card.show();
    QApplication::processEvents();
    const QImage drawn = card.grab().toImage();
    // The point (1, 1) lies in the strip's margin, above and to the left of its first card. The
    // colour must match exactly, so even a faint translucent layer would be noticed.
    EXPECT_EQ(drawn.pixelColor(1, 1), QColor(Qt::red)) << "no box of the window colour behind the strip";
    // Two cards end at 324, so x = 500 is well past the strip but still inside the scroller.
    EXPECT_EQ(drawn.pixelColor(500, 20), QColor(Qt::red)) << "nor behind the scroller beside it";
}

// A row of cards drawn in red, wider than the strip that hosts it.
class RedRow : public QWidget {
public:
    // The same size as a Strip of six cards, but painted edge to edge, so that any gap in the red
    // comes from the scroller and not from the row.
    QSize sizeHint() const override { return {972, 44}; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// The first and last columns of the strip's frame where the row is drawn.
std::pair<int, int> drawnRowSpan(QWidget *scroller)
{
    // Row 20 runs through the 44 high content and stays clear of the scroll bar below. Both
    // returned columns are inclusive, and both are -1 when no pure red is found.
    const QImage frame = scroller->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < frame.width(); ++x) {
        if (frame.pixelColor(x, 20) == QColor(Qt::red)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// The red row in a 400-wide strip, shown, on a manual clock.
struct ShownRedRow {
    // The members declared below are already initialised when this body runs, so the clock is in
    // place before the scroller is sized and shown.
    ShownRedRow()
    {
        scroller.resize(400, 44 + legacyScrollerWidth());
        scroller.show();
        QApplication::processEvents();
    }
    // The order of these members matters. The scoped clock needs the clock, it must be in force
    // before the scroller is built, and the bar is read from the finished scroller. Destruction
    // runs in reverse, so the scroller goes while its clock is still there. The tests also unpack
    // the struct by this order.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
    FCPPinnedHorizontalScroller scroller{new RedRow};
    QScrollBar *bar = scroller.horizontalScrollBar();
};

TEST(FCPPinnedHorizontalScrollerTest, ARowPushedPastAnEndStretchesAndSpringsBack)
{
    struct Case {
        const char *name;
        bool atEnd;
        QPoint delta;
        bool precise;
        int gap; // how far the row is drawn from the pushed edge while the gesture holds it
    };
    // The precise gestures send their delta twice, so 2 × 40 = 80 pixels of travel at half rate
    // give a gap of 40. The wheel notch has no phase and must not stretch the row at all.
    const Case cases[] = {
        {"past the end", true, {-40, 0}, true, 40},
        {"past the start", false, {40, 0}, true, 40},
        {"a mouse wheel stops at the end", true, {-120, 0}, false, 0},
    };
    const ScopedEffects motion(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShownRedRow shown;
        auto &[clock, scopedClock, scroller, bar] = shown;
        bar->setValue(c.atEnd ? bar->maximum() : 0);
        const auto settled = drawnRowSpan(&scroller);
        // At either end the 972 wide row covers all 400 columns, so the first is 0 and the last is
        // 399.
        ASSERT_EQ(settled, std::make_pair(0, 399));
        // Measures the bare columns at the pushed edge. At the end, a last red column of 359 gives
        // 399 - 359 = 40; at the start the first red column is itself the gap.
        const auto gapNow = [&] {
            const auto span = drawnRowSpan(&scroller);
            return c.atEnd ? 399 - span.second : span.first;
        };

        if (c.precise) {
            wheel(scroller.viewport(), {}, Qt::ScrollBegin);
            wheel(scroller.viewport(), c.delta, Qt::ScrollUpdate);
            wheel(scroller.viewport(), c.delta, Qt::ScrollUpdate);
        } else {
            // Built by hand to resemble a notched mouse wheel: an angle delta only, an empty pixel
            // delta and no scroll phase.
            QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), c.delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroller.viewport(), &event);
        }
        EXPECT_EQ(bar->value(), c.atEnd ? bar->maximum() : 0) << "the scroll position stays at its end";
        EXPECT_EQ(gapNow(), c.gap) << "the row follows the gesture at half its travel";
        if (!c.precise)
            continue;

        wheel(scroller.viewport(), {}, Qt::ScrollEnd);
        // Time moves only when the test advances it, so the row can be caught partway: nearer than
        // the held gap, yet not back at its edge.
        clock->advance(std::chrono::milliseconds(60));
        EXPECT_TRUE(processEventsUntil([&] { return gapNow() < c.gap; })) << "let go, the row springs back";
        EXPECT_GT(gapNow(), 0) << "moving, not jumping";
        // Long enough for the spring to finish; the whole span is then compared with the one taken
        // before the push.
        clock->advance(std::chrono::seconds(3));
        EXPECT_TRUE(processEventsUntil([&] { return drawnRowSpan(&scroller) == settled; }))
            << "and comes to rest at its end";
    }
}

TEST(FCPPinnedHorizontalScrollerTest, ATakenBackStretchScrollsOnFromTheEnd)
{
    ShownRedRow shown;
    auto &[clock, scopedClock, scroller, bar] = shown;

    wheel(scroller.viewport(), {}, Qt::ScrollBegin);
    wheel(scroller.viewport(), {40, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(drawnRowSpan(&scroller).first, 20);
    // The first 40 pixels undo the stretch of 20, which was built at half rate, and the other 60
    // become the scroll position.
    wheel(scroller.viewport(), {-100, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(drawnRowSpan(&scroller).first, 0) << "the stretch goes first";
    EXPECT_EQ(bar->value(), 60) << "then the rest of the gesture scrolls";
}

} // namespace
