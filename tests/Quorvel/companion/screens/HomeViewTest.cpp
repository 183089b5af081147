/*
 * Feeds HomeView plain callbacks and checks the rows it builds, the pages its clicks select and
 * its layout and hover looks. Recent activity arrives through a OneShot: the view waits on its
 * copy, the test resumes the other, and processEventsUntil pumps events until view.activity()
 * holds a value, so activity rows are read only after that. Widgets are found by object name,
 * which makes those names part of what the tests fix. The hover tests swap in a ManualClock
 * through ScopedSharedClock and advance it by hand, once with effects on and once with them off.
 */
#include "Quorvel/companion/screens/HomeView.h"

#include "Quorvel/companion/screens/NavigationRow.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Surfaces.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Leaves lastUpdated unset, which is what makes a detail line read "Never updated"; a test that
// wants an age sets the field afterwards.
FinalCutWorkspaceSummary workspace(const QString &id, int threads)
{
    FinalCutWorkspaceSummary summary;
    summary.id = id;
    summary.threadCount = threads;
    return summary;
}

// Searches below the named card only, since workspace and activity rows share the type
// NavigationRow and a search of the whole view would mix them. A card that isn't there gives an
// empty list, just like a card without rows.
QList<NavigationRow *> rowsIn(const QWidget &view, const char *card)
{
    auto *container = view.findChild<QWidget *>(card);
    return container ? container->findChildren<NavigationRow *>() : QList<NavigationRow *>{};
}

} // namespace

TEST(HomeViewTest, WorkspacesActivityAndTheBannerLeadToTheirPages)
{
    QList<FinalCutWorkspaceSummary> workspaces;
    // The index serves as the thread count too, so workspace 1 has one thread and covers the
    // singular "1 thread". Its id is "Library1-" and 32 hex digits, of which the row's title keeps
    // only the part before the dash.
    for (int i = 0; i < 5; ++i)
        workspaces << workspace(QString("Library%1-0123456789abcdef0123456789abcdef").arg(i), i);
    QList<FinalCutActivityEvent> events;
    for (int i = 0; i < 40; ++i) {
        FinalCutActivityEvent event;
        event.id = QString::number(i);
        event.title = QString("Event %1").arg(i);
        event.workspaceName = "Trip";
        // These ids match none of the five workspaces above. A click on such a row must still
        // select the workspace the event names.
        event.workspaceID = "gone-" + QString::number(i);
        event.timestamp = QDateTime::currentDateTimeUtc();
        events << event;
    }
    OneShot<QList<FinalCutActivityEvent>> read;
    QList<NavItem> selected;
    HomeView view({[] { return StatusInputs{}; }, [&] { return workspaces; },
                   [&](NavItem item) { selected << item; }, [read](CancellationToken token) { return read.wait(std::move(token)); }});
    // The read is still waiting here, so the view was built without blocking on it and has no
    // activity rows yet.
    EXPECT_EQ(rowsIn(view, "RecentActivity").size(), 0);
    read.resume(events);
    ASSERT_TRUE(processEventsUntil([&] { return view.activity().has_value(); }));
    grabScreen(view, "home");

    const auto workspaceRows = rowsIn(view, "RecentWorkspaces");
    // Five workspaces went in and three rows come out; the forty events below are cut to three as
    // well.
    ASSERT_EQ(workspaceRows.size(), 3);
    EXPECT_EQ(workspaceRows[0]->titleText(), "Library0");
    EXPECT_EQ(workspaceRows[1]->detailText(), QString::fromUtf8("Never updated · 1 thread"));
    auto *badge = view.findChild<QWidget *>("WorkspaceCount");
    ASSERT_TRUE(badge);
    const auto activityRows = rowsIn(view, "RecentActivity");
    ASSERT_EQ(activityRows.size(), 3);
    EXPECT_EQ(activityRows[0]->titleText(), "Event 0");

    // The order of these clicks is the order of the expected list: banner, third workspace row,
    // second activity row, then "View all".
    view.findChild<QAbstractButton *>("HomeStatusBanner")->click();
    workspaceRows[2]->click();
    activityRows[1]->click();
    // Buttons are matched by their text because they have no name to go by here. The expected list
    // has a single entry from this loop, so a second "View all" that selected a page would fail
    // the comparison.
    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "View all")
            button->click();
    // The whole id is passed on, not the shortened title: row 2 shows a short name but selects
    // "Library2-" with its hex digits.
    EXPECT_EQ(selected, (QList<NavItem>{NavItem::of(NavItem::Page::status), NavItem::workspace(workspaces[2].id),
                                        NavItem::workspace("gone-1"), NavItem::of(NavItem::Page::activity)}));
}

TEST(HomeViewTest, EmptyWorkspacesAndActivityShowTheirTexts)
{
    OneShot<QList<FinalCutActivityEvent>> read;
    // The status, workspace and selection callbacks are left empty, so the view has to cope with
    // having none of them.
    HomeView view({{}, {}, {}, [read](CancellationToken token) { return read.wait(std::move(token)); }});
    // An empty list is still a result: activity() gets a value, which tells "nothing happened
    // lately" apart from "not read yet".
    read.resume({});
    ASSERT_TRUE(processEventsUntil([&] { return view.activity().has_value(); }));
    grabScreen(view, "home-empty");
    // With no workspaces the count badge is left out altogether instead of showing a zero.
    EXPECT_EQ(view.findChild<QWidget *>("WorkspaceCount"), nullptr);
    bool emptyWorkspaces = false;
    bool emptyActivity = false;
    // Each flag is gathered with |= over all labels, so the order of the labels doesn't matter and
    // a later label can't clear a match.
    for (auto *label : view.findChildren<QLabel *>()) {
        emptyWorkspaces |= label->text().startsWith("No workspaces yet");
        emptyActivity |= label->text().startsWith("No recent activity yet");
    }
    EXPECT_TRUE(emptyWorkspaces);
    EXPECT_TRUE(emptyActivity);
}

TEST(HomeViewTest, DetailLineCountsThreads)
{
    // One instant serves both as the base of lastUpdated and as the "now" passed in, so the age is
    // exactly 3600 seconds, or "1 hr.", however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FinalCutWorkspaceSummary summary = workspace("A", 12);
    summary.lastUpdated = now.addSecs(-3600);
    EXPECT_EQ(homeWorkspaceDetailLine(summary, now), QString::fromUtf8("Updated 1 hr. ago · 12 threads"));
    // Zero takes the plural form, as 12 does; only 1 is singular.
    EXPECT_EQ(homeWorkspaceDetailLine(workspace("B", 0), now), QString::fromUtf8("Never updated · 0 threads"));
}

// Under the pointer the banner's "View details" fades in where it already stands, so the title
// keeps its width, and the chevron brightens; all of it with the hover timing, and back again.
TEST(HomeViewTest, TheBannerEasesIntoItsHoverLookWithoutMovingItsTitle)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    // Both runs share one clock, which simply keeps moving forward. With reduced motion the steps
    // in between are skipped and the final look is expected at once.
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        OneShot<QList<FinalCutActivityEvent>> read;
        HomeView view({{}, {}, {}, [read](CancellationToken token) { return read.wait(std::move(token)); }});
        read.resume({});
        ASSERT_TRUE(processEventsUntil([&] { return view.activity().has_value(); }));
        grabScreen(view, "home-banner");
        auto *banner = view.findChild<QAbstractButton *>("HomeStatusBanner");
        auto *details = view.findChild<QLabel *>("ViewDetails");
        auto *chevron = view.findChild<QLabel *>("BannerChevron");
        ASSERT_TRUE(banner && details && chevron);
        // The fade lives in the alpha of the label's text colour, not in its visibility. That is
        // why the label can be visible with an alpha of 0 and keep its place in the layout.
        const auto alpha = [&] { return details->palette().color(QPalette::WindowText).alphaF(); };
        const auto chevronColour = [&] { return chevron->palette().color(QPalette::WindowText).rgb(); };
        EXPECT_TRUE(details->isVisible()) << "it keeps its place while unseen";
        EXPECT_EQ(alpha(), 0);
        EXPECT_EQ(chevronColour(), Theme::Palette::fg3);
        const QRect detailsPlace = details->geometry();
        // "Status" as the small section title: upper case, its letters tracked 1.1 apart.
        auto *status = view.findChild<QLabel *>("BannerStatus");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), QStringLiteral("STATUS"));
        // The same font without tracking gives the bare width of the word, so what is left of the
        // label's width is the tracking: 6 letters at 1.1 make 6.6. The tolerance of 2.5 accepts
        // 4.1 to 9.1, which leaves room for whole-pixel widths.
        QFont untracked = status->font();
        untracked.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        EXPECT_NEAR(status->width() - QFontMetrics(untracked).horizontalAdvance(status->text()), 6 * 1.1, 2.5)
            << "six letters, each 1.1 further on";

        pointerEnters(banner);
        if (!reduce) {
            // A step of 60 ms has to land inside the fade, with alpha above 0 and below 1; the 2
            // seconds after it go well past the end. Each time the event loop runs until the
            // label's palette has caught up with the clock.
            clock->advance(std::chrono::milliseconds(60));
            ASSERT_TRUE(processEventsUntil([&] { return alpha() > 0; }));
            EXPECT_LT(alpha(), 1);
            clock->advance(std::chrono::seconds(2));
            ASSERT_TRUE(processEventsUntil([&] { return alpha() == 1; }));
        }
        EXPECT_EQ(alpha(), 1);
        EXPECT_EQ(chevronColour(), Theme::Colors::textSecondary);
        EXPECT_EQ(details->geometry(), detailsPlace) << "nothing moves on hover";

        // The leave event is sent by hand, as no real pointer is over the widget.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(banner, &leave);
        clock->advance(std::chrono::seconds(2));
        ASSERT_TRUE(processEventsUntil([&] { return alpha() == 0; }));
        EXPECT_EQ(chevronColour(), Theme::Palette::fg3);
    }
}

// In a narrow window the banner's title keeps to one line cut at its tail, and the banner to the
// page's width.
TEST(HomeViewTest, TheBannerTitleIsCutAtItsTailWhenNarrow)
{
    OneShot<QList<FinalCutActivityEvent>> read;
    HomeView view({{}, {}, {}, [read](CancellationToken token) { return read.wait(std::move(token)); }});
    read.resume({});
    ASSERT_TRUE(processEventsUntil([&] { return view.activity().has_value(); }));
    view.resize(340, 700);
    view.show();
    // The condition never holds, so this just runs the event loop for 50 ms and lets the new size
    // settle; the result is of no interest.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    auto *banner = view.findChild<QAbstractButton *>("HomeStatusBanner");
    auto *title = view.findChild<QLabel *>("BannerTitle");
    ASSERT_TRUE(banner && title);
    // The mapped point lies one past the banner's last pixel column, so it may equal the view's
    // width but not exceed it.
    EXPECT_LE(banner->mapTo(&view, QPoint(banner->width(), 0)).x(), view.width()) << "within the page";
    // The whole title ends in an ellipsis itself, so the check of the last character alone would
    // also pass for an uncut title. Only together with this inequality does it show a cut.
    EXPECT_NE(title->text(), QStringLiteral("Checking Quorvel…")) << "cut to fit";
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());

    view.resize(900, 700);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    // Cutting replaced the label's text, so the full title has to come from somewhere other than
    // the label when the page widens.
    EXPECT_EQ(title->text(), QStringLiteral("Checking Quorvel…")) << "whole again when there is room";
}

// A list row's hover background and chevron ease in and out with the hover timing.
TEST(HomeViewTest, ARowEasesIntoItsHoverLook)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        NavigationRow row(QStringLiteral("folder.fill"), Theme::Palette::purple, QStringLiteral("Trip"),
                          QStringLiteral("Never updated · 1 thread"), {});
        row.resize(420, row.sizeHint().height());
        // Mid-height keeps the sampled pixel clear of the rounded corners, so it shows the plain
        // background.
        const QPoint inside(4, row.height() / 2);
        const QColor resting = row.grab().toImage().pixelColor(inside);
        pointerEnters(&row);
        if (!reduce) {
            // The clock hasn't moved since the pointer entered, so a first frame that already
            // differs would mean the row jumps.
            EXPECT_EQ(row.grab().toImage().pixelColor(inside), resting) << "it starts from its resting look";
            clock->advance(std::chrono::milliseconds(60));
            EXPECT_GT(row.hover(), 0);
            EXPECT_LT(row.hover(), 1);
            clock->advance(std::chrono::seconds(2));
        }
        // With effects off this must hold straight after the pointer enters, with no clock step
        // before it.
        EXPECT_EQ(row.hover(), 1);
        const QImage hovered = row.grab().toImage();
        EXPECT_EQ(hovered.pixelColor(inside).rgb(), qRgb(0x31, 0x34, 0x50)) << "the hovered row colour";
        // Its corners are the kit's continuous ones, radius 6.
        const QImage restingImage = solidImage(hovered.size(), resting);
        // The two solid pictures stand for "outside the shape" and "inside it". Each corner pixel
        // of the grabbed row is then read as a mix of the two and compared with how much of it the
        // path covers.
        const QImage fill = solidImage(hovered.size(), QColor(0x31, 0x34, 0x50));
        const QPainterPath shape = roundedRectPath(QRectF(row.rect()), 6);
        // The 10 by 10 square at the top left holds the whole radius-6 corner, and no pixel in it
        // may stray by more than the default tolerance of 0.1.
        EXPECT_EQ(pixelsOffShape(hovered, restingImage, fill, shape, QRect(0, 0, 10, 10)), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        clock->advance(std::chrono::seconds(2));
        EXPECT_EQ(row.hover(), 0);
    }
}

// The cards' visible edges line up with the banner's in the page column: a card's shadow falls
// outside its frame instead of pushing its body in.
TEST(HomeViewTest, TheCardsLineUpWithTheBanner)
{
    // This read is never resumed, so the page is measured while its activity is still awaited.
    OneShot<QList<FinalCutActivityEvent>> read;
    HomeView view({{}, {}, {}, [read](CancellationToken token) { return read.wait(std::move(token)); }});
    view.resize(760, 900);
    view.show();
    QApplication::processEvents();
    auto *banner = view.findChild<QAbstractButton *>("HomeStatusBanner");
    ASSERT_TRUE(banner);
    const QImage image = view.grab().toImage();
    const int bannerLeft = banner->mapTo(&view, QPoint()).x();
    for (const char *name : {"RecentWorkspaces", "RecentActivity"}) {
        SCOPED_TRACE(name);
        auto *card = view.findChild<Card *>(name);
        ASSERT_TRUE(card);
        const QPoint topLeft = card->mapTo(&view, QPoint());
        EXPECT_EQ(topLeft.x(), bannerLeft);
        // Both right edges are taken at width() - 1, the last pixel column inside the widget, so
        // like is compared with like.
        const QPoint right = card->mapTo(&view, QPoint(card->width() - 1, 0));
        EXPECT_EQ(right.x(), banner->mapTo(&view, QPoint(banner->width() - 1, 0)).x());
        // Its own fill starts one pixel in, past its 1-point border.
        EXPECT_EQ(image.pixelColor(topLeft.x() + 1, topLeft.y() + card->height() / 2), QColor(Theme::Colors::surface));
    }
}
