#pragma once

// The symbols of the editor's chrome (toolbar tiles, transport bar, cloud state), drawn as vector
// paths of our own: the desktop's fonts have no glyphs for these names, so a font would show a
// dot or a box. Each symbol is designed on a 20 × 20 grid and scaled into the box it is given.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quorvel::ChromeSymbol {

// Whether the chrome draws the symbol of this name itself.
bool has(const QString &name);
// Every name drawn here.
QStringList names();
// Draws the symbol centred in the largest square inside `box`, in `color`; false (and nothing
// drawn) for a name not drawn here.
bool draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

} // namespace quorvel::ChromeSymbol
