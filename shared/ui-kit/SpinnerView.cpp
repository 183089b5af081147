/*
 * Repaints a fixed-size spinner from a timer that runs only between the show and hide events, so a
 * hidden view costs no wake-ups.
 */
#include "shared/ui-kit/SpinnerView.h"

#include "shared/ui-kit/Spinner.h"

#include <QPainter>
#include <QTimer>

namespace quorvel {

SpinnerView::SpinnerView(int diameter, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    // This matches the 125 ms step in paintSpinner(); the timer only asks for repaints, so a late
    // tick doesn't slow the turning.
    m_timer->setInterval(1000 / 8);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SpinnerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSpinner(painter, QRectF(rect()), m_color, std::max(1.5, width() / 9.0));
}

void SpinnerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void SpinnerView::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace quorvel
