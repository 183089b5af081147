#include "Quorvel/companion/screens/TipPopover.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QToolButton>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A page with one element the tip points at, over a tips store in a scratch folder.
struct TipFixture {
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

    auto *close = fixture.popover->window()->findChild<QToolButton *>();
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(fixture.popover->isShowing());

    fixture.page.hide();
    fixture.show();
    EXPECT_FALSE(fixture.popover->isShowing());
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
    const QList<Row> rows = {
        {"arrow on the bottom edge: below", TipPopover::ArrowEdge::bottom, QPoint(40, 248)},
        {"arrow on the top edge: above", TipPopover::ArrowEdge::top, QPoint(40, 72)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TipPopover::placement(anchor, size, row.edge), row.expected);
    }
}
