/*
 * Covers the popup list of mentions, first its pure geometry and then the widget that paints it.
 * Size, placement and scroll offset come from free functions, so their edge cases are checked with
 * plain numbers. The widget cases feed rows through setRows, send mouse events straight to the
 * view and read pixels from a grabbed image. Row height 40 and the list's largest height of 400
 * recur in the expected values.
 */
#include "shared/chat-widgets/input/MentionAutocompleteView.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(MentionAutocompleteViewTest, SizeFollowsTheRowCount)
{
    // Three rows give 3 * 40 = 120, and fifteen would need 600 but stop at 400. No rows still give
    // 144: the empty state takes three rows' height plus 12 of padding above and below.
    EXPECT_EQ(mentionPopupSize(3), QSizeF(320, 120));
    EXPECT_EQ(mentionPopupSize(15), QSizeF(320, 400));
    EXPECT_EQ(mentionPopupSize(0), QSizeF(320, 144));
}

TEST(MentionAutocompleteViewTest, PlacementStaysInsideTheContainer)
{
    struct Case {
        const char *name;
        QPointF caret;
        QSizeF popup;
        QSizeF container;
        QPointF expected;
    };
    // The list goes 6 below the caret and keeps 12 from the edges. With the caret at 500, 500 + 6
    // + 120 = 626 passes 600, so it flips above to 374. A 400-high list fits on neither side of a
    // caret at 100 and is held at the top margin. In a container 330 wide the margins cannot be
    // kept, so it is centred at (330 - 320) / 2 = 5, and it never goes below 0.
    const Case cases[] = {
        {"below the caret", {100, 50}, {320, 120}, {600, 600}, {100, 56}},
        {"near the left edge", {5, 50}, {320, 120}, {600, 600}, {12, 56}},
        {"near the right edge", {580, 50}, {320, 120}, {600, 600}, {600 - 320 - 12, 56}},
        {"above when it does not fit below", {100, 500}, {320, 120}, {600, 600}, {100, 500 - 120 - 6}},
        {"never above the top margin", {100, 100}, {320, 400}, {600, 450}, {100, 12}},
        {"centred in a narrow container", {100, 50}, {320, 120}, {330, 600}, {5, 56}},
        {"at the left edge when too narrow", {100, 50}, {320, 120}, {300, 600}, {0, 56}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mentionPopupOrigin(c.caret, c.popup, c.container), c.expected);
    }
}

TEST(MentionAutocompleteViewTest, TheSelectionScrollsIntoTheMiddle)
{
    // The offset is row * 40 + 20 - 200, held between 0 and the overflow. Fifteen rows overflow by
    // 600 - 400 = 200, so row 11 would ask for 260 and gets 200. Five rows fit whole and do not
    // scroll; a negative selection gives 0.
    EXPECT_EQ(mentionPopupScrollOffset(5, 4), 0);
    EXPECT_EQ(mentionPopupScrollOffset(15, 11), 5 * 40);
    EXPECT_EQ(mentionPopupScrollOffset(15, 14), 5 * 40);
    EXPECT_EQ(mentionPopupScrollOffset(15, -3), 0);
    EXPECT_EQ(mentionPopupScrollOffset(15, 7), 7 * 40 + 20 - 200) << "the row's middle on the list's middle";
}

// A moved selection scrolls the list there with a 0.12 s ease; the selected row ends centred.
TEST(MentionAutocompleteViewTest, AMovedSelectionEasesIntoTheMiddle)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    MentionAutocompleteView view(QColor::fromRgbF(0.10f, 0.11f, 0.13f));
    QList<MentionAutocompleteRow> rows;
    for (int i = 0; i < 15; ++i)
        rows.append({QUuid::createUuid(), "@", Qt::blue, QStringLiteral("Item %1").arg(i), "Track", true});
    view.setRows(rows, 0);
    view.show();
    EXPECT_EQ(view.scrollOffset(), 0);
    // The same rows with another selection: this must start the ease from the old offset, not jump
    // to the new one.
    view.setRows(rows, 7);
    EXPECT_EQ(view.scrollOffset(), 0) << "nothing has moved yet";
    // Time is stepped by hand: 60 ms falls inside the 120 ms ease, and the further 70 ms passes
    // its end.
    time.advance(std::chrono::milliseconds(60));
    EXPECT_GT(view.scrollOffset(), 10);
    EXPECT_LT(view.scrollOffset(), 90) << "part way";
    time.advance(std::chrono::milliseconds(70));
    EXPECT_EQ(view.scrollOffset(), 100);
    // The highlight sits in the middle of the 400-point list: rows 180 to 220.
    const QImage image = view.grab().toImage();
    const auto lit = [&](int y) { return image.pixelColor(160, y).lightness(); };
    // The highlight is compared with the rows next to it, at 170 and 230, so no exact colour is
    // needed.
    EXPECT_GT(lit(200), lit(170) + 10);
    EXPECT_GT(lit(200), lit(230) + 10);
    // Hit testing must include the scroll offset: 200 + 100 = 300, which lies in row 7 (280 to
    // 320).
    EXPECT_EQ(view.rowAt(QPointF(50, 200)), 7);
}

TEST(MentionAutocompleteViewTest, ClicksAndHoverReachOnlyEnabledRows)
{
    MentionAutocompleteView view(QColor(30, 30, 30));
    QList<MentionAutocompleteRow> rows{{QUuid::createUuid(), "@", Qt::blue, "Music", "Track", true},
                                       {QUuid::createUuid(), "@", Qt::blue, "Off", "Track", false}};
    view.setRows(rows, 0);
    view.show();
    QList<int> selected;
    QList<int> hovered;
    QObject::connect(&view, &MentionAutocompleteView::rowSelected, [&](int i) { selected.append(i); });
    QObject::connect(&view, &MentionAutocompleteView::rowHovered, [&](int i) { hovered.append(i); });
    // Events go directly to the view, in its own coordinates, so the real pointer plays no part.
    const auto click = [&view](QPointF at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &press);
    };
    const auto move = [&view](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&view, &event);
    };
    // With rows 40 high, y = 20 hits the enabled row 0 and y = 60 the disabled row 1, which must
    // produce neither signal.
    click({50, 20});
    click({50, 60});
    move({50, 60});
    move({50, 20});
    EXPECT_EQ(selected, QList<int>{0});
    EXPECT_EQ(hovered, QList<int>{0});
    EXPECT_EQ(view.size(), QSize(320, 80));
    // Closed and shown again under the resting pointer, the row reports the pointer anew.
    view.hide();
    view.show();
    move({50, 20});
    EXPECT_EQ(hovered, (QList<int>{0, 0}));
}

// Names in the primary label colour (white at 0.85), type labels and the empty state in the
// secondary one, the selected row on the selected-control colour, whatever palette the host
// window has.
TEST(MentionAutocompleteViewTest, TextIsDrawnInTheLabelColours)
{
    // Red marks the palette roles that must not be used, so a single reddish pixel gives them
    // away.
    QPalette light;
    light.setColor(QPalette::WindowText, Qt::white);
    light.setColor(QPalette::PlaceholderText, Qt::red);
    light.setColor(QPalette::Highlight, Qt::red);
    const QColor ground = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
    struct Case {
        const char *name;
        QList<MentionAutocompleteRow> rows;
        // White at 0.85 over the bare ground has a lightness of about 221; 232 leaves room for the
        // lighter selected row and still rules out pure white.
        int brightestAtMost; // white at 0.85 over the ground and the highlight, never white itself
    } cases[] = {
        {"rows", {{QUuid::createUuid(), "@", Qt::blue, "Music and dialogue", "Track", true}}, 232},
        {"empty", {}, 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MentionAutocompleteView view(ground);
        view.setPalette(light);
        view.setRows(c.rows, 0);
        const QImage image = view.grab().toImage();
        int brightest = 0;
        int reddish = 0;
        // Inside the rounded body: the window shows through its corners.
        for (int y = 2; y < image.height() - 2; ++y) {
            for (int x = 10; x < image.width() - 10; ++x) {
                const QColor p = image.pixelColor(x, y);
                brightest = std::max(brightest, p.lightness());
                // The comparison adds 1 for each pixel whose red exceeds its green by more than
                // 60.
                reddish += p.red() > p.green() + 60;
            }
        }
        EXPECT_LE(brightest, c.brightestAtMost);
        EXPECT_GT(brightest, 120) << "the text is drawn";
        EXPECT_EQ(reddish, 0) << "neither the palette's placeholder nor its highlight is used";
    }
}

// The empty state: the "at" symbol over "No mentions found", centred as one block in the three
// rows' 120 below the 12 of padding.
TEST(MentionAutocompleteViewTest, TheEmptyStateIsCentredInItsThreeRows)
{
    const QColor ground = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
    MentionAutocompleteView view(ground);
    view.setRows({}, 0);
    ASSERT_EQ(view.size(), QSize(320, 144));
    const QImage image = view.grab().toImage();
    // The first and last image rows holding something clearly lighter than the ground; -1 means
    // none was found.
    int inkTop = -1;
    int inkBottom = -1;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 16; x < image.width() - 16; ++x)
            if (image.pixelColor(x, y).lightness() > ground.lightness() + 40) {
                if (inkTop < 0)
                    inkTop = y;
                inkBottom = y;
            }
    // Without this check an empty picture would go on with -1 for both ends.
    ASSERT_GE(inkTop, 0);
    // The block's middle belongs at 12 + 60 = 72; the tolerance of 3 allows for the shape of the
    // glyphs.
    EXPECT_NEAR((inkTop + inkBottom) / 2.0, 12 + 120 / 2.0, 3);
}

} // namespace
} // namespace quorvel
