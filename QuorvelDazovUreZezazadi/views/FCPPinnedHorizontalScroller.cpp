#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"

#include <QApplication>
#include <algorithm>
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
    m_springFrames.setInterval(16);
    connect(&m_springFrames, &QTimer::timeout, this, [this] {
        placeContent();
        if (m_overscroll.isSettled())
            m_springFrames.stop();
    });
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

// The strip follows the finger at half its travel past an end, and never further than a quarter
// of its visible width, so the stretch reads as a give rather than a scroll.
constexpr double overscrollResistance = 0.5;
constexpr double overscrollReach = 0.25;

void FCPLegacyScrollerScrollView::scrollSideways(QPointF delta, bool precise, Qt::ScrollPhase phase)
{
    QScrollBar *bar = horizontalScrollBar();
    const double step = delta.x() != 0 ? delta.x() : delta.y();
    double stretch = m_overscroll.value();
    double move = -step;
    // Taking back a stretch comes first: the content returns to its end before it scrolls on.
    if ((stretch > 0 && move > 0) || (stretch < 0 && move < 0)) {
        const double toEnd = -stretch / overscrollResistance;
        if (std::abs(move) >= std::abs(toEnd)) {
            move += toEnd;
            stretch = 0;
        } else {
            stretch -= move * overscrollResistance;
            move = 0;
        }
    }
    const int wanted = bar->value() + int(std::lround(move));
    const int clamped = std::clamp(wanted, bar->minimum(), bar->maximum());
    bar->setValue(clamped);
    // Only a precise gesture (a trackpad's pixel deltas) on a strip that scrolls at all stretches.
    if (precise && bar->maximum() > bar->minimum() && wanted != clamped) {
        const double reach = viewport()->width() * overscrollReach;
        stretch = std::clamp(stretch - (wanted - clamped) * overscrollResistance, -reach, reach);
    }
    if (stretch != m_overscroll.value())
        m_overscroll.set(stretch);
    placeContent();
    if (phase == Qt::ScrollEnd || phase == Qt::NoScrollPhase)
        springBack();
}

void FCPLegacyScrollerScrollView::springBack()
{
    if (m_overscroll.target() == 0 && m_overscroll.value() == 0)
        return;
    transition(m_overscroll, 0, KitTiming::from(Theme::Motion::standard));
    placeContent();
    if (!m_overscroll.isSettled())
        m_springFrames.start();
}

void FCPLegacyScrollerScrollView::placeContent()
{
    if (QWidget *content = widget())
        content->move(-horizontalScrollBar()->value() + int(std::lround(m_overscroll.value())), content->y());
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
    scrollSideways(delta, !event->pixelDelta().isNull(), event->phase());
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
