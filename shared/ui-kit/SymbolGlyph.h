#pragma once

#include <QString>
#include <QStringList>

class QColor;
class QFont;
class QPixmap;

namespace quorvel {

// The glyph drawn for an SF Symbol name. Linux has no SF Symbols; the kit draws the symbols
// it names with Unicode glyphs that the desktop's fonts carry. An unknown name gives a dot.
QString symbolGlyph(const QString &symbolName);

// Every name the kit has a glyph for.
QStringList knownSymbolNames();

// A symbol's glyph drawn centred on a transparent square of `side` points at the screen's pixel
// density, in `font` at `pixelSize` pixels and `colour`: the picture of an icon for a button or
// a menu entry.
QPixmap symbolPixmap(const QString &symbolName, int side, const QFont &font, int pixelSize, const QColor &colour);

} // namespace quorvel
