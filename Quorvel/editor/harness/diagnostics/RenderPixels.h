#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace quorvel::RenderPixels {

// How many pixels of `image` inside `area` lie within `tolerance` of `colour` (the sum of the
// three channel differences).
int countNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 60);

// `image` written as a PNG file and read back, as a user's viewer would open it; a null image
// when either step fails.
QImage throughPNG(const QImage &image, const QString &path);

} // namespace quorvel::RenderPixels
