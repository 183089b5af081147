#pragma once

#include "tests/QuorvelDazovUreZezazadi/model/PanelModelTestSupport.h"

#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SystemColors.h"

#include <QApplication>
#include <QImage>
#include <QEnterEvent>
#include <QWheelEvent>
#include <QWidget>

namespace quorvel::testing {

// The pointer entering or leaving a widget, as Qt delivers it.
inline void hover(QWidget *widget, bool entering)
{
    if (entering) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Saves a grab of a view beside the test binaries, to look at.
inline bool saveGrab(QWidget *widget, const QString &name)
{
    return widget->grab().toImage().save(binaryDir() + QStringLiteral("/tests/QuorvelDazovUreZezazadi/views/") + name +
                                         QStringLiteral(".png"));
}

// Stands for an enclosing vertical scroll view: counts the wheel events that reach it.
class WheelRecorder : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheels;
        event->accept();
    }
};

// A wheel gesture over a widget, with precise deltas (a trackpad's, when it gives a phase).
inline void wheel(QWidget *target, QPoint pixelDelta, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), pixelDelta, pixelDelta, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(target, &event);
}

// The red of a drawn divider's middle against the red just above it: the system's separator with
// white at 6 % laid over it (the red alone, since the panel's colours are greys).
inline void expectDividerWithFaintOverlay(QWidget *root, const HairlineDivider *divider)
{
    ASSERT_NE(divider, nullptr);
    const QImage drawn = root->grab().toImage();
    const QPoint line = divider->mapTo(root, QPoint(divider->width() / 2, 0));
    const double beneath = drawn.pixelColor(line.x(), line.y() - 3).red();
    const QColor separator = SystemColors::separator();
    const double underLine = beneath + (separator.red() - beneath) * separator.alphaF();
    EXPECT_NEAR(drawn.pixelColor(line).red(), underLine + (255 - underLine) * 0.06, 3);
}

} // namespace quorvel::testing
