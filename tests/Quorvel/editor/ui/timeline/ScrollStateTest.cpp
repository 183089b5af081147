/*
 * Checks the link between a shared scroll state and real scroll areas, in both directions. A
 * request on the state goes through the attached coordinator to the scroll bars, and a scroll made
 * on the bars comes back as the state's offsets or through a callback. Requests only work while a
 * coordinator is alive and attached.
 */
#include "Quorvel/editor/ui/timeline/TimelineScrollState.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct ScrollFixture : ::testing::Test {
    std::shared_ptr<TimelineScrollState> state = std::make_shared<TimelineScrollState>();
    QScrollArea view;

    void SetUp() override
    {
        // Without a frame or scroll bars the viewport is the full 300 by 200, which the expected
        // offsets rely on.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(300, 200);
        view.show();
    }
};

TEST_F(ScrollFixture, RequestsAreClampedAndNeverEchoIntoTheState)
{
    // The content is 800 by 600 in a 300 by 200 viewport, so the horizontal offset can reach 500
    // and the vertical one 400.
    CanvasScrollViewRepresentable::Coordinator coordinator(state, QSizeF(800, 600), [] { return new QWidget; });
    coordinator.attach(&view);
    ASSERT_EQ(view.viewport()->size(), QSize(300, 200));
    struct Case {
        const char *name;
        double requested;
        int scrolledTo;
    };
    // The last case leaves the view at 120, which the check after the vertical request relies on.
    for (const Case &c : {Case{"beyond the content", 1000, 500}, Case{"negative", -20, 0}, Case{"inside", 120, 120}}) {
        SCOPED_TRACE(c.name);
        state->horizontalRequest(c.requested);
        EXPECT_EQ(view.horizontalScrollBar()->value(), c.scrolledTo);
        EXPECT_EQ(state->horizontal(), 0) << "a request is not reported back";
    }
    state->verticalRequest(150);
    EXPECT_EQ(view.verticalScrollBar()->value(), 150);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 120) << "a vertical request keeps the horizontal offset";

    view.horizontalScrollBar()->setValue(300); // the user scrolls
    EXPECT_EQ(state->horizontal(), 300);
    // The vertical request was not reported when made; the user's horizontal scroll brings both
    // offsets into the state.
    EXPECT_EQ(state->vertical(), 150);

    int reports = 0;
    QObject::connect(state.get(), &TimelineScrollState::horizontalChanged, [&] { ++reports; });
    state->horizontalRequest(300.3);
    EXPECT_EQ(reports, 0) << "within half a point nothing is touched";
}

TEST_F(ScrollFixture, NarrowContentStaysAtZeroAndTheAxisCoordinatorReportsItsAxis)
{
    {
        // Content 200 wide in a 300 wide viewport leaves no scroll range, so any request ends at
        // 0. The block ends this coordinator's life before the next request.
        CanvasScrollViewRepresentable::Coordinator narrow(state, QSizeF(200, 100), [] { return new QWidget; });
        narrow.attach(&view);
        state->horizontalRequest(40);
        EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    }
    state->horizontalRequest(40); // its coordinator is gone: nothing happens

    QScrollArea lanes;
    lanes.setFrameShape(QFrame::NoFrame);
    lanes.resize(300, 200);
    lanes.show();
    QList<double> reported;
    AxisScrollViewRepresentable::Coordinator axis(state, ScrollAxis::vertical, QSizeF(300, 900),
                                                  [&](double offset) { reported.append(offset); }, [] { return 0.0; },
                                                  [] { return new QWidget; });
    axis.attach(&lanes);
    // The content is 900 high in a 200 high area, so 70 is within range and must be reported
    // exactly once.
    lanes.verticalScrollBar()->setValue(70);
    EXPECT_EQ(reported, QList<double>{70});
}

} // namespace
