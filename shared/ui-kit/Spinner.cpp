/*
 * Draws one frame of the spinner from the process clock alone and keeps no state, so spinners
 * painted at the same moment show the same phase.
 */
#include "shared/ui-kit/Spinner.h"

#include "platform/foundation/Clock.h"

#include <QPainter>

#include <algorithm>
#include <chrono>

namespace quorvel {

void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, double lineWidth)
{
    constexpr int spokes = 8;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared()->now().time_since_epoch()).count();
    // Each spoke leads for 125 ms: at 1300 ms the step count is 10, which makes spoke 2 the lead.
    const int lead = int((elapsed / (1000 / spokes)) % spokes);
    const double outer = std::min(box.width(), box.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke `lead` steps round is the brightest; the ones before it fade out.
        const int age = (lead - spoke + spokes) % spokes;
        QColor shade = color;
        // Age 0 keeps the colour's own alpha; age 7, the oldest, keeps a quarter of it.
        shade.setAlphaF(float(color.alphaF() * (1.0 - 0.75 * age / (spokes - 1))));
        painter.setPen(QPen(shade, lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer + lineWidth / 2));
        painter.rotate(360.0 / spokes);
    }
    painter.restore();
}

} // namespace quorvel
