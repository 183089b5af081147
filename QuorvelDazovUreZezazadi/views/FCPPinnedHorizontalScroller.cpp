#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

namespace quorvel {

bool forwardsWheelToNextResponder(QPointF delta) { return std::abs(delta.y()) > std::abs(delta.x()); }

int legacyScrollerWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

FCPLegacyScrollerScrollView::FCPLegacyScrollerScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Transparent: the panel's own background shows through. Neither the area nor its viewport
    // fills itself; no style sheet, which would make each of the many scrollers of a long answer
    // costly to create and to lay out.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pinned to the top-left corner instead of centred or at the bottom.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidgetResizable(false);
}

void FCPLegacyScrollerScrollView::setTransparentWidget(QWidget *content)
{
    setWidget(content);
    // QScrollArea makes its widget fill itself with the window colour, a dark box on the panel's
    // cards and bubbles: the content draws only what it draws.
    content->setAutoFillBackground(false);
}

QPointF FCPLegacyScrollerScrollView::wheelDelta(const QWheelEvent *event)
{
    return event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
}

void FCPLegacyScrollerScrollView::scrollSideways(QPointF delta)
{
    QScrollBar *bar = horizontalScrollBar();
    const double step = delta.x() != 0 ? delta.x() : delta.y();
    bar->setValue(bar->value() - int(std::lround(step)));
}

void FCPLegacyScrollerScrollView::forwardToEnclosing(QWheelEvent *event)
{
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(above);
        if (area && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
            area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            QApplication::sendEvent(area->viewport(), event);
            event->accept();
            return;
        }
    }
    // No such scroll view: the first widget above that takes the gesture.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        event->accept();
        QApplication::sendEvent(above, event);
        if (event->isAccepted())
            return;
    }
    event->accept();
}

void FCPLegacyScrollerScrollView::wheelEvent(QWheelEvent *event)
{
    const QPointF delta = wheelDelta(event);
    if (forwardsWheelToNextResponder(delta)) {
        // The strip stays put; the enclosing view scrolls.
        forwardToEnclosing(event);
        return;
    }
    scrollSideways(delta);
    event->accept();
}

FCPPinnedHorizontalScroller::FCPPinnedHorizontalScroller(QWidget *content, QWidget *parent)
    : FCPLegacyScrollerScrollView(parent)
{
    setContent(content);
}

void FCPPinnedHorizontalScroller::setContent(QWidget *content)
{
    if (!content)
        return;
    setTransparentWidget(content);
    contentChanged();
}

void FCPPinnedHorizontalScroller::contentChanged()
{
    if (QWidget *content = widget()) {
        // Its own fitting size, never stretched to the visible width.
        content->resize(content->sizeHint());
    }
}

} // namespace quorvel
