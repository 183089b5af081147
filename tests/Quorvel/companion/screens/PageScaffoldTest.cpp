#include "Quorvel/companion/screens/PageScaffold.h"

#include "tests/Quorvel/companion/screens/ScreenGrab.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvel;

// The page's blocks as a wide window lays them out: at the leading edge after the page's
// padding, 24 apart, no wider than the page's 1240 points less its padding, and no scroll bar
// beside them however long the page is.
TEST(PageScaffoldTest, AWideWindowLaysThePageOutAtTheLeadingEdgeWithinItsWidth)
{
    for (int windowWidth : {2000, 800}) {
        SCOPED_TRACE(windowWidth);
        PageScaffold page;
        auto *first = new QWidget;
        first->setMinimumHeight(600);
        auto *second = new QWidget;
        second->setMinimumHeight(600);
        page.addContent(first);
        page.addContent(second);
        EXPECT_FALSE(quorvel::testing::grabScreen(page, QStringLiteral("scaffold-%1").arg(windowWidth), QSize(windowWidth, 700)).isNull());

        const QRect a(first->mapTo(page.widget(), QPoint(0, 0)), first->size());
        const QRect b(second->mapTo(page.widget(), QPoint(0, 0)), second->size());
        EXPECT_EQ(a.left(), 28);
        EXPECT_EQ(a.top(), 28);
        EXPECT_EQ(a.width(), std::min(windowWidth, PageScaffold::maximumWidth) - 2 * 28);
        EXPECT_EQ(b.top() - a.bottom() - 1, 24);
        EXPECT_FALSE(page.verticalScrollBar()->isVisible());
        EXPECT_GT(page.verticalScrollBar()->maximum(), 0) << "the long page still scrolls";
    }
}
