// The picker's own controls on a plain page: the chips' and hero button's hover, the headline's
// word change and the two-line capped label.
#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/PickerHero.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quorvel {
namespace {

// Drives the hover animation with a stepped clock, so each check reads an exact moment. All three
// buttons are entered at 0 ms, then read at 40, 130 and 160 ms: the chip is under way at the
// first, finished at the second while the hero button still grows, and both are finished at the
// third.
TEST(PickerButtonsTest, HoverLooksEaseOutOverTheirOwnDurations)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    QWidget page;
    testing::fillWith(page, QColor(10, 10, 14));
    auto *chip = new SortOptionButton(ProjectPicker::ProjectSort::name, false, [] {}, &page);
    chip->resize(chip->sizeHint());
    auto *selected = new SortOptionButton(ProjectPicker::ProjectSort::recent, true, [] {}, &page);
    selected->move(0, 60);
    selected->resize(selected->sizeHint());
    auto *hero = new HeroPrimaryButton(PickerButtonLabel{QStringLiteral("plus.circle.fill"), 14, QStringLiteral("New Project")},
                                       [] {}, &page);
    hero->move(0, 120);
    hero->resize(hero->sizeHint());
    page.resize(300, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The chip's capsule, left of its symbol: white at 0.06 at rest, 0.12 hovered.
    const auto fill = [&] { return page.grab().toImage().pixelColor(chip->mapTo(&page, QPoint(8, chip->height() / 2))).lightness(); };
    // Lightness here is the mean of the largest and smallest channel. The ground (10, 10, 14)
    // gives 12; white at 0.06 over it gives about 27 and at 0.12 about 41, so the margins used
    // below sit well inside that gap of 14 or so.
    const int rest = fill();
    // The casts give the list one element type, without which the loop's type could not be
    // deduced.
    for (QWidget *button : {static_cast<QWidget *>(chip), static_cast<QWidget *>(selected), static_cast<QWidget *>(hero)})
        testing::pointerEnters(button);
    EXPECT_EQ(chip->drawnScale(), 1) << "nothing has moved yet";
    time.advance(std::chrono::milliseconds(40));
    // 40 ms is a third of 0.12 s. The bounds shut out both the start, 1, and the end, 1.03, so a
    // jump to either would fail.
    EXPECT_GT(chip->drawnScale(), 1.005);
    EXPECT_LT(chip->drawnScale(), 1.028) << "part way through the chip's 0.12 s";
    const int part = fill();
    // 40 + 90 = 130 ms: past the chip's 120 but short of the hero button's 150, which tells the
    // two durations apart.
    time.advance(std::chrono::milliseconds(90));
    EXPECT_DOUBLE_EQ(chip->drawnScale(), 1.03) << "done after 0.12 s";
    EXPECT_LT(hero->drawnScale(), 1.03) << "the hero button takes 0.15 s";
    EXPECT_GT(fill(), rest + 5);
    EXPECT_GT(part, rest + 1);
    EXPECT_LT(part, fill() - 1);
    // 160 ms in all, now past the hero button's 150 too.
    time.advance(std::chrono::milliseconds(30));
    EXPECT_DOUBLE_EQ(hero->drawnScale(), 1.03);
    EXPECT_EQ(selected->drawnScale(), 1) << "a selected chip does not grow";
    testing::pointerLeaves(chip);
    // Longer than the chip's whole animation, so scale and fill must be back at exactly their
    // resting values, not merely close.
    time.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(chip->drawnScale(), 1);
    EXPECT_EQ(fill(), rest);
}

// A card's buttons while their project opens or while they are disabled: the opening pill keeps
// its width, stays lit and undimmed and never grows; a disabled button is drawn at half opacity,
// ignores the pointer and clicks, and keeps its resting colour.
TEST(PickerButtonsTest, CardButtonsWhileOpeningOrDisabled)
{
    using PickerPainting::cyan;
    using PickerPainting::red;
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    const QColor ground(10, 10, 14);
    // What a colour of opacity `alpha` gives over the page's ground.
    const auto over = [&](const QColor &colour, double alpha) {
        // Plain source-over blending per channel, rounded. White at 0.5 over the ground gives red
        // 10 + 245 × 0.5 = 132.5, so 133, and blue 14 + 241 × 0.5 = 134.5, so 135.
        const auto mix = [alpha](int a, int b) { return int(std::lround(b + (a - b) * alpha)); };
        return QColor(mix(colour.red(), ground.red()), mix(colour.green(), ground.green()), mix(colour.blue(), ground.blue()));
    };
    // One button in one state with what it should look like and do. The factory takes the click
    // callback and the parent, so that each pass of the loop builds a fresh button on its own
    // page.
    struct Case {
        const char *name;
        std::function<PickerButton *(std::function<void()>, QWidget *)> make;
        // The widget is larger than its resting shape by this factor, so that the grown shape is
        // not cut off at the widget's edge.
        double grownBy;        // the hover growth the widget leaves room for
        QPointF sample;        // where the plate is read, as a fraction of the resting shape
        QColor restingPlate;   // the plate drawn over the ground
        // 1 where hovering must not change the size; of these cases only the enabled delete button
        // grows.
        double hoveredScale;
        int clicks;
    };
    // For the open pill the first flag disables and the second marks the project as opening.
    // Opening wins for the look: cyan at full strength even when disabled, while clicks still
    // follow the disabled flag. Elsewhere disabling halves the plate's own opacity, so the delete
    // button's 0.8 becomes 0.4 and the backup button's 0.75 becomes 0.375.
    const Case cases[] = {
        {"opening and disabled open pill", [](auto act, QWidget *p) { return new CardOpenButton(act, true, true, p); }, 1.05,
         {0.06, 0.5}, over(cyan(), 1), 1, 0},
        {"opening open pill", [](auto act, QWidget *p) { return new CardOpenButton(act, false, true, p); }, 1.05,
         {0.06, 0.5}, over(cyan(), 1), 1, 1},
        {"disabled open pill", [](auto act, QWidget *p) { return new CardOpenButton(act, true, false, p); }, 1.05,
         {0.06, 0.5}, over(QColor(Qt::white), 0.5), 1, 0},
        {"disabled delete", [](auto act, QWidget *p) { return makeCardDeleteButton(act, true, p); }, 1.1, {0.14, 0.5},
         over(red(), 0.8 * 0.5), 1, 0},
        {"delete", [](auto act, QWidget *p) { return makeCardDeleteButton(act, false, p); }, 1.1, {0.14, 0.5},
         over(red(), 0.8), 1.1, 1},
        {"disabled backup", [](auto act, QWidget *p) { return makeCardBackupButton(act, true, p); }, 1.1, {0.14, 0.5},
         over(cyan(), 0.75 * 0.5), 1, 0},
    };
    // The size of the pill at rest, neither disabled nor opening, which the pill's other states
    // have to match.
    const QSize openRow = CardOpenButton([] {}, false, false).sizeHint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        testing::fillWith(page, ground);
        int clicked = 0;
        // The page is the parent and deletes the button at the end of each pass.
        PickerButton *button = c.make([&clicked] { ++clicked; }, &page);
        button->resize(button->sizeHint());
        button->move(10, 10);
        page.resize(160, 80);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        if (qobject_cast<CardOpenButton *>(button)) {
            EXPECT_EQ(button->sizeHint(), openRow) << "the pill keeps the width of its \"Open\" row";
        }
        // Recovers the resting shape, centred in the widget. A widget 33 wide with a growth of 1.1
        // holds a shape 30 wide, inset by 1.5 on either side; the sample fraction is then taken
        // within that shape, near its left edge and away from the label.
        const QSizeF resting = QSizeF(button->size()) / c.grownBy;
        const QPointF inset((button->width() - resting.width()) / 2, (button->height() - resting.height()) / 2);
        const QPoint sample = button->mapTo(&page, (inset + QPointF(resting.width() * c.sample.x(),
                                                                    resting.height() * c.sample.y())).toPoint());
        const QColor drawn = page.grab().toImage().pixelColor(sample);
        // The largest difference of the three channels decides, so one wrong channel cannot be
        // averaged away.
        const int off = std::max({std::abs(drawn.red() - c.restingPlate.red()), std::abs(drawn.green() - c.restingPlate.green()),
                                  std::abs(drawn.blue() - c.restingPlate.blue())});
        EXPECT_LE(off, 10)
            << drawn.name().toStdString() << " for " << c.restingPlate.name().toStdString();

        testing::pointerEnters(button);
        // 200 ms outlasts the hover animation, so the scale read next is the final one.
        time.advance(std::chrono::milliseconds(200));
        EXPECT_DOUBLE_EQ(button->drawnScale(), c.hoveredScale);
        testing::pointerLeaves(button);
        // The button settles back before the click, so the click is counted on the resting button
        // and not in the middle of its shrinking.
        time.advance(std::chrono::milliseconds(200));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked, c.clicks);
    }
}

TEST(PickerHeroTest, AHeadlineWordSinksOutAsTheNextRisesInOverAThirdOfASecond)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    QWidget page;
    testing::fillWith(page, QColor(10, 10, 14));
    // Starts with an empty text, so the first changeText has no old word to move out and finishes
    // at once.
    auto *word = new GradientTextLabel(QString(), QFont(QStringLiteral("DejaVu Sans"), 24, QFont::Bold), Qt::cyan, Qt::magenta, &page);
    word->changeText(QStringLiteral("magical"));
    EXPECT_EQ(word->changeProgress(), 1) << "the first word shows at once";
    word->resize(200, 40);
    page.resize(200, 40);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Ink in the label's upper half: where a settled word's letters stand.
    const auto upperInk = [&] {
        // Counts pixels brighter than 60; the ground's lightness is 12, so it does not count. The
        // lower half is left out because moving words pass through it.
        const QImage image = page.grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height() / 2; ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixelColor(x, y).lightness() > 60 ? 1 : 0;
        return ink;
    };
    const int settled = upperInk();
    // The checks below compare with half of this count, which means little unless the settled word
    // has left real ink.
    ASSERT_GT(settled, 20);
    word->changeText(QStringLiteral("amazing"));
    EXPECT_EQ(word->text(), QStringLiteral("amazing")) << "the word itself changes at once";
    // A third of a second is about 333 ms, so 175 falls near the middle of the change, and the
    // further 200 makes 375, past its end.
    time.advance(std::chrono::milliseconds(175));
    const int halfway = upperInk();
    EXPECT_LT(halfway, settled / 2) << "half way, both words are low and faint";
    time.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(word->changeProgress(), 1);
    // The two words have different letters and so different amounts of ink; half the first word's
    // count is enough to show that the second has arrived.
    EXPECT_GT(upperInk(), settled / 2) << "the new word stands in its place";
}

// A capped label wraps its text and shows at most its lines: a longer text keeps its first line
// whole and ends the second with "…"; the ink stops within two lines.
TEST(LineCappedLabelTest, ALongTextStopsAtTwoLinesEndingInAnEllipsis)
{
    const QString words = QStringLiteral("Cloud inventory unavailable: the server answered with an error while "
                                         "listing the projects of this account, please try again later");
    // The capped flag says whether the text is too long for two lines at that width, and so
    // whether the label has to shorten it.
    const struct {
        const char *name;
        QString text;
        int width;
        bool capped;
    } cases[] = {
        {"a short text at a wide width", QStringLiteral("Cloud inventory unavailable: offline"), 400, false},
        {"two lines' worth", words.left(60), 240, false},
        {"many lines' worth", words + QStringLiteral(" ") + words, 240, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette ground = page.palette();
        ground.setColor(QPalette::Window, Qt::black);
        ground.setColor(QPalette::WindowText, Qt::white);
        page.setPalette(ground);
        auto *label = new LineCappedLabel(c.text, 2, &page);
        label->setFont(PickerPainting::pickerFont(12));
        label->setFixedWidth(c.width);
        // The height depends on font and width, so both are set before it is asked for.
        label->resize(c.width, label->heightForWidth(c.width));
        page.resize(c.width, 200);
        page.show();
        QCoreApplication::processEvents();
        // fullText() keeps what was passed in, while text() is what the label shows, shortened or
        // not.
        EXPECT_EQ(label->fullText(), c.text);
        EXPECT_EQ(label->text().endsWith(QChar(0x2026)), c.capped) << label->text().toStdString();
        if (!c.capped) {
            EXPECT_EQ(label->text(), c.text);
            continue;
        }
        const QImage drawn = page.grab().toImage();
        // Rows are scanned downwards, so the last one with ink wins. Staying at -1 means nothing
        // was drawn, which fails the first check below.
        int lowestInk = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qGray(drawn.pixel(x, y)) > 100)
                    lowestInk = y;
        const int lineHeight = label->fontMetrics().lineSpacing();
        EXPECT_GT(lowestInk, lineHeight) << "two lines drawn";
        // The 4 is slack below the second line. With a line spacing of 15, the lowest ink has to
        // lie in rows 16 to 33.
        EXPECT_LT(lowestInk, 2 * lineHeight + 4) << "and no third";
    }
}

// A card's name and a cloud row's name and identifier keep to one line: a long one ends in "…"
// inside its own room, and what stands beside it (the location badge, the updated column) keeps
// its place.
TEST(PickerOneLineTextsTest, ALongNameEndsInAnEllipsisOnOneLine)
{
    QString longName;
    for (int i = 0; i < 12; ++i)
        longName += QStringLiteral("Holiday footage ");
    // Twelve times 16 characters, less the last space, leaves 191. Without the trimming the
    // identifier made from this name would end in a dash.
    longName = longName.trimmed();
    // Both factories return a view without a parent; the loop hands it to its page, which then
    // deletes it.
    const auto makeCard = [&]() -> QWidget * {
        ProjectPicker::ProjectPickerEntry entry;
        entry.localProject = Project::newEmpty(longName);
        entry.projectID = entry.localProject.id;
        return new ProjectCard(entry, {}, {});
    };
    const auto makeRow = [&]() -> QWidget * {
        ProjectPicker::CloudProjectRow row;
        row.cloudProject.name = longName;
        row.cloudProject.projectID = longName.toLower().replace(u' ', u'-');
        return new CloudProjectTableRow(row, false, QStringLiteral("Download"), [] {});
    };
    // The label and neighbour entries are object names looked up inside the view. A null neighbour
    // marks the card, where the location badge is checked instead of a column.
    const struct {
        const char *name;
        std::function<QWidget *()> make;
        int width;
        const char *label;
        const char *neighbour;
    } cases[] = {
        {"card title", makeCard, 320, "title", nullptr},
        {"cloud row name", makeRow, 760, "name", "updated"},
        {"cloud row identifier", makeRow, 760, "identifier", "updated"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        testing::fillWith(page, QColor(10, 10, 14));
        QWidget *view = c.make();
        // Done before the page is shown, so the view is shown with it; a child added to a visible
        // page stays hidden until it is shown itself.
        view->setParent(&page);
        view->resize(c.width, view->sizeHint().height());
        page.resize(c.width, view->height());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto *label = view->findChild<QLabel *>(QString::fromLatin1(c.label));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(u'\n')) << "one line";
        EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() + 2);
        // Moved into page coordinates to match the grabbed image. QRect's right() and bottom() are
        // the last pixels inside, which is why the loops below use <=.
        const QRect area(label->mapTo(&page, QPoint(0, 0)), label->size());
        const QImage drawn = page.grab().toImage();
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += drawn.pixelColor(x, y).lightness() > 90 ? 1 : 0;
        EXPECT_GT(ink, 40) << "the shortened name is drawn";
        if (c.neighbour) {
            auto *beside = view->findChild<QLabel *>(QString::fromLatin1(c.neighbour));
            EXPECT_LT(area.right(), beside->mapTo(&page, QPoint(0, 0)).x()) << "the updated column keeps its place";
        } else {
            auto *badge = view->findChild<MetadataBadge *>();
            ASSERT_TRUE(badge);
            EXPECT_EQ(badge->text(), QStringLiteral("On This Mac"));
            const QRect badgeArea(badge->mapTo(&page, QPoint(0, 0)), badge->size());
            EXPECT_LE(badgeArea.right(), c.width - 14) << "the location badge stays inside the card";
            EXPECT_EQ(badgeArea.width(), badge->sizeHint().width()) << "at its full width";
            // The + 1 turns the label's last pixel into the first free one. A label ending at
            // pixel 199 needs the badge to start at 216 or later, a gap of 16.
            EXPECT_GE(badgeArea.left() - (area.right() + 1), 8 + 8) << "8 on either side of the flexible space";
        }
    }
}

// A project without a picture shows the placeholder symbol as a picture would be shown: scaled
// to fill the thumbnail (aspect kept, the overflow cut), centred, over its coloured ground.
TEST(ProjectThumbnailPlaceholderTest, TheSymbolFillsTheThumbnail)
{
    const Project project = Project::newEmpty(QStringLiteral("No picture yet"));
    ProjectThumbnailView view(project);
    // The placeholder is drawn in place of a picture, so the test means nothing if the project has
    // one.
    ASSERT_FALSE(view.thumbnailImage());
    view.resize(300, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage drawn = view.grab().toImage();
    // The symbol's light strokes in the upper half, above the scrim's darkest part and the badge.
    int ink = 0;
    // The bounds start crossed, left at the width and right at -1, so the first bright pixel sets
    // both, and a drawing with none gives a negative span that fails below.
    int left = drawn.width();
    int right = -1;
    for (int y = 0; y < drawn.height() / 2; ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixelColor(x, y).lightness() < 150)
                continue;
            ++ink;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // A twentieth of the upper half: at 300 × 160 image pixels that is 24000 / 20 = 1200 pixels.
    // The span below has to exceed 225 of the 300 columns, which a small centred symbol could not
    // reach.
    EXPECT_GT(ink, drawn.width() * drawn.height() / 2 / 20) << "strokes of a symbol as large as the view";
    EXPECT_GT(right - left, drawn.width() * 3 / 4) << "spanning the thumbnail's width";
}

// The picker's own buttons are plain buttons: under the pointer they grow and brighten, and the
// pointer keeps its arrow.
TEST(PickerButtonsTest, ThePointerKeepsItsArrowOverEveryButton)
{
    QWidget page;
    ProjectPicker::CloudProjectRow cloud;
    cloud.cloudProject.name = QStringLiteral("Trip");
    auto *row = new CloudProjectTableRow(cloud, false, QStringLiteral("Download"), [] {}, &page);
    auto *overlay = new RestoreProgressOverlay(QStringLiteral("Trip"), [] {}, &page);
    // The overlay's button is found by type, since it is made inside the overlay.
    auto *cancel = overlay->findChild<QAbstractButton *>();
    ASSERT_TRUE(cancel);
    // Everything listed sits under the page, directly or inside the row or the overlay, so the
    // page deletes it all.
    const struct {
        const char *name;
        QWidget *button;
    } cases[] = {
        {"sort chip", new SortOptionButton(ProjectPicker::ProjectSort::name, false, [] {}, &page)},
        {"section chip", new InventoryFilterButton(QStringLiteral("Cloud"), false, [] {}, &page)},
        {"hover-scale button", new HoverScaleButton(PickerButtonLabel{QStringLiteral("arrow.clockwise"), 13}, [] {}, &page)},
        {"hero button", new HeroPrimaryButton(PickerButtonLabel{QStringLiteral("plus.circle.fill"), 14, QStringLiteral("New Project")}, [] {}, &page)},
        {"gradient button", new GradientActionButton(PickerButtonLabel{QStringLiteral("plus"), 13, QStringLiteral("Create First Project")}, [] {}, &page)},
        {"card open", new CardOpenButton([] {}, false, false, &page)},
        {"card delete", makeCardDeleteButton([] {}, false, &page)},
        {"cloud row action", row->actionButton()},
        {"restore cancel", cancel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::pointerEnters(c.button);
        // Read between enter and leave, so a cursor set on hover would be caught too.
        EXPECT_EQ(c.button->cursor().shape(), Qt::ArrowCursor);
        testing::pointerLeaves(c.button);
    }
}

// The uploading circle (26 across) and the restoring capsule turn the platform's regular spinner
// at 0.55 (about 18 across): white ink that wide, the capsule 6 above and below it.
TEST(ProjectCardBadgeTest, TheBadgesSpinnersAreTheRegularOneAtPointFiftyFive)
{
    // A width of 0 means that only the badge's height is compared. The third flag puts the card
    // into its uploading state and the fourth into restoring.
    const struct {
        const char *name;
        ProjectCard::Flags flags;
        QSize size;
    } cases[] = {
        {"uploading", {false, false, true, false, false}, QSize(26, 26)},
        {"restoring", {false, false, false, true, false}, QSize(0, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPicker::ProjectPickerEntry entry;
        entry.localProject = Project::newEmpty(QStringLiteral("Trip"));
        entry.projectID = entry.localProject.id;
        ProjectCard card(entry, c.flags, {});
        card.resize(320, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        auto *badge = card.findChild<QWidget *>(QStringLiteral("statusBadge"));
        ASSERT_TRUE(badge && badge->isVisible());
        if (c.size.width() > 0)
            EXPECT_EQ(badge->size(), c.size);
        else
            EXPECT_EQ(badge->height(), c.size.height());
        const QImage drawn = badge->grab().toImage();
        // The spinner's white arc, left of the symbol (in the capsule) or in the whole circle.
        const int scanWidth = c.flags.isRestoring ? 10 + 18 + 1 : drawn.width();
        // In the capsule the scan ends after 10 + 18 + 1 = 29 columns, so the symbol to the right
        // is not taken for part of the spinner. Red is the channel tested because white has it in
        // full and cyan has next to none.
        int left = drawn.width(), right = -1, top = drawn.height(), bottom = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < std::min(scanWidth, drawn.width()); ++x)
                if (drawn.pixelColor(x, y).red() > 130) { // even the faintest spoke, over the cyan
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // Both bounds are pixels with ink, hence the + 1. The range of 15 to 19 allows for soft
        // edges and for spokes too faint to pass the cut.
        EXPECT_GE(right - left + 1, 15) << "a spinner about 18 across";
        EXPECT_LE(right - left + 1, 19);
        EXPECT_GE(bottom - top + 1, 15);
    }
}

// The action's title has the button's 110 less the 12-point symbol frame and the 6 after it; it
// shrinks towards 0.85 of its size only when it would not fit there.
TEST(CloudProjectTableRowTest, TheActionTitleKeepsItsSizeWhileItFits)
{
    ProjectPicker::CloudProjectRow cloud;
    cloud.cloudProject.name = QStringLiteral("Trip");
    // Measures how many rows the title's ink covers, from its highest to its lowest bright pixel.
    // The letters' height stands in for the font size, which the test does not read directly.
    const auto inkHeight = [&](const QString &title) {
        CloudProjectTableRow row(cloud, true, title, [] {});
        row.resize(760, row.sizeHint().height());
        row.show();
        // EXPECT and not ASSERT, because this lambda returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&row));
        const QImage drawn = row.actionButton()->grab().toImage();
        // The scan starts at x = 18, past the symbol's 12 and the gap of 6, so the symbol's own
        // height does not count. That leaves the title 110 - 18 = 92.
        int top = drawn.height(), bottom = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 18; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y).lightness() > 170) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    // "Restoring..." fits the 92 at 12 points: its capitals and descender stand 12 high or more.
    EXPECT_GE(inkHeight(QStringLiteral("Restoring...")), 12);
    // At 0.85 of the size, ink 12 rows high comes down to about 10, so 11 separates a shrunk title
    // from one at full size.
    EXPECT_LE(inkHeight(QStringLiteral("Restoring the whole thing...")), 11) << "a title that does not fit shrinks";
}

TEST(CloudProjectTableRowTest, TheUpdatedColumnAndTheNameBlock)
{
    // Taken once, so the stamps below count from the same moment. UTC matches the Z that ends each
    // of them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto stamp = [&](qint64 seconds, bool fraction) {
        return now.addSecs(seconds).toString(fraction ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ") : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    };
    // The optionals keep a missing value apart from an empty one: both times read "Unknown", but
    // an empty id still gets its line and a missing one does not.
    struct Case {
        const char *name;
        std::optional<QString> updatedAt;
        std::optional<QString> projectID;
        QString updated;
        bool identifierLine;
    };
    // The 30 extra seconds keep the rounding steady while the test runs. A stamp 3 h 30 s back
    // stays at "3 hr. ago", and one 3 h 30 s ahead stays above three hours for half a minute,
    // where exactly three hours would at once fall below.
    const Case cases[] = {
        {"no update time, no id", std::nullopt, std::nullopt, "Unknown", false},
        {"an empty time, an empty id still laid out", QString(), QString(), "Unknown", true},
        {"a word", QStringLiteral("yesterday"), QStringLiteral("p-1"), "Unknown", true},
        {"a date without a time", QStringLiteral("2026-12-30"), QStringLiteral("p-1"), "Unknown", true},
        {"fractional seconds", stamp(-3 * 3600 - 30, true), QStringLiteral("p-1"), "3 hr. ago", true},
        {"whole seconds", stamp(-2 * 86400 - 30, false), QStringLiteral("p-1"), "2 days ago", true},
        {"in the future", stamp(3 * 3600 + 30, false), QStringLiteral("p-1"), "in 3 hr.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPicker::CloudProjectRow row;
        row.cloudProject.name = QStringLiteral("Trip");
        row.cloudProject.projectID = c.projectID;
        row.cloudProject.updatedAt = c.updatedAt;
        CloudProjectTableRow view(row, false, QStringLiteral("Download"), [] {});
        view.resize(760, view.sizeHint().height());
        view.show();
        auto *updated = view.findChild<QLabel *>(QStringLiteral("updated"));
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->text(), c.updated);
        auto *identifier = view.findChild<QLabel *>(QStringLiteral("identifier"));
        // With no id there is no identifier label at all, not an empty or hidden one.
        EXPECT_EQ(identifier != nullptr, c.identifierLine);
        if (identifier) {
            EXPECT_EQ(identifier->text(), c.projectID.value_or(QString()));
            EXPECT_GT(identifier->height(), 8) << "a second line, also when empty";
        }
    }
}

TEST(CloudProjectTableRowTest, ABusyRowsAndAnOpeningCardsSpinnersTurn)
{
    // No stepped clock is used here: the spinners run in real time while processEventsUntil keeps
    // the event loop going.
    ProjectPicker::CloudProjectRow row;
    row.cloudProject.name = QStringLiteral("Trip");
    row.cloudProject.projectID = QStringLiteral("p-1");
    CloudProjectTableRow view(row, true, QStringLiteral("Downloading..."), [] {});
    view.resize(760, view.sizeHint().height());
    view.show();
    // Cuts out the button's left end, where the symbol frame stands, so most of the title stays
    // out of the comparison.
    const auto spinner = [&] { return view.actionButton()->grab().toImage().copy(0, 0, 40, 32); };
    const QImage first = spinner();
    // Grabs again and again until one picture differs from the first; a spinner standing still
    // fails after three seconds.
    EXPECT_TRUE(testing::processEventsUntil([&] { return spinner() != first; }, std::chrono::seconds(3))) << "the spinner turns";

    // So does a card's Open button while its project opens.
    CardOpenButton opening([] {}, false, true);
    opening.resize(opening.sizeHint());
    opening.show();
    // Grabbed before any further events run, as the picture that the later ones must differ from.
    const QImage still = opening.grab().toImage();
    EXPECT_TRUE(testing::processEventsUntil([&] { return opening.grab().toImage() != still; }, std::chrono::seconds(3)));
}

} // namespace
} // namespace quorvel
