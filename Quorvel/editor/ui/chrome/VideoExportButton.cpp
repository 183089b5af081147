#include "Quorvel/editor/ui/chrome/VideoExportButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/Spinner.h"

#include <QPainter>

namespace quorvel {

VideoExportButton::VideoExportButton(QWidget *parent)
    : ToolbarIconButton(QStringLiteral("movieclapper.fill"), ToolbarIconButtonStyle{false, 28}, parent)
{
    m_spinnerFrames.setInterval(1000 / 8); // the spinner moves on by one spoke an eighth of a second
    connect(&m_spinnerFrames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setExporting(false);
}

void VideoExportButton::setExporting(bool exporting)
{
    m_isExporting = exporting;
    setEnabled(!exporting);
    // The tooltip has a capital V, the accessibility label none.
    const QString tip = exporting ? QStringLiteral("Exporting video…") : QStringLiteral("Export Video");
    // One hover help for both states: a second one per change would show two bubbles, and a
    // system tooltip beside it a third.
    if (m_tooltip)
        m_tooltip->setText(tip);
    else
        m_tooltip = hoverTooltip(this, tip);
    setAccessibleName(exporting ? QStringLiteral("Exporting video") : QStringLiteral("Export video"));
    if (exporting)
        m_spinnerFrames.start();
    else
        m_spinnerFrames.stop();
    update();
}

void VideoExportButton::paintLabel(QPainter &painter, const QRectF &tile, const QColor &color)
{
    if (!m_isExporting) {
        ToolbarIconButton::paintLabel(painter, tile, color);
        return;
    }
    const double side = spinnerSide * tile.width() / style().size;
    QRectF box(0, 0, side, side);
    box.moveCenter(tile.center());
    paintSpinner(painter, box, color, 1.5);
}

} // namespace quorvel
