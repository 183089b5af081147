/*
 * Connects a shared scroll state and callbacks to Qt scroll areas. A request made through the
 * state reaches the two-axis coordinator's applyScroll(), which clamps it and moves the bars; bar
 * changes come back through handleBoundsChange() into the state, or into a callback for the
 * one-axis coordinator. The isApplyingState flag separates the coordinator's own moves from the
 * user's. Content is built in the constructor, but nothing scrolls until attach() has supplied a
 * view.
 */
#include "Quorvel/editor/ui/timeline/TimelineScrollState.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kScrollApplyTolerance = 0.5;

QPointF scrollOrigin(const QScrollArea &view)
{
    return QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

// The content at its size inside a top-left view, given to the scroll view, which owns it from then.
void hostContent(QScrollArea *scrollView, QPointer<QWidget> &content, QSizeF size)
{
    auto *document = new FlippedView;
    document->setFixedSize(size.toSize());
    // Without content the document still has its full size, so the view scrolls over an empty
    // area.
    if (content) {
        content->setParent(document);
        content->setGeometry(QRect(QPoint(0, 0), size.toSize()));
    }
    scrollView->setWidget(document);
}

// Content that was hosted has a parent that deletes it. Only content never attached is left for
// the coordinator to delete.
void deleteUnhostedContent(const QPointer<QWidget> &content)
{
    if (content && !content->parent())
        delete content.data();
}

} // namespace

void TimelineScrollState::setHorizontal(double offset)
{
    // Stored before the signal, so a slot that reads the state sees the new offset. An unchanged
    // offset is signalled too.
    m_horizontal = offset;
    emit horizontalChanged(offset);
}

void TimelineScrollState::setVertical(double offset)
{
    m_vertical = offset;
    emit verticalChanged(offset);
}

// ---- Two axes ------------------------------------------------------------------------------------

CanvasScrollViewRepresentable::Coordinator::Coordinator(std::shared_ptr<TimelineScrollState> state, QSizeF size,
                                                        std::function<QWidget *()> provider)
    : scrollState(std::move(state))
    , contentSize(size)
    , contentProvider(std::move(provider))
{
    if (contentProvider)
        hostingController = contentProvider();
    // The hooks live in the shared state, which can outlast this coordinator. The weak pointer is
    // null by then, where a captured this would dangle.
    QPointer<QObject> self(this);
    scrollState->horizontalRequest = [self](double x) {
        if (self)
            static_cast<Coordinator *>(self.data())->applyScroll(x, std::nullopt);
    };
    scrollState->verticalRequest = [self](double y) {
        if (self)
            static_cast<Coordinator *>(self.data())->applyScroll(std::nullopt, y);
    };
}

CanvasScrollViewRepresentable::Coordinator::~Coordinator()
{
    deleteUnhostedContent(hostingController);
}

void CanvasScrollViewRepresentable::Coordinator::attach(QScrollArea *view)
{
    scrollView = view;
    hostContent(view, hostingController, contentSize);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { handleBoundsChange(); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { handleBoundsChange(); });
}

void CanvasScrollViewRepresentable::Coordinator::applyScroll(std::optional<double> x, std::optional<double> y)
{
    if (!scrollView)
        return;
    const QPointF origin = scrollOrigin(*scrollView);
    const QSizeF visible = scrollView->viewport()->size();
    // Content 1000 wide in a view of 300 scrolls to 700 at most, so a request for 900 gives 700.
    // Content smaller than the view has 0 as its only target. An axis that was not asked for keeps
    // its present offset.
    const double targetX = x ? std::clamp(*x, 0.0, std::max(contentSize.width() - visible.width(), 0.0)) : origin.x();
    const double targetY = y ? std::clamp(*y, 0.0, std::max(contentSize.height() - visible.height(), 0.0)) : origin.y();
    if (std::abs(targetX - origin.x()) < kScrollApplyTolerance && std::abs(targetY - origin.y()) < kScrollApplyTolerance)
        return;
    // setValue() emits valueChanged at once, so handleBoundsChange() runs inside the two calls
    // below and has to find the flag set. The stored offsets therefore stay as they were after a
    // request.
    isApplyingState = true;
    scrollView->horizontalScrollBar()->setValue(int(std::lround(targetX)));
    scrollView->verticalScrollBar()->setValue(int(std::lround(targetY)));
    isApplyingState = false;
}

void CanvasScrollViewRepresentable::Coordinator::handleBoundsChange()
{
    if (!scrollView || isApplyingState)
        return;
    const QPointF origin = scrollOrigin(*scrollView);
    // Either bar's change writes both axes, so both signals go out even when one offset moved.
    scrollState->setHorizontal(std::max(origin.x(), 0.0));
    scrollState->setVertical(std::max(origin.y(), 0.0));
}

// ---- One axis ------------------------------------------------------------------------------------

AxisScrollViewRepresentable::Coordinator::Coordinator(std::shared_ptr<TimelineScrollState> state, ScrollAxis scrollAxis,
                                                      QSizeF size, std::function<void(double)> userScroll,
                                                      std::function<double()> target,
                                                      std::function<QWidget *()> provider)
    : scrollState(std::move(state))
    , axis(scrollAxis)
    , contentSize(size)
    , onUserScroll(std::move(userScroll))
    , targetOffset(std::move(target))
    , contentProvider(std::move(provider))
{
    if (contentProvider)
        hostingController = contentProvider();
}

AxisScrollViewRepresentable::Coordinator::~Coordinator()
{
    deleteUnhostedContent(hostingController);
}

void AxisScrollViewRepresentable::Coordinator::attach(QScrollArea *view)
{
    scrollView = view;
    hostContent(view, hostingController, contentSize);
    // Only the chosen axis is listened to; movement of the other bar reports nothing.
    QScrollBar *bar = axis == ScrollAxis::vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { handleBoundsChange(); });
}

void AxisScrollViewRepresentable::Coordinator::handleBoundsChange()
{
    if (!scrollView || isApplyingState || !onUserScroll)
        return;
    const QPointF origin = scrollOrigin(*scrollView);
    // The offset goes to the callback alone; the scroll state is not written here.
    onUserScroll(axis == ScrollAxis::vertical ? origin.y() : origin.x());
}

} // namespace quorvel
