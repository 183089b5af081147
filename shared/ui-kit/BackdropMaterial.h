#pragma once

#include <QImage>

class QWidget;

namespace quorvel {

// The platform's ultra-thin material behind `widget`: what its lower siblings show under it,
// blurred, to be drawn at the widget's origin. Its clear parts let through whatever is painted
// first, so fill the widget with the surface beneath before drawing it, or the sharp content
// already on screen shows between the blurred shapes.
QImage ultraThinMaterial(const QWidget *widget);

// What lies beneath `widget` in its parent (the parent's lower children, drawn as they show),
// at the widget's size and pixel density, blurred over `sigma` points.
QImage blurredBackdrop(const QWidget *widget, double sigma);

} // namespace quorvel
