#pragma once

#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QEvent>
#include <QPointF>
#include <QSize>

class QWidget;

#include <functional>

namespace quorvel::testing {

// A player controller on a manual clock with silent audio, so that no test plays in real time.
CanvasView::ControllerFactory quietCanvasController();

// Runs the event loop until `done` holds, for at most 20 s; whether it came to hold.
bool canvasSpinUntil(const std::function<bool()> &done);

// A video segment with the identifier `id` and nothing else set.
SegmentModel frameSegment(const QString &id);

// A picture of one colour written into `dir` as `name`, and its image asset (its name for its
// content hash).
AssetModel solidPictureAsset(const ScratchDir &dir, const QString &name, QRgb colour, QSize size);

// A transform at (x, y) of the given scale and turn.
SegmentTransformModel interactionTransform(double x, double y, double scale, double rotation = 0);

// Presses, drags and releases on the canvas's interaction overlay, in canvas points.
class Pointer {
public:
    explicit Pointer(QWidget *overlay) : m_overlay(overlay) {}
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void hover(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    // A drag in steps, so that the gesture sees the way and not only the end.
    void drag(QPointF from, QPointF to, bool releaseAtEnd = true);

private:
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons);
    QWidget *m_overlay;
};

} // namespace quorvel::testing
