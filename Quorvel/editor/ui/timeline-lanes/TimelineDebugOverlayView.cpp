/*
 * Draws a rounded dark panel with a fixed title above a block of metrics text. The constructor
 * builds both labels through one helper and stacks them; each metrics update then replaces only
 * the lower label's text, while painting fills in the panel behind them.
 */
#include "Quorvel/editor/ui/timeline-lanes/TimelineDebugOverlayView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/Layer.h"

#include <QFontDatabase>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

TimelineDebugOverlayView::TimelineDebugOverlayView(QWidget *parent)
    : QWidget(parent), m_titleField(makeLabel(11, QFont::DemiBold, this)), m_metricsField(makeLabel(10, QFont::Medium, this))
{
    m_titleField->setText(QStringLiteral("Timeline Metrics"));
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(4);
    stack->setContentsMargins(14, 12, 14, 12);
    stack->addWidget(m_titleField);
    stack->addWidget(m_metricsField);
}

QLabel *TimelineDebugOverlayView::makeLabel(double fontSize, QFont::Weight weight, QWidget *parent)
{
    // The parent owns the label and deletes it, so no caller has to.
    auto *label = new QLabel(parent);
    // Plain text keeps the metrics' line feeds as line breaks and stops Qt from guessing at rich
    // text.
    label->setTextFormat(Qt::PlainText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(qRound(fontSize));
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.9));
    label->setPalette(palette);
    return label;
}

QString TimelineDebugOverlayView::metricsText(const TimelineLaneMetrics &metrics)
{
    // One arg call with all seven strings fills the markers in a single pass, so their order must
    // match %1 to %7.
    return QStringLiteral("FPS: %1\nLayout: %2 ms\nTracks: %3 (%4 visible)\nSegments: %5 active / %6 pooled\nLayers: %7")
        .arg(formatFixed(metrics.fps, 1), formatFixed(metrics.layoutDurationMS, 2), QString::number(metrics.totalTrackCount),
             QString::number(metrics.renderedTrackCount), QString::number(metrics.activeSegmentCount),
             QString::number(metrics.pooledSegmentCount), QString::number(metrics.trackLayerCount));
}

void TimelineDebugOverlayView::updateWithMetrics(const TimelineLaneMetrics &metrics)
{
    m_metricsField->setText(metricsText(metrics));
}

void TimelineDebugOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel of inset centres the 1-wide border on whole pixels: a 200-wide widget gives
    // edges at 0.5 and 199.5, so the stroke covers 0 to 1 and 199 to 200 unclipped.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = layers::roundedRectPath(panel, 8, layers::allCorners);
    painter.fillPath(shape, QColor::fromRgbF(0.10, 0.11, 0.13, 0.92));
    // Stroked after the fill, which would otherwise cover the border's inner half.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15), 1));
    painter.drawPath(shape);
}

} // namespace quorvel
