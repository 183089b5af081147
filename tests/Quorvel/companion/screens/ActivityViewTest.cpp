/*
 * Drives the activity feed through its scans, then checks the text helpers for times and counts.
 * Some tests hand the view a reader that they settle themselves, others leave the built-in scan to
 * run, and they turn the event loop until events() holds a value before they look at the result.
 * One test runs the same late-reply check on HomeView as well. The text helpers are given a fixed
 * current time and a scoped locale where exact wording is compared, so the clock does not matter
 * there.
 */
#include "Quorvel/companion/screens/ActivityView.h"
#include "Quorvel/companion/screens/HomeView.h"

#include "Quorvel/companion/screens/NavigationRow.h"
#include "Quorvel/companion/screens/ScreenText.h"
#include "platform/foundation/LocaleDateText.h"
#include "platform/foundation/OneShot.h"
#include "shared/ui-kit/SpinnerView.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"
#include "tests/testkit/ScopedLocale.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The id also goes into the workspace ID, so id "c" gives "Trip-c" and a clicked row can be told
// from the others, while the workspace name is the same for every event.
FinalCutActivityEvent event(const QString &id, const QString &title)
{
    FinalCutActivityEvent e;
    e.id = id;
    e.title = title;
    e.workspaceName = "Trip";
    e.workspaceID = "Trip-" + id;
    e.timestamp = QDateTime::currentDateTimeUtc().addSecs(-120);
    return e;
}

} // namespace

TEST(ActivityViewTest, LoadingThenEmptyWithoutWorkspaces)
{
    // The scan is held open by the test: a real scan of an empty home can finish before the
    // constructor returns, and the loading card would never be seen.
    OneShot<QList<FinalCutActivityEvent>> scan;
    // The constructor already starts the scan, so the loading card is there before the test
    // processes an event. The lambda holds scan by reference, so scan is declared before the view
    // and outlives it.
    ActivityView view({}, [&scan](CancellationToken token) { return scan.wait(std::move(token)); });
    EXPECT_EQ(view.findChildren<QWidget *>("LoadingCard").size(), 1);
    // The small indeterminate indicator is the kit's spinner in the secondary text colour, not a bar.
    const QImage loading = grabScreen(view, "activity-loading");
    auto *indicator = view.findChild<SpinnerView *>();
    ASSERT_NE(indicator, nullptr);
    const QRect spokes(indicator->mapTo(&view, QPoint(0, 0)), indicator->size());
    EXPECT_EQ(spokes.size(), QSize(16, 16));
    // Counts light pixels over the 16 by 16 square, each comparison adding 0 or 1. More than 10
    // light ones and a dark centre tell a ring of spokes from a blank or a filled shape.
    int inked = 0;
    for (int y = spokes.top(); y <= spokes.bottom(); ++y)
        for (int x = spokes.left(); x <= spokes.right(); ++x)
            inked += loading.pixelColor(x, y).lightness() > 120;
    EXPECT_GT(inked, 10) << "the spinner is drawn";
    EXPECT_LT(loading.pixelColor(spokes.center()).lightness(), 80) << "its middle is open";
    scan.resume({});
    ASSERT_TRUE(processEventsUntil([&] { return view.events().has_value(); }));
    grabScreen(view, "activity-empty");
    EXPECT_EQ(view.findChildren<QWidget *>("EmptyActivity").size(), 1);
}

// The empty feed's explanation is drawn whole, wrapped within its width, whatever the window's width.
TEST(ActivityViewTest, TheEmptyFeedShowsItsWholeMessageAtEveryWidth)
{
    ActivityView view({});  // the built-in scan of the test's empty home
    ASSERT_TRUE(processEventsUntil([&] { return view.events().has_value(); }));
    QLabel *message = nullptr;
    for (QLabel *label : view.findChildren<QLabel *>())
        if (label->text().startsWith("Once you start chatting"))
            message = label;
    ASSERT_NE(message, nullptr);
    // One view is taken from narrow to wide, so the label's height has to follow each new width
    // rather than stay as first laid out.
    for (const int width : {640, 900, 1060, 1600}) {
        SCOPED_TRACE(width);
        grabScreen(view, "activity-empty-" + QString::number(width), QSize(width, 900));
        EXPECT_LE(message->width(), 380);
        const int lines = message->height() / message->fontMetrics().lineSpacing();
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is cut off";
        EXPECT_GE(lines, 2) << "the message wraps within its width";
        // Measured from the font with a height of 10000 that does not limit it, so this check does
        // not rest on the label's own heightForWidth.
        const QRect drawn = message->fontMetrics().boundingRect(QRect(0, 0, message->width(), 10000), Qt::TextWordWrap,
                                                                message->text());
        EXPECT_GE(message->height(), drawn.height()) << "every line of the message is inside the label";
    }
}

TEST(ActivityViewTest, TheBuiltInScanOfAnEmptyHomeFindsNothing)
{
    ActivityView view({});
    ASSERT_TRUE(processEventsUntil([&] { return view.events().has_value(); }));
    EXPECT_TRUE(view.events()->isEmpty());
    EXPECT_EQ(view.findChildren<QWidget *>("EmptyActivity").size(), 1);
}

TEST(ActivityViewTest, OnlyTheLatestScanIsShownAndRowsOpenTheirWorkspace)
{
    // Each scan waits until the test settles it, so the first can finish last.
    QList<OneShot<QList<FinalCutActivityEvent>>> scans;
    std::optional<NavItem> selected;
    ActivityView view([&](NavItem item) { selected = item; }, [&scans](CancellationToken token) {
        // The list's copy and the local object have to share one state, since the test resumes
        // through the list what the view awaits through the local one.
        OneShot<QList<FinalCutActivityEvent>> scan;
        scans << scan;
        return scan.wait(std::move(token));
    });
    // A second scan begins while the first is still waiting, which makes the constructor's scan
    // the outdated one.
    view.reload();
    ASSERT_EQ(scans.size(), 2);
    // The newer scan settles first. One title holds markup, which the row has to give back as
    // plain characters.
    scans[1].resume({event("b", "<i>Proposed</i> a timeline"), event("c", "Chat")});
    ASSERT_TRUE(processEventsUntil([&] { return view.events().has_value(); }));
    scans[0].resume({event("a", "Stale")});
    // Gives the outdated reply a chance to take effect; without this turn of the loop the test
    // could pass before a wrong update arrived.
    QApplication::processEvents();
    ASSERT_EQ(view.events()->size(), 2);
    EXPECT_FALSE(view.isScanning());
    grabScreen(view, "activity-timeline");

    const auto rows = view.findChildren<NavigationRow *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->titleText(), "<i>Proposed</i> a timeline");
    EXPECT_EQ(rows[0]->detailText(), QString::fromUtf8("Trip · 2 min. ago"));
    rows[1]->click();
    EXPECT_EQ(selected, NavItem::workspace("Trip-c"));
}

// Forty events do not make the page grow past the window: the card takes the height left and its
// timeline scrolls inside it, with the scroll bar shown.
TEST(ActivityViewTest, ALongTimelineScrollsInsideItsCardWhichFillsThePage)
{
    QList<FinalCutActivityEvent> events;
    for (int i = 0; i < 40; ++i)
        events << event(QString::number(i), "Chat " + QString::number(i));
    ActivityView view({}, [&events](CancellationToken) -> QCoro::Task<QList<FinalCutActivityEvent>> { co_return events; });
    ASSERT_TRUE(processEventsUntil([&] { return view.events().has_value(); }));
    const QImage page = grabScreen(view, "activity-long", QSize(1060, 700));

    auto *card = view.findChild<QWidget *>("TimelineCard");
    auto *scroll = view.findChild<QScrollArea *>("TimelineScroll");
    ASSERT_TRUE(card && scroll);
    EXPECT_EQ(view.findChildren<NavigationRow *>().size(), 40);
    const QRect onPage(card->mapTo(&view, QPoint(0, 0)), card->size());
    // bottom() is the last pixel inside the card, so 1 is added to get the edge. In a view 700
    // high that edge lies at 672.
    EXPECT_EQ(onPage.bottom() + 1, view.height() - 28) << "the card ends at the page's bottom padding";
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0) << "the page itself does not scroll";
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the timeline scrolls inside the card";
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The rows lie on the card's fill, not on the page's background.
    const QPoint besideRow = scroll->mapTo(&view, QPoint(scroll->viewport()->width() / 2, 20));
    EXPECT_EQ(page.pixelColor(besideRow), Theme::color(Theme::Colors::surface));

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const auto rows = view.findChildren<NavigationRow *>();
    const QRect last(rows.back()->mapTo(scroll->viewport(), QPoint(0, 0)), rows.back()->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(last)) << "the last row can be scrolled to";
}

TEST(ActivityViewTest, APageClosedWhileItsReadWaitsIsLeftAloneByTheLateReply)
{
    using Reader = std::function<QCoro::Task<QList<FinalCutActivityEvent>>(CancellationToken)>;
    // Both pages take a reader of the same type but are built differently, so each case wraps its
    // constructor in a function that returns a plain QWidget.
    const struct {
        const char *name;
        std::function<QWidget *(Reader)> make;
    } cases[] = {
        {"activity", [](Reader read) -> QWidget * { return new ActivityView({}, std::move(read)); }},
        {"home", [](Reader read) -> QWidget * { return new HomeView({{}, {}, {}, std::move(read)}); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneShot<QList<FinalCutActivityEvent>> read;
        int reads = 0;
        // The page has no parent and is deleted by hand below; the QPointer then turns null by
        // itself.
        QPointer<QWidget> page = c.make([&](CancellationToken token) {
            ++reads;
            return read.wait(std::move(token));
        });
        ASSERT_EQ(reads, 1);
        delete page.data();
        // The page's wait ended with it: the late reply finds no waiter left to resume.
        EXPECT_TRUE(page.isNull());
        // resume() returns false when nobody waits any more. The turn of the event loop after it
        // would expose a callback still aimed at the deleted page.
        EXPECT_FALSE(read.resume({event("late", "Late")}));
        QApplication::processEvents();
    }
}

TEST(ScreenTextTest, RelativeTimesAndCounts)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    struct Row {
        const char *name;
        const char *locale;
        // Seconds added to now, so a negative offset lies in the past: -7200 is two hours ago and
        // 600 is ten minutes ahead.
        qint64 offset;
        const char *expected;
    };
    // The user's language, as the platform's relative formatter writes it in abbreviated units.
    const QList<Row> rows = {
        {"seconds", "en_US.UTF-8", -5, "5 sec. ago"},
        {"minutes", "en_US.UTF-8", -120, "2 min. ago"},
        {"an hour", "en_US.UTF-8", -3600, "1 hr. ago"},
        {"one day", "en_US.UTF-8", -86400, "1 day ago"},
        {"days", "en_US.UTF-8", -3 * 86400, "3 days ago"},
        {"future", "en_US.UTF-8", 600, "in 10 min."},
        {"German hours", "de_DE.UTF-8", -7200, "vor 2 Std."},
        {"German future days", "de_DE.UTF-8", 3 * 86400, "in 3 Tagen"},
        {"Japanese hours", "ja_JP.UTF-8", -7200, "2 時間前"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one row, so each row's locale goes out of scope before the next one is set.
        const quorvel::testing::ScopedLocale locale(row.locale);
        EXPECT_EQ(relativeTimeText(now.addSecs(row.offset), now), QString::fromUtf8(row.expected));
    }
    {
        const quorvel::testing::ScopedLocale german("de_DE.UTF-8");
        FinalCutActivityEvent event;
        event.workspaceName = QStringLiteral("Trip");
        event.timestamp = now.addSecs(-7200);
        EXPECT_EQ(activitySubtitle(event, now), QString::fromUtf8("Trip · vor 2 Std."));
        // The time follows the locale, but the word before it stays English.
        EXPECT_EQ(relativeUpdatedText(now.addSecs(-7200), now), QString::fromUtf8("Updated vor 2 Std."));
    }
    EXPECT_EQ(relativeUpdatedText(std::nullopt), "Never updated");
    EXPECT_TRUE(relativeUpdatedText(now.addSecs(-60), now).startsWith("Updated "));
    // A count of 1 takes the singular; 0 takes the plural, as 12 does.
    EXPECT_EQ(threadCountText(1), "1 thread");
    EXPECT_EQ(threadCountText(0), "0 threads");
    EXPECT_EQ(threadCountText(12), "12 threads");
}
