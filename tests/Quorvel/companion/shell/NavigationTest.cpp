/*
 * Exercises the shell's navigation: identities of the items, sidebar, account control, and the
 * detail view that swaps pages. The parts meet in one AppState: a click on a row or a menu action
 * sets its selection, and the rows and the detail view follow it. Widgets hold on to that state,
 * so they are declared after the fixture and destroyed before it. Tests of timing install a manual
 * clock before building widgets, while tests of reads and requests run the event loop until a
 * condition holds, because results arrive there later.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "Quorvel/companion/shell/DetailView.h"
#include "Quorvel/companion/shell/ManagerAccountControl.h"
#include "Quorvel/companion/shell/RootView.h"
#include "Quorvel/companion/shell/SidebarList.h"
#include "Quorvel/companion/shell/SidebarRows.h"
#include "Quorvel/companion/screens/WorkspaceDetailView.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"
#include "Quorvel/companion/screens/StatusActions.h"
#include "tests/Quorvel/companion/CompanionWorkspaces.h"
#include "tests/Quorvel/companion/shell/ShellFixture.h"
#include "tests/fakes/FakeFeedbackBackend.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/WidgetPixels.h"
#include "platform/foundation/ManualClock.h"

#include <QAction>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <QPainter>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <future>
#include <optional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using Page = NavItem::Page;

namespace {

// An id made of a name, a dash and ten hex digits. The item's title drops that tail and reads
// "Wedding Edit", whereas "notes-abc" below keeps its whole id as its title.
const QString hexWorkspace = QStringLiteral("Wedding Edit-3fa94c2b1d");

// A summary with no folder behind it: the path is just text, enough for tests of rows and menus
// that do not read the disk.
FinalCutWorkspaceSummary workspace(const QString &id)
{
    FinalCutWorkspaceSummary summary;
    summary.id = id;
    summary.path = QStringLiteral("/work/ws/") + id;
    return summary;
}

// A workspace on disk with one chat whose file an agent has grown to about 70 MB.
QString makeWorkspaceWithLargeChat(const QString &id, int megabytes)
{
    const QString path = makeWorkspace(id);
    // Zero asks for a workspace without any chat, used as the small one that is removed.
    if (megabytes == 0)
        return path;
    const QString libraryPath = FinalCutPaths::libraryWorkspace(path);
    // The store writes the file first, so the padding below is added to a valid document under a
    // key of its own and the thread can still be listed.
    QuorvelFCPChatThreadsStore::createThread(libraryPath, QUuid::createUuid(), "Long chat", "claudecodePTY",
                                             std::nullopt, std::nullopt);
    QFile file(FinalCutPaths::chatThreadsFile(path));
    // A failed open returns the path with the chat file still small; the caller asserts on the
    // file's size, so the failure shows there.
    if (!file.open(QIODevice::ReadOnly))
        return path;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray padding;
    // Written compactly, one message takes 110 bytes and a comma. 10,000 of them make about 1.1 MB
    // for each megabyte asked, so 70 gives 700,000 messages and about 77 MB, above the 60,000,000
    // bytes the caller requires.
    const QJsonObject message{{"role", "assistant"}, {"text", QString(80, QLatin1Char('x'))}};
    for (int i = 0; i < megabytes * 10'000; ++i)
        padding.append(message);
    root.insert("history", padding);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return path;
}

// The longest time the event loop went without running a zero-delay timer from `action`, run
// from the loop as a click is, until `condition` held, and how long that took (`took`). The wait
// is bounded only against a hang: reading a large file takes seconds, many more under the
// sanitizers on a loaded machine.
qint64 longestStallUntil(const std::function<void()> &action, const std::function<bool()> &condition, bool &met,
                         qint64 &took)
{
    // Two timers with different jobs: this one restarts at each tick and measures a single gap,
    // the other runs through and measures the whole wait.
    QElapsedTimer sinceTick;
    QElapsedTimer sinceAction;
    qint64 longest = 0;
    QTimer tick;
    // A timer with interval zero fires whenever the loop has worked off its events, so the time
    // between two ticks is the time some handler kept the loop busy.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick and begins the next gap in one step.
        // Ticks at 1, 2 and 302 ms leave 300 as the longest.
        longest = std::max(longest, sinceTick.restart());
    });
    sinceTick.start();
    sinceAction.start();
    tick.start();
    // Queued instead of called, so the action runs inside the loop below, and time it spends
    // blocking counts as a gap between ticks.
    QTimer::singleShot(0, action);
    met = processEventsUntil(condition, std::chrono::minutes(2));
    // Counts the last, unfinished gap too: a handler can block and make the condition true in the
    // same turn, and the wait then ends before another tick has measured it.
    longest = std::max(longest, sinceTick.elapsed());
    took = sinceAction.elapsed();
    return longest;
}

// Keeps the order of the rows, so comparisons with a list check the order as well as the titles.
QStringList titles(const QList<SidebarDestinationRow *> &rows)
{
    QStringList result;
    for (const auto *row : rows)
        result << row->title();
    return result;
}

} // namespace

TEST(NavItemTest, IdentitiesTitlesAndSymbols)
{
    struct Case {
        NavItem item;
        QString id;
        QString title;
        QString symbol;
        QString subtitle;
    } cases[] = {
        {NavItem::of(Page::home), "home", "Home", "house.fill", "Quorvel for Final Cut Pro"},
        {NavItem::of(Page::status), "status", "Status", "checkmark.seal.fill", "Is Quorvel ready to use?"},
        {NavItem::of(Page::agents), "agents", "Agents", "cpu.fill", "Choose how Quorvel edits"},
        {NavItem::of(Page::activity), "activity", "Activity", "waveform.path.ecg", "Recent agent activity"},
        {NavItem::workspace(hexWorkspace), "workspace:" + hexWorkspace, "Wedding Edit", "folder.fill",
         "A Final Cut workspace"},
        {NavItem::workspace("notes-abc"), "workspace:notes-abc", "notes-abc", "folder.fill", "A Final Cut workspace"},
        {NavItem::of(Page::account), "account", "Account", "person.crop.circle.fill", "Quorvel sign-in"},
        {NavItem::of(Page::settings), "settings", "Settings", "gearshape.fill", "Defaults & options"},
        {NavItem::of(Page::help), "help", "Help", "questionmark.circle.fill", "Docs & support"},
    };
    // Id, title, symbol and subtitle are checked for every item, including Account, Settings and
    // Help, which are not among the overview items compared at the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(c.item.id(), c.id);
        EXPECT_EQ(c.item.title(), c.title);
        EXPECT_EQ(c.item.systemImage(), c.symbol);
        EXPECT_EQ(pageSubtitle(c.item), c.subtitle);
    }
    EXPECT_EQ(NavItem::workspace("a"), NavItem::workspace("a"));
    // Equal items have to hash alike, or a QHash or QSet keyed by them would not find an entry
    // again.
    EXPECT_EQ(qHash(NavItem::workspace("a")), qHash(NavItem::workspace("a")));
    EXPECT_NE(NavItem::workspace("a"), NavItem::workspace("b"));
    // A workspace may be called "home" without being taken for the Home page; its id reads
    // "workspace:home", so the prefix keeps the two apart.
    EXPECT_NE(NavItem::workspace("home"), NavItem::of(Page::home));
    EXPECT_EQ(NavItem::overviewItems(), (QList<NavItem>{NavItem::of(Page::home), NavItem::of(Page::status),
                                                        NavItem::of(Page::agents), NavItem::of(Page::activity)}));
}

TEST(SidebarListTest, SectionsRowsAndSelection)
{
    ShellFixture fixture;
    AppState &app = *fixture.app;
    QStringList revealed;
    // The reveal action is passed in, so the test records the path instead of bringing up a file
    // manager.
    SidebarList sidebar(app, [&](const QString &path) {
        revealed << path;
        return true;
    });
    // Without workspaces: the Overview section only.
    EXPECT_EQ(sidebar.headers().size(), 1);
    EXPECT_EQ(titles(sidebar.rows()), (QStringList{"Home", "Status", "Agents", "Activity"}));
    // Status, the second row, is the page selected at the start.
    EXPECT_TRUE(sidebar.rows().at(1)->isSelected());

    app.setWorkspaces({workspace(hexWorkspace), workspace("notes")});
    ASSERT_EQ(sidebar.headers().size(), 2);
    EXPECT_EQ(titles(sidebar.rows()), (QStringList{"Home", "Status", "Agents", "Activity", "Wedding Edit", "notes"}));

    // Rows are numbered across the sections: the four Overview rows take 0 to 3, so 4 is the first
    // workspace and 5 the second.
    sidebar.rows().at(4)->click();
    EXPECT_EQ(app.selection(), NavItem::workspace(hexWorkspace));
    EXPECT_TRUE(sidebar.rows().at(4)->isSelected());
    EXPECT_EQ(sidebar.rows().at(4)->foreground(), Theme::Colors::textPrimary);
    EXPECT_EQ(sidebar.rows().at(5)->foreground(), Theme::Colors::textSecondary);

    // The menu is asked for directly instead of being opened with a right click, which would run a
    // popup inside the test. The sidebar is passed in as its parent.
    QMenu *menu = sidebar.workspaceMenu(workspace("notes"), &sidebar);
    ASSERT_EQ(menu->actions().size(), 1);
    // Just the end of the text is compared, so anything the menu puts in front of the words does
    // not matter.
    EXPECT_TRUE(menu->actions().at(0)->text().endsWith("Reveal in Finder"));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(revealed, QStringList{"/work/ws/notes"});

    // Collapsing a section hides its rows, keeps its header and changes no selection.
    app.setSelection(NavItem::of(Page::status));
    // Status is selected while its own section closes, so the selection has to survive although
    // the row that shows it has left the list.
    sidebar.headers().at(0)->click();
    EXPECT_FALSE(sidebar.overviewExpanded());
    EXPECT_EQ(titles(sidebar.rows()), (QStringList{"Wedding Edit", "notes"}));
    EXPECT_EQ(sidebar.headers().size(), 2);
    EXPECT_EQ(app.selection(), NavItem::of(Page::status));

    // The brand footer goes home from any page.
    sidebar.findChild<SidebarBrandFooter *>()->click();
    EXPECT_EQ(app.selection(), NavItem::of(Page::home));
}

TEST(SidebarListTest, HoverAndTheChevronMoveWithTheirTimings)
{
    ShellFixture fixture;
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        SidebarList sidebar(*fixture.app);
        // An unselected row is needed: a selected one already has the primary text colour, and the
        // hover would change nothing that could be seen.
        SidebarDestinationRow *agents = sidebar.rows().at(2);
        ASSERT_FALSE(agents->isSelected());
        EXPECT_EQ(agents->foreground(), Theme::Colors::textSecondary);
        // Past the end of the title, in the row's own grab.
        const auto besideTitle = [&] {
            // Reads 6 pixels in from the right edge at mid height; in a row of 200 by 30 that is
            // the point (194, 15).
            const QImage image = agents->grab().toImage();
            return image.pixelColor(image.width() - 6, image.height() / 2);
        };
        const QColor restingBackground = besideTitle();
        ASSERT_TRUE(restingBackground.isValid());
        // Both pointers enter at the same clock instant, so one advance moves the row and the
        // footer together.
        pointerEnters(agents);
        auto *footer = sidebar.findChild<SidebarBrandFooter *>();
        pointerEnters(footer);
        if (!reduce) {
            EXPECT_EQ(agents->foreground(), Theme::Colors::textSecondary) << "the hover starts from where it was";
            // After 60 ms the hover is neither 0 nor 1 and the text colour is neither end colour,
            // which shows a gradual change and not a late jump.
            clock->advance(std::chrono::milliseconds(60));
            EXPECT_GT(agents->hover(), 0);
            EXPECT_LT(agents->hover(), 1);
            EXPECT_NE(agents->foreground(), Theme::Colors::textSecondary);
            EXPECT_NE(agents->foreground(), Theme::Colors::textPrimary);
            EXPECT_GT(footer->hover(), 0);
            EXPECT_LT(footer->hover(), 1);
            clock->advance(std::chrono::seconds(2));
        }
        EXPECT_EQ(agents->foreground(), Theme::Colors::textPrimary);
        EXPECT_EQ(besideTitle(), restingBackground) << "a hovered row changes its text only";
        EXPECT_EQ(footer->hover(), 1);

        // Collapsing turns the chevron a quarter to the left with the gentle timing.
        EXPECT_EQ(sidebar.headers().at(0)->chevronAngle(), 0);
        sidebar.headers().at(0)->click();
        ASSERT_FALSE(sidebar.overviewExpanded());
        // Fetched after the click, in case collapsing the section gave the sidebar new headers.
        SidebarSectionHeaderLabel *header = sidebar.headers().at(0);
        if (!reduce) {
            // No time has passed on the manual clock yet, so the angle must still be the old one
            // although the section already counts as collapsed.
            EXPECT_EQ(header->chevronAngle(), 0) << "it turns from where it pointed";
            clock->advance(std::chrono::milliseconds(100));
            EXPECT_LT(header->chevronAngle(), 0);
            EXPECT_GT(header->chevronAngle(), -90);
            clock->advance(std::chrono::seconds(2));
        }
        EXPECT_NEAR(header->chevronAngle(), -90, 0.01);
    }
}

// Collapsing a section closes its rows with the gentle timing: the section below glides up while
// the rows fade, and opening brings them back the same way. Reduced motion jumps.
TEST(SidebarListTest, ASectionOpensAndClosesWithTheGentleTiming)
{
    ShellFixture fixture;
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    // Workspaces are needed so that a second section lies below Overview; its header is what the
    // test watches moving.
    fixture.app->setWorkspaces({workspace(hexWorkspace), workspace("notes")});
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        SidebarList sidebar(*fixture.app);
        sidebar.resize(250, 600);
        sidebar.show();
        // Positions are read only once the window is exposed and laid out; before that the
        // baseline would be meaningless.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
        // Runs the pending events before it measures, because a moved header gets its new place
        // from the layout and not at the instant the clock advances.
        const auto workspacesTop = [&] {
            QApplication::processEvents();
            return sidebar.headers().at(1)->mapTo(&sidebar, QPoint()).y();
        };
        // Where the Home row is drawn while the section is open.
        const QRect homeRow(sidebar.rows().at(0)->mapTo(&sidebar, QPoint()), sidebar.rows().at(0)->size());
        const auto homeFrame = [&] { return sidebar.grab(homeRow).toImage(); };
        // The position and the picture of the open state; both passes have to come back to exactly
        // these.
        const int open = workspacesTop();
        const QImage openFrame = homeFrame();

        sidebar.headers().at(0)->click();
        if (!reduce) {
            clock->advance(std::chrono::milliseconds(120));
            EXPECT_TRUE(processEventsUntil([&] { return workspacesTop() < open; })) << "the section below moves up";
            // Kept so that the second half of the animation can be checked against the first: the
            // header has to move further up and the picture has to change once more.
            const int midway = workspacesTop();
            const QImage midwayFrame = homeFrame();
            EXPECT_NE(midwayFrame, openFrame) << "the rows are on their way out";
            clock->advance(std::chrono::seconds(3));
            EXPECT_TRUE(processEventsUntil([&] { return workspacesTop() < midway; }));
            EXPECT_NE(homeFrame(), midwayFrame) << "and then gone";
        }
        // In the reduced pass this is reached without any advance of the clock, so the section
        // must have jumped closed by itself.
        const int closed = workspacesTop();
        EXPECT_LT(closed, open);

        // Opening starts from the fully closed state. Midway the header has to lie strictly
        // between `closed` and `open`, and it ends at `open` again.
        sidebar.headers().at(0)->click();
        if (!reduce) {
            clock->advance(std::chrono::milliseconds(120));
            EXPECT_TRUE(processEventsUntil([&] { return workspacesTop() > closed; })) << "opening moves it back down";
            EXPECT_LT(workspacesTop(), open) << "gradually";
            clock->advance(std::chrono::seconds(3));
            EXPECT_TRUE(processEventsUntil([&] { return workspacesTop() == open; }));
        }
        EXPECT_EQ(workspacesTop(), open);
        EXPECT_EQ(homeFrame(), openFrame);
    }
}

// The section's chevron is drawn at 9 and the footer's symbol at 13, in pixels as every other size.
TEST(SidebarListTest, TheChevronAndTheFooterSymbolHaveTheirSizes)
{
    ShellFixture fixture;
    SidebarList sidebar(*fixture.app);
    sidebar.resize(220, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    struct Case {
        const char *name;
        QWidget *widget;
        int left, width; // where the symbol lies across the widget; a negative left counts from the right
        QString symbol;
        double pixels;
    };
    // Each case names a strip across the widget. The chevron's left of -20 counts from the right:
    // in a header 200 wide the strip runs from 180 to 199.
    const Case cases[] = {
        {"chevron", sidebar.headers().at(0), -20, 20, "chevron.down", 9},
        {"footer symbol", sidebar.findChild<SidebarBrandFooter *>(), 12, 18, "wand.and.stars", 13},
    };
    // Where the pixels of `area` stand out from `background`.
    const auto inkBox = [](const QImage &image, const QRect &area, const QColor &background) {
        // Starts as a null rectangle; uniting it with one pixel at a time grows it to the bounding
        // box. With no pixel found it stays null, which the assertion below turns into a failure.
        QRect ink;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (colourDistance(image.pixelColor(x, y), background) > 90)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.widget->grab().toImage();
        const QRect area(c.left < 0 ? image.width() + c.left : c.left, 0, c.width, image.height());
        // Taken at the strip's left edge, one pixel below the top, where the symbol is not
        // expected to reach. Both pictures are measured against this colour.
        const QColor background = image.pixelColor(area.left(), 1);
        const QRect ink = inkBox(image, area, background);
        // The same symbol drawn at its size in the same colour over the same background.
        QImage reference(40, 40, QImage::Format_ARGB32_Premultiplied);
        // Filled with the widget's own background, so the same threshold picks out comparable
        // pixels in the reference and in the widget.
        reference.fill(background);
        QPainter painter(&reference);
        painter.setFont(Theme::font({c.pixels, QFont::DemiBold}));
        painter.setPen(image.pixelColor(ink.center()));
        painter.drawText(reference.rect(), Qt::AlignCenter, symbolGlyph(c.symbol));
        painter.end();
        const QRect expected = inkBox(reference, reference.rect(), background);
        ASSERT_FALSE(ink.isNull());
        // Only the size of the ink is compared, not its place, since the reference is centred in a
        // square of 40. One pixel of tolerance allows for the symbol falling differently on the
        // pixel grid.
        EXPECT_NEAR(ink.width(), expected.width(), 1);
        EXPECT_NEAR(ink.height(), expected.height(), 1);
    }
}

TEST(AccountMenuTest, Labels)
{
    QuorvelWorkflowAuthSnapshot named;
    named.email = "ada@example.com";
    named.name = QStringLiteral("Ada Lovelace");
    QuorvelWorkflowAuthSnapshot unnamed;
    unnamed.email = "ada@example.com";
    // Signed out, the label has no name and no second line. With a name, the e-mail goes to the
    // second line; without one, the e-mail takes the name's place and the second line is absent,
    // so it is not shown twice.
    EXPECT_EQ(AccountMenuLabel::of(std::nullopt), (AccountMenuLabel{false, {}, std::nullopt, "Not signed in"}));
    EXPECT_EQ(AccountMenuLabel::of(named),
              (AccountMenuLabel{true, "Ada Lovelace", QStringLiteral("ada@example.com"), "ada@example.com"}));
    EXPECT_EQ(AccountMenuLabel::of(unnamed), (AccountMenuLabel{true, "ada@example.com", std::nullopt, "ada@example.com"}));
}

TEST(DetailViewTest, TheAccountControlShowsWholeSignedOutAndSignedIn)
{
    ShellFixture fixture;
    AppState &app = *fixture.app;
    DetailView detail(app);
    detail.resize(1100, 700);
    detail.show();
    ManagerAccountControl *account = detail.accountControl();
    // Checks each part that would show inside the control: its rectangle has to lie within the
    // control, and its width must not be below its size hint. A label that asks for 90 and gets 80
    // fails. Hidden parts, such as those of the other sign-in state, are skipped.
    const auto everyPartShowsWhole = [&] {
        QCoreApplication::processEvents();
        bool whole = true;
        for (QWidget *part : account->findChildren<QWidget *>()) {
            if (!part->isVisibleTo(account))
                continue;
            const QRect inControl(part->mapTo(account, QPoint(0, 0)), part->size());
            whole = whole && account->rect().contains(inControl) && part->width() >= part->sizeHint().width();
        }
        return whole;
    };
    EXPECT_TRUE(everyPartShowsWhole()) << "signed out: " << account->width() << "x" << account->height();
    // A stored session, as the sign-in leaves it, read by the model.
    QuorvelWorkflowAuthSnapshot named;
    named.userId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
    named.email = "ada.lovelace@example.com";
    named.name = QStringLiteral("Ada Lovelace");
    named.accessToken = QStringLiteral("token");
    named.refreshToken = QStringLiteral("refresh");
    // The store's times are in seconds with a fraction, hence the division of the milliseconds by
    // 1000. The expiry lies 3600 seconds ahead, so the session has not run out when it is read.
    named.writtenAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    named.expiresAt = named.writtenAt + 3600;
    // The write happens while the session file's lock is held, and runTask returns after it is
    // done, so the refresh below finds the complete session.
    runTask(QuorvelWorkflowSessionFileLock::withLock([named]() -> QCoro::Task<void> {
        QuorvelWorkflowAuthStore::write(named);
        co_return;
    }));
    app.workflowAuth().refresh();
    // The refresh ends through the event loop, so the control's label is waited for before
    // anything is measured.
    ASSERT_TRUE(processEventsUntil([&] { return account->shownLabel().signedIn; }));
    EXPECT_TRUE(everyPartShowsWhole()) << "signed in: " << account->width() << "x" << account->height();
    EXPECT_GT(account->width(), 100) << "the name, the e-mail and the avatar";

    // A new name under the same e-mail leaves the sign-in state as it was; the toolbar still
    // follows the session.
    const auto shows = [&](const QString &text) {
        for (const QLabel *label : account->findChildren<QLabel *>())
            if (label->isVisibleTo(account) && label->text() == text)
                return true;
        return false;
    };
    ASSERT_TRUE(shows(QStringLiteral("Ada Lovelace")));
    // Kept for the comparison at the end: a control that listened for changes of state alone would
    // miss the new name, as the state is equal before and after.
    const auto stateBefore = app.workflowAuth().state();
    named.name = QStringLiteral("Ada King");
    runTask(QuorvelWorkflowSessionFileLock::withLock([named]() -> QCoro::Task<void> {
        QuorvelWorkflowAuthStore::write(named);
        co_return;
    }));
    app.workflowAuth().refresh();
    EXPECT_TRUE(processEventsUntil([&] { return shows(QStringLiteral("Ada King")); }));
    EXPECT_FALSE(shows(QStringLiteral("Ada Lovelace")));
    EXPECT_EQ(app.workflowAuth().state(), stateBefore);
    // The stored session is removed so that tests run after this one start signed out.
    QFile::remove(QuorvelWorkflowAuthStore::sessionFileURL());
}

TEST(DetailViewTest, APageTakenOffGoesWithTheViewBeforeTheStateItReads)
{
    ShellFixture fixture;
    // A QPointer becomes null when its object is destroyed, which lets the test watch the page
    // without owning it.
    QPointer<PageScaffold> home;
    {
        DetailView detail(*fixture.app);
        fixture.app->setSelection(NavItem::of(Page::home));
        home = detail.page();
        ASSERT_TRUE(home);
        // Home's activity read is still on its way when the next page replaces it.
        fixture.app->setSelection(NavItem::of(Page::activity));
        EXPECT_TRUE(home) << "deleted later: the press may still be on its stack";
    }
    EXPECT_TRUE(home.isNull()) << "a page taken off goes with its view, not after it";
    // The view has gone by now and the state follows it, the order in which an application closes.
    // The loop then runs for 200 ms on a condition that never holds, so late results get their
    // chance to arrive.
    fixture.app.reset();
    // Whatever the pages' reads queued runs now and finds nothing gone that it calls into.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
}

TEST(DetailViewTest, ShowsTheSelectedPageWithItsTitlesAndTheAccountMenu)
{
    ShellFixture fixture;
    AppState &app = *fixture.app;
    DetailView detail(app);
    EXPECT_EQ(detail.title(), "Status");
    EXPECT_EQ(detail.subtitle(), "Is Quorvel ready to use?");
    ASSERT_NE(detail.page(), nullptr);

    // The menu's items select the pages that have no sidebar row.
    ManagerAccountControl *account = detail.accountControl();
    EXPECT_EQ(account->toolTip(), "Account, settings & help");
    EXPECT_FALSE(account->shownLabel().signedIn);
    const QList<QAction *> items = account->menu()->actions();
    // Separators count as actions, so the positions used below include them: 1 is a separator, 3
    // selects Settings and 5 selects Help.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.at(0)->text(), "Not signed in");
    EXPECT_TRUE(items.at(1)->isSeparator());
    items.at(3)->trigger();
    EXPECT_EQ(app.selection(), NavItem::of(Page::settings));
    EXPECT_EQ(detail.subtitle(), "Defaults & options");
    items.at(5)->trigger();
    EXPECT_EQ(detail.title(), "Help");

    // A workspace that is not on disk (any more) keeps its page and its display name.
    app.setSelection(NavItem::workspace(hexWorkspace));
    EXPECT_EQ(detail.title(), "Wedding Edit");
    EXPECT_EQ(detail.subtitle(), "A Final Cut workspace");
    EXPECT_TRUE(detail.page()->inherits("quorvel::WorkspaceDetailView"));
}

TEST(DetailViewTest, TheStatusPageRechecksEverythingAndItsRemediesWaitForAnyRepair)
{
    ShellFixture fixture;
    AppState &app = *fixture.app;
    // The disk and the state disagree on purpose: the folder on disk is not listed, and the listed
    // workspace has no folder. Only a new listing can replace one by the other.
    const QString listed = FinalCutPaths::workspacesRoot() + "/Trailer-0a1b2c3d4e";
    ASSERT_TRUE(QDir().mkpath(listed));
    app.setWorkspaces({workspace("Gone-99aa88bb77")});
    DetailView detail(app);
    detail.show();
    // Searches the current page on every call, because the page may rebuild its buttons when the
    // state changes. It returns null when no button has that title.
    const auto button = [&](const QString &title) -> AppButton * {
        for (auto *candidate : detail.page()->findChildren<AppButton *>())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    };

    // Read before the click; afterwards each counter must be exactly one higher, so one press
    // neither skips a check nor starts it twice.
    const quint64 checks = app.fcp().refreshGeneration();
    const quint64 agents = app.agents().refreshGeneration();
    ASSERT_NE(button("Refresh"), nullptr);
    button("Refresh")->click();
    EXPECT_EQ(app.fcp().refreshGeneration(), checks + 1);
    EXPECT_EQ(app.agents().refreshGeneration(), agents + 1);
    // The list has one entry before and after, so its size alone would be satisfied at once; the
    // id is what shows that the new listing has arrived.
    ASSERT_TRUE(processEventsUntil([&] { return app.workspaces().size() == 1 && app.workspaces().front().id != "Gone-99aa88bb77"; }))
        << "Refresh lists the workspaces on disk again";
    EXPECT_EQ(app.workspaces().front().id, "Trailer-0a1b2c3d4e");
    QDir(listed).removeRecursively();

    // Final Cut is not installed here: the remedy offers to get it, unless a repair or a support
    // diagnostic started elsewhere (the launch repair) is under way.
    struct Case {
        const char *name;
        bool repairing, sending;
    } cases[] = {{"idle", false, false}, {"launch repair", true, false}, {"diagnostic", false, true}, {"idle again", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are set in each pass, so nothing carries over from the case before. The last
        // case shows that the remedies become available again after they were blocked.
        app.fcp().setRepairing(c.repairing);
        app.setSendingSupportDiagnostic(c.sending);
        for (const QString title : {"Get with Creator Studio", "Buy a license"}) {
            // The button has to stay on the page while work is under way; it is disabled, not
            // removed.
            ASSERT_NE(button(title), nullptr) << title.toStdString();
            EXPECT_EQ(button(title)->isEnabled(), !c.repairing && !c.sending) << title.toStdString();
        }
    }
}

// Listing the workspaces again reads every chat file, which an agent sizes: the window keeps
// answering while a 70 MB one is read when the window appears, after a deletion and on the status
// page's Refresh.
TEST(DetailViewTest, ListingTheWorkspacesAgainKeepsTheWindowAnswering)
{
    enum class Route { appearing, deletion, refresh };
    struct Case {
        const char *name;
        Route route;
    } cases[] = {{"when the window appears", Route::appearing},
                 {"after a deletion", Route::deletion},
                 {"on Refresh", Route::refresh}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each route starts from an empty root, so the listing holds the two workspaces made here
        // and nothing from the pass before.
        QDir(FinalCutPaths::workspacesRoot()).removeRecursively();
        const QString large = makeWorkspaceWithLargeChat("Feature-0a1b2c3d4e", 70);
        const QString other = makeWorkspaceWithLargeChat("Short-5f6e7d8c9b", 0);
        // Guards the measurement: with a small file the listing would be quick on any thread and
        // the test would prove nothing.
        ASSERT_GT(QFileInfo(FinalCutPaths::chatThreadsFile(large)).size(), 60'000'000);
        ShellFixture fixture;
        AppState &app = *fixture.app;
        // The expected result, read directly and before the timing starts. Having at least one
        // thread shows that the padded file can still be parsed.
        const FinalCutWorkspaceSummary kept = FinalCutWorkspaceInspector::summary(large);
        ASSERT_GT(kept.threadCount, 0);
        // The state starts with both workspaces while one of them is about to vanish, so a list of
        // one entry marks the moment the new listing has arrived.
        app.setWorkspaces(QList<FinalCutWorkspaceSummary>{kept,
                                                          FinalCutWorkspaceInspector::summary(other)});
        DetailView detail(app);
        detail.show();
        // Held outside the action, so the window stays up after the action returns. Being declared
        // after `app` and `detail`, it is destroyed before them.
        std::optional<RootView> root;
        std::function<void()> action;
        // Under tests the appearance leaves the agents and the launch repair alone.
        std::optional<ScopedEnvironment> underTests;
        if (c.route == Route::appearing) {
            // Set before the action builds the root view, so the variable is in place when the
            // window appears.
            underTests.emplace("XCTestBundlePath", "/tmp/Tests.xctest");
            QDir(other).removeRecursively();
            action = [&root, &app] { root.emplace(app); root->show(); };
        } else if (c.route == Route::deletion) {
            app.setSelection(NavItem::workspace("Short-5f6e7d8c9b"));
            // Deleting the workspace sends the user to another page, which takes this one off. The
            // QPointer captured below follows its lifetime and does not own it.
            QPointer page = qobject_cast<WorkspaceDetailView *>(detail.page());
            ASSERT_NE(page, nullptr);
            action = [page] { page->deleteWorkspace(); };
        } else {
            app.setSelection(NavItem::of(Page::status));
            // The folder is removed behind the application's back, so the press on Refresh is what
            // has to discover that it is gone.
            QDir(other).removeRecursively();
            AppButton *refresh = nullptr;
            for (auto *candidate : detail.page()->findChildren<AppButton *>())
                if (candidate->text() == "Refresh")
                    refresh = candidate;
            ASSERT_NE(refresh, nullptr);
            action = [refresh] { refresh->click(); };
        }
        bool listed = false;
        qint64 took = 0;
        const qint64 stall = longestStallUntil(action, [&] { return app.workspaces().size() == 1; }, listed, took);
        ASSERT_TRUE(listed);
        EXPECT_FALSE(QFileInfo::exists(other));
        EXPECT_EQ(app.workspaces(), QList<FinalCutWorkspaceSummary>{kept});
        // Read on the event loop's thread, the listing would stall it for about as long as it
        // took; the machine's load stretches both alike.
        EXPECT_LT(stall, std::max<qint64>(200, took / 4))
            << "the event loop stalled while the workspaces were listed (" << took << " ms)";
    }
    QDir(FinalCutPaths::workspacesRoot()).removeRecursively();
}

// A support diagnostic sent from the status page ends with its toast and clears the shared flag
// when the user has gone to another page before the reply came.
TEST(DetailViewTest, ASupportDiagnosticOutlivesTheStatusPageThatSentIt)
{
    // Holds the backend's reply back until the test has changed the page. The handler keeps a copy
    // of the future and waits on it, which a shared_future allows and a plain future, being
    // move-only, does not.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeFeedbackBackend backend([released](const FakeFeedbackBackend::Request &, int) {
        released.wait();
        return FakeFeedbackBackend::Reply{202, R"({"status":"accepted","request_id":"SUP-7"})"};
    });
    // Set before the fixture builds the application's state, so the diagnostic goes to the fake
    // backend on this machine.
    ScopedEnvironment support("QUORVEL_BACKEND_BASE_URL", backend.baseURL().toUtf8());
    ShellFixture fixture;
    AppState &app = *fixture.app;
    DetailView detail(app);
    // Found as a child of the application's state, not of the page, which is why a request it
    // started can finish after the page has gone.
    auto *actions = app.findChild<StatusActions *>();
    ASSERT_NE(actions, nullptr);
    actions->run(StatusCommand{StatusCommand::Kind::contactSupport, {}, {}, {}, {}});
    EXPECT_TRUE(app.isSendingSupportDiagnostic());
    // The page is changed only once the request has reached the backend, so the diagnostic is
    // truly under way at that point.
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests().isEmpty(); }));

    app.setSelection(NavItem::of(Page::help));
    // Pages taken off are deleted later; this delivers the pending deletions now, so the status
    // page is gone before the reply comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return !app.isSendingSupportDiagnostic(); }));
    ASSERT_FALSE(app.toasts().isEmpty());
    EXPECT_EQ(app.toasts().back().title, "Diagnostic sent");
    app.setSelection(NavItem::of(Page::status));
    // Returning to the page must not create a second set of actions next to the first, which would
    // have its own idea of what is under way.
    EXPECT_EQ(app.findChildren<StatusActions *>().size(), 1) << "the page shown again finds the same flows";
}
