/*
 * Checks the life and the place of a TipPopover: it shows when both its page and its element are
 * there, follows the element, and is retired by its close button or by a press elsewhere. Each
 * fixture keeps its tips store in a scratch folder, so a dismissal can be read back through a
 * second store without touching other tests. The last test starts an X server and runs this same
 * program on it, which repeats the tip tests against a real window system.
 */
#include "Quorvel/companion/screens/TipPopover.h"

#include "platform/defaults/UserDefaults.h"
#include "shared/ui-kit/Theme.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QToolButton>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A page with one element the tip points at, over a tips store in a scratch folder.
struct TipFixture {
    // The order of the members matters. The folder must exist before the store and the store
    // before the tips, and on destruction the page goes first, while the tips its popover was
    // given still exist.
    ScratchDir scratch;
    std::shared_ptr<UserDefaults> store = std::make_shared<UserDefaults>("tips", scratch.path());
    ManagerTips tips{store};
    QWidget page;
    QWidget *anchor = new QWidget(&page);
    TipPopover *popover = new TipPopover(&page, tips, ManagerTip::workspaceAssets(), TipPopover::ArrowEdge::bottom);

    TipFixture()
    {
        auto *layout = new QVBoxLayout(&page);
        anchor->setFixedSize(200, 40);
        layout->addWidget(anchor);
        page.resize(400, 300);
    }

    // The events are processed so that the page's show and first layout are handled before a test
    // looks at the popover.
    void show()
    {
        page.show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(TipPopoverTest, ShowsWithThePageUntilClosedAndNeverAfterARelaunch)
{
    TipFixture fixture;
    fixture.popover->setAnchor(fixture.anchor);
    fixture.show();
    ASSERT_TRUE(fixture.popover->isShowing());
    EXPECT_EQ(fixture.popover->window()->objectName(), "tip:WorkspaceAssetsTip");
    // Shaped as a popover: the panel with an arrow at its top, pointing at the element's middle.
    QWidget *window = fixture.popover->window();
    // The points are in the tip window's own coordinates. In row 2 only the narrow arrow belongs
    // to the shape, so 12 pixels to the side is already outside, while row 20 lies well inside the
    // panel.
    const QRegion shape = window->mask();
    ASSERT_FALSE(shape.isEmpty());
    const int middle = window->width() / 2;
    EXPECT_TRUE(shape.contains(QPoint(middle, 2))) << "the arrow's tip";
    EXPECT_FALSE(shape.contains(QPoint(middle - 12, 2))) << "beside the arrow";
    EXPECT_FALSE(shape.contains(QPoint(1, 9))) << "the panel's rounded corner";
    EXPECT_TRUE(shape.contains(QPoint(middle, 20)));
    const QRect anchor(fixture.anchor->mapToGlobal(QPoint(0, 0)), fixture.anchor->size());
    // One pixel of tolerance covers the rounding when an even width is halved.
    EXPECT_NEAR(window->mapToGlobal(QPoint(middle, 0)).x(), anchor.center().x(), 1);
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // element.
    EXPECT_EQ(window->pos().y(), anchor.bottom() + 1);
    EXPECT_EQ(window->grab().toImage().pixelColor(middle, 5), Theme::color(Theme::Colors::surface));

    auto *close = fixture.popover->window()->findChild<QToolButton *>();
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(fixture.popover->isShowing());

    // Hiding and showing the page again must not bring back a tip that was closed.
    fixture.page.hide();
    fixture.show();
    EXPECT_FALSE(fixture.popover->isShowing());
    // A second store of the same name over the same folder stands in for a relaunch. It must see
    // the dismissal that the first one wrote, while a different tip remains due.
    ManagerTips relaunched(std::make_shared<UserDefaults>("tips", fixture.scratch.path()));
    EXPECT_FALSE(relaunched.shouldDisplay(ManagerTip::workspaceAssets()));
    EXPECT_TRUE(relaunched.shouldDisplay(ManagerTip::statusReady()));
}

TEST(TipPopoverTest, APressElsewhereDismissesTheTipForGood)
{
    TipFixture fixture;
    fixture.popover->setAnchor(fixture.anchor);
    fixture.show();
    ASSERT_TRUE(fixture.popover->isShowing());
    const QPointF at(10, 10);
    // The press goes straight to the element the tip points at, so even that counts as elsewhere.
    // sendEvent delivers it at once, and the result can be checked without processing events.
    QMouseEvent press(QEvent::MouseButtonPress, at, fixture.anchor->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(fixture.anchor, &press);
    EXPECT_FALSE(fixture.popover->isShowing());
    EXPECT_FALSE(fixture.tips.shouldDisplay(ManagerTip::workspaceAssets()));
}

TEST(TipPopoverTest, WaitsForTheElementItPointsAt)
{
    TipFixture fixture;
    fixture.show();
    // The page shows without the element (a workspace still loading): no tip yet.
    EXPECT_FALSE(fixture.popover->isShowing());
    fixture.popover->setAnchor(fixture.anchor);
    EXPECT_TRUE(fixture.popover->isShowing());
    // A rebuild that drops the element hides the tip without retiring it.
    fixture.popover->setAnchor(nullptr);
    EXPECT_FALSE(fixture.popover->isShowing());
    // A lost element only hides the tip. It stays due, so it can show again once an element is
    // set, unlike after a close or a press.
    EXPECT_TRUE(fixture.tips.shouldDisplay(ManagerTip::workspaceAssets()));
}

TEST(TipPopoverTest, SitsCentredBelowOrAboveItsElement)
{
    struct Row {
        const char *name;
        TipPopover::ArrowEdge edge;
        QPoint expected;
    };
    const QRect anchor(100, 200, 200, 40); // centre x 200, bottom 239
    const QSize size(320, 120);
    // The x is the element's centre less half the tip's width: 100 + 200 / 2 - 320 / 2 = 40.
    // Below, the tip starts where the element ends, 200 + 40 = 240. Above, it ends where the
    // element starts, so its top is 200 - 120 = 80.
    const QList<Row> rows = {
        // The size holds the arrow, whose tip touches the element: the panel stands 8 off it.
        {"arrow on the bottom edge: below", TipPopover::ArrowEdge::bottom, QPoint(40, 240)},
        {"arrow on the top edge: above", TipPopover::ArrowEdge::top, QPoint(40, 80)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TipPopover::placement(anchor, size, row.edge), row.expected);
    }
}

// The tip follows its element: placed once the page's layout has run after the first show, and
// again when the element moves in the page or the window moves.
TEST(TipPopoverTest, FollowsItsElementWhenTheLayoutOrTheWindowMovesIt)
{
    TipFixture fixture;
    auto *layout = static_cast<QVBoxLayout *>(fixture.page.layout());
    // The target is worked out anew at each poll, because the element and the tip may both still
    // be moving.
    const auto expected = [&] {
        const QRect anchor(fixture.anchor->mapToGlobal(QPoint(0, 0)), fixture.anchor->size());
        return TipPopover::placement(anchor, fixture.popover->window()->sizeHint(), TipPopover::ArrowEdge::bottom);
    };
    const auto followed = [&] {
        return processEventsUntil([&] { return fixture.popover->window()->pos() == expected(); }, std::chrono::seconds(5));
    };
    fixture.popover->setAnchor(fixture.anchor);
    fixture.show();
    ASSERT_TRUE(fixture.popover->isShowing());
    EXPECT_TRUE(followed()) << "after the first layout";

    struct Step {
        const char *name;
        std::function<void()> move;
    };
    // The steps run in order on the same page, so the second one starts from the layout the first
    // one left.
    const Step steps[] = {
        {"an element added above it", [&] {
             auto *above = new QWidget(&fixture.page);
             above->setFixedHeight(120);
             layout->insertWidget(0, above);
         }},
        {"the window moved", [&] { fixture.page.move(fixture.page.pos() + QPoint(70, 45)); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const QPoint before = fixture.popover->window()->pos();
        step.move();
        // The wait for a change comes first. Right after the step the layout may not have run yet,
        // and the old position would still match the expected one.
        EXPECT_TRUE(processEventsUntil([&] { return fixture.popover->window()->pos() != before; }, std::chrono::seconds(5)));
        EXPECT_TRUE(followed());
    }
}

// The tips on a real X display, where a window's position comes back from the server after the
// show: this program's tip tests run again on an Xvfb of their own (skipped where Xvfb is not
// installed; scripts/deps installs it), with xdotool reading the tip's window where it is there.
TEST(TipPopoverTest, HoldOnARealXDisplay)
{
    // The run started below sets this variable to xcb, so the skip keeps that run from starting
    // yet another server and run.
    if (qgetenv("QT_QPA_PLATFORM") == "xcb")
        GTEST_SKIP() << "this is the run on the display";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    // The process id spreads parallel runs over displays 100 to 899: id 12345 gives 100 + 345 =
    // 445. A display whose lock file exists is taken, and the loop moves on to the next number.
    int display = 100 + int(QCoreApplication::applicationPid() % 800);
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    const QString name = QStringLiteral(":%1").arg(display);
    auto server = ChildProcess::spawn({.program = xvfb,
                                       .arguments = {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                     QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                                                     QStringLiteral("tcp")},
                                       .environment = QProcessEnvironment::systemEnvironment(),
                                       .standardOutput = StdioMode::null,
                                       .standardError = StdioMode::null});
    // The guard stops the server on every return from here on, including the early ones taken by a
    // failed ASSERT.
    const auto stopServer = qScopeGuard([&] { server->terminateTree(std::chrono::seconds(2)); });
    // The server's socket file is the sign that it has started, and clients started earlier could
    // fail to connect.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); },
                           startupWait()))
        << "Xvfb did not start on " << name.toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), name);
    auto run = ChildProcess::spawn(
        {.program = QCoreApplication::applicationFilePath(),
         .arguments = {QStringLiteral("--gtest_filter=TipPopoverTest.*:StatusViewTest.TheReadyTipOpensBelowTheHeaderInsideTheWindow")},
         .environment = environment});
    const auto output = run->communicate({}, ChildProcess::Clock::now() + startupWait() * 2);
    ASSERT_FALSE(output.timedOut);
    EXPECT_TRUE(run->waitForExit().succeeded()) << output.standardOutput.toStdString() << output.standardError.toStdString();
    // The filter picks the six tests of this suite and one of StatusViewTest. This test skips
    // itself there, which leaves six passed. Adding or removing a tip test changes the number. The
    // exit status alone would not show that fewer tests had run.
    EXPECT_TRUE(output.standardOutput.contains("[  PASSED  ] 6 tests.")) << output.standardOutput.toStdString();
}
